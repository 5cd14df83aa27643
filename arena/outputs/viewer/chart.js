// The chart (Chart.js), with a line at the shown tick. Each series the page
// holds (per kind, per chart point) can be chosen; counts go on the left
// axis, levels and gauges (0 to 255) on the right one.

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

// A kind's line width: 2 pixels for the first, 3 more for each after (a band
// of 1.5 pixels on either side of the line over it).
function lineWidth(kind) {
  return 2 + 3 * kind;
}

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
        // Each kind's line wider than the one drawn over it, so that where
        // the kinds' values are equal every colour still shows: the last
        // kind widest, drawn first (a higher order draws earlier).
        borderWidth: lineWidth(k),
        order: k,
        // A line along the plot's edge (none failed, all alive) is drawn
        // whole, not cut in half by it.
        clip: 1 + lineWidth(k) / 2,
        borderDash: series.dash,
        yAxisID: series.axis,
      });
    });
  }
  return chosen;
}

// The ticks the chart shows: the whole run, or the range a drag on the
// chart chose.
let chartRange = null;
function xScale() {
  return {
    type: logBox.checked ? "logarithmic" : "linear",
    min: chartRange === null ? 1 : chartRange[0],
    max: chartRange === null ? run.ticks : chartRange[1],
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

// --- Zoom: a drag across the chart shows the ticks it spans; "whole run"
// (or a double click) shows them all again.
const chartCanvas = document.getElementById("chart");
const chartSelection = document.getElementById("chart-selection");
const chartReset = document.getElementById("chart-reset");
let chartDrag = null;
function chartX(event) {
  return event.clientX - chartCanvas.getBoundingClientRect().left;
}
chartCanvas.addEventListener("pointerdown", function (event) {
  if (event.button !== 0 || chart === null) return;
  chartDrag = chartX(event);
  chartCanvas.setPointerCapture(event.pointerId);
});
chartCanvas.addEventListener("pointermove", function (event) {
  if (chartDrag === null) return;
  const x = chartX(event);
  chartSelection.hidden = false;
  chartSelection.style.left = Math.min(x, chartDrag) + "px";
  chartSelection.style.width = Math.abs(x - chartDrag) + "px";
});
chartCanvas.addEventListener("pointerup", function (event) {
  if (chartDrag === null) return;
  const from = chartDrag;
  const to = chartX(event);
  chartDrag = null;
  chartSelection.hidden = true;
  if (Math.abs(to - from) < 5) return;
  const scale = chart.scales.x;
  const low = Math.max(1, Math.floor(scale.getValueForPixel(Math.min(from, to))));
  const high = Math.min(run.ticks, Math.ceil(scale.getValueForPixel(Math.max(from, to))));
  if (high <= low) return;
  zoomChart([low, high]);
});
chartCanvas.addEventListener("dblclick", function () { zoomChart(null); });
chartReset.addEventListener("click", function () { zoomChart(null); });
function zoomChart(range) {
  chartRange = range;
  chartReset.disabled = range === null;
  chartCanvas.dataset.range = range === null ? "" : range.join("-");
  updateChart();
}
chartReset.disabled = true;

// --- Export: the chart as drawn (PNG), or its lines' values (CSV: a row
// per tick of the chart, a column per line, empty where a mean has no one).
function download(name, url) {
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
}
function chartCsv() {
  const lines = chart.data.datasets;
  const field = function (text) {
    return /[",\n]/.test(text) ? "\"" + text.replace(/"/g, "\"\"") + "\"" : text;
  };
  let text = ["tick"].concat(lines.map(function (d) { return field(d.label); })).join(",") + "\n";
  const low = chartRange === null ? 1 : chartRange[0];
  const high = chartRange === null ? run.ticks : chartRange[1];
  run.chartTicks.forEach(function (tick, p) {
    if (tick < low || tick > high) return;
    text += [String(tick)].concat(lines.map(function (d) {
      const y = d.data[p].y;
      return y === null ? "" : String(y);
    })).join(",") + "\n";
  });
  return text;
}
document.getElementById("chart-png").addEventListener("click", function () {
  download("chart.png", chart.toBase64Image("image/png", 1));
});
document.getElementById("chart-csv").addEventListener("click", function () {
  download("chart.csv", URL.createObjectURL(new Blob([chartCsv()], { type: "text/csv" })));
});
