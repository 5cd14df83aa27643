// The run held in the page and what the page's scripts share. The scripts
// (run.js, world.js, inspector.js, chart.js, playback.js, in this order) are
// one function's body in the page, so each sees the others' names: here the
// run's data, its recorded frames and how to read them, the legend, the
// formatting of numbers and the state of what is shown.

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
