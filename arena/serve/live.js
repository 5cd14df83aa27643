// The live page: the replay page's scripts fed by torvasin-arena serve
// instead of the data written into the page. The page opens with the run's
// first tick (the replay page's own data); frames come as they are played
// and are added to the page's frames, the chart's points likewise. Play,
// pause and the steps ask the server for the ticks they need; the world's
// options start a new run; any organism's turn is shown call by call, as
// --trace prints it; the cost of each turn colours the world and has a
// chart per kind. A new run (new options, a reset, a rebuilt library)
// reloads the page, which keeps what was being watched.

const live = {
  run: page.live.run,
  token: new URLSearchParams(window.location.search).get("token") || "",
  played: run.frameTicks[0],
  ended: false,
  playing: false,
  loop: 0,  // the play loop's number: a new one ends the old
  chartFrom: 1,  // the page holds the first chart point
  costFrom: 0,
  costs: [],  // per tick: [tick, turns, calls, ns per kind...]
  frameCosts: new Map(),  // tick -> { calls, time } arrays of the frame
  problemShown: "",
  traceKey: "",
  leaving: false,  // the page is loading again for a new run
};
// The page's frames grow in a buffer with room to spare; at most this many
// bytes are held, the oldest half let go when more come.
const liveHeldBytes = 128 << 20;
let liveBuffer = null;  // the page's frames, once they decode

function liveUrl(path, params) {
  const query = new URLSearchParams(params || {});
  query.set("token", live.token);
  query.set("run", String(live.run));
  return path + "?" + query.toString();
}

function livePost(path, body) {
  const form = new URLSearchParams(body || {});
  return fetch(liveUrl(path), { method: "POST", body: form });
}

// --- The live panel: the run's state, its options, the cost and the turn.
// A section of the live page's own, of this id and markup.
function liveSection(id, html) {
  const section = document.createElement("section");
  section.id = id;
  section.innerHTML = html;
  return section;
}
const livePanel = liveSection("live",
  "<p><span id=\"live-status\" data-played=\"\"></span> " +
  "<label title=\"any tick played, or ahead: the server plays to it\">show tick <input id=\"live-tick\" type=\"number\" min=\"1\" size=\"7\"></label>" +
  "<button id=\"live-go\" type=\"button\">go</button></p>" +
  "<p id=\"live-note\" hidden></p>" +
  "<div id=\"live-problem\" hidden><p id=\"live-problem-text\"></p>" +
  "<p class=\"hint\">its last calls, as --trace prints them:</p><pre id=\"live-problem-trace\"></pre></div>" +
  "<div id=\"live-failed\" hidden><p id=\"live-failed-text\"></p>" +
  "<p class=\"hint\">the first failed turn's calls, as --trace prints them (the run goes on):</p><pre id=\"live-failed-trace\"></pre></div>");
// The world's options in the form: its name, its label, its input's bounds
// and size.
const liveOptionFields = [["width", "width", "min=\"1\" size=\"6\""],
  ["height", "height", "min=\"1\" size=\"6\""], ["kinds", "kinds", "min=\"1\" max=\"4\" size=\"2\""],
  ["organisms", "organisms per kind", "min=\"1\" size=\"7\""], ["ticks", "ticks", "min=\"1\" size=\"7\""],
  ["seed", "seed", "min=\"0\" size=\"7\""]];
const liveSide = liveSection("live-side",
  "<form id=\"live-options\"><fieldset><legend>the world (a change starts a new run)</legend>" +
  liveOptionFields.map(function (field) {
    return "<label>" + field[1] + " <input name=\"" + field[0] + "\" type=\"number\" " + field[2] + "></label>";
  }).join(" ") +
  "<div id=\"live-kinds\"></div>" +
  "<button id=\"live-apply\" type=\"submit\">new run</button> " +
  "<button id=\"live-reset\" type=\"button\" title=\"the same run from its first tick\">reset</button> " +
  "<span id=\"live-error\" class=\"live-bad\"></span></fieldset></form>" +
  "<div id=\"live-cost-box\" hidden><canvas id=\"live-cost\" aria-label=\"the cost of a turn per kind over the ticks\"></canvas></div>" +
  "<p id=\"live-cost-hint\" class=\"hint\">Colour by calls or time per turn to measure each turn's cost.</p>");
const liveStyle = document.createElement("style");
liveStyle.textContent =
  "#live { border: 1px solid #bbb; background: #fff; padding: 6px 10px; margin: 0 0 12px; }" +
  "#live p { margin: 2px 0; }" +
  "#live-tick { width: 6em; }" +
  "#live fieldset { border: 1px solid #ddd; margin: 6px 0; font-size: 13px; }" +
  "#live fieldset input { width: 6em; }" +
  "#live #live-kinds input, #live-side #live-kinds input { width: 24em; }" +
  "#live-side fieldset { border: 1px solid #ddd; margin: 10px 0 6px; font-size: 13px; }" +
  "#live-side fieldset input { width: 6em; }" +
  "#live-note { color: #14532d; background: #ecfdf0; padding: 2px 6px; }" +
  ".live-bad { color: #9b1c1c; }" +
  "#live-problem { border: 1px solid #9b1c1c; background: #fff5f5; padding: 4px 8px; }" +
  "#live-problem-text { color: #9b1c1c; font-weight: bold; }" +
  "#live-failed { border: 1px solid #b45309; background: #fffbeb; padding: 4px 8px; }" +
  "#live-failed-text { color: #92400e; font-weight: bold; }" +
  "#live-failed-trace { font: 12px/1.35 \"DejaVu Sans Mono\", monospace; max-height: 240px; overflow: auto; background: #f3f3ee; border: 1px solid #ccc; padding: 3px 5px; margin: 2px 0; white-space: pre; }" +
  "#live-problem-trace, #live-trace { font: 12px/1.35 \"DejaVu Sans Mono\", monospace; max-height: 320px; overflow: auto; background: #f3f3ee; border: 1px solid #ccc; padding: 3px 5px; margin: 2px 0; white-space: pre; }" +
  "#live-problem-trace, #live-failed-trace { white-space: pre-wrap; overflow-wrap: anywhere; }" +
  "#live-cost-box { position: relative; height: 160px; }" +
  "#live-turn h3 { font-size: 13px; margin: 6px 0 2px; }";
document.head.append(liveStyle);
document.querySelector("header").after(livePanel);
document.getElementById("side").append(liveSide);

const liveStatus = document.getElementById("live-status");
liveStatus.dataset.run = String(live.run);
const liveForm = document.getElementById("live-options");
const liveKinds = document.getElementById("live-kinds");

// The options of this run, from its command line (the page's --trace
// command names every one).
(function fillOptions() {
  const words = run.command.match(/'(?:[^']|'\\'')*'|\S+/g) || [];
  const unquote = function (word) {
    return word.startsWith("'") ? word.slice(1, -1).replace(/'\\''/g, "'") : word;
  };
  const given = {};
  const kinds = {};
  for (let w = 1; w + 1 < words.length; w += 2) {
    const name = words[w].replace(/^--/, "");
    const text = unquote(words[w + 1]);
    if (name === "kind") kinds[text.split("=")[0]] = text.slice(text.indexOf("=") + 1);
    else given[name] = text;
  }
  for (const name of ["width", "height", "kinds", "organisms", "ticks", "seed"]) {
    liveForm.elements[name].value = given[name] || "";
  }
  ["Amber", "Cobalt", "Jade", "Crimson"].forEach(function (name, k) {
    const label = document.createElement("label");
    const box = document.createElement("input");
    box.dataset.kind = name;
    box.value = kinds[name] || "";
    box.placeholder = given.plugin ? given.plugin : "the plug-in beside the program";
    label.append(name + "'s plug-in ", box);
    const line = document.createElement("div");
    line.dataset.kind = String(k);
    line.append(label);
    liveKinds.append(line);
  });
  // The kinds' boxes past the number of kinds are hidden (and not sent).
  const showKinds = function () {
    for (const line of liveKinds.children) {
      line.hidden = Number(line.dataset.kind) >= Number(liveForm.elements.kinds.value);
    }
  };
  liveForm.elements.kinds.addEventListener("input", showKinds);
  showKinds();
})();

liveForm.addEventListener("submit", function (event) {
  event.preventDefault();
  const body = new URLSearchParams();
  for (const name of ["width", "height", "kinds", "organisms", "ticks", "seed"]) {
    body.append(name, liveForm.elements[name].value);
  }
  for (const box of liveKinds.querySelectorAll("input")) {
    if (box.value !== "" && !box.parentElement.parentElement.hidden) body.append("kind", box.dataset.kind + "=" + box.value);
  }
  fetch(liveUrl("/api/options"), { method: "POST", body: body }).then(function (response) {
    return response.json().then(function (answer) {
      if (!response.ok) {
        document.getElementById("live-error").textContent = answer.error || "refused";
        return;
      }
      newRun();
    });
  });
});
document.getElementById("live-reset").addEventListener("click", function () {
  livePost("/api/reset").then(function () {
    newRun();
  });
});

// A new run: the page loads again, once, keeping what is being watched.
function newRun() {
  if (live.leaving) return;
  live.leaving = true;
  keepWatching();
  window.location.reload();
}

// What is being watched, kept across a new run's reload.
function keepWatching() {
  sessionStorage.setItem("torvasin-live", JSON.stringify({
    playing: live.playing, speed: speed.value, colour: colourBy.value,
    kept: kept, zoom: view.scale, x: view.x, y: view.y,
  }));
}

// --- Speed: the page's, and as fast as the run goes.
const unthrottled = document.createElement("option");
unthrottled.value = "0";
unthrottled.textContent = "unthrottled";
speed.append(unthrottled);

// --- Frames from the server, added to the page's.
function parseFrame(buffer) {
  const bytes = new Uint8Array(buffer);
  const end = bytes.indexOf(10);
  const head = JSON.parse(new TextDecoder().decode(bytes.subarray(0, end)));
  const body = bytes.subarray(end + 1);
  const costBytes = head.costs ? 6 * organisms : 0;
  // The page's decoder, on this frame's stream alone.
  const decoder = new TorvasinFrames.Decoder(run.columns, organisms, 1);
  decoder.push(body.subarray(0, body.length - costBytes));
  head.bytes = decoder.end().subarray(organisms, organisms + frameSize);
  if (costBytes > 0) {
    const calls = new Int32Array(organisms);
    const time = new Int32Array(organisms);
    const costs = new DataView(body.buffer, body.byteOffset + body.length - costBytes);
    for (let i = 0; i < organisms; ++i) {
      calls[i] = costs.getUint16(2 * i, true);
      time[i] = Math.min(2147483647, costs.getUint32(2 * organisms + 4 * i, true));
    }
    head.cost = { calls: calls, time: time };
  }
  return head;
}

function invalidateCaches() {
  columnsFrame = -1;
  cellIndexFrame = -1;
  densityKey = "";
  seriesOrganism = null;
}

function holdFrame(got) {
  const at = run.frameTicks.indexOf(got.tick);
  if (got.cost) live.frameCosts.set(got.tick, got.cost);
  liveStatus.dataset.costFrames = String(live.frameCosts.size);
  if (at >= 0) return at;
  const last = run.frameTicks[frameCount - 1];
  if (got.tick < last) {
    // Back before the frames held: they start again from this one.
    run.frameTicks.length = 0;
    run.frameAlive.length = 0;
    frameCount = 0;
  }
  let need = organisms + (frameCount + 1) * frameSize;
  if (need > liveHeldBytes && frameCount >= 2) {
    const drop = Math.floor(frameCount / 2);
    liveBuffer.copyWithin(organisms, organisms + drop * frameSize, organisms + frameCount * frameSize);
    for (const tick of run.frameTicks.splice(0, drop)) live.frameCosts.delete(tick);
    run.frameAlive.splice(0, drop);
    frameCount -= drop;
    frame = Math.max(0, frame - drop);
    need = organisms + (frameCount + 1) * frameSize;
  }
  if (need > liveBuffer.length) {
    const grown = new Uint8Array(Math.max(need, Math.min(2 * liveBuffer.length, need + liveHeldBytes)));
    grown.set(liveBuffer.subarray(0, organisms + frameCount * frameSize));
    liveBuffer = grown;
  }
  liveBuffer.set(got.bytes, organisms + frameCount * frameSize);
  run.frameTicks.push(got.tick);
  run.frameAlive.push(got.alive);
  frameCount += 1;
  frames = liveBuffer.subarray(0, organisms + frameCount * frameSize);
  slider.max = String(frameCount - 1);
  invalidateCaches();
  return frameCount - 1;
}

function fetchFrame(path, params) {
  return fetch(liveUrl(path, params)).then(function (response) {
    if (response.status === 409) {
      newRun();
      return null;
    }
    if (!response.ok) return null;
    return response.arrayBuffer().then(parseFrame);
  });
}

// Shows a tick: held, or asked of the server (which plays to it, or plays
// the run again to it).
function showTick(tick, loop) {
  const at = run.frameTicks.indexOf(tick);
  if (at >= 0) {
    pageShow(at);
    return Promise.resolve(true);
  }
  if (tick < 1 || tick > run.ticks) return Promise.resolve(false);
  return fetchFrame("/api/frame", { tick: String(tick) }).then(function (got) {
    if (got === null) return false;
    const at = holdFrame(got);
    // A frame that comes after a pause or another step is kept, not shown.
    if (loop === undefined || loop === live.loop) pageShow(at);
    return true;
  });
}

// The page's show, and the steps beyond the frames held.
const pageShow = show;
show = function (index) {
  if (index >= frameCount && run.frameTicks[frameCount - 1] < run.ticks) {
    showTick(run.frameTicks[frameCount - 1] + 1);
    return;
  }
  if (index < 0 && run.frameTicks[0] > 1) {
    showTick(run.frameTicks[0] - 1);
    return;
  }
  pageShow(index);
};

const liveTick = document.getElementById("live-tick");
liveTick.max = String(run.ticks);
function goToTick() {
  pause();
  const tick = Number(liveTick.value);
  if (Number.isInteger(tick) && tick >= 1 && tick <= run.ticks) showTick(tick);
}
document.getElementById("live-go").addEventListener("click", goToTick);
liveTick.addEventListener("keydown", function (event) {
  if (event.key === "Enter") goToTick();
});

// --- Play and pause: the page's buttons, keys and speed call these.
pause = function () {
  live.loop += 1;
  const was = live.playing;
  if (was && speed.value === "0") livePost("/api/hold");
  live.playing = false;
  timer = null;  // the page's buttons and keys read it
  playButton.textContent = "play";
  if (was && levels !== null) describe();
};
play = function () {
  pause();
  const loop = live.loop;
  live.playing = true;
  timer = loop;
  playButton.textContent = "pause";
  const unthrottledNow = speed.value === "0";
  if (run.frameTicks[frame] >= run.ticks) showTick(1);
  const step = function () {
    if (loop !== live.loop) return;
    const started = performance.now();
    const shown = run.frameTicks[frame];
    if (shown >= run.ticks) {
      pause();
      return;
    }
    const next = unthrottledNow
      ? fetchFrame("/api/latest", { after: String(shown) }).then(function (got) {
        if (got === null || loop !== live.loop) return false;
        pageShow(holdFrame(got));
        return true;
      })
      : showTick(shown + 1, loop);
    next.then(function (ok) {
      if (loop !== live.loop) return;
      if (!ok) {
        pause();
        return;
      }
      const wait = unthrottledNow ? 0 : Math.max(0, 1000 / Number(speed.value) - (performance.now() - started));
      setTimeout(step, wait);
    });
  };
  step();
};

