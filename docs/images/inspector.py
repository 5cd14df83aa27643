#!/usr/bin/python3
"""Makes inspector.png, the replay page of page.md and the README: the
default run's page in headless Chromium at tick 49, zoomed in about
organism 4 with trails on, and that organism kept in the inspector.

    docs/images/inspector.py build/native/torvasin-arena docs/images/inspector.png

Needs chromium, chromium-driver and python3-selenium (tools/setup.sh). The
page is opened from disk with the network off.
"""
import csv
import os
import shutil
import subprocess
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

TICK = 49
ORGANISM = "4"

arena, output = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
work = tempfile.mkdtemp(prefix="inspector-")
subprocess.run([arena, "--no-svg", "--quiet", "--html", "page.html", "--stats-organisms",
                "organisms.csv"], cwd=work, check=True, stdout=subprocess.DEVNULL)
with open(os.path.join(work, "organisms.csv"), newline="") as rows:
    place = next(r for r in csv.DictReader(rows)
                 if r["tick"] == str(TICK) and r["organism"] == ORGANISM)
x, y = int(place["x"]), int(place["y"])

options = webdriver.ChromeOptions()
options.binary_location = shutil.which("chromium")
for flag in ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--hide-scrollbars",
             f"--user-data-dir={os.path.join(work, 'profile')}", "--window-size=1500,1000",
             "--proxy-server=127.0.0.1:9", "--host-resolver-rules=MAP * ~NOTFOUND"]:
    options.add_argument(flag)
if os.geteuid() == 0:
    options.add_argument("--no-sandbox")
driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
try:
    driver.set_network_conditions(offline=True, latency=0, download_throughput=0,
                                  upload_throughput=0)
    driver.get("file://" + os.path.join(work, "page.html"))
    WebDriverWait(driver, 20).until(
        lambda d: d.execute_script("return document.body.dataset.ready === '1'"))
    slider = driver.find_element(By.ID, "slider")
    slider.send_keys(Keys.HOME)
    for _ in range(TICK - 1):
        slider.send_keys(Keys.RIGHT)
    world = driver.find_element(By.ID, "world")

    def offset():
        """From the canvas's centre (where Selenium's offsets start) to the organism's cell."""
        view = {key: float(world.get_attribute("data-" + key)) for key in ("scale", "x", "y")}
        return (round((x + 0.5) * view["scale"] + view["x"] - world.size["width"] / 2),
                round((y + 0.5) * view["scale"] + view["y"] - world.size["height"] / 2))

    ActionChains(driver).scroll_from_origin(ScrollOrigin.from_element(world, *offset()), 0,
                                            -250).perform()
    driver.find_element(By.ID, "trails").click()
    ActionChains(driver).move_to_element_with_offset(world, *offset()).click().perform()
    ActionChains(driver).move_to_element(driver.find_element(By.ID, "legend")).perform()
    kept = driver.find_element(By.ID, "inspector").get_attribute("data-organism")
    if kept != ORGANISM:
        sys.exit(f"the inspector keeps organism '{kept}', not {ORGANISM}")
    driver.save_screenshot(output)
finally:
    driver.quit()
    shutil.rmtree(work, ignore_errors=True)
print(f"{output}: organism {ORGANISM} at ({x}, {y}) in tick {TICK}")
