"""The replay page in a real browser: Debian's chromium, headless, through
chromedriver, with the page opened from disk and the network off.

Runs the arena with --html and --stats, opens the page and checks: no console
errors and nothing fetched; at the first and the last tick the page shows the
tick and the population per kind that the statistics give; stepping and the
slider change the tick; a screenshot that is not blank.

usage: viewer_test.py WORK ARENA

The browser and its driver are the chromium and chromedriver found on PATH,
or the programs that CHROMIUM and CHROMEDRIVER name.
"""
import csv
import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

work, arena = sys.argv[1], sys.argv[2]
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
TICKS = 80


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


done = subprocess.run([arena, "--width", "96", "--height", "64", "--kinds", "3", "--organisms",
                       "60", "--ticks", str(TICKS), "--no-svg", "--html", "page.html",
                       "--stats", "stats.csv"], cwd=work, capture_output=True, text=True)
if done.returncode != 0:
    fail(f"arena: exit status {done.returncode}\n{done.stderr}")
page = os.path.join(work, "page.html")
with open(os.path.join(work, "stats.csv"), newline="") as f:
    alive = {(int(r["tick"]), r["kind"]): r["alive"] for r in csv.DictReader(f)}
kinds = sorted({kind for _, kind in alive}, key=["Amber", "Cobalt", "Jade", "Crimson"].index)

def program(variable, name):
    path = os.environ.get(variable) or shutil.which(name)
    if not path:
        fail(f"no {name} on PATH (or set {variable})")
    return path


options = webdriver.ChromeOptions()
options.binary_location = program("CHROMIUM", "chromium")
profile = tempfile.mkdtemp(prefix="viewer-profile-", dir=work)
for flag in ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", f"--user-data-dir={profile}",
             "--window-size=1500,1000", "--proxy-server=127.0.0.1:9",
             "--host-resolver-rules=MAP * ~NOTFOUND"]:
    options.add_argument(flag)
if os.geteuid() == 0:
    options.add_argument("--no-sandbox")
options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
driver = webdriver.Chrome(service=Service(program("CHROMEDRIVER", "chromedriver")), options=options)
try:
    driver.set_network_conditions(offline=True, latency=0, download_throughput=0,
                                  upload_throughput=0)
    driver.get("file://" + os.path.abspath(page))
    try:
        WebDriverWait(driver, 20).until(
            lambda d: d.execute_script("return document.body.dataset.ready === '1'"))
    except Exception:
        fail("the page never got ready: " + driver.find_element(By.ID, "note").text + "\n" +
             "\n".join(str(e) for e in driver.get_log("browser")))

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
    if libraries != ["Torvasin"] * len(kinds):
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
print(f"the page agrees with the statistics at ticks 1 and {TICKS}; screenshot {shot}")
