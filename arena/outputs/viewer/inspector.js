// The inspector: the organism under the pointer, or the one kept by a
// click, described at the shown tick in two states (the start of its turn,
// as --trace prints it, and the end of the tick), its memory cells, its
// gauges over the run, and the command that traces its turn.

const [inspector, inspectState, inspectNone, inspectTable, inspectTrace, inspectCommand] =
  elementsById(["inspector", "inspect-state", "inspect-none", "inspect-table", "inspect-trace",
    "inspect-command"]);
let hovered = null;
let kept = null;
let cellIndex = null;  // for one recorded tick: cell -> living, then dead organisms
let cellIndexFrame = -1;

function inspectedOrganism() { return kept !== null ? kept : hovered; }

function indexCells() {
  if (cellIndexFrame === frame) return cellIndex;
  const living = new Map();
  const dead = new Map();
  const xs = columnAt("x", frame);
  const ys = columnAt("y", frame);
  const living0 = columnAt("alive", frame);
  for (let i = 0; i < organisms; ++i) {
    (living0[i] !== 0 ? living : dead).set(ys[i] * run.width + xs[i], i);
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
  const spanX = Math.min(40, Math.ceil(reach / scaleX()));
  const spanY = Math.min(40, Math.ceil(reach / scaleY()));
  const cx = Math.floor((point.x - view.x) / scaleX());
  const cy = Math.floor((point.y - view.y) / scaleY());
  for (const map of [cells.living, cells.dead]) {
    let best = null;
    let bestDistance = Infinity;
    for (let y = Math.max(0, cy - spanY); y <= Math.min(run.height - 1, cy + spanY); ++y) {
      for (let x = Math.max(0, cx - spanX); x <= Math.min(run.width - 1, cx + spanX); ++x) {
        const i = map.get(y * run.width + x);
        if (i === undefined || hiddenKinds[kindOf(i)]) continue;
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
  document.getElementById("inspect-end-head").textContent = "end of tick " + grouped(tick);
  setField("inspect-position", "(" + of("x") + ", " + of("y") + ")", of("x") + "," + of("y"));
  setField("inspect-gauges", of("health") + ", " + of("energy") + ", " + of("charge"),
           of("health") + "," + of("energy") + "," + of("charge"));
  setField("inspect-mark", String(of("mark")));
  // As its turn in this tick started, after the upkeep: the trace's first
  // line. An organism that took no turn in the tick (it was dead) has none.
  const played = of("played") !== 0;
  document.getElementById("inspect-start-head").textContent =
    "start of its turn in tick " + grouped(tick) + " (as --trace shows)";
  if (played) {
    setField("inspect-start-position", "(" + of("startX") + ", " + of("startY") + ")",
             of("startX") + "," + of("startY"));
    setField("inspect-start-gauges", of("startHealth") + ", " + of("startEnergy") + ", " +
             of("startCharge"), of("startHealth") + "," + of("startEnergy") + "," + of("startCharge"));
    setField("inspect-start-mark", String(of("startMark")));
  } else {
    for (const id of ["inspect-start-position", "inspect-start-gauges", "inspect-start-mark"]) {
      setField(id, "no turn", "");
    }
  }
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
  const memory = [];
  memoryCells.forEach(function (cell, m) {
    const v = of("memory" + m);
    cell.textContent = String(v);
    cell.classList.toggle("zero", v === 0);
    memory.push(v);
  });
  document.getElementById("inspect-memory").dataset.value = memory.join(",");
  describeSeries(i);
  // A living organism took its turn in the shown tick: the command that
  // prints that turn, call by call, and where to run it from.
  inspectTrace.hidden = !living;
  showCommand(living ? run.command + " --trace " + tick + ":" + (i + 1) : "");
}

// The command, its words kept whole (a browser would break "--ticks" after
// its hyphens) but for paths, which break anywhere when they must; copied,
// it is the same text.
function showCommand(text) {
  inspectCommand.textContent = "";
  text.split(/( +)/).forEach(function (part) {
    if (part === "" || /^ +$/.test(part)) {
      inspectCommand.append(part);
      return;
    }
    const word = document.createElement("span");
    word.className = part.includes("/") || part.includes("\\") ? "path" : "word";
    word.textContent = part;
    inspectCommand.append(word);
  });
}

// The memory cells, 0 to 15, at the end of the tick.
const memoryBox = document.getElementById("inspect-memory");
const memoryCells = [];
for (let m = 0; m < 16; ++m) {
  const cell = document.createElement("span");
  cell.title = "memory cell " + m;
  cell.dataset.cell = String(m);
  memoryBox.append(cell);
  memoryCells.push(cell);
}
document.getElementById("inspect-folder").textContent = run.folder;
document.getElementById("inspect-shell").textContent = run.shell === "cmd"
  ? "Quoted for cmd; in PowerShell, put & and a space before it."
  : "Quoted for a POSIX shell (sh, bash, zsh).";

// A small line chart (Chart.js) over the run's ticks, drawn at once, its
// points given as { x, y }: the inspector's gauges, and the live page's
// costs. `scales`: the axes beside the ticks'; `plugins`: its own plug-ins.
function tickChart(canvas, datasets, scales, plugins) {
  return new Chart(canvas, {
    type: "line",
    data: { datasets: datasets },
    options: {
      animation: false, parsing: false, normalized: true, maintainAspectRatio: false,
      elements: { point: { radius: 0 }, line: { borderWidth: 1.5 } },
      plugins: { legend: { labels: { boxWidth: 18, font: { size: 11 } } } },
      scales: Object.assign({
        x: { type: "linear", min: 1, max: run.ticks, ticks: { maxRotation: 0, font: { size: 10 } } },
      }, scales),
    },
    plugins: plugins || [],
  });
}

// The organism's health, energy, charge and level over the recorded ticks,
// up to its death, with a line at the shown tick.
let seriesChart = null;
let seriesOrganism = null;
const seriesKeys = [["health", "health", [], "#c0303a"], ["energy", "energy", [5, 3], "#d08a00"],
  ["charge", "charge", [2, 2], "#2a5db0"], ["level", "level under it", [8, 3, 2, 3], "#1e7a3e"]];
function describeSeries(i) {
  if (seriesOrganism === i && seriesChart !== null) {
    seriesChart.$cursor = run.frameTicks[frame];
    seriesChart.draw();
    return;
  }
  seriesOrganism = i;
  const datasets = seriesKeys.map(function (key) {
    const points = [];
    for (let f = 0; f < frameCount; ++f) {
      const living = alive(f, i);
      points.push({ x: run.frameTicks[f], y: living ? value(key[0], f, i) : null });
      if (!living) break;
    }
    return { label: key[1], data: points, borderColor: key[3], backgroundColor: key[3],
             borderDash: key[2] };
  });
  if (seriesChart === null) {
    seriesChart = tickChart(document.getElementById("organism-chart"), datasets,
                            { y: { min: 0, max: 255, ticks: { font: { size: 10 } } } }, [cursor]);
  } else {
    seriesChart.data.datasets = datasets;
  }
  seriesChart.$cursor = run.frameTicks[frame];
  seriesChart.update();
  document.getElementById("organism-chart").dataset.organism = String(i + 1);
  document.getElementById("organism-chart").dataset.points =
    String(datasets[0].data.filter(function (p) { return p.y !== null; }).length);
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
