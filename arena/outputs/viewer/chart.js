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
