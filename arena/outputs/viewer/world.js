// The world's view: the canvas, the levels, trails, the living and the
// dead at the shown tick, and zoom and pan by wheel and drag (a pointer
// that does not drag inspects, inspector.js).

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

const trailsBox = document.getElementById("trails");
const zoomLabel = document.getElementById("zoom");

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
