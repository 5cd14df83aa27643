// The world's view: the canvas, the levels, trails, the living and the
// dead at the shown tick, and zoom and pan by wheel and drag (a pointer
// that does not drag inspects, inspector.js). Far out the organisms are a
// density per kind over a faint layer of the dead, as in the picture;
// once a cell is discPixels wide they are discs.

// The world's canvas: at most 720 pixels on the longer side, at least
// 4 pixels a cell where that fits, and minSide pixels on the shorter side
// at least (a thin grid's short side is stretched). The view maps cell
// (x, y) to the canvas pixel (x * scaleX() + view.x, y * scaleY() + view.y);
// at the fitting scale the whole world fills the canvas.
const canvas = document.getElementById("world");
const longest = Math.max(run.width, run.height);
const fit = Math.max(Math.min(720 / longest, 16), 720 / longest);
const minSide = 48;
const discPixels = 2;
function fittedSide(cells) {
  const side = Math.round(cells * fit);
  return side < minSide && Math.round(longest * fit) > minSide ? minSide : Math.max(1, side);
}
canvas.width = fittedSide(run.width);
canvas.height = fittedSide(run.height);
const context = canvas.getContext("2d");
const view = { scale: fit, x: 0, y: 0 };
const mostScale = Math.max(fit, 64);
const trailTicks = 10;

const [trailsBox, followBox, zoomLabel, colourBy, colourLegend, stretchNote] = elementsById(
  ["trails", "follow", "zoom", "colour-by", "colour-legend", "stretch-note"]);

// Pixels a cell takes across and down: the scale, or more on a stretched
// short side.
function scaleX() { return Math.max(view.scale, canvas.width / run.width); }
function scaleY() { return Math.max(view.scale, canvas.height / run.height); }

// The cells in view, with a margin of one.
function visible() {
  return {
    left: Math.floor(-view.x / scaleX()) - 1,
    top: Math.floor(-view.y / scaleY()) - 1,
    right: Math.ceil((canvas.width - view.x) / scaleX()) + 1,
    bottom: Math.ceil((canvas.height - view.y) / scaleY()) + 1,
  };
}

function screenX(x) { return (x + 0.5) * scaleX() + view.x; }
function screenY(y) { return (y + 0.5) * scaleY() + view.y; }

function radiusOf(i) {
  const size = Math.min(85, Math.max(0, value("putB", frame, i)));
  return Math.max(1.5, (0.3 + size * 0.6 / 85) * view.scale);
}

// Discs once a cell is discPixels wide (on a stretched side it is taller).
function drawsDiscs() {
  return view.scale >= discPixels;
}

// The value organisms are coloured by, or null for their kinds' colours.
function colourColumn() {
  return colourBy.value === "kind" ? null : columnAt(colourBy.value, frame);
}

// Each living organism's last moves over the recorded ticks before this
// one: a line in its kind's colour on a white casing, behind the discs.
function drawTrails(inView) {
  const first = Math.max(0, frame - trailTicks);
  if (first === frame) return;
  const xs = columnAt("x", frame);
  const ys = columnAt("y", frame);
  const living = columnAt("alive", frame);
  const paths = run.kinds.map(function () { return new Path2D(); });
  for (let i = 0; i < organisms; ++i) {
    if (living[i] === 0 || hiddenKinds[kindOf(i)]) continue;
    const x = xs[i];
    const y = ys[i];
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

// --- Far out: the densities, an image of a pixel per block of cells, made
// once per tick, block size, kinds shown and colouring, then scaled into
// the view as the levels are.
let densityKey = "";
// Per block size: the block column of each x and the first block of the
// row of each y.
const blockTables = { block: 0, column: null, row: null };
const densityCanvas = document.createElement("canvas");
const kindRgb = run.kinds.map(function (kind) {
  const hex = kind.colour.slice(1);
  return [0, 2, 4].map(function (at) { return parseInt(hex.slice(at, at + 2), 16); });
});

function densityBlock() {
  const living = run.frameAlive[frame].reduce(function (a, b) { return a + b; }, 0);
  // At least the cells a pixel holds; more where the organisms are sparse,
  // up to densityPixels pixels of the view (as in the picture).
  return Math.max(1, Math.ceil(1 / view.scale - 1e-9),
                  Math.min(densityStep(run.width * run.height, living),
                           Math.floor(run.densityPixels / view.scale)));
}

// The densities' pixels: per block, each kind's count in a byte of one
// word (counts past 255 show as 255, as in the picture), so that counting
// an organism is one read and one write.
function densityImage(block) {
  const key = [frame, block, hiddenKinds.join(), colourBy.value].join("/");
  if (key === densityKey) return densityCanvas;
  densityKey = key;
  const across = Math.ceil(run.width / block);
  const down = Math.ceil(run.height / block);
  const blocks = across * down;
  const kinds = run.kinds.length;
  const counts = new Uint32Array(blocks);
  const dead = new Uint8Array(blocks);
  // x, y and alive straight from the recorded tick's bytes (columnAt would
  // copy them first).
  const base = organisms + frame * frameSize;
  const xAt = base + column.x.offset;
  const yAt = base + column.y.offset;
  const aliveAt = base + column.alive.offset;
  const by = colourColumn();
  const sums = by === null ? null : new Float64Array(blocks);
  const touched = new Int32Array(Math.min(blocks, organisms));
  let touchedCount = 0;
  if (blockTables.block !== block) {
    blockTables.block = block;
    blockTables.column = new Int32Array(run.width);
    for (let x = 0; x < run.width; ++x) blockTables.column[x] = Math.floor(x / block);
    blockTables.row = new Int32Array(run.height);
    for (let y = 0; y < run.height; ++y) blockTables.row[y] = Math.floor(y / block) * across;
  }
  const columnOf = blockTables.column;
  const rowOf = blockTables.row;
  // A kind's bit is set when it is shown.
  let shownKinds = 0;
  hiddenKinds.forEach(function (h, k) { if (!h) shownKinds |= 1 << k; });
  const bytes = frames;
  const byKind = by === null;
  // With a colouring, the first byte counts every kind shown.
  for (let i = 0; i < organisms; ++i) {
    const kind = bytes[i];
    if ((shownKinds >> kind & 1) === 0) continue;
    const b = rowOf[bytes[yAt + 2 * i] | bytes[yAt + 2 * i + 1] << 8] +
      columnOf[bytes[xAt + 2 * i] | bytes[xAt + 2 * i + 1] << 8];
    const word = counts[b];
    if (word === 0 && dead[b] === 0) touched[touchedCount++] = b;
    if (bytes[aliveAt + i] === 0) {
      dead[b] = kind + 1;
      continue;
    }
    const shift = byKind ? 8 * kind : 0;
    if (((word >>> shift) & 255) !== 255) {
      counts[b] = word + (1 << shift);
      // The mean of the value over the block's first 255.
      if (by !== null) sums[b] += by[i];
    }
  }
  if (densityCanvas.width !== across || densityCanvas.height !== down) {
    densityCanvas.width = across;
    densityCanvas.height = down;
  }
  const densityContext = densityCanvas.getContext("2d");
  const image = densityContext.createImageData(across, down);
  const words = new Uint32Array(image.data.buffer);
  const capacity = block * block;
  // The opacity of n organisms, for every count a block's bytes can hold.
  const alphaOf = new Float64Array(255 * kinds + 1);
  for (let n = 0; n < alphaOf.length; ++n) {
    alphaOf[n] = densityAlpha(Math.min(n, capacity), capacity) / 255;
  }
  // A pixel, as a word of the image (bytes R, G, B, A in memory: the word
  // is little-endian, as on every machine that runs a browser today).
  const packed = function (colour, alpha) {
    return ((Math.round(alpha * 255) << 24) | (colour[2] << 16) | (colour[1] << 8) |
            colour[0]) >>> 0;
  };
  const packedOf = kindRgb.map(function (colour) {
    return Uint32Array.from(alphaOf, function (alpha) { return packed(colour, alpha); });
  });
  // By kind: the colour of the kind with the most organisms in the block
  // (a tie by the block's place, as the picture breaks it: densityKind),
  // its opacity from all of them; the dead a faint layer under it.
  const shown = new Uint32Array(kinds);
  const deadAlpha = deathsAlpha / 255;
  for (let t = 0; t < touchedCount; ++t) {
    const b = touched[t];
    const word = counts[b];
    let colour = null;
    let alpha = 0;
    if (by === null) {
      let total = 0;
      let best = -1;
      let most = 0;
      let tied = 0;
      for (let k = 0; k < kinds; ++k) {
        const n = (word >>> (8 * k)) & 255;
        shown[k] = n;
        total += n;
        if (n > most) {
          most = n;
          best = k;
          tied = 1;
        } else if (n === most && n !== 0) {
          ++tied;
        }
      }
      if (total !== 0) {
        if (tied > 1) best = densityKind(shown, b % across, Math.floor(b / across));
        if (dead[b] === 0) {
          words[b] = packedOf[best][total];
          continue;
        }
        colour = kindRgb[best];
        alpha = alphaOf[total];
      }
    } else if ((word & 255) !== 0) {
      colour = ramp[Math.round(sums[b] / (word & 255))];
      alpha = alphaOf[word & 255];
    }
    if (dead[b] === 0) {
      words[b] = packed(colour, alpha);
      continue;
    }
    // Source over the faint dead.
    const under = kindRgb[dead[b] - 1];
    if (colour === null) {
      words[b] = packed(under, deadAlpha);
      continue;
    }
    const out = alpha + deadAlpha * (1 - alpha);
    const mix = function (j) {
      return Math.round((colour[j] * alpha + under[j] * deadAlpha * (1 - alpha)) / out);
    };
    words[b] = packed([mix(0), mix(1), mix(2)], out);
  }
  densityContext.putImageData(image, 0, 0);
  return densityCanvas;
}

function drawDensities() {
  const block = densityBlock();
  const image = densityImage(block);
  context.drawImage(image, view.x, view.y, image.width * block * scaleX(),
                    image.height * block * scaleY());
  canvas.dataset.mode = "density";
  canvas.dataset.block = String(block);
}

// --- Close up: discs, each kind's in one path.
function drawDiscs(inView) {
  const xs = columnAt("x", frame);
  const ys = columnAt("y", frame);
  const living = columnAt("alive", frame);
  const by = colourColumn();
  const shown = function (i) {
    const x = xs[i];
    const y = ys[i];
    return !hiddenKinds[frames[i]] && x >= inView.left && x <= inView.right &&
      y >= inView.top && y <= inView.bottom;
  };
  const inViewNow = [];
  for (let i = 0; i < organisms; ++i) if (shown(i)) inViewNow.push(i);
  // The dead, under the living: a faint cross where each fell.
  const half = Math.max(2, 0.35 * view.scale);
  context.lineCap = "round";
  context.lineWidth = Math.max(1, 0.16 * view.scale);
  context.globalAlpha = 2 * deathsAlpha / 255;
  run.kinds.forEach(function (kind, k) {
    const path = new Path2D();
    for (const i of inViewNow) {
      if (living[i] !== 0 || frames[i] !== k) continue;
      const x = screenX(xs[i]);
      const y = screenY(ys[i]);
      path.moveTo(x - half, y - half);
      path.lineTo(x + half, y + half);
      path.moveTo(x + half, y - half);
      path.lineTo(x - half, y + half);
    }
    context.strokeStyle = kind.colour;
    context.stroke(path);
  });
  context.globalAlpha = 1;
  if (trailsBox.checked) drawTrails(inView);
  // The living: halo (PutA), disc in the kind's colour (or the chosen
  // value's) sized by PutB, centre in the PutTriple colour, black ring
  // when marked.
  const glows = columnAt("glow", frame);
  const sizes = columnAt("putB", frame);
  const marks = columnAt("mark", frame);
  const radius = function (i) {
    return Math.max(1.5, (0.3 + Math.min(85, Math.max(0, sizes[i])) * 0.6 / 85) * view.scale);
  };
  const halo = Math.max(1.5, 0.35 * view.scale);
  for (const i of inViewNow) {
    if (living[i] === 0 || glows[i] === 0) continue;
    context.globalAlpha = 0.6 * glows[i] / 255;
    context.fillStyle = by === null ? run.kinds[frames[i]].colour : rampColour(by[i]);
    context.beginPath();
    context.arc(screenX(xs[i]), screenY(ys[i]), radius(i) + halo, 0, 2 * Math.PI);
    context.fill();
  }
  context.globalAlpha = 1;
  // One path a fill colour: the kinds', or 32 shades of the ramp.
  const groups = new Map();
  const rings = new Path2D();
  for (const i of inViewNow) {
    if (living[i] === 0) continue;
    const colour = by === null ? run.kinds[frames[i]].colour
      : rampColour(Math.floor(by[i] / 8) * 8 + 4);
    let path = groups.get(colour);
    if (path === undefined) {
      path = new Path2D();
      groups.set(colour, path);
    }
    const x = screenX(xs[i]);
    const y = screenY(ys[i]);
    const r = radius(i);
    path.moveTo(x + r, y);
    path.arc(x, y, r, 0, 2 * Math.PI);
    if (marks[i] !== 0) {
      rings.moveTo(x + r, y);
      rings.arc(x, y, r, 0, 2 * Math.PI);
    }
  }
  context.strokeStyle = "#fff";
  context.lineWidth = Math.max(0.5, 0.08 * view.scale);
  for (const [colour, path] of groups) {
    context.fillStyle = colour;
    context.fill(path);
    context.stroke(path);
  }
  context.strokeStyle = "#000";
  context.lineWidth = Math.max(1, 0.14 * view.scale);
  context.stroke(rings);
  if (by === null) {
    const reds = columnAt("red", frame);
    const greens = columnAt("green", frame);
    const blues = columnAt("blue", frame);
    const coloured = columnAt("coloured", frame);
    for (const i of inViewNow) {
      if (living[i] === 0) continue;
      // Before its first PutTriple, its kind's colour as the page draws it.
      context.fillStyle = coloured[i] !== 0 ? rgb(reds[i], greens[i], blues[i])
        : run.kinds[frames[i]].colour;
      context.beginPath();
      context.arc(screenX(xs[i]), screenY(ys[i]), radius(i) * 0.45, 0, 2 * Math.PI);
      context.fill();
    }
  }
  canvas.dataset.mode = "discs";
  canvas.dataset.block = "";
  return half;
}

// The largest of 1, 2, 5, 10, 20, 50, ... that is at most limit.
function roundLength(limit) {
  let best = 1;
  for (let power = 1; power <= limit; power *= 10) {
    for (const factor of [1, 2, 5]) if (power * factor <= limit) best = power * factor;
  }
  return best;
}

// A scale bar in cells at the true size, along the side that is not
// stretched, in the lower left corner.
function drawScaleBar() {
  const across = scaleX() === view.scale;
  const pixels = across ? canvas.width : canvas.height;
  const cells = roundLength(Math.max(1, Math.floor(pixels / view.scale / 5)));
  const length = cells * view.scale;
  const text = cells.toLocaleString("en-US") + (cells === 1 ? " cell" : " cells");
  context.font = "12px DejaVu Sans, Verdana, sans-serif";
  const x0 = 8;
  const y0 = canvas.height - 8;
  for (const [colour, width] of [["rgba(255,255,255,0.85)", 5], ["#222", 2]]) {
    context.strokeStyle = colour;
    context.lineWidth = width;
    context.beginPath();
    if (across) {
      context.moveTo(x0, y0 - 6);
      context.lineTo(x0, y0);
      context.lineTo(x0 + length, y0);
      context.lineTo(x0 + length, y0 - 6);
    } else {
      context.moveTo(x0 + 6, y0);
      context.lineTo(x0, y0);
      context.lineTo(x0, y0 - length);
      context.lineTo(x0 + 6, y0 - length);
    }
    context.stroke();
  }
  context.lineWidth = 3;
  context.strokeStyle = "rgba(255,255,255,0.85)";
  const tx = across ? x0 + length + 6 : x0 + 10;
  const ty = across ? y0 : y0 - length / 2;
  context.strokeText(text, tx, ty);
  context.fillStyle = "#222";
  context.fillText(text, tx, ty);
  canvas.dataset.bar = String(cells);
  canvas.dataset.barPixels = String(length);
}

// The levels as the view shows them, drawn again only when the view
// changes: scaling the levels image is the dearest part of a frame.
const levelsLayer = document.createElement("canvas");
levelsLayer.width = canvas.width;
levelsLayer.height = canvas.height;
let levelsKey = "";
function levelsInView() {
  const key = [view.scale, view.x, view.y].join("/");
  if (key !== levelsKey) {
    levelsKey = key;
    const layer = levelsLayer.getContext("2d");
    layer.fillStyle = "#fff";
    layer.fillRect(0, 0, levelsLayer.width, levelsLayer.height);
    layer.imageSmoothingEnabled = false;
    layer.drawImage(levels, view.x, view.y, run.width * scaleX(), run.height * scaleY());
  }
  return levelsLayer;
}

function draw() {
  context.setTransform(1, 0, 0, 1, 0, 0);
  context.globalAlpha = 1;
  context.lineCap = "butt";
  context.lineJoin = "miter";
  context.imageSmoothingEnabled = false;
  context.drawImage(levelsInView(), 0, 0);
  const inView = visible();
  let half = 2.5;
  if (drawsDiscs()) {
    half = drawDiscs(inView);
  } else {
    // The land paled under the densities, as in the picture.
    context.globalAlpha = 0.4;
    context.fillStyle = "#fff";
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.globalAlpha = 1;
    drawDensities();
    if (trailsBox.checked) drawTrails(inView);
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
  drawScaleBar();
  zoomLabel.textContent = "\u00d7" + (view.scale / fit).toFixed(view.scale / fit < 10 ? 1 : 0);
  zoomLabel.dataset.zoom = String(view.scale / fit);
  canvas.dataset.scale = String(view.scale);
  canvas.dataset.scaleX = String(scaleX());
  canvas.dataset.scaleY = String(scaleY());
  canvas.dataset.x = String(view.x);
  canvas.dataset.y = String(view.y);
}

// --- Zoom and pan. The world always covers the canvas: it cannot be
// made smaller than at the fitting scale nor dragged out of the view.
function clampView() {
  view.scale = Math.min(mostScale, Math.max(fit, view.scale));
  view.x = Math.min(0, Math.max(canvas.width - run.width * scaleX(), view.x));
  view.y = Math.min(0, Math.max(canvas.height - run.height * scaleY(), view.y));
}

function zoomAt(px, py, factor) {
  const cellX = (px - view.x) / scaleX();
  const cellY = (py - view.y) / scaleY();
  view.scale *= factor;
  view.scale = Math.min(mostScale, Math.max(fit, view.scale));
  view.x = px - cellX * scaleX();
  view.y = py - cellY * scaleY();
  clampView();
  draw();
}

// Puts organism i in the middle of the view, as far as the world reaches.
function centreOn(i) {
  view.x = canvas.width / 2 - (value("x", frame, i) + 0.5) * scaleX();
  view.y = canvas.height / 2 - (value("y", frame, i) + 0.5) * scaleY();
  clampView();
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

if (canvas.width > Math.round(run.width * fit) || canvas.height > Math.round(run.height * fit)) {
  const tall = run.height > run.width;
  stretchNote.textContent = "The world's " + (tall ? "width" : "height") + " (" +
    grouped(tall ? run.width : run.height) + (Math.min(run.width, run.height) === 1 ? " cell" :
    " cells") + ") is drawn " + (tall ? "wider" : "taller") + " than its true size until you zoom in; the scale bar is true.";
}

// The pointer: a drag pans; else it inspects what it points at, and a
// click keeps that.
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
followBox.addEventListener("change", function () {
  if (followBox.checked && kept !== null && levels !== null) {
    centreOn(kept);
    draw();
  }
});
colourBy.addEventListener("change", function () {
  colourLegend.hidden = colourBy.value === "kind";
  document.getElementById("colour-name").textContent =
    colourBy.options[colourBy.selectedIndex].text;
  if (levels !== null) draw();
});

// Jump to organism N: keep it, and zoom in on it close enough for discs.
const jumpNumber = document.getElementById("jump-number");
jumpNumber.max = String(organisms);
function jump() {
  const n = Number(jumpNumber.value);
  if (!Number.isInteger(n) || n < 1 || n > organisms || levels === null) {
    jumpNumber.setCustomValidity("an organism from 1 to " + grouped(organisms));
    jumpNumber.reportValidity();
    return;
  }
  jumpNumber.setCustomValidity("");
  kept = n - 1;
  hovered = kept;
  view.scale = Math.min(mostScale, Math.max(view.scale, 12));
  centreOn(kept);
  describe();
  draw();
}
document.getElementById("jump").addEventListener("click", jump);
jumpNumber.addEventListener("keydown", function (event) {
  if (event.key === "Enter") jump();
});
