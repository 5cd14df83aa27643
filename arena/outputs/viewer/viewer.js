// Plays back the run held in the page: the world on a canvas, the legend,
// the controls, and Chart.js's chart of population and mean level per kind.
"use strict";
(function () {
  const run = JSON.parse(document.getElementById("run").textContent);
  const organisms = run.organisms;
  const frameCount = run.frameTicks.length;
  const frameSize = organisms * 10;

  function bytesOf(base64) {
    const text = atob(base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    return bytes;
  }

  async function inflate(bytes) {
    const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("deflate"));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }

  function loadImage(base64) {
    return new Promise(function (resolve, reject) {
      const image = new Image();
      image.onload = function () { resolve(image); };
      image.onerror = function () { reject(new Error("the levels image does not decode")); };
      image.src = "data:image/png;base64," + base64;
    });
  }

  // The world's canvas: at most 720 pixels on the longer side, at least
  // 4 pixels a cell where that fits.
  const canvas = document.getElementById("world");
  const longest = Math.max(run.width, run.height);
  const cell = Math.max(Math.min(720 / longest, 16), 720 / longest);
  canvas.width = Math.round(run.width * cell);
  canvas.height = Math.round(run.height * cell);
  const context = canvas.getContext("2d");

  const tickLabel = document.getElementById("tick");
  const slider = document.getElementById("slider");
  const playButton = document.getElementById("play");
  const speed = document.getElementById("speed");
  const legendBody = document.querySelector("#legend tbody");
  const aliveCells = run.kinds.map(function (kind) {
    const row = document.createElement("tr");
    const name = document.createElement("td");
    const swatch = document.createElement("span");
    swatch.className = "swatch";
    swatch.style.background = kind.colour;
    name.append(swatch, kind.name);
    const alive = document.createElement("td");
    alive.className = "alive";
    alive.dataset.kind = kind.name;
    const library = document.createElement("td");
    library.className = "library";
    library.textContent = kind.library;
    row.append(name, alive, library);
    legendBody.append(row);
    return alive;
  });

  // 1,234,567
  function grouped(n) {
    return n.toLocaleString("en-US");
  }
  // 1st, 2nd, 3rd, 4th, ..., 11th, 12th, 13th, ..., 21st, 22nd, ...
  function ordinal(n) {
    const tens = n % 100;
    const suffix = tens >= 11 && tens <= 13 ? "th" : ["th", "st", "nd", "rd"][n % 10] || "th";
    return grouped(n) + suffix;
  }

  document.getElementById("heading").textContent = run.heading;
  if (run.stride > 1) {
    document.getElementById("note").textContent =
      grouped(organisms) + " organisms \u00d7 " + grouped(run.ticks) + " ticks is more than the " +
      grouped(run.frameBudget) + " organism-ticks a page holds: it shows every " +
      ordinal(run.stride) + " tick and the last (" + grouped(frameCount) + " ticks in all).";
  }

  let frames = null;
  let levels = null;
  let frame = 0;
  let timer = null;
  let chart = null;

  function hex(r, g, b) {
    return "rgb(" + r + "," + g + "," + b + ")";
  }

  function draw() {
    context.imageSmoothingEnabled = false;
    context.drawImage(levels, 0, 0, canvas.width, canvas.height);
    const base = organisms + frame * frameSize;
    const at = function (offset, i) { return frames[base + offset * organisms + i]; };
    const position = function (column, i) {
      const o = base + column * organisms + 2 * i;
      return (frames[o] | (frames[o + 1] << 8)) + 0.5;
    };
    const minimum = 1.5;
    // The living: halo (PutA), disc in the kind's colour sized by PutB,
    // centre in the PutTriple colour, black ring when marked.
    for (let i = 0; i < organisms; ++i) {
      const flags = at(9, i);
      if ((flags & 1) === 0) continue;
      const x = position(0, i) * cell;
      const y = position(2, i) * cell;
      const kind = run.kinds[frames[i]];
      const radius = Math.max(minimum, (0.3 + at(8, i) * 0.6 / 85) * cell);
      const glow = at(7, i) / 255;
      if (glow > 0) {
        context.globalAlpha = 0.6 * glow;
        context.fillStyle = kind.colour;
        context.beginPath();
        context.arc(x, y, radius + Math.max(1.5, 0.35 * cell), 0, 2 * Math.PI);
        context.fill();
        context.globalAlpha = 1;
      }
      context.fillStyle = kind.colour;
      context.strokeStyle = (flags & 2) !== 0 ? "#000" : "#fff";
      context.lineWidth = (flags & 2) !== 0 ? Math.max(1, 0.14 * cell) : Math.max(0.5, 0.08 * cell);
      context.beginPath();
      context.arc(x, y, radius, 0, 2 * Math.PI);
      context.fill();
      context.stroke();
      context.fillStyle = hex(at(4, i), at(5, i), at(6, i));
      context.beginPath();
      context.arc(x, y, radius * 0.45, 0, 2 * Math.PI);
      context.fill();
    }
    // The dead, above the living: a cross where each fell.
    const half = Math.max(2.5, 0.35 * cell);
    for (const casing of [true, false]) {
      context.lineWidth = casing ? Math.max(3, 0.42 * cell) : Math.max(1.5, 0.22 * cell);
      context.lineCap = "round";
      for (let i = 0; i < organisms; ++i) {
        if ((at(9, i) & 1) !== 0) continue;
        const x = position(0, i) * cell;
        const y = position(2, i) * cell;
        context.strokeStyle = casing ? "#fff" : run.kinds[frames[i]].colour;
        context.beginPath();
        context.moveTo(x - half, y - half);
        context.lineTo(x + half, y + half);
        context.moveTo(x + half, y - half);
        context.lineTo(x - half, y + half);
        context.stroke();
      }
    }
  }

  function show(index) {
    frame = Math.max(0, Math.min(frameCount - 1, index));
    const tick = run.frameTicks[frame];
    tickLabel.textContent = "tick " + grouped(tick) + " of " + grouped(run.ticks);
    tickLabel.dataset.tick = String(tick);
    slider.value = String(frame);
    run.frameAlive[frame].forEach(function (alive, kind) {
      aliveCells[kind].textContent = grouped(alive) + " / " + grouped(run.kinds[kind].organisms);
      aliveCells[kind].dataset.alive = String(alive);
    });
    draw();
    if (chart !== null) {
      chart.$cursor = tick;
      chart.draw();
    }
  }

  function pause() {
    if (timer !== null) clearInterval(timer);
    timer = null;
    playButton.textContent = "play";
  }

  function play() {
    pause();
    if (frame === frameCount - 1) show(0);
    playButton.textContent = "pause";
    timer = setInterval(function () {
      if (frame >= frameCount - 1) {
        pause();
        return;
      }
      show(frame + 1);
    }, 1000 / Number(speed.value));
  }

  // A vertical line at the current tick.
  const cursor = {
    id: "cursor",
    afterDatasetsDraw: function (owner) {
      if (owner.$cursor === undefined) return;
      const x = owner.scales.x.getPixelForValue(owner.$cursor);
      const area = owner.chartArea;
      const c = owner.ctx;
      c.save();
      c.strokeStyle = "#222";
      c.lineWidth = 1.5;
      c.beginPath();
      c.moveTo(x, area.top);
      c.lineTo(x, area.bottom);
      c.stroke();
      c.restore();
    },
  };

  function makeChart() {
    const datasets = [];
    run.kinds.forEach(function (kind, k) {
      datasets.push({
        label: kind.name + " alive",
        data: run.chartTicks.map(function (t, i) { return { x: t, y: run.chartAlive[k][i] }; }),
        borderColor: kind.colour,
        backgroundColor: kind.colour,
        yAxisID: "y",
      });
      datasets.push({
        label: kind.name + " mean level",
        data: run.chartTicks.map(function (t, i) { return { x: t, y: run.chartLevel[k][i] }; }),
        borderColor: kind.colour,
        backgroundColor: kind.colour,
        borderDash: [5, 4],
        yAxisID: "level",
      });
    });
    return new Chart(document.getElementById("chart"), {
      type: "line",
      data: { datasets: datasets },
      options: {
        animation: false,
        parsing: false,
        normalized: true,
        maintainAspectRatio: false,
        elements: { point: { radius: 0 }, line: { borderWidth: 2 } },
        interaction: { mode: "nearest", axis: "x", intersect: false },
        scales: {
          x: { type: "linear", min: 1, max: run.ticks, title: { display: true, text: "tick" } },
          y: { beginAtZero: true, title: { display: true, text: "alive (solid)" } },
          level: {
            position: "right", min: 0, max: 255, grid: { drawOnChartArea: false },
            title: { display: true, text: "mean level under the living (dashed)" },
          },
        },
      },
      plugins: [cursor],
    });
  }

  slider.max = String(frameCount - 1);
  slider.addEventListener("input", function () { show(Number(slider.value)); });
  document.getElementById("next").addEventListener("click", function () { pause(); show(frame + 1); });
  document.getElementById("back").addEventListener("click", function () { pause(); show(frame - 1); });
  playButton.addEventListener("click", function () { if (timer === null) play(); else pause(); });
  speed.addEventListener("change", function () { if (timer !== null) play(); });
  document.addEventListener("keydown", function (event) {
    if (event.target === slider || event.target.tagName === "SELECT") return;
    if (event.key === " ") { event.preventDefault(); if (timer === null) play(); else pause(); }
    if (event.key === "ArrowRight") { pause(); show(frame + 1); }
    if (event.key === "ArrowLeft") { pause(); show(frame - 1); }
  });

  Promise.all([inflate(bytesOf(run.frames)), loadImage(run.levels)]).then(function (loaded) {
    frames = loaded[0];
    levels = loaded[1];
    if (frames.length !== organisms + frameCount * frameSize) {
      throw new Error("the recorded frames have " + frames.length + " bytes, not " +
                      (organisms + frameCount * frameSize));
    }
    chart = makeChart();
    show(0);
    document.body.dataset.ready = "1";
  }).catch(function (error) {
    document.getElementById("note").textContent = "This page cannot play the run: " + error.message;
    console.error(error);
  });
})();
