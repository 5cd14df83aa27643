"""What the replay page shows, in a real browser (headless chromium, the
page opened from disk, the network off), where a slip would go unseen:

- a 10-tick page offers the logarithmic tick axis; "next" at the last tick
  stays there without an error, and "back" then steps back;
- the kinds' lines of a series whose values are equal (none failed) each
  show their own colour;
- a dead organism, kept in the inspector after its death, took no turn; and
  the inspector, in a narrow window, breaks no word (the command's options,
  the numbers);
- a 360x360 world, at exactly 2 pixels a cell, is drawn as discs, as the
  picture draws it;
- a 4096x4096 world's densities, at the fitting scale, are blocks of the
  cells that hold about three pixels to one organism (13 on a side here);
- a page of 2 runs that shows every 13th tick says so, and gives each run
  its half of the budget.

usage: page_test.py WORK ARENA
"""
import csv
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
from browser import fail  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

work, arena = sys.argv[1], sys.argv[2]
browser.fresh(work)


def run_arena(*arguments):
    browser.run_arena(arena, work, arguments)


def open_page(driver, name):
    browser.open_ready(driver, os.path.join(work, name))


def no_errors(driver, what):
    errors = [e for e in driver.get_log("browser") if e["level"] in ("SEVERE", "WARNING")]
    if errors:
        fail(f"{what}: console: {errors}")


def shown_tick(driver):
    return int(driver.find_element(By.ID, "tick").get_attribute("data-tick"))


def set_frame(driver, index):
    driver.execute_script("const s = document.getElementById('slider'); s.value = arguments[0];"
                          "s.dispatchEvent(new Event('input'));", str(index))


def ten_ticks(driver):
    run_arena("--width", "64", "--height", "48", "--kinds", "4", "--organisms", "20", "--ticks",
              "10", "--no-svg", "--html", "ten.html")
    open_page(driver, "ten.html")
    if driver.find_element(By.ID, "log-ticks").get_attribute("disabled") is not None:
        fail("a 10-tick page: the logarithmic tick axis is disabled")
    set_frame(driver, 9)
    driver.find_element(By.ID, "next").click()
    if shown_tick(driver) != 10:
        fail(f"'next' at the last tick: tick {shown_tick(driver)}")
    no_errors(driver, "'next' at the last tick")
    driver.find_element(By.ID, "back").click()
    if shown_tick(driver) != 9:
        fail(f"'back' after 'next' at the last tick: tick {shown_tick(driver)}, not 9")
    # Only the living: 20 of each kind until the first deaths, in the last
    # tick. Over the ticks before, each kind's colour must show on the chart.
    driver.find_element(By.CSS_SELECTOR, "[data-series=level]").click()
    colours = driver.execute_script("""
      const canvas = document.getElementById('chart');
      const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      const kinds = Array.from(document.querySelectorAll('#legend .swatch'), function (s) {
        return s.style.background.match(/\\d+/g).map(Number);
      });
      // The plot's first ticks, left of the legend (whose boxes have the
      // kinds' colours too): each pixel counted for the kind whose colour it
      // is nearest, when it is near.
      const counts = kinds.map(function () { return 0; });
      for (let y = 0; y < canvas.height; ++y) {
        for (let x = Math.round(canvas.width * 0.09); x < canvas.width * 0.145; ++x) {
          const at = 4 * (y * canvas.width + x);
          let best = -1;
          let nearest = 60;
          kinds.forEach(function (k, i) {
            const d = Math.abs(data[at] - k[0]) + Math.abs(data[at + 1] - k[1]) +
              Math.abs(data[at + 2] - k[2]);
            if (data[at + 3] > 200 && d < nearest) {
              nearest = d;
              best = i;
            }
          });
          if (best >= 0) ++counts[best];
        }
      }
      return counts;""")
    if min(colours) < 50:
        fail(f"equal lines (as many alive in each kind): pixels of each kind's colour {colours}")


BROKEN_WORDS = """
const found = [];
const walker = document.createTreeWalker(document.getElementById('inspector'),
                                         NodeFilter.SHOW_TEXT);
for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
  if (node.parentElement.closest('[hidden]') !== null) continue;
  const box = node.parentElement.getBoundingClientRect();
  for (const word of node.textContent.matchAll(/\\S+/g)) {
    const range = document.createRange();
    range.setStart(node, word.index);
    range.setEnd(node, word.index + word[0].length);
    const rects = Array.from(range.getClientRects()).filter(function (r) { return r.width > 0; });
    const width = rects.reduce(function (w, r) { return w + r.width; }, 0);
    const lines = new Set(rects.map(function (r) { return Math.round(r.top); }));
    // A path may break where it must (anywhere, when it is long).
    if (lines.size > 1 && width < box.width && !/[\\/\\\\]/.test(word[0])) found.push(word[0]);
  }
}
return found;
"""


def the_inspector(driver):
    ticks = 40
    run_arena("--width", "64", "--height", "48", "--kinds", "3", "--organisms", "40", "--ticks",
              str(ticks), "--no-svg", "--html", "dead.html", "--events", "dead.csv")
    with open(os.path.join(work, "dead.csv"), newline="") as f:
        deaths = [r for r in csv.DictReader(f) if int(r["tick"]) < ticks]
    if not deaths:
        fail("no organism died before the last tick")
    dead = deaths[0]
    open_page(driver, "dead.html")
    driver.find_element(By.ID, "jump-number").send_keys(dead["organism"])
    driver.find_element(By.ID, "jump").click()
    set_frame(driver, ticks - 1)
    for cell in ("inspect-start-position", "inspect-start-gauges", "inspect-start-mark"):
        text = driver.find_element(By.ID, cell).text
        if text != "no turn":
            fail(f"organism {dead['organism']}, dead by tick {dead['tick']}, at tick {ticks}: "
                 f"{cell} says '{text}'")
    number = driver.find_element(By.ID, "inspect-number").text
    if "dead by tick" not in number:
        fail(f"a dead organism in the inspector: '{number}'")
    # A living one, in a window narrow enough to wrap its command.
    alive = next(n for n in range(1, 121) if str(n) not in {d["organism"] for d in deaths})
    driver.set_window_size(900, 1000)
    driver.find_element(By.ID, "jump-number").clear()
    driver.find_element(By.ID, "jump-number").send_keys(str(alive))
    driver.find_element(By.ID, "jump").click()
    set_frame(driver, 20)
    command = driver.find_element(By.ID, "inspect-command").text
    if "--organisms" not in command:
        fail(f"the inspector's command: '{command}'")
    broken = driver.execute_script(BROKEN_WORDS)
    if broken:
        fail(f"the inspector breaks words across lines: {broken}")
    driver.set_window_size(1500, 1100)
    no_errors(driver, "the inspector")


def scales(driver):
    run_arena("--width", "360", "--height", "360", "--organisms", "50", "--ticks", "2", "--svg",
              "disc.svg", "--html", "disc.html")
    open_page(driver, "disc.html")
    canvas = driver.find_element(By.ID, "world")
    if canvas.get_attribute("data-scale") != "2" or canvas.get_attribute("data-mode") != "discs":
        fail(f"360x360 at {canvas.get_attribute('data-scale')} pixels a cell: drawn as "
             f"{canvas.get_attribute('data-mode')}, not discs")
    with open(os.path.join(work, "disc.svg")) as f:
        if "has a mark" not in f.read():
            fail("the 360x360 picture does not draw discs either")
    side = 4096
    run_arena("--width", str(side), "--height", str(side), "--organisms", "16000", "--ticks", "1",
              "--no-svg", "--html", "large.html")
    open_page(driver, "large.html", )
    living = driver.execute_script(
        "return JSON.parse(document.getElementById('run').textContent).runs[0].frameAlive[0]"
        ".reduce(function (a, b) { return a + b; }, 0)")
    scale = 720 / side
    block = max(1, math.ceil(1 / scale), min(max(1, math.floor(math.sqrt(side * side / living / 3))),
                                             math.floor(3 / scale)))
    shown = driver.find_element(By.ID, "world").get_attribute("data-block")
    if block != 13 or shown != str(block):
        fail(f"{side}x{side}, {living} living: blocks of {shown} cells, not {block}")
    no_errors(driver, "the scales")


def strides(driver):
    run_arena("--width", "100", "--height", "100", "--organisms", "2500", "--ticks", "1288",
              "--runs", "2", "--no-svg", "--html", "stride.html")
    open_page(driver, "stride.html")
    note = driver.find_element(By.ID, "note").text
    expected = ("5,000 organisms \u00d7 1,288 ticks is more than the 500,000 organism-ticks of "
                "each run a page of 2 runs holds: it shows every 13th tick and the last "
                "(100 ticks in all).")
    if note != expected:
        fail(f"a 2-run page that shows every 13th tick says '{note}', not '{expected}'")


driver = browser.chromium(work)
try:
    ten_ticks(driver)
    the_inspector(driver)
    scales(driver)
    strides(driver)
finally:
    driver.quit()
print("PASS")
