// The inspector: the organism under the pointer, or the one kept by a
// click, described at the shown tick, with the command that traces its turn.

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
