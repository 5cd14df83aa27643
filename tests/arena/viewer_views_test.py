"""The replay page's views and tools in a real browser (headless chromium
through chromedriver, the page opened from disk, the network off).

  features: on a small run, the inspector's two states against the arena's
    trace (the start of the turn) and the per-organism statistics (the end
    of the tick), its memory cells and its series over the ticks; hiding a
    kind, jumping to organism N, following it, colouring by a gauge with a
    legend; zooming the chart by a drag and exporting it as CSV and PNG.
  scales: a run too crowded for discs shows densities at the fitting
    scale and discs once zoomed in; a 10000x1 grid is drawn 48 pixels high
    with a scale bar at the true size; a batch's page picks each run.
  frame: 100,000 organisms; the median time of 50 frames (each a new tick,
    densities made again) must be at most TORVASIN_FRAME_MS milliseconds
    (the best of three rounds; 16, a frame at 60 per second, when unset).

usage: viewer_views_test.py features|scales|frame WORK ARENA
"""
import csv
import io
import os
import re
import base64
import sys

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser as pages  # noqa: E402
from browser import fail  # noqa: E402

mode, work, arena = sys.argv[1], sys.argv[2], sys.argv[3]
pages.fresh(work)


def run_arena(*arguments):
    return pages.run_arena(arena, work, arguments)


def browser():
    return pages.chromium(work)


def open_page(driver, name, fragment=""):
    pages.open_ready(driver, os.path.join(work, name), fragment)


def no_errors(driver):
    errors = [e for e in driver.get_log("browser") if e["level"] in ("SEVERE", "WARNING")]
    if errors:
        fail(f"console: {errors}")


def picture(driver):
    return driver.execute_script("return document.getElementById('world').toDataURL()")


def world_data(driver, key):
    return driver.find_element(By.ID, "world").get_attribute("data-" + key)


def set_tick(driver, index):
    driver.execute_script("const s = document.getElementById('slider'); s.value = arguments[0];"
                          "s.dispatchEvent(new Event('input'));", str(index))


def features():
    ticks, shown = 60, 30
    options = ["--width", "64", "--height", "48", "--kinds", "3", "--organisms", "30", "--ticks",
               str(ticks)]
    run_arena(*options, "--no-svg", "--html", "page.html", "--stats-organisms", "organisms.csv",
              "--stats-organisms-memory")
    with open(os.path.join(work, "organisms.csv"), newline="") as f:
        rows = list(csv.DictReader(f))
    # An organism alive from the first tick to the shown one.
    at_shown = {r["organism"]: r for r in rows if r["tick"] == str(shown)}
    number = sorted(at_shown, key=int)[len(at_shown) // 2]
    end = at_shown[number]
    first = run_arena(*options, "--no-svg", "--trace", f"{shown}:{number}").splitlines()[0]
    start = re.match(r"trace: tick \d+, organism \d+ \((\w+)\) at \((\d+), (\d+)\), health (\d+), "
                     r"energy (\d+), charge (\d+), mark (-?\d+)", first)
    if not start:
        fail(f"the trace starts '{first}'")

    driver = browser()
    try:
        open_page(driver, "page.html")
        set_tick(driver, shown - 1)
        plain = picture(driver)

        # Jump to organism N: kept, zoomed in to discs, in the middle.
        driver.find_element(By.ID, "jump-number").send_keys(number)
        driver.find_element(By.ID, "jump").click()
        if driver.find_element(By.ID, "inspector").get_attribute("data-organism") != number:
            fail(f"jumping to {number} inspects "
                 f"'{driver.find_element(By.ID, 'inspector').get_attribute('data-organism')}'")
        if world_data(driver, "mode") != "discs":
            fail(f"after the jump the world draws {world_data(driver, 'mode')}, not discs")
        scale, vx, vy = (float(world_data(driver, k)) for k in ("scale", "x", "y"))
        size = driver.execute_script("const c = document.getElementById('world');"
                                     "return [c.width, c.height]")

        def on_screen(x, y):
            return ((int(x) + 0.5) * scale + vx, (int(y) + 0.5) * scale + vy)

        sx, sy = on_screen(end["x"], end["y"])
        # In the middle, unless the world's edge stops the view.
        for got, side, cells, coordinate in ((sx, size[0], 64, int(end["x"])),
                                             (sy, size[1], 48, int(end["y"]))):
            edge = (coordinate + 0.5) * scale < side / 2 or (cells - coordinate - 0.5) * scale < side / 2
            if not edge and abs(got - side / 2) > 1:
                fail(f"organism {number} is drawn at {got} of {side} pixels, not in the middle")

        # The two states, labelled, against the trace and the statistics.
        def field(key):
            return driver.find_element(By.ID, "inspect-" + key).get_attribute("data-value")

        heads = [driver.find_element(By.ID, f"inspect-{k}-head").text for k in ("start", "end")]
        if heads != [f"start of its turn in tick {shown} (as --trace shows)",
                     f"end of tick {shown}"]:
            fail(f"the inspector's states are headed {heads}")
        wanted = {"start-position": f"{start[2]},{start[3]}",
                  "start-gauges": f"{start[4]},{start[5]},{start[6]}", "start-mark": start[7],
                  "position": f"{end['x']},{end['y']}",
                  "gauges": f"{end['health']},{end['energy']},{end['charge']}"}
        got = {key: field(key) for key in wanted}
        if got != wanted:
            fail(f"organism {number} at tick {shown}: the inspector shows {got}; the trace and the "
                 f"statistics give {wanted}")
        memory = field("memory").split(",")
        if memory != [end[f"memory_{cell}"] for cell in range(16)]:
            fail(f"the memory cells read {memory}; the statistics give "
                 f"{[end[f'memory_{cell}'] for cell in range(16)]}")
        if all(m == "0" for m in memory):
            fail("every memory cell is 0: the plug-in writes some in each turn")

        # Its series over the ticks: the statistics' health of it, tick by tick.
        series = driver.execute_script(
            "return Chart.getChart('organism-chart').data.datasets.map(d => [d.label, d.data])")
        labels = [name for name, _ in series]
        if labels != ["health", "energy", "charge", "level under it"]:
            fail(f"the organism's series are {labels}")
        health = {int(r["tick"]): int(r["health"]) for r in rows if r["organism"] == number}
        drawn = {p["x"]: p["y"] for p in series[0][1] if p["y"] is not None}
        if drawn != health:
            fail(f"the organism's health series {sorted(drawn.items())[:5]}... differs from the "
                 f"statistics' {sorted(health.items())[:5]}...")

        # Follow: stepping on keeps it in the middle.
        driver.find_element(By.ID, "follow").click()
        driver.find_element(By.ID, "next").click()
        scale, vx, vy = (float(world_data(driver, k)) for k in ("scale", "x", "y"))
        later = next(r for r in rows if r["tick"] == str(shown + 1) and r["organism"] == number)
        sx, sy = on_screen(later["x"], later["y"])
        cornered = any((c + 0.5) * scale < side / 2 or (n - c - 0.5) * scale < side / 2
                       for c, n, side in ((int(later["x"]), 64, size[0]),
                                          (int(later["y"]), 48, size[1])))
        if not cornered and (abs(sx - size[0] / 2) > 1 or abs(sy - size[1] / 2) > 1):
            fail(f"followed, organism {number} is drawn at ({sx}, {sy}), not in the middle")
        driver.find_element(By.ID, "follow").click()
        driver.find_element(By.ID, "reset-view").click()
        driver.find_element(By.ID, "back").click()
        # Let it go: a click on no organism, at the corner.
        world = driver.find_element(By.ID, "world")
        ActionChains(driver).move_to_element_with_offset(world, 0, 0).move_by_offset(
            -world.size["width"] // 2 + 1, -world.size["height"] // 2 + 1).click().perform()
        ActionChains(driver).move_to_element(driver.find_element(By.ID, "legend")).perform()
        if picture(driver) != plain:
            fail("let go and reset, the world is not the plain picture")

        # Hiding a kind takes its organisms off the world; showing it brings
        # them back.
        box = driver.find_element(By.CSS_SELECTOR, "input.show-kind[data-kind=Cobalt]")
        box.click()
        hidden = picture(driver)
        if hidden == plain:
            fail("with Cobalt hidden, the world is the same")
        box.click()
        if picture(driver) != plain:
            fail("with Cobalt shown again, the world is not the plain picture")

        # Colour by health: a legend, another picture; by kind again: the same.
        choose = driver.find_element(By.ID, "colour-by")
        legend = driver.find_element(By.ID, "colour-legend")
        if legend.is_displayed():
            fail("the value legend shows while colouring by kind")
        driver.execute_script("arguments[0].value = 'health';"
                              "arguments[0].dispatchEvent(new Event('change'))", choose)
        if not legend.is_displayed() or "health" not in legend.text:
            fail(f"colouring by health shows the legend '{legend.text}'")
        if picture(driver) == plain:
            fail("coloured by health, the world is the same")
        driver.execute_script("arguments[0].value = 'kind';"
                              "arguments[0].dispatchEvent(new Event('change'))", choose)
        if picture(driver) != plain:
            fail("coloured by kind again, the world is not the plain picture")

        # The chart: a drag zooms it; the CSV holds what it draws; the PNG is it.
        chart = driver.find_element(By.ID, "chart")
        area = driver.execute_script(
            "const c = Chart.getChart('chart'); return [c.chartArea.left, c.chartArea.right,"
            "c.scales.x.getPixelForValue(20), c.scales.x.getPixelForValue(40)]")
        width = chart.size["width"]
        ActionChains(driver).move_to_element_with_offset(
            chart, int(area[2] - width / 2), 0).click_and_hold().move_by_offset(
            int(area[3] - area[2]), 0).release().perform()
        low, high = driver.execute_script(
            "const x = Chart.getChart('chart').scales.x; return [x.min, x.max]")
        if abs(low - 20) > 1 or abs(high - 40) > 1:
            fail(f"a drag from tick 20 to 40 zoomed the chart to {low}..{high}")
        driver.execute_script(
            "window.savedBlobs = []; const make = URL.createObjectURL;"
            "URL.createObjectURL = function (b) { window.savedBlobs.push(b); return make(b); };"
            "window.links = []; HTMLAnchorElement.prototype.click = function () {"
            "  window.links.push([this.download, this.href]); };")
        driver.find_element(By.ID, "chart-csv").click()
        text = driver.execute_async_script(
            "const done = arguments[0]; window.savedBlobs[0].text().then(done)")
        table = list(csv.reader(io.StringIO(text)))
        datasets = driver.execute_script(
            "return Chart.getChart('chart').data.datasets.map(d => [d.label, d.data])")
        if table[0] != ["tick"] + [name for name, _ in datasets]:
            fail(f"the CSV's header is {table[0]}")
        ticks_in = [int(r[0]) for r in table[1:]]
        if ticks_in != list(range(int(low), int(high) + 1)):
            fail(f"the zoomed chart's CSV holds ticks {ticks_in}")
        for row in table[1:]:
            for (name, points), cell in zip(datasets, row[1:]):
                point = next(p for p in points if p["x"] == int(row[0]))
                if (None if cell == "" else float(cell)) != point["y"]:
                    fail(f"the CSV gives {name} {cell} at tick {row[0]}; the chart {point['y']}")
        driver.find_element(By.ID, "chart-png").click()
        name, href = driver.execute_script("return window.links[window.links.length - 1]")
        if name != "chart.png" or not href.startswith("data:image/png;base64,"):
            fail(f"the PNG export is {name} {href[:40]}")
        png = base64.b64decode(href.split(",", 1)[1])
        canvas = driver.execute_script("const c = document.getElementById('chart');"
                                       "return [c.width, c.height]")
        if png[:8] != b"\x89PNG\r\n\x1a\n" or [int.from_bytes(png[16:20], "big"),
                                               int.from_bytes(png[20:24], "big")] != canvas:
            fail(f"the exported PNG is not the chart's {canvas} pixels")
        driver.find_element(By.ID, "chart-reset").click()
        low, high = driver.execute_script(
            "const x = Chart.getChart('chart').scales.x; return [x.min, x.max]")
        if (low, high) != (1, ticks):
            fail(f"'whole run' shows ticks {low}..{high}")
        no_errors(driver)
    finally:
        driver.quit()


def scales():
    driver = browser()
    try:
        # Crowded: 20,000 organisms on 1500x1500 cells, half a pixel a cell.
        run_arena("--width", "1500", "--height", "1500", "--organisms", "10000", "--ticks", "3",
                  "--no-svg", "--html", "crowded.html")
        open_page(driver, "crowded.html")
        if world_data(driver, "mode") != "density":
            fail(f"at the fitting scale the crowded world draws {world_data(driver, 'mode')}")
        # A block of at least the cells a pixel holds (1500 / 720), wider where
        # the organisms are sparse: sqrt(cells / living / 3), but 3 pixels
        # at most.
        block = int(world_data(driver, "block"))
        if block != max(3, min(int((1500 * 1500 / 20000 / 3) ** 0.5), int(3 / (720 / 1500)))):
            fail(f"the densities' pixel is {block} cells")
        far = picture(driver)
        driver.find_element(By.CSS_SELECTOR, "input.show-kind[data-kind=Amber]").click()
        if picture(driver) == far:
            fail("hiding Amber leaves the densities as they were")
        driver.find_element(By.CSS_SELECTOR, "input.show-kind[data-kind=Amber]").click()
        world = driver.find_element(By.ID, "world")
        for _ in range(6):
            driver.execute_script(
                "const w = arguments[0], b = w.getBoundingClientRect();"
                "w.dispatchEvent(new WheelEvent('wheel', {deltaY: -300, clientX: b.left + 300,"
                "clientY: b.top + 300, bubbles: true, cancelable: true}))", world)
        if world_data(driver, "mode") != "discs" or float(world_data(driver, "scale")) < 2:
            fail(f"zoomed to {world_data(driver, 'scale')} pixels a cell the world draws "
                 f"{world_data(driver, 'mode')}")
        no_errors(driver)

        # Thin: 10000x1, drawn 48 pixels high, the bar at the true scale.
        run_arena("--width", "10000", "--height", "1", "--ticks", "20", "--no-svg", "--html",
                  "thin.html")
        open_page(driver, "thin.html")
        size = driver.execute_script("const c = document.getElementById('world');"
                                     "return [c.width, c.height]")
        if size != [720, 48]:
            fail(f"the 10000x1 world's canvas is {size}")
        bar, pixels = int(world_data(driver, "bar")), float(world_data(driver, "bar-pixels"))
        if abs(pixels - bar * 720 / 10000) > 0.01:
            fail(f"the scale bar draws {bar} cells as {pixels} pixels")
        note = driver.find_element(By.ID, "stretch-note").text
        if "height (1 cell) is drawn taller" not in note:
            fail(f"the stretched world's note is '{note}'")
        if float(world_data(driver, "scale-y")) != 48:
            fail(f"its cells are {world_data(driver, 'scale-y')} pixels high")
        no_errors(driver)

        # A batch: one page, each run by its number.
        stats = run_arena("--runs", "3", "--ticks", "30", "--no-svg", "--html", "batch.html",
                          "--stats", "-")
        rows = {(r["run"], r["tick"], r["kind"]): r["alive"]
                for r in csv.DictReader(io.StringIO(stats))}
        for number in (1, 2, 3):
            # A page of its own each time: another address fragment alone
            # would not load it again.
            driver.get("about:blank")
            open_page(driver, "batch.html", "" if number == 1 else f"#run={number}")
            heading = driver.find_element(By.ID, "heading").text
            if not heading.endswith(f"seed {number}"):
                fail(f"run {number} of the batch's page is headed '{heading}'")
            set_tick(driver, 29)
            alive = {c.get_attribute("data-kind"): c.get_attribute("data-alive")
                     for c in driver.find_elements(By.CSS_SELECTOR, "#legend td.alive")}
            wanted = {k: rows[(str(number), "30", k)] for k in ("Amber", "Cobalt")}
            if alive != wanted:
                fail(f"run {number} at tick 30: the page shows {alive}, the statistics {wanted}")
        picker = driver.find_element(By.ID, "run-pick")
        if [o.text for o in picker.find_elements(By.TAG_NAME, "option")] != [
                "run 1 (seed 1)", "run 2 (seed 2)", "run 3 (seed 3)"]:
            fail("the run picker offers " + picker.text)
        driver.execute_script("arguments[0].value = '2';"
                              "arguments[0].dispatchEvent(new Event('change'))", picker)
        WebDriverWait(driver, 60).until(
            lambda d: d.execute_script("return document.body.dataset.ready === '1' && "
                                       "location.hash === '#run=2'"))
        if not driver.find_element(By.ID, "heading").text.endswith("seed 2"):
            fail("picking run 2 does not show it")
        no_errors(driver)
    finally:
        driver.quit()


def frame():
    run_arena("--width", "3000", "--height", "3000", "--organisms", "50000", "--ticks", "10",
              "--no-svg", "--html", "large.html")
    driver = browser()
    try:
        open_page(driver, "large.html")
        # Three rounds of 50 frames, the best round's median: the machine
        # may be busy with other work for a round.
        rounds = []
        for _ in range(3):
            times = driver.execute_script("""
                const slider = document.getElementById("slider");
                const frames = Number(slider.max) + 1;
                const times = [];
                for (let k = 0; k <= 50; ++k) {
                  slider.value = String((k + 1) % frames);
                  const start = performance.now();
                  slider.dispatchEvent(new Event("input"));
                  if (k > 0) times.push(performance.now() - start);
                }
                return times.sort((a, b) => a - b);""")
            rounds.append(((times[24] + times[25]) / 2, times))
        median, times = min(rounds)
        mode = world_data(driver, "mode")
        print(f"100,000 organisms, {mode}: a frame in {median:.1f} ms (median of 50; "
              f"{times[0]:.1f} to {times[-1]:.1f})")
        limit = float(os.environ.get("TORVASIN_FRAME_MS", "16"))
        if mode != "density" or median > limit:
            fail(f"a frame takes {median:.1f} ms ({mode}), more than {limit:g}")
        no_errors(driver)
    finally:
        driver.quit()


{"features": features, "scales": scales, "frame": frame}[mode]()
print(f"{mode}: the page does what it says")
