#!/usr/bin/python3
"""Makes the pictures of live.md: the live page of the default run paused at
tick 60 (played at 30 ticks a second), coloured by the calls of each turn,
with organism 5 kept and its turn's calls shown (live-page.png); and a
plug-in that crashes in its ninth turn, shown with its last calls
(live-crash.png).

    docs/images/live.py build/native/torvasin-arena build/native/arena_fixture_crash.so docs/images

Needs chromium, chromium-driver and python3-selenium (tools/setup.sh). The
browser reaches nothing but the server on 127.0.0.1.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

arena, crash_plugin, folder = (os.path.abspath(a) for a in sys.argv[1:4])
work = tempfile.mkdtemp(prefix="live-images-")


def serve(*arguments):
    process = subprocess.Popen([arena, "serve"] + list(arguments), cwd=work,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    address = re.search(r"http://\S+", process.stdout.readline())[0]
    return process, address


options = webdriver.ChromeOptions()
options.binary_location = shutil.which("chromium")
for flag in ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--window-size=1400,1100",
             "--proxy-server=127.0.0.1:9", "--proxy-bypass-list=127.0.0.1",
             "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
             f"--user-data-dir={work}/profile"]:
    options.add_argument(flag)
if os.geteuid() == 0:
    options.add_argument("--no-sandbox")
driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)


def wait(condition):
    WebDriverWait(driver, 20).until(condition)


def picture(name, arguments, show, ready, settle):
    """Serves a run with these arguments and opens its page; `show` drives
    it until `ready` holds; after `settle` seconds, the screenshot NAME, and
    the server ends."""
    process, address = serve(*arguments)
    try:
        driver.get(address)
        wait(lambda d: d.execute_script("return document.body.dataset.live === '1'"))
        show()
        wait(ready)
        time.sleep(settle)
        driver.save_screenshot(os.path.join(folder, name))
    finally:
        process.send_signal(2)
        process.wait()


def kept_organism():
    Select(driver.find_element(By.ID, "colour-by")).select_by_value("calls")
    Select(driver.find_element(By.ID, "speed")).select_by_value("30")
    driver.find_element(By.ID, "play").click()
    wait(lambda d: int(d.find_element(By.ID, "tick").get_attribute("data-tick")) >= 60)
    driver.find_element(By.ID, "play").click()
    goto = driver.find_element(By.ID, "live-tick")
    goto.send_keys("60")
    driver.find_element(By.ID, "live-go").click()
    box = driver.find_element(By.ID, "jump-number")
    box.send_keys("5")
    driver.find_element(By.ID, "jump").click()


def crash():
    driver.find_element(By.ID, "play").click()


try:
    picture("live-page.png", [], kept_organism,
            lambda d: d.find_element(By.ID, "live-trace").get_attribute("data-tick") == "60", 0.5)
    picture("live-crash.png", ["--kind", "Cobalt=" + crash_plugin, "--organisms", "4"], crash,
            lambda d: d.find_element(By.ID, "live-problem-trace").get_attribute("data-ready") == "1",
            0.3)
finally:
    driver.quit()
    shutil.rmtree(work, ignore_errors=True)
