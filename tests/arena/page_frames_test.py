"""The page's frames decode, in a real browser and through the page's own
decoder, to the frames the page held before they were coded tick against
tick: for each run of data/page_frames_before.json (the frames as such a
page held them, a zlib stream in Base64), the arena plays the same options
and the page's decoder (frames.js) must give those frames byte for byte,
whether it is handed the page's stream whole or in pieces of any size, with
the number of frames known or not (as a page fed a run as it plays is); a
stream cut inside a frame is refused. A stream coded here, by the form
arena/outputs/Frames.h gives, of values at their columns' extremes and
jumping between them, decodes to those values.

usage: page_frames_test.py WORK ARENA
"""
import base64
import json
import os
import random
import re
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
from browser import fail  # noqa: E402

work, arena = sys.argv[1], sys.argv[2]
browser.fresh(work)
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "data",
                       "page_frames_before.json")) as f:
    before = json.load(f)


def page_data(path):
    with open(path) as f:
        text = f.read()
    match = re.search(r'<script id="run" type="application/json">\n(.*?)\n</script>', text, re.S)
    return json.loads(match.group(1))


def first_difference(run, old, new):
    """Where two frame blocks first differ, in the page's words."""
    n = run["organisms"]
    if old[:n] != new[:n]:
        return "the kinds differ"
    size = sum(c["bytes"] for c in run["columns"]) * n
    for f in range(len(run["frameTicks"])):
        at = n + f * size
        for c in run["columns"]:
            width = c["bytes"] * n
            if old[at:at + width] != new[at:at + width]:
                i = next(i for i in range(width) if old[at + i] != new[at + i]) // c["bytes"]
                return (f"tick {run['frameTicks'][f]}, column {c['name']}, organism {i + 1}: "
                        f"{old[at + i * c['bytes']:at + (i + 1) * c['bytes']].hex()} before, "
                        f"{new[at + i * c['bytes']:at + (i + 1) * c['bytes']].hex()} now")
            at += width
    return f"{len(old)} bytes before, {len(new)} now"


# The page's decoder on the run's stream: whole, through the page's own
# inflating (TorvasinFrames.decode); in pieces of each size (inflated
# first), told the number of frames or not; and cut one byte short.
DECODE = """
const [run, pieces, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
const out = {};
const text = function (bytes) {
  let s = "";
  for (let i = 0; i < bytes.length; i += 8192) {
    s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  }
  return btoa(s);
};
(async function () {
  const whole = await TorvasinFrames.decode(run.frames, run.columns, run.organisms,
                                            run.frameTicks.length);
  out.whole = text(whole);
  const raw = atob(run.frames);
  const deflated = Uint8Array.from(raw, function (c) { return c.charCodeAt(0); });
  const inflated = new Uint8Array(await new Response(new Blob([deflated]).stream()
    .pipeThrough(new DecompressionStream("deflate"))).arrayBuffer());
  out.pieces = {};
  for (const size of pieces) {
    for (const known of [true, false]) {
      const decoder = new TorvasinFrames.Decoder(run.columns, run.organisms,
                                                 known ? run.frameTicks.length : undefined);
      const seen = [];
      for (let at = 0; at < inflated.length; at += size) {
        decoder.push(inflated.subarray(at, at + size));
        seen.push(decoder.frames);
      }
      const grew = seen.every(function (f, i) { return i === 0 || f >= seen[i - 1]; });
      out.pieces[size + (known ? " known" : " unknown")] =
        grew ? text(decoder.end()) : "frames went back";
    }
  }
  const cut = new TorvasinFrames.Decoder(run.columns, run.organisms, run.frameTicks.length);
  cut.push(inflated.subarray(0, inflated.length - 1));
  try {
    cut.end();
    out.cut = "accepted";
  } catch (error) {
    out.cut = String(error.message);
  }
  return out;
})().then(done, function (error) { done({error: String(error)}); });
"""

def coded(columns, organisms, frames):
    """The coded stream of frames (a dict per frame: column name -> values)
    by the form of arena/outputs/Frames.h, and the frames it decodes to."""
    kinds = bytes(i % 4 for i in range(organisms))
    stream, raw = [kinds], [kinds]
    last = {c["name"]: [0] * organisms for c in columns}
    for now in frames:
        for c in columns:
            size = 8 * c["bytes"]
            values = now[c["name"]]
            if "from" in c:
                predicted = [now[c["from"]][i] if now["played"][i] else 0
                             for i in range(organisms)]
            else:
                predicted = last[c["name"]]
            zigzag = []
            for v, p in zip(values, predicted):
                d = (v - p) % (1 << size)
                d = d - (1 << size) if d >> (size - 1) else d
                zigzag.append((d << 1 if d >= 0 else (-d << 1) - 1) % (1 << size))
            width = (max(zigzag).bit_length() + 7) // 8
            stream.append(bytes([width]))
            for plane in range(width):
                stream.append(bytes(z >> (8 * plane) & 255 for z in zigzag))
            raw.append(b"".join((v % (1 << size)).to_bytes(c["bytes"], "little") for v in values))
        last = now
    return b"".join(stream), b"".join(raw)


def extremes(columns, organisms, count):
    """Frames of values at their columns' extremes and between them."""
    chosen = random.Random(7)
    frames = []
    for _ in range(count):
        now = {}
        for c in columns:
            top = 1 << (8 * c["bytes"])
            if c["name"] == "played":
                pool = [0, 1]
            elif c["bytes"] == 4:
                pool = [0, 1, -1, -2 ** 31, 2 ** 31 - 1, 255, -65543, 1 << 24]
            else:
                pool = [0, 1, top - 1, top // 2, top // 2 - 1, 7]
            now[c["name"]] = [chosen.choice(pool) for _ in range(organisms)]
        for c in columns:
            if "from" in c:
                now[c["name"]] = [v if now["played"][i] else 0
                                  for i, v in enumerate(now[c["name"]])]
        frames.append(now)
    return frames


FEED = """
const [columns, organisms, count, stream, done] = arguments;
const bytes = Uint8Array.from(atob(stream), function (c) { return c.charCodeAt(0); });
const decoder = new TorvasinFrames.Decoder(columns, organisms);
for (let at = 0; at < bytes.length; at += 5) decoder.push(bytes.subarray(at, at + 5));
const got = decoder.end();
let s = "";
for (const b of got) s += String.fromCharCode(b);
done(btoa(s));
"""

driver = browser.chromium(work)
try:
    for number, case in enumerate(before["cases"], 1):
        page = os.path.join(work, f"page{number}.html")
        done = subprocess.run([arena, "--quiet", "--no-svg", "--html", page] + case["options"],
                              capture_output=True, text=True)
        if done.returncode != 0:
            fail(f"arena {' '.join(case['options'])}: exit status {done.returncode}\n"
                 f"{done.stderr}")
        data = page_data(page)
        if len(data["runs"]) != len(case["frames"]):
            fail(f"{case['options']}: the page holds {len(data['runs'])} runs, not "
                 f"{len(case['frames'])}")
        trouble = browser.open_page(driver, page)
        if trouble is not None:
            fail(f"page {number} never got ready: {trouble}")
        for r, (run, old_frames) in enumerate(zip(data["runs"], case["frames"]), 1):
            what = f"{' '.join(case['options'])}, run {r}"
            old = zlib.decompress(base64.b64decode(old_frames))
            stream = zlib.decompress(base64.b64decode(run["frames"]))
            if len(stream) >= len(old):
                fail(f"{what}: the coded stream ({len(stream)} bytes) is no smaller than the "
                     f"frames it holds ({len(old)})")
            result = driver.execute_async_script(DECODE, run, [1, 7, 4096, len(stream)])
            if "error" in result:
                fail(f"{what}: the decoder failed: {result['error']}")
            got = {"whole": result["whole"], **result["pieces"]}
            for how, text in got.items():
                new = base64.b64decode(text) if text != "frames went back" else b""
                if new != old:
                    fail(f"{what}, decoded {how}: {first_difference(run, old, new)}")
            if "inside a frame" not in result["cut"]:
                fail(f"{what}: a stream cut one byte short: {result['cut']}")
            print(f"{what}: {len(run['frameTicks'])} frames decode as before, whole and in "
                  f"pieces ({len(old)} bytes; {len(stream)} coded, "
                  f"{len(base64.b64decode(run['frames']))} compressed)")
    columns = data["runs"][0]["columns"]
    stream, raw = coded(columns, 6, extremes(columns, 6, 5))
    got = base64.b64decode(driver.execute_async_script(
        FEED, columns, 6, 5, base64.b64encode(stream).decode()))
    if got != raw:
        fail("values at their columns' extremes: " +
             first_difference({"organisms": 6, "columns": columns,
                               "frameTicks": list(range(1, 6))}, raw, got))
    print(f"5 frames of extreme values decode ({len(stream)} bytes coded)")
    errors = [e for e in driver.get_log("browser") if e["level"] in ("SEVERE", "WARNING")]
    if errors:
        fail(f"console: {errors}")
finally:
    driver.quit()
print("PASS")
