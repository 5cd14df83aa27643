// Playback: the tick shown, play and pause, the step buttons, the slider
// and the keys; then the page starts once its frames and levels decode.

const tickLabel = document.getElementById("tick");
const slider = document.getElementById("slider");
const playButton = document.getElementById("play");
const speed = document.getElementById("speed");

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
  if (followBox.checked && kept !== null && levels !== null) centreOn(kept);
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

slider.max = String(frameCount - 1);
slider.addEventListener("input", function () { show(Number(slider.value)); });
document.getElementById("next").addEventListener("click", function () { pause(); show(frame + 1); });
document.getElementById("back").addEventListener("click", function () { pause(); show(frame - 1); });
playButton.addEventListener("click", function () { if (timer === null) play(); else pause(); });
speed.addEventListener("change", function () { if (timer !== null) play(); });
document.addEventListener("keydown", function (event) {
  if (event.target.tagName === "INPUT" || event.target.tagName === "SELECT") return;
  if (event.key === "f" && levels !== null) { followBox.checked = !followBox.checked; followBox.dispatchEvent(new Event("change")); }
  if (event.key === " ") { event.preventDefault(); if (timer === null) play(); else pause(); }
  if (event.key === "ArrowRight") { pause(); show(frame + 1); }
  if (event.key === "ArrowLeft") { pause(); show(frame - 1); }
  if (event.key === "0" && levels !== null) resetView();
  if (event.key === "t" && levels !== null) { trailsBox.checked = !trailsBox.checked; draw(); }
});

Promise.all([TorvasinFrames.decode(run.frames, run.columns, organisms, frameCount),
             loadImage(run.levels)]).then(function (loaded) {
  frames = loaded[0];
  levels = loaded[1];
  chart = makeChart();
  show(0);
  document.body.dataset.ready = "1";
}).catch(function (error) {
  document.getElementById("note").textContent = "This page cannot play the run: " + error.message;
  console.error(error);
});
