// The run held in the page and what the page's scripts share. The scripts
// (run.js, world.js, inspector.js, chart.js, playback.js, in this order) are
// one function's body in the page, so each sees the others' names: here the
// run's data, its recorded frames and how to read them, the legend, the
// formatting of numbers and the state of what is shown.

// The page holds one run, or the first runs of a batch; the address's
// "#run=N" picks one (from 1), and the picker reloads the page with another.
const page = JSON.parse(document.getElementById("run").textContent);
const runNumber = (function () {
  const chosen = /^#run=(\d+)$/.exec(window.location.hash);
  const n = chosen === null ? 1 : Number(chosen[1]);
  return n >= 1 && n <= page.runs.length ? n : 1;
})();
const run = page.runs[runNumber - 1];
const organisms = run.organisms;
// The live server's page adds frames as they arrive.
let frameCount = run.frameTicks.length;

// A recorded tick is one column after another, as run.columns lists them,
// each value little-endian over its bytes (signed ones in two's
// complement); the organisms' kinds come once, before the first. The page
// holds them coded (frames.js decodes them).
const column = {};
let frameSize = 0;
for (const c of run.columns) {
  column[c.name] = { offset: frameSize * organisms, bytes: c.bytes, signed: c.signed === true };
  frameSize += c.bytes;
}
frameSize *= organisms;

function loadImage(base64) {
  return new Promise(function (resolve, reject) {
    const image = new Image();
    image.onload = function () { resolve(image); };
    image.onerror = function () { reject(new Error("the levels image does not decode")); };
    image.src = "data:image/png;base64," + base64;
  });
}

const legendBody = document.querySelector("#legend tbody");
// The kinds drawn: a box per kind in the legend hides or shows it.
const hiddenKinds = run.kinds.map(function () { return false; });
const aliveCells = run.kinds.map(function (kind, k) {
  const row = document.createElement("tr");
  const name = document.createElement("td");
  const shownBox = document.createElement("input");
  shownBox.type = "checkbox";
  shownBox.checked = true;
  shownBox.className = "show-kind";
  shownBox.dataset.kind = kind.name;
  shownBox.title = "show or hide " + kind.name;
  shownBox.addEventListener("change", function () {
    hiddenKinds[k] = !shownBox.checked;
    if (levels !== null) draw();
  });
  name.append(shownBox, swatchOf(kind.colour), kind.name);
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

// The page's elements of these ids, in their order.
function elementsById(ids) {
  return ids.map(function (id) { return document.getElementById(id); });
}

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
const runPicker = document.getElementById("run-pick");
if (page.runs.length > 1) {
  page.runs.forEach(function (held, r) {
    const option = document.createElement("option");
    option.value = String(r + 1);
    option.textContent = "run " + (r + 1) + " (seed " + held.heading.replace(/^.* seed /, "") + ")";
    runPicker.append(option);
  });
  runPicker.value = String(runNumber);
  runPicker.addEventListener("change", function () {
    window.location.hash = "run=" + runPicker.value;
    window.location.reload();
  });
  document.getElementById("runs").hidden = false;
  document.getElementById("runs-note").textContent = page.batchRuns > page.runs.length
    ? "the first " + grouped(page.runs.length) + " of the batch's " + grouped(page.batchRuns) +
      " runs (a page holds " + grouped(page.runs.length) + " at most for this many organisms)"
    : "all " + grouped(page.batchRuns) + " runs of the batch";
} else if (page.batchRuns > 1) {
  // Too many organisms for two runs in one page: the first run alone.
  document.getElementById("runs").hidden = false;
  runPicker.parentElement.hidden = true;
  document.getElementById("runs-note").textContent = "the first of the batch's " +
    grouped(page.batchRuns) + " runs: a page holds one run of this many organisms";
}
if (run.stride > 1) {
  document.getElementById("note").textContent =
    grouped(organisms) + " organisms \u00d7 " + grouped(run.ticks) + " ticks is more than the " +
    grouped(run.frameBudget) + (page.runs.length > 1 ? " organism-ticks of each run a page of " + page.runs.length + " runs holds" : " organism-ticks a page holds") + ": it shows every " +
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

// A column of recorded tick f as an Int32Array over the organisms, made
// once for the tick shown (drawing reads every organism's values).
let columnsFrame = -1;
let columnsCache = {};
function columnAt(name, f) {
  if (f !== columnsFrame) {
    columnsFrame = f;
    columnsCache = {};
  }
  const cached = columnsCache[name];
  if (cached !== undefined) return cached;
  const c = column[name];
  const base = organisms + f * frameSize + c.offset;
  const values = new Int32Array(organisms);
  if (c.bytes === 1) {
    for (let i = 0; i < organisms; ++i) values[i] = frames[base + i];
  } else if (c.bytes === 2) {
    for (let i = 0, at = base; i < organisms; ++i, at += 2) {
      values[i] = frames[at] | frames[at + 1] << 8;
    }
  } else {
    // The 4-byte columns are signed: the int32 conversion gives their sign.
    for (let i = 0, at = base; i < organisms; ++i, at += 4) {
      values[i] = frames[at] | frames[at + 1] << 8 | frames[at + 2] << 16 | frames[at + 3] << 24;
    }
  }
  columnsCache[name] = values;
  return values;
}

// Colouring by a gauge or the level: 0 to 255 on a ramp from dark violet
// through blue and green to yellow.
const rampStops = [[68, 1, 84], [59, 82, 139], [33, 145, 140], [94, 201, 98], [253, 231, 37]];
const ramp = [];
for (let v = 0; v < 256; ++v) {
  const at = v / 255 * (rampStops.length - 1);
  const low = Math.min(rampStops.length - 2, Math.floor(at));
  const t = at - low;
  ramp.push(rampStops[low].map(function (c, j) {
    return Math.round(c + (rampStops[low + 1][j] - c) * t);
  }));
}
function rampColour(v) {
  const c = ramp[Math.max(0, Math.min(255, Math.round(v)))];
  return rgb(c[0], c[1], c[2]);
}

// The opacity (0 to 255) of a density pixel with count organisms of a kind
// over capacity cells, as the picture draws it (the arena gives the floor).
const densityFloor = run.densityFloor;
const deathsAlpha = run.deathsAlpha;
function densityAlpha(count, capacity) {
  if (count <= 0) return 0;
  if (count >= capacity) return 255;
  return densityFloor + Math.round((255 - densityFloor) * Math.log(count) / Math.log(capacity));
}
// The kind a density pixel takes: the most numerous, a tie going to the
// (x + y)-th of the tied kinds in kind order, modulo their number (as the
// picture's DensityKind).
function densityKind(counts, x, y) {
  let most = 0;
  let tied = 0;
  for (let k = 0; k < counts.length; ++k) {
    if (counts[k] > most) {
      most = counts[k];
      tied = 1;
    } else if (counts[k] === most && most !== 0) {
      ++tied;
    }
  }
  let pick = (x + y) % tied;
  for (let k = 0; k < counts.length; ++k) {
    if (counts[k] === most && pick-- === 0) return k;
  }
  return -1;
}
// Cells on a side of a density pixel where the organisms are sparse.
function densityStep(cells, living) {
  if (living <= 0) return 1;
  return Math.max(1, Math.floor(Math.sqrt(cells / living / 3)));
}
function alive(f, i) { return value("alive", f, i) !== 0; }

function rgb(r, g, b) {
  return "rgb(" + r + "," + g + "," + b + ")";
}
