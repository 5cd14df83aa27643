"""The replay page in a real browser: Debian's chromium, headless, through
chromedriver, with the page opened from disk and the network off.

Runs the arena with --html and --stats, opens the page and checks: no console
errors and nothing fetched; at the first and the last tick the page shows the
tick and the population per kind that the statistics give; stepping and the
slider change the tick; pointing at an organism whose place the arena's own
trace gives shows that organism in the inspector, also zoomed in and panned;
zoom, pan and trails change the world's picture and the reset brings it back;
a series chosen or left out is drawn or not, with the values of the
statistics; the logarithmic tick axis; a screenshot that is not blank.

usage: viewer_test.py WORK ARENA

The browser and its driver are the chromium and chromedriver found on PATH,
or the programs that CHROMIUM and CHROMEDRIVER name.
"""
import csv
import re
import shlex
import os
import shutil
import subprocess
import sys

from PIL import Image
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
from browser import chromium, fail  # noqa: E402

work, arena = sys.argv[1], sys.argv[2]
browser.fresh(work)
TICKS = 80
# Jade runs a copy of the plug-in from a folder whose name needs quoting in
# a shell: the page's --trace command must still paste.
RIVAL = "my plug-ins/rival's.so"
RUN = ["--width", "96", "--height", "64", "--kinds", "3", "--organisms", "60", "--ticks",
       str(TICKS), "--kind", "Jade=" + RIVAL]
os.makedirs(os.path.join(work, os.path.dirname(RIVAL)))
shutil.copyfile(os.path.join(os.path.dirname(arena), "Torvasin.so"), os.path.join(work, RIVAL))


done = subprocess.run([arena] + RUN + ["--no-svg", "--html", "page.html", "--stats", "stats.csv",
                                      "--stats-organisms", "organisms.csv"],
                      cwd=work, capture_output=True, text=True)
if done.returncode != 0:
    fail(f"arena: exit status {done.returncode}\n{done.stderr}")
page = os.path.join(work, "page.html")
with open(os.path.join(work, "stats.csv"), newline="") as f:
    rows = {(int(r["tick"]), r["kind"]): r for r in csv.DictReader(f)}
alive = {key: row["alive"] for key, row in rows.items()}
page_summary = done.stdout
kinds = sorted({kind for _, kind in alive}, key=["Amber", "Cobalt", "Jade", "Crimson"].index)

# A known organism: the arena's trace of its turn in tick SHOWN + 1 says where
# it stood at the end of tick SHOWN, the tick the page will show.
SHOWN = 40
TRACE = re.compile(r"trace: tick (\d+), organism (\d+) \((\w+)\) at \((\d+), (\d+)\)")


def traced(tick, number):
    done = subprocess.run([arena] + RUN + ["--no-svg", "--quiet", "--trace", f"{tick}:{number}"],
                          cwd=work, capture_output=True, text=True)
    if done.returncode != 0:
        fail(f"arena --trace {tick}:{number}: exit status {done.returncode}\n{done.stderr}")
    return TRACE.match(done.stdout)


for number in range(23, 60):
    known = traced(SHOWN + 1, number)
    if known:
        break
else:
    fail(f"no organism from 23 to 59 is alive in tick {SHOWN + 1}")
known = {"number": known[2], "kind": known[3], "x": int(known[4]), "y": int(known[5])}
with open(os.path.join(work, "organisms.csv"), newline="") as f:
    state = next(r for r in csv.DictReader(f)
                 if r["tick"] == str(SHOWN) and r["organism"] == known["number"])
if (int(state["x"]), int(state["y"])) != (known["x"], known["y"]):
    fail(f"the organism statistics put organism {known['number']} at ({state['x']}, "
         f"{state['y']}) after tick {SHOWN}; its next turn starts at ({known['x']}, {known['y']})")
known["gauges"] = ",".join(state[c] for c in ("health", "energy", "charge"))
known["level"] = state["level"]

driver = chromium(work, size="1500,1000")
try:
    browser.open_ready(driver, page)

    def shown():
        tick = driver.find_element(By.ID, "tick")
        population = {cell.get_attribute("data-kind"): cell.get_attribute("data-alive")
                      for cell in driver.find_elements(By.CSS_SELECTOR, "#legend td.alive")}
        return int(tick.get_attribute("data-tick")), tick.text, population

    def expect_tick(tick, what):
        number, text, population = shown()
        expected = {kind: alive[(tick, kind)] for kind in kinds}
        if number != tick or text != f"tick {tick} of {TICKS}" or population != expected:
            fail(f"{what}: the page shows '{text}' and {population}; the statistics give tick "
                 f"{tick} and {expected}")

    expect_tick(1, "at the start")
    libraries = [cell.text for cell in driver.find_elements(By.CSS_SELECTOR, "#legend td.library")]
    if libraries != ["Torvasin", "Torvasin", RIVAL]:
        fail(f"the legend names the libraries {libraries}")
    driver.find_element(By.ID, "next").click()
    expect_tick(2, "after one step")
    driver.find_element(By.ID, "back").click()
    expect_tick(1, "after a step back")
    slider = driver.find_element(By.ID, "slider")
    slider.send_keys(Keys.END)
    expect_tick(TICKS, "with the slider at its end")
    died = [alive[(1, k)] != alive[(TICKS, k)] for k in kinds]
    if not any(died):
        fail("nobody died: the last tick would not show that the population is followed")
    slider.send_keys(Keys.LEFT)
    expect_tick(TICKS - 1, "with the slider one back")

    # --- The world: inspector, zoom and pan, trails.
    slider.send_keys(Keys.HOME)
    for _ in range(SHOWN - 1):
        slider.send_keys(Keys.RIGHT)
    expect_tick(SHOWN, "with the slider on the known organism's tick")
    world = driver.find_element(By.ID, "world")

    def picture():
        return driver.execute_script("return document.getElementById('world').toDataURL()")

    def view():
        return {key: float(world.get_attribute("data-" + key)) for key in ("scale", "x", "y")}

    def offset_of(x, y):
        """From the canvas's centre (where Selenium's offsets start) to cell (x, y)'s."""
        v = view()
        return (round((x + 0.5) * v["scale"] + v["x"] - world.size["width"] / 2),
                round((y + 0.5) * v["scale"] + v["y"] - world.size["height"] / 2))

    def inspected():
        inspector = driver.find_element(By.ID, "inspector")
        field = {key: driver.find_element(By.ID, "inspect-" + key).get_attribute("data-value")
                 for key in ("number", "kind", "position", "gauges", "level")}
        return inspector.get_attribute("data-organism"), field

    def expect_inspected(what):
        number, field = inspected()
        wanted = {"number": known["number"], "kind": known["kind"],
                  "position": f"{known['x']},{known['y']}", "gauges": known["gauges"],
                  "level": known["level"]}
        if number != known["number"] or field != wanted:
            fail(f"{what}: the inspector shows organism '{number}' {field}; the trace gives "
                 f"{wanted}")

    def point_at_known(what):
        ActionChains(driver).move_to_element_with_offset(
            world, *offset_of(known["x"], known["y"])).perform()
        expect_inspected(what)

    plain = picture()
    point_at_known("pointing at the known organism")
    marked = picture()
    if marked == plain:
        fail("the organism in the inspector is not marked on the world")
    ActionChains(driver).move_to_element_with_offset(world, 0, 0).move_by_offset(
        world.size["width"] // 2 + 40, 0).perform()
    if inspected()[0] != "":
        fail(f"with the pointer off the world the inspector still shows {inspected()[0]}")
    if picture() != plain:
        fail("with the pointer off the world the picture is not the plain one")

    # Zoom at the organism: the picture changes and pointing still finds it.
    ActionChains(driver).scroll_from_origin(
        ScrollOrigin.from_element(world, *offset_of(known["x"], known["y"])), 0, -500).perform()
    zoom = float(driver.find_element(By.ID, "zoom").get_attribute("data-zoom"))
    if not zoom > 2:
        fail(f"the wheel zoomed the world to x{zoom}")
    zoomed = picture()
    if zoomed == plain:
        fail("zoomed in, the world's picture is the same")
    point_at_known(f"zoomed in x{zoom:.1f}")
    # Drag: the view follows the drag as far as the world reaches, and
    # pointing still finds the organism.
    before = view()
    size = driver.execute_script("const c = document.getElementById('world');"
                                 "return [c.width, c.height]")
    # Towards the middle, so that the organism stays in view.
    drag = (60 if (known["x"] + 0.5) * before["scale"] + before["x"] < size[0] / 2 else -60,
            45 if (known["y"] + 0.5) * before["scale"] + before["y"] < size[1] / 2 else -45)
    ActionChains(driver).move_to_element_with_offset(world, 0, 0).click_and_hold().move_by_offset(
        *drag).move_by_offset(*drag).release().perform()
    after = view()
    wanted = tuple(min(0, max(size[a] - cells * before["scale"], before[key] + 2 * drag[a]))
                   for a, (key, cells) in enumerate([("x", 96), ("y", 64)]))
    if abs(after["x"] - wanted[0]) > 0.5 or abs(after["y"] - wanted[1]) > 0.5:
        fail(f"a drag by {(2 * drag[0], 2 * drag[1])} from {before} moved the view to {after}, "
             f"not to {wanted}")
    if after["scale"] != before["scale"] or picture() == zoomed:
        fail(f"after a drag the scale is {after['scale']}, was {before['scale']}, or the picture "
             "is the same")
    point_at_known("zoomed in and panned")
    # Clicked, it stays in the inspector when the pointer leaves.
    ActionChains(driver).move_to_element_with_offset(
        world, *offset_of(known["x"], known["y"])).click().perform()
    ActionChains(driver).move_to_element(driver.find_element(By.ID, "legend")).perform()
    expect_inspected("kept by a click, with the pointer away")
    # Its --trace command, pasted into a shell, traces its turn in the shown
    # tick of the page's own run.
    # It names the arena by its absolute path and says to run it from the
    # folder the run started in.
    command = driver.find_element(By.ID, "inspect-command").text
    words = shlex.split(command)
    if words[0] != os.path.realpath(arena) or words[-2:] != ["--trace",
                                                             f"{SHOWN}:{known['number']}"]:
        fail(f"the inspector's command is '{command}'")
    folder = driver.find_element(By.ID, "inspect-folder").text
    if os.path.realpath(folder) != os.path.realpath(work):
        fail(f"the inspector says to run the command from '{folder}', not {work}")
    pasted = subprocess.run(["sh", "-c", command], cwd=folder, capture_output=True, text=True)
    lines = pasted.stdout.splitlines(keepends=True)
    if pasted.returncode != 0 or not lines or not lines[0].startswith(
            f"trace: tick {SHOWN}, organism {known['number']} ({known['kind']}) at "):
        fail(f"'{command}' exited with {pasted.returncode} and printed\n{pasted.stdout[:300]}"
             f"{pasted.stderr}")
    ends = next((i for i, line in enumerate(lines) if line.startswith("trace: end of turn")), None)
    if ends is None or "".join(lines[ends + 1:]) != page_summary:
        fail(f"'{command}' is not the page's run: it prints\n{pasted.stdout[-600:]}\nnot\n"
             f"{page_summary}")
    kept_shot = os.path.join(work, "inspector.png")
    driver.save_screenshot(kept_shot)
    driver.find_element(By.ID, "reset-view").click()
    ActionChains(driver).move_to_element_with_offset(world, 0, 0).move_by_offset(
        -world.size["width"] // 2 + 1, -world.size["height"] // 2 + 1).click().perform()
    ActionChains(driver).move_to_element(driver.find_element(By.ID, "legend")).perform()
    if inspected()[0] != "" or picture() != plain:
        fail("after the reset and a click on no organism, the world is not the plain picture "
             f"(inspector: '{inspected()[0]}', zoom {driver.find_element(By.ID, 'zoom').text})")

    # Trails: drawn behind the living when on, gone when off.
    trails = driver.find_element(By.ID, "trails")
    trails.click()
    if picture() == plain:
        fail(f"with trails on, the world at tick {SHOWN} is the same")
    trails.click()
    if picture() != plain:
        fail("with trails off again, the world is not the plain picture")

    # --- The chart: the chosen series, drawn with the statistics' values.
    chart = driver.find_element(By.ID, "chart")

    def chart_picture():
        return driver.execute_script("return document.getElementById('chart').toDataURL()")

    def drawn():
        return driver.execute_script(
            "return Chart.getChart('chart').data.datasets.map(d => [d.label, d.data])")

    series = {"alive": ("alive", "alive"), "level": ("mean_level", "mean level"),
              "health": ("mean_health", "mean health"), "energy": ("mean_energy", "mean energy"),
              "charge": ("mean_charge", "mean charge"), "moves": ("moves", "moves"),
              "attacks": ("attacks", "attacks"), "hits": ("hits", "hits"),
              "gated": ("gated", "gated"), "failed": ("failed", "failed")}
    available = [box.get_attribute("data-series")
                 for box in driver.find_elements(By.CSS_SELECTOR, "#series input")]
    if available != list(series):
        fail(f"the chart offers the series {available}, not {list(series)}")
    column = {key: value[0] for key, value in series.items()}
    label = {key: value[1] for key, value in series.items()}

    def expect_series(chosen, what):
        lines = drawn()
        wanted = [f"{kind} {label[key]}" for key in chosen for kind in kinds]
        if [name for name, _ in lines] != wanted:
            fail(f"{what}: the chart draws {[name for name, _ in lines]}, not {wanted}")
        for name, points in lines:
            kind, key = name.split(" ", 1)[0], next(k for k in chosen if name.endswith(label[k]))
            for point in points:
                value = rows[(point["x"], kind)][column[key]]
                if (None if value == "" else float(value)) != point["y"]:
                    fail(f"{what}: {name} at tick {point['x']} is {point['y']}; the statistics "
                         f"give {value}")
            if len(points) != TICKS:
                fail(f"{what}: {name} has {len(points)} points, not {TICKS}")

    expect_series(["alive", "level"], "at the start")
    both = chart_picture()
    driver.find_element(By.CSS_SELECTOR, "#series input[data-series=alive]").click()
    expect_series(["level"], "with alive left out")
    if chart_picture() == both:
        fail("with alive left out, the chart is the same")
    driver.find_element(By.CSS_SELECTOR, "#series input[data-series=alive]").click()
    expect_series(["alive", "level"], "with alive chosen again")
    driver.find_element(By.CSS_SELECTOR, "#series input[data-series=moves]").click()
    driver.find_element(By.CSS_SELECTOR, "#series input[data-series=health]").click()
    expect_series(["alive", "level", "health", "moves"], "with health and moves chosen")
    driver.find_element(By.CSS_SELECTOR, "#series input[data-series=moves]").click()
    driver.find_element(By.CSS_SELECTOR, "#series input[data-series=health]").click()

    # The logarithmic tick axis: the middle of the axis is the geometric mean.
    def middle_tick():
        return driver.execute_script(
            "const x = Chart.getChart('chart').scales.x;"
            "return [x.type, x.getValueForPixel((x.left + x.right) / 2)]")

    kind_of_axis, middle = middle_tick()
    if kind_of_axis != "linear" or abs(middle - (1 + TICKS) / 2) > 1:
        fail(f"the tick axis is {kind_of_axis} with {middle} in its middle")
    driver.find_element(By.ID, "log-ticks").click()
    kind_of_axis, middle = middle_tick()
    if kind_of_axis != "logarithmic" or abs(middle - TICKS ** 0.5) > 0.5:
        fail(f"the logarithmic tick axis is {kind_of_axis} with {middle} in its middle, "
             f"not {TICKS ** 0.5:.2f}")
    if chart_picture() == both:
        fail("with the logarithmic tick axis, the chart is the same")
    slider.send_keys(Keys.END)

    # Nothing came from anywhere but the page itself.
    fetched = driver.execute_script(
        "return performance.getEntriesByType('resource').map(e => e.name)"
        ".filter(n => !n.startsWith('data:') && !n.startsWith('blob:'))")
    if fetched:
        fail(f"the page fetched {fetched}")
    errors = [e for e in driver.get_log("browser") if e["level"] in ("SEVERE", "WARNING")]
    if errors:
        fail(f"console: {errors}")

    shot = os.path.join(work, "viewer.png")
    driver.save_screenshot(shot)
finally:
    driver.quit()

image = Image.open(shot).convert("RGB")
colours = image.getcolors(maxcolors=1 << 20) or []
if len(colours) < 50:
    fail(f"the screenshot has {len(colours)} colours: blank")
world = image.crop((16, 60, 16 + 400, 60 + 260))
if len(world.getcolors(maxcolors=1 << 20) or []) < 10:
    fail("the world in the screenshot is blank")
print(f"the page agrees with the statistics and the trace; screenshots {shot}, {kept_shot}")
