"""Debian's chromium, headless, through chromedriver, with the network off:
the browser the page's tests open the arena's pages in. The programs are
those found on PATH, or those that CHROMIUM and CHROMEDRIVER name.

Beside it, what those tests share: a fresh work folder, the arena run in it
to write a page, and the end of a test at its first failure (fail)."""
import os
import shutil
import subprocess
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def fresh(work):
    """Removes the folder `work` and makes it again, empty."""
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)


def run_arena(arena, work, arguments):
    """Runs the arena quietly in `work`; gives its standard output, and
    fails the test when it does not succeed."""
    done = subprocess.run([arena, "--quiet", *arguments], cwd=work, capture_output=True,
                          text=True)
    if done.returncode != 0:
        fail(f"arena {' '.join(arguments)}: exit status {done.returncode}\n{done.stderr}")
    return done.stdout


def program(variable, name):
    path = os.environ.get(variable) or shutil.which(name)
    if not path:
        raise SystemExit(f"FAIL: no {name} on PATH (or set {variable})")
    return path


def chromium(work, size="1500,1100"):
    options = webdriver.ChromeOptions()
    options.binary_location = program("CHROMIUM", "chromium")
    profile = tempfile.mkdtemp(prefix="profile-", dir=work)
    for flag in ["--headless", "--disable-gpu", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--disable-dev-shm-usage", f"--user-data-dir={profile}",
                 f"--window-size={size}",
                 "--proxy-server=127.0.0.1:9", "--host-resolver-rules=MAP * ~NOTFOUND"]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(program("CHROMEDRIVER", "chromedriver")),
                              options=options)
    driver.set_network_conditions(offline=True, latency=0, download_throughput=0,
                                  upload_throughput=0)
    return driver


def open_page(driver, path, seconds=60, fragment=""):
    """Opens a page from disk (at the address's `fragment`) and waits until
    it says it is ready; None, or what went wrong."""
    driver.get("file://" + os.path.abspath(path) + fragment)
    try:
        WebDriverWait(driver, seconds).until(
            lambda d: d.execute_script("return document.body.dataset.ready === '1'"))
    except Exception:
        return (driver.execute_script("return document.getElementById('note').textContent") +
                "\n" + "\n".join(str(e) for e in driver.get_log("browser")))
    return None


def open_ready(driver, path, fragment=""):
    """Opens a page as open_page does, and fails the test when it never gets
    ready."""
    trouble = open_page(driver, path, fragment=fragment)
    if trouble is not None:
        fail(f"{os.path.basename(path)}{fragment} never got ready: {trouble}")
