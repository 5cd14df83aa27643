// The live page's views beyond playing (after live.js, in the same
// function as the replay page's scripts): each turn's cost as a colouring
// and a chart per kind, the kept organism's turn call by call, and the
// server's state (the tick played, the chart's points, a problem); then the
// live page starts.

// --- The cost of each turn: calls and time, as colourings of the world.
for (const [value, text] of [["calls", "calls per turn"], ["time", "time per turn"]]) {
  const option = document.createElement("option");
  option.value = value;
  option.textContent = text;
  colourBy.append(option);
}
let costsOn = false;
function wantCosts() {
  const on = colourBy.value === "calls" || colourBy.value === "time";
  if (on !== costsOn) {
    costsOn = on;
    livePost("/api/costs", { on: on ? "1" : "0" });
  }
  document.getElementById("live-cost-hint").hidden = on;
}
colourBy.addEventListener("change", wantCosts);
const pageColumnAt = columnAt;
// The cost columns, 0 to 255 from none to the dearest turn of the tick.
columnAt = function (name, f) {
  if (name !== "calls" && name !== "time") return pageColumnAt(name, f);
  const cost = live.frameCosts.get(run.frameTicks[f]);
  const values = new Int32Array(organisms);
  if (cost === undefined) return values;
  const of = cost[name];
  let most = 1;
  for (let i = 0; i < organisms; ++i) most = Math.max(most, of[i]);
  for (let i = 0; i < organisms; ++i) values[i] = Math.round(255 * of[i] / most);
  return values;
};

// The mean calls and time of a turn per kind, over the ticks.
let costChart = null;
function drawCosts() {
  const datasets = [];
  run.kinds.forEach(function (kind, k) {
    const calls = [];
    const micro = [];
    for (const row of live.costs) {
      const turns = row[1 + 3 * k];
      if (turns === 0) continue;
      calls.push({ x: row[0], y: row[2 + 3 * k] / turns });
      micro.push({ x: row[0], y: row[3 + 3 * k] / turns / 1000 });
    }
    datasets.push({ label: kind.name + " calls per turn", data: calls, borderColor: kind.colour,
                    backgroundColor: kind.colour, yAxisID: "calls" });
    datasets.push({ label: kind.name + " \u00b5s per turn", data: micro, borderColor: kind.colour,
                    backgroundColor: kind.colour, borderDash: [4, 3], yAxisID: "time" });
  });
  document.getElementById("live-cost-box").hidden = false;
  if (costChart === null) {
    costChart = tickChart(document.getElementById("live-cost"), datasets, {
      calls: { position: "left", beginAtZero: true, title: { display: true, text: "calls per turn" } },
      time: { position: "right", beginAtZero: true, grid: { drawOnChartArea: false },
              title: { display: true, text: "\u00b5s per turn" } },
    });
  } else {
    costChart.data.datasets = datasets;
    costChart.update();
  }
}

// --- A turn call by call: the kept organism's turn at the tick shown.
const liveTurn = document.createElement("div");
liveTurn.id = "live-turn";
liveTurn.hidden = true;
liveTurn.innerHTML = "<h3>its turn, call by call (as --trace prints it) <span id=\"live-turn-time\"></span></h3>" +
  "<pre id=\"live-trace\" data-tick=\"\" data-organism=\"\"></pre>";
document.getElementById("inspect-trace").before(liveTurn);
const liveTrace = document.getElementById("live-trace");

function turnTime(tick, i) {
  const cost = live.frameCosts.get(tick);
  if (cost === undefined || cost.calls[i] === 0) return "";
  return "\u2014 " + grouped(cost.calls[i]) + " calls in " + (cost.time[i] / 1000).toFixed(1) + " \u00b5s";
}

function traceTurn() {
  const i = kept;
  const tick = run.frameTicks[frame];
  if (i === null || levels === null || !alive(frame, i) && value("played", frame, i) === 0) {
    liveTurn.hidden = true;
    live.traceKey = "";
    return;
  }
  const key = live.run + "/" + tick + "/" + i;
  document.getElementById("live-turn-time").textContent = turnTime(tick, i);
  if (key === live.traceKey) return;
  liveTurn.hidden = false;
  if (live.playing) {
    // One turn at a time: its calls once the run is paused.
    liveTrace.textContent = "pause to read its turn";
    liveTrace.dataset.tick = "";
    live.traceKey = "";
    return;
  }
  live.traceKey = key;
  liveTrace.textContent = "playing the run to tick " + grouped(tick) + "\u2026";
  liveTrace.dataset.tick = "";
  fetch(liveUrl("/api/trace", { tick: String(tick), organism: String(i + 1) }))
    .then(function (response) { return response.json(); })
    .then(function (answer) {
      if (key !== live.traceKey) return;
      liveTrace.textContent = answer.trace + (answer.problem ? "\n" + answer.problem : "");
      liveTrace.dataset.tick = String(answer.tick);
      liveTrace.dataset.organism = String(answer.organism);
      liveTrace.dataset.milliseconds = String(answer.milliseconds);
    });
}
const pageDescribe = describe;
describe = function () {
  pageDescribe();
  traceTurn();
};

// --- The server's state: the tick played, the chart, a problem.
function liveShowState(state) {
  if (state.run !== live.run) {
    newRun();
    return;
  }
  live.played = state.played;
  live.ended = state.ended;
  liveStatus.dataset.played = String(state.played);
  liveStatus.textContent = "live: run " + state.run + ", played to tick " + grouped(state.played) +
    " of " + grouped(state.ticks) + (state.ended ? " (the run is over)" : "") +
    (state.failed.length > 0 ? "; " + grouped(state.failed.length) + " failed turns" : "");
  if (state.failed.length > 0) liveStatus.title = state.failed.slice(-5).join("\n");
  for (const point of state.chart) {
    run.chartTicks.push(point.tick);
    for (const series of seriesTable) {
      point[series.field].forEach(function (v, k) { run[series.field][k].push(v); });
    }
  }
  live.chartFrom += state.chart.length;
  if (state.chart.length > 0 && chart !== null) updateChart();
  if (state.costs.length > 0) {
    live.costs.push.apply(live.costs, state.costs);
    live.costFrom += state.costs.length;
    drawCosts();
  }
  const failedBox = document.getElementById("live-failed");
  failedBox.hidden = state.failed.length === 0;
  if (state.failed.length > 0) {
    document.getElementById("live-failed-text").textContent = state.failed[0] +
      (state.failed.length > 1 ? " (and " + grouped(state.failed.length - 1) + " more failed turns)" : "");
    if (state.failedTurn && failedBox.dataset.turn !== state.failedTurn.join(":")) {
      failedBox.dataset.turn = state.failedTurn.join(":");
      lastCallsOf(state.failedTurn, document.getElementById("live-failed-trace"));
    }
  }
  const box = document.getElementById("live-problem");
  box.hidden = state.problem === "";
  box.dataset.problem = state.problem;
  if (state.problem !== "" && state.problem !== live.problemShown) {
    live.problemShown = state.problem;
    document.getElementById("live-problem-text").textContent = state.problem;
    const lastCalls = document.getElementById("live-problem-trace");
    lastCalls.textContent = "";
    if (state.badTurn) lastCallsOf(state.badTurn, lastCalls);
    pause();
  }
}
// The last calls of a turn ([tick, organism]), as --trace prints them.
function lastCallsOf(turn, box) {
  box.textContent = "playing the run to tick " + turn[0] + "\u2026";
  box.dataset.ready = "";
  fetch(liveUrl("/api/trace", { tick: String(turn[0]), organism: String(turn[1]) }))
    .then(function (response) { return response.json(); })
    .then(function (answer) {
      const lines = answer.trace.replace(/\n$/, "").split("\n");
      box.textContent = (lines.length > 60 ? "\u2026\n" : "") + lines.slice(-60).join("\n") +
        (answer.problem ? "\n" + answer.problem : "");
      box.dataset.ready = "1";
    });
}
function pollState() {
  if (live.leaving) return;
  fetch(liveUrl("/api/state", { chart: String(live.chartFrom), cost: String(live.costFrom) }))
    .then(function (response) { return response.json(); })
    .then(liveShowState)
    .catch(function () {})
    .finally(function () { setTimeout(pollState, 200); });
}

if (page.live.note !== "") {
  const note = document.getElementById("live-note");
  note.hidden = false;
  note.textContent = page.live.note;
}
document.getElementById("note").textContent = "";
document.title = "torvasin-arena serve";

// Once the page's own start is done: what was being watched, then the
// state's polling.
(function whenReady() {
  if (document.body.dataset.ready !== "1") {
    setTimeout(whenReady, 20);
    return;
  }
  liveBuffer = frames;
  const kept0 = JSON.parse(sessionStorage.getItem("torvasin-live") || "null");
  sessionStorage.removeItem("torvasin-live");
  if (kept0 !== null) {
    speed.value = kept0.speed;
    colourBy.value = kept0.colour;
    colourBy.dispatchEvent(new Event("change"));
    if (kept0.kept !== null && kept0.kept < organisms) kept = kept0.kept;
    view.scale = kept0.zoom;
    view.x = kept0.x;
    view.y = kept0.y;
    clampView();
    pageShow(frame);
    if (kept0.playing) play();
  }
  wantCosts();
  document.body.dataset.live = "1";
  pollState();
})();
