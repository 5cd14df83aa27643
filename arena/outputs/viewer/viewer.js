// Plays back the run held in the page: the world on a canvas (zoom, pan,
// trails, an inspector for the organism pointed at), the legend, the
// controls, and Chart.js's chart of the chosen series per kind.
"use strict";
(function () {
  const run = JSON.parse(document.getElementById("run").textContent);
  const organisms = run.organisms;
  const frameCount = run.frameTicks.length;

  // A recorded tick is one column after another, as run.columns lists them,
  // each value little-endian over its bytes (signed ones in two's
  // complement); the organisms' kinds come once, before the first.
  const column = {};
  let frameSize = 0;
  for (const c of run.columns) {
    column[c.name] = { offset: frameSize * organisms, bytes: c.bytes, signed: c.signed === true };
    frameSize += c.bytes;
  }
  frameSize *= organisms;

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
  // 4 pixels a cell where that fits. The view maps cell (x, y) to the
  // canvas pixel (x * view.scale + view.x, y * view.scale + view.y); at the
  // fitting scale the whole world fills the canvas.
  const canvas = document.getElementById("world");
  const longest = Math.max(run.width, run.height);
  const fit = Math.max(Math.min(720 / longest, 16), 720 / longest);
  canvas.width = Math.round(run.width * fit);
  canvas.height = Math.round(run.height * fit);
  const context = canvas.getContext("2d");
  const view = { scale: fit, x: 0, y: 0 };
  const mostScale = Math.max(fit, 64);
  const trailTicks = 10;

  const tickLabel = document.getElementById("tick");
  const slider = document.getElementById("slider");
  const playButton = document.getElementById("play");
  const speed = document.getElementById("speed");
  const trailsBox = document.getElementById("trails");
  const zoomLabel = document.getElementById("zoom");
  const legendBody = document.querySelector("#legend tbody");
  const aliveCells = run.kinds.map(function (kind) {
    const row = document.createElement("tr");
    const name = document.createElement("td");
    name.append(swatchOf(kind.colour), kind.name);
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

  function swatchOf(colour) {
    const swatch = document.createElement("span");
    swatch.className = "swatch";
    swatch.style.background = colour;
    return swatch;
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

  // What the frames say about organism i (from 0) at recorded tick f.
  function value(name, f, i) {
    const c = column[name];
    const at = organisms + f * frameSize + c.offset + i * c.bytes;
    let result = 0;
    for (let b = c.bytes - 1; b >= 0; --b) result = result * 256 + frames[at + b];
    return c.signed && result >= 2 ** (8 * c.bytes - 1) ? result - 2 ** (8 * c.bytes) : result;
  }
  function kindOf(i) { return frames[i]; }
  function alive(f, i) { return value("alive", f, i) !== 0; }

  function rgb(r, g, b) {
    return "rgb(" + r + "," + g + "," + b + ")";
  }

  // The cells in view, with a margin of one.
  function visible() {
    return {
      left: Math.floor(-view.x / view.scale) - 1,
      top: Math.floor(-view.y / view.scale) - 1,
      right: Math.ceil((canvas.width - view.x) / view.scale) + 1,
      bottom: Math.ceil((canvas.height - view.y) / view.scale) + 1,
    };
  }

  function screenX(x) { return (x + 0.5) * view.scale + view.x; }
  function screenY(y) { return (y + 0.5) * view.scale + view.y; }

  function radiusOf(i) {
    const size = Math.min(85, Math.max(0, value("putB", frame, i)));
    return Math.max(1.5, (0.3 + size * 0.6 / 85) * view.scale);
  }

  // Each living organism's last moves over the recorded ticks before this
  // one: a line in its kind's colour on a white casing, behind the discs.
  function drawTrails(inView) {
    const first = Math.max(0, frame - trailTicks);
    if (first === frame) return;
    const paths = run.kinds.map(function () { return new Path2D(); });
    for (let i = 0; i < organisms; ++i) {
      if (!alive(frame, i)) continue;
      const x = value("x", frame, i);
      const y = value("y", frame, i);
      if (x < inView.left - trailTicks || x > inView.right + trailTicks ||
          y < inView.top - trailTicks || y > inView.bottom + trailTicks) {
        continue;
      }
      const path = paths[kindOf(i)];
      path.moveTo(screenX(value("x", first, i)), screenY(value("y", first, i)));
      for (let f = first + 1; f <= frame; ++f) {
        path.lineTo(screenX(value("x", f, i)), screenY(value("y", f, i)));
      }
    }
    context.lineCap = "round";
    context.lineJoin = "round";
    for (const casing of [true, false]) {
      context.lineWidth = casing ? Math.max(3, 0.36 * view.scale) : Math.max(1.5, 0.18 * view.scale);
      context.globalAlpha = casing ? 0.7 : 0.9;
      paths.forEach(function (path, kind) {
        context.strokeStyle = casing ? "#fff" : run.kinds[kind].colour;
        context.stroke(path);
      });
    }
    context.globalAlpha = 1;
  }

  function draw() {
    context.setTransform(1, 0, 0, 1, 0, 0);
    context.fillStyle = "#fff";
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.imageSmoothingEnabled = false;
    context.drawImage(levels, view.x, view.y, run.width * view.scale, run.height * view.scale);
    const inView = visible();
    const shown = function (i) {
      const x = value("x", frame, i);
      const y = value("y", frame, i);
      return x >= inView.left && x <= inView.right && y >= inView.top && y <= inView.bottom;
    };
    if (trailsBox.checked) drawTrails(inView);
    // The living: halo (PutA), disc in the kind's colour sized by PutB,
    // centre in the PutTriple colour, black ring when marked.
    for (let i = 0; i < organisms; ++i) {
      if (!alive(frame, i) || !shown(i)) continue;
      const x = screenX(value("x", frame, i));
      const y = screenY(value("y", frame, i));
      const kind = run.kinds[kindOf(i)];
      const radius = radiusOf(i);
      const glow = value("glow", frame, i) / 255;
      if (glow > 0) {
        context.globalAlpha = 0.6 * glow;
        context.fillStyle = kind.colour;
        context.beginPath();
        context.arc(x, y, radius + Math.max(1.5, 0.35 * view.scale), 0, 2 * Math.PI);
        context.fill();
        context.globalAlpha = 1;
      }
      const marked = value("mark", frame, i) !== 0;
      context.fillStyle = kind.colour;
      context.strokeStyle = marked ? "#000" : "#fff";
      context.lineWidth = marked ? Math.max(1, 0.14 * view.scale) : Math.max(0.5, 0.08 * view.scale);
      context.beginPath();
      context.arc(x, y, radius, 0, 2 * Math.PI);
      context.fill();
      context.stroke();
      context.fillStyle = rgb(value("red", frame, i), value("green", frame, i),
                              value("blue", frame, i));
      context.beginPath();
      context.arc(x, y, radius * 0.45, 0, 2 * Math.PI);
      context.fill();
    }
    // The dead, above the living: a cross where each fell.
    const half = Math.max(2.5, 0.35 * view.scale);
    for (const casing of [true, false]) {
      context.lineWidth = casing ? Math.max(3, 0.42 * view.scale) : Math.max(1.5, 0.22 * view.scale);
      context.lineCap = "round";
      for (let i = 0; i < organisms; ++i) {
        if (alive(frame, i) || !shown(i)) continue;
        const x = screenX(value("x", frame, i));
        const y = screenY(value("y", frame, i));
        context.strokeStyle = casing ? "#fff" : run.kinds[kindOf(i)].colour;
        context.beginPath();
        context.moveTo(x - half, y - half);
        context.lineTo(x + half, y + half);
        context.moveTo(x + half, y - half);
        context.lineTo(x - half, y + half);
        context.stroke();
      }
    }
    // The organism in the inspector: a black and white ring around it.
    const inspected = inspectedOrganism();
    if (inspected !== null) {
      const x = screenX(value("x", frame, inspected));
      const y = screenY(value("y", frame, inspected));
      const ring = (alive(frame, inspected) ? radiusOf(inspected) : half) + 4;
      for (const [colour, width] of [["#fff", 5], ["#000", 2]]) {
        context.strokeStyle = colour;
        context.lineWidth = width;
        context.beginPath();
        context.arc(x, y, ring, 0, 2 * Math.PI);
        context.stroke();
      }
    }
    zoomLabel.textContent = "\u00d7" + (view.scale / fit).toFixed(view.scale / fit < 10 ? 1 : 0);
    zoomLabel.dataset.zoom = String(view.scale / fit);
    canvas.dataset.scale = String(view.scale);
    canvas.dataset.x = String(view.x);
    canvas.dataset.y = String(view.y);
  }

  // --- Zoom and pan. The world always covers the canvas: it cannot be
  // made smaller than at the fitting scale nor dragged out of the view.
  function clampView() {
    view.scale = Math.min(mostScale, Math.max(fit, view.scale));
    view.x = Math.min(0, Math.max(canvas.width - run.width * view.scale, view.x));
    view.y = Math.min(0, Math.max(canvas.height - run.height * view.scale, view.y));
  }

  function zoomAt(px, py, factor) {
    const cellX = (px - view.x) / view.scale;
    const cellY = (py - view.y) / view.scale;
    view.scale *= factor;
    view.scale = Math.min(mostScale, Math.max(fit, view.scale));
    view.x = px - cellX * view.scale;
    view.y = py - cellY * view.scale;
    clampView();
    draw();
  }

  function resetView() {
    view.scale = fit;
    view.x = 0;
    view.y = 0;
    draw();
  }

  function canvasPoint(event) {
    const box = canvas.getBoundingClientRect();
    return {
      x: (event.clientX - box.left) * canvas.width / box.width,
      y: (event.clientY - box.top) * canvas.height / box.height,
    };
  }

  // --- The inspector: the organism under the pointer, or the one kept by
  // a click, described at the shown tick.
  const inspector = document.getElementById("inspector");
  const inspectState = document.getElementById("inspect-state");
  const inspectNone = document.getElementById("inspect-none");
  const inspectTable = document.getElementById("inspect-table");
  const inspectTrace = document.getElementById("inspect-trace");
  const inspectCommand = document.getElementById("inspect-command");
  let hovered = null;
  let kept = null;
  let cellIndex = null;  // for one recorded tick: cell -> living, then dead organisms
  let cellIndexFrame = -1;

  function inspectedOrganism() { return kept !== null ? kept : hovered; }

  function indexCells() {
    if (cellIndexFrame === frame) return cellIndex;
    const living = new Map();
    const dead = new Map();
    for (let i = 0; i < organisms; ++i) {
      const key = value("y", frame, i) * run.width + value("x", frame, i);
      (alive(frame, i) ? living : dead).set(key, i);
    }
    cellIndex = { living: living, dead: dead };
    cellIndexFrame = frame;
    return cellIndex;
  }

  // The organism drawn nearest to a canvas point, within its disc or a few
  // pixels of it; the living before the dead.
  function organismAt(point) {
    const cells = indexCells();
    const reach = Math.max(8, 0.9 * view.scale);
    const span = Math.min(40, Math.ceil(reach / view.scale));
    const cx = Math.floor((point.x - view.x) / view.scale);
    const cy = Math.floor((point.y - view.y) / view.scale);
    for (const map of [cells.living, cells.dead]) {
      let best = null;
      let bestDistance = Infinity;
      for (let y = Math.max(0, cy - span); y <= Math.min(run.height - 1, cy + span); ++y) {
        for (let x = Math.max(0, cx - span); x <= Math.min(run.width - 1, cx + span); ++x) {
          const i = map.get(y * run.width + x);
          if (i === undefined) continue;
          const distance = Math.hypot(screenX(x) - point.x, screenY(y) - point.y);
          if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
          }
        }
      }
      if (best !== null && bestDistance <= Math.max(reach, radiusOf(best) + 2)) return best;
    }
    return null;
  }

  function setField(id, text, data) {
    const cell = document.getElementById(id);
    cell.textContent = text;
    cell.dataset.value = data === undefined ? text : data;
  }

  function describe() {
    const i = inspectedOrganism();
    inspector.dataset.organism = i === null ? "" : String(i + 1);
    inspectNone.hidden = i !== null;
    inspectTable.hidden = i === null;
    inspectState.textContent = i === null ? "" : kept !== null ? "(kept: click elsewhere to let go)" : "";
    if (i === null) {
      inspectTrace.hidden = true;
      return;
    }
    const tick = run.frameTicks[frame];
    const kind = run.kinds[kindOf(i)];
    const living = alive(frame, i);
    const of = function (name) { return value(name, frame, i); };
    setField("inspect-number", String(i + 1) + (living ? "" : ", dead by tick " + tick), String(i + 1));
    setField("inspect-kind", kind.name);
    document.getElementById("inspect-kind").prepend(swatchOf(kind.colour));
    setField("inspect-library", kind.library);
    setField("inspect-position", "(" + of("x") + ", " + of("y") + ")", of("x") + "," + of("y"));
    setField("inspect-gauges", of("health") + ", " + of("energy") + ", " + of("charge"),
             of("health") + "," + of("energy") + "," + of("charge"));
    setField("inspect-level", String(of("level")));
    setField("inspect-glow", String(of("glow")));
    const size = of("putB");
    const drawn = Math.min(85, Math.max(0, size));
    setField("inspect-size", size + (drawn === size ? "" : " (drawn as " + drawn + ")"), String(size));
    setField("inspect-shield", String(of("shield")));
    const r = of("red");
    const g = of("green");
    const b = of("blue");
    if (of("coloured") !== 0) {
      setField("inspect-colour", r + ", " + g + ", " + b, r + "," + g + "," + b);
      document.getElementById("inspect-colour").prepend(swatchOf(rgb(r, g, b)));
    } else {
      setField("inspect-colour", "none yet: its kind's colour", "");
    }
    setField("inspect-mark", String(of("mark")));
    // A living organism took its turn in the shown tick: the command that
    // prints that turn, call by call.
    inspectTrace.hidden = !living;
    inspectCommand.textContent = living ? run.command + " --trace " + tick + ":" + (i + 1) : "";
  }

  function inspect(i) {
    if (i === hovered) return;
    hovered = i;
    if (kept === null) {
      describe();
      draw();
    }
  }

  document.getElementById("inspect-copy").addEventListener("click", function () {
    window.getSelection().selectAllChildren(inspectCommand);
    if (navigator.clipboard) {
      navigator.clipboard.writeText(inspectCommand.textContent).catch(function () {});
    }
  });

  let drag = null;
  canvas.addEventListener("pointerdown", function (event) {
    if (event.button !== 0) return;
    const point = canvasPoint(event);
    drag = { x: point.x, y: point.y, viewX: view.x, viewY: view.y, moved: false };
    canvas.setPointerCapture(event.pointerId);
  });
  canvas.addEventListener("pointermove", function (event) {
    if (levels === null) return;
    const point = canvasPoint(event);
    if (drag !== null) {
      if (Math.hypot(point.x - drag.x, point.y - drag.y) > 4) drag.moved = true;
      if (drag.moved) {
        canvas.classList.add("dragging");
        view.x = drag.viewX + point.x - drag.x;
        view.y = drag.viewY + point.y - drag.y;
        clampView();
        draw();
        return;
      }
    }
    inspect(organismAt(point));
  });
  canvas.addEventListener("pointerup", function (event) {
    if (drag === null) return;
    const clicked = !drag.moved;
    drag = null;
    canvas.classList.remove("dragging");
    if (!clicked || levels === null) return;
    const i = organismAt(canvasPoint(event));
    kept = i;
    hovered = i;
    describe();
    draw();
  });
  canvas.addEventListener("pointerleave", function () {
    if (drag === null) inspect(null);
  });
  canvas.addEventListener("wheel", function (event) {
    event.preventDefault();
    if (levels === null) return;
    const point = canvasPoint(event);
    zoomAt(point.x, point.y, Math.exp(-event.deltaY * 0.002));
  }, { passive: false });
  document.getElementById("reset-view").addEventListener("click", resetView);
  trailsBox.addEventListener("change", function () { draw(); });

  function show(index) {
    frame = Math.max(0, Math.min(frameCount - 1, index));
    const tick = run.frameTicks[frame];
    tickLabel.textContent = "tick " + grouped(tick) + " of " + grouped(run.ticks);
    tickLabel.dataset.tick = String(tick);
    slider.value = String(frame);
    run.frameAlive[frame].forEach(function (count, kind) {
      aliveCells[kind].textContent = grouped(count) + " / " + grouped(run.kinds[kind].organisms);
      aliveCells[kind].dataset.alive = String(count);
    });
    // The organism under a still pointer may have moved away: only a kept
    // one stays in the inspector from tick to tick.
    if (kept === null) hovered = null;
    describe();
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

  // --- The chart. Each series the page holds (per kind, per chart point)
  // can be chosen; counts go on the left axis, levels and gauges (0 to 255)
  // on the right one.
  const seriesTable = [
    { key: "alive", field: "chartAlive", label: "alive", axis: "y", dash: [], on: true },
    { key: "level", field: "chartLevel", label: "mean level", axis: "gauge", dash: [5, 4], on: true },
    { key: "health", field: "chartHealth", label: "mean health", axis: "gauge", dash: [2, 3] },
    { key: "energy", field: "chartEnergy", label: "mean energy", axis: "gauge", dash: [9, 3, 2, 3] },
    { key: "charge", field: "chartCharge", label: "mean charge", axis: "gauge", dash: [1, 3] },
    { key: "moves", field: "chartMoves", label: "moves", axis: "y", dash: [12, 4] },
    { key: "attacks", field: "chartAttacks", label: "attacks", axis: "y", dash: [6, 2] },
    { key: "hits", field: "chartHits", label: "hits", axis: "y", dash: [3, 2, 3, 6] },
    { key: "gated", field: "chartGated", label: "gated", axis: "y", dash: [1, 5] },
    { key: "failed", field: "chartFailed", label: "failed", axis: "y", dash: [14, 3, 3, 3] },
  ].filter(function (series) { return Array.isArray(run[series.field]); });
  const seriesBoxes = {};
  const seriesBox = document.getElementById("series");
  for (const series of seriesTable) {
    const label = document.createElement("label");
    const box = document.createElement("input");
    box.type = "checkbox";
    box.checked = series.on === true;
    box.dataset.series = series.key;
    box.addEventListener("change", function () { updateChart(); });
    label.append(box, " " + series.label);
    seriesBox.append(label);
    seriesBoxes[series.key] = box;
  }
  const logBox = document.getElementById("log-ticks");
  logBox.disabled = run.ticks < 10;
  logBox.addEventListener("change", function () { updateChart(); });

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

  function datasets() {
    const chosen = [];
    for (const series of seriesTable) {
      if (!seriesBoxes[series.key].checked) continue;
      run.kinds.forEach(function (kind, k) {
        const values = run[series.field][k];
        chosen.push({
          label: kind.name + " " + series.label,
          data: run.chartTicks.map(function (t, i) { return { x: t, y: values[i] }; }),
          borderColor: kind.colour,
          backgroundColor: kind.colour,
          borderDash: series.dash,
          yAxisID: series.axis,
        });
      });
    }
    return chosen;
  }

  function xScale() {
    return {
      type: logBox.checked ? "logarithmic" : "linear", min: 1, max: run.ticks,
      ticks: { maxRotation: 0 },
      title: { display: true, text: logBox.checked ? "tick (logarithmic)" : "tick" },
    };
  }

  function makeChart() {
    return new Chart(document.getElementById("chart"), {
      type: "line",
      data: { datasets: datasets() },
      options: {
        animation: false,
        parsing: false,
        normalized: true,
        maintainAspectRatio: false,
        elements: { point: { radius: 0 }, line: { borderWidth: 2 } },
        interaction: { mode: "nearest", axis: "x", intersect: false },
        scales: {
          x: xScale(),
          y: {
            display: "auto", beginAtZero: true,
            title: { display: true, text: "organisms alive, or events in the tick" },
          },
          gauge: {
            display: "auto", position: "right", min: 0, max: 255, grid: { drawOnChartArea: false },
            title: { display: true, text: "mean under the living, 0 to 255" },
          },
        },
      },
      plugins: [cursor],
    });
  }

  function updateChart() {
    chart.data.datasets = datasets();
    chart.options.scales.x = xScale();
    chart.update();
  }

  slider.max = String(frameCount - 1);
  slider.addEventListener("input", function () { show(Number(slider.value)); });
  document.getElementById("next").addEventListener("click", function () { pause(); show(frame + 1); });
  document.getElementById("back").addEventListener("click", function () { pause(); show(frame - 1); });
  playButton.addEventListener("click", function () { if (timer === null) play(); else pause(); });
  speed.addEventListener("change", function () { if (timer !== null) play(); });
  document.addEventListener("keydown", function (event) {
    if (event.target.tagName === "INPUT" || event.target.tagName === "SELECT") return;
    if (event.key === " ") { event.preventDefault(); if (timer === null) play(); else pause(); }
    if (event.key === "ArrowRight") { pause(); show(frame + 1); }
    if (event.key === "ArrowLeft") { pause(); show(frame - 1); }
    if (event.key === "0" && levels !== null) resetView();
    if (event.key === "t" && levels !== null) { trailsBox.checked = !trailsBox.checked; draw(); }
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
