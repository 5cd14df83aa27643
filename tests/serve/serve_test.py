"""torvasin-arena serve, as its users meet it: the server started as a
command, its live page in a real browser (Debian's chromium, headless,
through chromedriver, with no network but loopback), and its requests.

usage: serve_test.py PART WORK ARENA [FIXTURES]

PART is one of:
  controls  start, play, pause, step on and back, a tick asked for, new
            options (another number of organisms) and the new run, reset;
  rebuild   a kind's library replaced on disk: the new run on the page within
            a second, with the new library's turns;
  trace     an organism clicked at tick 200 of the default world: its calls
            on the page within half a second, as --trace prints them;
  guard     a wrong token, a foreign Host and a foreign Origin refused, with
            nothing of the run changed;
  failures  a crashing, a hanging and a failing plug-in (FIXTURES, the folder
            of the arena's test fixtures) each shown with its calls, and the
            server answering the next request;
  speed     100,000 organisms: a frame drawn on the page, and the live run's
            ticks per second against the arena's own without the page.

The browser and its driver are the chromium and chromedriver found on PATH,
or the programs that CHROMIUM and CHROMEDRIVER name. Each measure is printed
on a line of its own starting with "measured:"; the limits they are held to
are the goals, unless TORVASIN_REBUILD_SECONDS, TORVASIN_TRACE_SECONDS,
TORVASIN_FRAME_MS or TORVASIN_LIVE_SHARE give others (a sanitizer's build, a
busy machine).
"""
import http.client
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

part, work, arena = sys.argv[1], sys.argv[2], os.path.abspath(sys.argv[3])
fixtures = os.path.abspath(sys.argv[4]) if len(sys.argv) > 4 else ""
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
TORVASIN = os.path.join(os.path.dirname(arena), "Torvasin.so")


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def measured(what, value, unit, goal):
    print(f"measured: {what}: {value:.3f} {unit} (goal {goal})")


class Serve:
    """The server, started as a user starts it, and stopped with Ctrl-C."""

    def __init__(self, *arguments):
        self.process = subprocess.Popen([arena, "serve"] + list(arguments), cwd=work,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)
        line = self.process.stdout.readline()
        found = re.match(r"torvasin-arena serve: (http://127\.0\.0\.1:(\d+)/\?token=(\w+))$",
                         line.strip())
        if found is None:
            self.process.kill()
            fail(f"serve printed {line!r}, not its address; error: {self.process.stderr.read()}")
        self.address, self.port, self.token = found[1], int(found[2]), found[3]

    def request(self, method, path, token=True, host=None, origin=None, body=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        query = {"token": self.token} if token is True else ({"token": token} if token else {})
        separator = "&" if "?" in path else "?"
        target = path + (separator + urllib.parse.urlencode(query) if query else "")
        headers = {"Host": host or f"127.0.0.1:{self.port}"}
        if origin:
            headers["Origin"] = origin
        data = urllib.parse.urlencode(body or {}) if method == "POST" else None
        if data is not None:
            headers["Content-Type"] = "application/x-www-form-urlencoded"
        connection.request(method, target, body=data, headers=headers)
        response = connection.getresponse()
        payload = response.read()
        connection.close()
        return response.status, payload

    def state(self):
        import json
        status, payload = self.request("GET", "/api/state")
        if status != 200:
            fail(f"/api/state answered {status}: {payload[:200]!r}")
        return json.loads(payload)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(2)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
                fail("serve did not stop at Ctrl-C")
        # What the server said on its way: its start, its stop, and no
        # sanitizer's report (under AddressSanitizer).
        said = self.process.stderr.read()
        if "Sanitizer" in said or "runtime error:" in said:
            fail("the server's standard error has a sanitizer's report:\n" + said[-4000:])
        if self.process.returncode != 0 or not said.rstrip().endswith("stopped"):
            fail(f"serve ended with exit status {self.process.returncode}, saying\n{said[-2000:]}")


def program(variable, name):
    path = os.environ.get(variable) or shutil.which(name)
    if not path:
        fail(f"no {name} on PATH (or set {variable})")
    return path


def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = program("CHROMIUM", "chromium")
    profile = tempfile.mkdtemp(prefix="serve-profile-", dir=work)
    # No network but loopback: every name resolves to nothing and any
    # other address goes to a proxy that is not there.
    for flag in ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", f"--user-data-dir={profile}",
                 "--window-size=1500,1200", "--disable-dev-shm-usage",
                 "--proxy-server=127.0.0.1:9",
                 "--proxy-bypass-list=127.0.0.1", "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(program("CHROMEDRIVER", "chromedriver")),
                            options=options)


def wait(driver, what, condition, seconds=20):
    def asked(d):
        try:
            return condition(d)
        except WebDriverException as error:
            # A page that loads again for a new run leaves stale elements
            # behind, and answers no script while it goes, for a moment; a
            # tab that crashed answers nothing again.
            if "tab crashed" in str(error):
                raise
            return False
    try:
        return WebDriverWait(driver, seconds, poll_frequency=0.02).until(asked)
    except Exception:
        fail(f"{what}: not within {seconds} s\n" +
             "\n".join(str(e) for e in driver.get_log("browser")))


def open_page(driver, serve):
    # From a blank page: what the last page had under way (a refresh, a
    # reload for a new run) ends there.
    driver.get("about:blank")
    driver.get(serve.address)
    wait(driver, "the live page gets ready",
         lambda d: d.execute_script("return document.body.dataset.live === '1'"))


def shown_tick(driver):
    return int(driver.find_element(By.ID, "tick").get_attribute("data-tick"))


def no_errors(driver):
    # Options the server refused (400) are told on the page, not errors.
    errors = [e for e in driver.get_log("browser") if e["level"] == "SEVERE" and
              not ("/api/options" in e["message"] and "status of 400" in e["message"])]
    if errors:
        fail("the page's console has errors:\n" + "\n".join(str(e) for e in errors))


def trace_lines(text):
    """The lines of a turn's trace: its first line to its end."""
    lines = text.splitlines()
    start = next((i for i, l in enumerate(lines) if l.startswith("trace: tick")), None)
    if start is None:
        return []
    end = next((i for i in range(start, len(lines)) if lines[i].startswith("trace: end of turn")),
               len(lines) - 1)
    return lines[start:end + 1]


def arena_trace(world, tick, organism):
    done = subprocess.run([arena] + world + ["--no-svg", "--quiet", "--trace",
                                             f"{tick}:{organism}"],
                          cwd=work, capture_output=True, text=True)
    if done.returncode != 0:
        fail(f"arena --trace {tick}:{organism}: exit status {done.returncode}\n{done.stderr}")
    return trace_lines(done.stdout)


def ask_organisms(driver, count):
    """Asks for a run of `count` organisms per kind, as a user does in the
    world's options."""
    field = driver.find_element(By.CSS_SELECTOR, "#live-options input[name=organisms]")
    field.clear()
    field.send_keys(count)
    driver.find_element(By.ID, "live-apply").click()


def click_organism(driver, number):
    """A real click on organism `number`: the page is asked to keep it in
    view (its 'organism N' box), then the canvas is clicked where it is."""
    box = driver.find_element(By.ID, "jump-number")
    box.clear()
    box.send_keys(str(number))
    driver.find_element(By.ID, "jump").click()
    canvas = driver.find_element(By.ID, "world")
    # The kept organism is in the middle of the view, where the world allows.
    x, y = driver.execute_script(
        "const c = arguments[0]; const b = c.getBoundingClientRect();"
        "return [b.width / 2, b.height / 2];", canvas)
    driver.find_element(By.TAG_NAME, "body").click()
    return canvas, x, y


def controls():
    serve = Serve("--width", "64", "--height", "48", "--organisms", "40", "--ticks", "60")
    driver = browser()
    try:
        open_page(driver, serve)
        if shown_tick(driver) != 1:
            fail(f"the page opens at tick {shown_tick(driver)}, not 1")
        heading = driver.find_element(By.ID, "heading").text
        if "64x48 grid, 2 kinds x 40 organisms, 60 ticks" not in heading:
            fail(f"the heading is {heading!r}")
        Select(driver.find_element(By.ID, "speed")).select_by_value("30")
        driver.find_element(By.ID, "play").click()
        wait(driver, "playing reaches tick 10", lambda d: shown_tick(d) >= 10)
        driver.find_element(By.ID, "play").click()
        paused = shown_tick(driver)
        time.sleep(0.5)
        if shown_tick(driver) != paused:
            fail(f"paused at tick {paused}, the page went on to {shown_tick(driver)}")
        driver.find_element(By.ID, "next").click()
        wait(driver, "one tick on", lambda d: shown_tick(d) == paused + 1)
        driver.find_element(By.ID, "back").click()
        driver.find_element(By.ID, "back").click()
        wait(driver, "two ticks back", lambda d: shown_tick(d) == paused - 1)
        # The alive counts of a tick shown against the arena's statistics.
        goto = driver.find_element(By.ID, "live-tick")
        goto.send_keys("45")
        driver.find_element(By.ID, "live-go").click()
        wait(driver, "tick 45 asked for", lambda d: shown_tick(d) == 45)
        stats = os.path.join(work, "stats.csv")
        subprocess.run([arena, "--width", "64", "--height", "48", "--organisms", "40", "--ticks",
                        "60", "--no-svg", "--quiet", "--stats", stats], cwd=work, check=True,
                       capture_output=True)
        import csv
        with open(stats, newline="") as f:
            alive = {(int(r["tick"]), r["kind"]): r["alive"] for r in csv.DictReader(f)}
        for cell in driver.find_elements(By.CSS_SELECTOR, "#legend td.alive"):
            kind = cell.get_attribute("data-kind")
            if cell.get_attribute("data-alive") != alive[(45, kind)]:
                fail(f"tick 45: the page shows {cell.get_attribute('data-alive')} {kind} alive, "
                     f"the statistics {alive[(45, kind)]}")
        # Back to a tick long played.
        goto.clear()
        goto.send_keys("3")
        driver.find_element(By.ID, "live-go").click()
        wait(driver, "back to tick 3", lambda d: shown_tick(d) == 3)
        # Other organisms: a new run.
        run = serve.state()["run"]
        ask_organisms(driver, "25")
        wait(driver, "the new run's page",
             lambda d: "2 kinds x 25 organisms" in d.find_element(By.ID, "heading").text and
             d.execute_script("return document.body.dataset.live === '1'"))
        if serve.state()["run"] == run:
            fail("new options did not start a new run")
        for cell in driver.find_elements(By.CSS_SELECTOR, "#legend td.alive"):
            if not cell.text.endswith("/ 25"):
                fail(f"the new run's legend says {cell.text!r}")
        # A bad option is told, and the run stays.
        run = serve.state()["run"]
        ask_organisms(driver, "4000")
        wait(driver, "a refused option is told",
             lambda d: "do not fit" in d.find_element(By.ID, "live-error").text)
        if serve.state()["run"] != run:
            fail("refused options started a new run")
        # Reset: the same run from tick 1.
        driver.find_element(By.ID, "live-reset").click()
        wait(driver, "the reset run",
             lambda d: d.execute_script("return document.body.dataset.live === '1'") and
             "reset" in d.find_element(By.ID, "live-note").text)
        if shown_tick(driver) != 1:
            fail(f"after reset the page shows tick {shown_tick(driver)}")
        # Unthrottled to the end.
        Select(driver.find_element(By.ID, "speed")).select_by_value("0")
        driver.find_element(By.ID, "play").click()
        wait(driver, "unthrottled play reaches the last tick", lambda d: shown_tick(d) == 60)
        no_errors(driver)
        driver.save_screenshot(os.path.join(work, "controls.png"))
    finally:
        driver.quit()
        serve.stop()


def rebuild():
    # Cobalt's library is a copy, then the rival plug-in is put in its
    # place as a linker would leave it (a new file under the same name).
    library = os.path.join(work, "cobalt.so")
    shutil.copyfile(TORVASIN, library)
    rival = os.path.join(fixtures, "match_fixture_rival.so")
    serve = Serve("--kind", "Cobalt=cobalt.so")
    driver = browser()
    try:
        open_page(driver, serve)
        run = serve.state()["run"]
        times = []
        for round_ in range(3):
            source = rival if round_ % 2 == 0 else TORVASIN
            shutil.copyfile(source, library + ".new")
            started = time.monotonic()
            os.replace(library + ".new", library)
            wait(driver, "the rebuilt library's run on the page",
                 lambda d: d.execute_script(
                     "return document.body.dataset.live === '1' && "
                     "document.getElementById('live-note').textContent.includes('changed on disk')"
                     " && document.getElementById('tick').dataset.tick === '1'") and
                 serve_run(d) > run, seconds=5)
            times.append(time.monotonic() - started)
            run = serve_run(driver)
            if "cobalt.so" not in driver.find_element(By.ID, "live-note").text:
                fail("the note does not name the library: " +
                     driver.find_element(By.ID, "live-note").text)
            # The new run plays the new library: a Cobalt organism's turn as
            # the arena traces it with that library.
            page_trace = trace_of(driver, serve, 2, 150)
            expected = arena_trace(["--kind", "Cobalt=" + source], 2, 150)
            if page_trace != expected:
                fail(f"after the rebuild the page traces\n{page_trace[:5]}\nthe arena "
                     f"\n{expected[:5]}")
        for seconds in times:
            measured("new library file to its run on the page", seconds, "s", "<= 1 s")
        limit = float(os.environ.get("TORVASIN_REBUILD_SECONDS", "1"))
        if max(times) > limit:
            fail(f"a rebuilt library took {max(times):.2f} s to reach the page, more than "
                 f"{limit} s")
        no_errors(driver)
    finally:
        driver.quit()
        serve.stop()


def serve_run(driver):
    return int(driver.execute_script("return document.body.dataset.live === '1' ? "
                                     "Number(document.getElementById('live-status')"
                                     ".dataset.run || 0) : 0"))


def trace_of(driver, serve, tick, number):
    """The page's trace of organism `number` at `tick`: shown, kept, read."""
    goto = driver.find_element(By.ID, "live-tick")
    goto.clear()
    goto.send_keys(str(tick))
    driver.find_element(By.ID, "live-go").click()
    wait(driver, f"tick {tick} shown", lambda d: shown_tick(d) == tick)
    box = driver.find_element(By.ID, "jump-number")
    box.clear()
    box.send_keys(str(number))
    driver.find_element(By.ID, "jump").click()
    wait(driver, "the turn's calls",
         lambda d: d.find_element(By.ID, "live-trace").get_attribute("data-tick") == str(tick) and
         d.find_element(By.ID, "live-trace").get_attribute("data-organism") == str(number))
    return trace_lines(driver.find_element(By.ID, "live-trace").get_attribute("textContent"))


def trace():
    serve = Serve()
    driver = browser()
    try:
        open_page(driver, serve)
        # Each turn's cost kept from the start: the kept organism's calls
        # are counted as the trace counts them.
        Select(driver.find_element(By.ID, "colour-by")).select_by_value("calls")
        wait(driver, "the costs asked for",
             lambda d: d.find_element(By.ID, "live-cost-hint").get_attribute("hidden") is not None)
        time.sleep(0.3)
        goto = driver.find_element(By.ID, "live-tick")
        goto.send_keys("200")
        driver.find_element(By.ID, "live-go").click()
        wait(driver, "tick 200 shown", lambda d: shown_tick(d) == 200)
        canvas = driver.find_element(By.ID, "world")
        # Organisms drawn at tick 200: where a few are, from the page's own
        # inspector (pointing at the canvas), then a real click on each.
        size = driver.execute_script("const b = arguments[0].getBoundingClientRect();"
                                     "return [b.width, b.height];", canvas)
        # Where organisms are: the inspector names the one under the pointer.
        spots = {}
        for gx in range(6, 100, 8):
            for gy in range(6, 100, 11):
                if len(spots) >= 4:
                    break
                x = size[0] * gx / 100 - size[0] / 2
                y = size[1] * gy / 100 - size[1] / 2
                ActionChains(driver).move_to_element_with_offset(canvas, x, y).perform()
                number = driver.find_element(By.ID, "inspector").get_attribute("data-organism")
                if number != "" and number not in spots:
                    spots[number] = (x, y)
        clicked = []
        times = []
        for number, (x, y) in spots.items():
            started = time.monotonic()
            ActionChains(driver).move_to_element_with_offset(canvas, x, y).click().perform()
            kept = driver.find_element(By.ID, "inspector").get_attribute("data-organism")
            wait(driver, "the clicked organism's calls",
                 lambda d: d.find_element(By.ID, "live-trace").get_attribute("data-tick") ==
                 "200" and d.find_element(By.ID, "live-trace").get_attribute(
                     "data-organism") == kept, seconds=10)
            times.append(time.monotonic() - started)
            shown = trace_lines(
                driver.find_element(By.ID, "live-trace").get_attribute("textContent"))
            expected = arena_trace([], 200, int(kept))
            if not expected or shown != expected:
                fail(f"organism {kept} at tick 200: the page shows\n" + "\n".join(shown[:6]) +
                     "\n--trace prints\n" + "\n".join(expected[:6]))
            clicked.append(kept)
            # Its cost: the calls the trace counts.
            counted = re.search(r"after (\d+) calls", expected[-1])
            cost = driver.find_element(By.ID, "live-turn-time").text
            if counted is None or f"{int(counted[1]):,} calls in" not in cost:
                fail(f"organism {kept} at tick 200: its cost reads {cost!r}, its trace ends "
                     f"{expected[-1]!r}")
        if len(clicked) < 2:
            fail(f"only {len(clicked)} organisms were found to click at tick 200")
        for seconds in times:
            measured("a turn's calls on the page at tick 200 of the default world", seconds, "s",
                     "<= 0.5 s")
        limit = float(os.environ.get("TORVASIN_TRACE_SECONDS", "0.5"))
        if max(times) > limit:
            fail(f"a turn's calls took {max(times):.2f} s to reach the page, more than {limit} s")
        wait(driver, "the cost chart per kind",
             lambda d: d.find_element(By.ID, "live-cost-box").get_attribute("hidden") is None)
        driver.save_screenshot(os.path.join(work, "trace.png"))
        no_errors(driver)
    finally:
        driver.quit()
        serve.stop()


def guard():
    serve = Serve("--ticks", "50")
    try:
        status, _ = serve.request("GET", "/api/frame?run=1&tick=10")
        if status != 200:
            fail(f"the frame of tick 10 answered {status}")
        # The run plays a few ticks beyond the one asked for, then waits.
        before = serve.state()
        for _ in range(100):
            time.sleep(0.1)
            now = serve.state()
            if now["played"] == before["played"]:
                break
            before = now
        ours = f"127.0.0.1:{serve.port}"
        refused = [
            ("no token", dict(token=None)),
            ("a wrong token", dict(token="0" * 64)),
            ("a token one character short", dict(token=serve.token[:-1])),
            ("a foreign Host", dict(host=f"evil.example:{serve.port}")),
            ("another port as Host", dict(host=f"127.0.0.1:{serve.port + 1}")),
            ("a foreign Origin", dict(origin="http://evil.example")),
            ("another port as Origin", dict(origin=f"http://{ours.replace(str(serve.port), str(serve.port + 1))}")),
        ]
        requests = [("GET", "/", None), ("GET", "/api/state", None),
                    ("GET", "/api/frame?run=1&tick=40", None), ("GET", "/api/latest?run=1", None),
                    ("GET", "/api/trace?tick=5&organism=3", None),
                    ("POST", "/api/options", {"organisms": "7"}), ("POST", "/api/reset", {}),
                    ("POST", "/api/costs", {"on": "1"}), ("POST", "/api/hold", {})]
        for what, change in refused:
            for method, path, body in requests:
                status, payload = serve.request(method, path, body=body, **change)
                if status != 403:
                    fail(f"{method} {path} with {what}: answered {status}, not 403")
                if b"torvasin" in payload.lower() or b"{" in payload:
                    fail(f"{method} {path} with {what}: the refusal holds data: {payload[:80]!r}")
        after = serve.state()
        for key in ("run", "played", "problem"):
            if before[key] != after[key]:
                fail(f"refused requests changed the run's {key}: {before[key]} -> {after[key]}")
        # The same requests, with the token, Host and Origin right, do change it.
        status, _ = serve.request("POST", "/api/reset", body={}, origin=f"http://{ours}")
        if status != 200 or serve.state()["run"] == before["run"]:
            fail(f"a right reset answered {status} and did not start a new run")
        # It listens on 127.0.0.1 alone.
        with open("/proc/net/tcp") as table:
            listening = [line.split()[1] for line in table.readlines()[1:]
                         if line.split()[3] == "0A"]
        ours_hex = f"0100007F:{serve.port:04X}"
        mine = [address for address in listening if address.endswith(f":{serve.port:04X}")]
        if mine != [ours_hex]:
            fail(f"the server listens on {mine}, not 127.0.0.1 alone")
        print(f"measured: refused requests: {len(refused) * len(requests)} of "
              f"{len(refused) * len(requests)}, with the run unchanged")
    finally:
        serve.stop()


def failures():
    # The fixtures go wrong at the 9th turn of a Cobalt organism: with four
    # of them that is in tick 3, while the page plays; with a hundred, in
    # the first tick, before the page has a world to show.
    cases = [
        ("crash", "arena_fixture_crash.so", "4", "signal SIGSEGV"),
        ("hang", "arena_fixture_hang.so", "4", "did not end within"),
        ("exit", "arena_fixture_exit.so", "4", "exit status 3"),
        ("crash at once", "arena_fixture_crash.so", "100", "signal SIGSEGV"),
        ("hang at once", "arena_fixture_hang.so", "100", "did not end within"),
        # A rule of the sandbox broken in the first turn it plays.
        ("violation", "hostile_socket_turn.so", "100", "the sandbox refused socket()"),
    ]
    driver = browser()
    try:
        for name, library, organisms, said in cases:
            serve = Serve("--kind", "Cobalt=" + os.path.join(fixtures, library), "--organisms",
                          organisms)
            try:
                if organisms == "4":
                    open_page(driver, serve)
                    Select(driver.find_element(By.ID, "speed")).select_by_value("0")
                    driver.find_element(By.ID, "play").click()
                else:
                    driver.get("about:blank")
                    driver.get(serve.address)
                wait(driver, f"the {name} shown",
                     lambda d: said in (d.find_element(By.ID, "live-problem").get_attribute(
                         "data-problem") or ""), seconds=30)
                wait(driver, f"the {name}'s last calls",
                     lambda d: d.find_element(By.ID, "live-problem-trace").get_attribute(
                         "data-ready") == "1", seconds=40)
                calls = driver.find_element(By.ID, "live-problem-trace").get_attribute(
                    "textContent")
                if "trace: tick" not in calls or "(Cobalt)" not in calls:
                    fail(f"the {name}'s last calls are {calls!r}")
                driver.save_screenshot(os.path.join(work, name.replace(" ", "-") + ".png"))
                status, _ = serve.request("GET", "/api/state")
                if status != 200:
                    fail(f"after the {name} the server answered {status}")
                run = serve.state()["run"]
                status, _ = serve.request("POST", "/api/options", body={"kinds": "2"})
                if status != 200 or serve.state()["run"] == run:
                    fail(f"after the {name} a new run could not start ({status})")
                print(f"measured: {name}: shown with its last calls, and the server answered "
                      "the next request")
            finally:
                serve.stop()
        # Turns that fail (the plug-in raises): counted, the first one shown
        # with its calls, the run going on.
        serve = Serve("--kind", "Cobalt=" + os.path.join(fixtures, "arena_fixture_failing.so"),
                      "--ticks", "30")
        try:
            open_page(driver, serve)
            Select(driver.find_element(By.ID, "speed")).select_by_value("0")
            driver.find_element(By.ID, "play").click()
            wait(driver, "the failed turns shown", lambda d: d.find_element(
                By.ID, "live-failed-trace").get_attribute("data-ready") == "1")
            text = driver.find_element(By.ID, "live-failed-text").text
            if "turn failed" not in text or "arena_fixture_failing.so" not in text:
                fail(f"the failed turns are told as {text!r}")
            wait(driver, "the failing run goes on to its end", lambda d: shown_tick(d) == 30)
            status, _ = serve.request("GET", "/api/state")
            if status != 200:
                fail(f"after the failed turns the server answered {status}")
            driver.save_screenshot(os.path.join(work, "failed.png"))
            print("measured: failed turns: shown, and the run and the server went on")
        finally:
            serve.stop()
    finally:
        driver.quit()


def speed():
    def world(ticks):
        return ["--width", "1000", "--height", "1000", "--organisms", "50000", "--ticks",
                str(ticks)]

    def alone(ticks):
        started = time.monotonic()
        subprocess.run([arena] + world(ticks) + ["--no-svg", "--quiet"], cwd=work, check=True,
                       capture_output=True)
        return time.monotonic() - started

    # The arena alone: ticks 61 to 120 per second, the start of a run (its
    # world made, its library loaded) taken out; the median of three.
    arena_rate = sorted(60 / (alone(120) - alone(60)) for _ in range(3))[1]
    serve = Serve(*world(120))
    driver = browser()
    try:
        open_page(driver, serve)
        Select(driver.find_element(By.ID, "speed")).select_by_value("0")
        driver.find_element(By.ID, "play").click()
        marks = {}
        deadline = time.monotonic() + 120
        while 120 not in marks and time.monotonic() < deadline:
            played = serve.state()["played"]
            for tick in (60, 120):
                if played >= tick and tick not in marks:
                    marks[tick] = time.monotonic()
            time.sleep(0.01)
        if 120 not in marks:
            fail("the live run did not reach tick 120 in two minutes")
        live_rate = 60 / (marks[120] - marks[60])
        wait(driver, "the page at the last tick", lambda d: shown_tick(d) == 120, seconds=30)
        # A frame: the page shows the tick before, among the frames it
        # holds, each a new tick to draw; the median.
        frames = driver.execute_script(
            "const slider = document.getElementById('slider'); const times = [];"
            "while (Number(slider.value) > 0 && times.length < 25) {"
            "  const t = performance.now(); document.getElementById('back').click();"
            "  times.push(performance.now() - t); }"
            "times.sort((a, b) => a - b); return [times[times.length >> 1], times.length];")
        measured("a frame at 100,000 organisms on the live page", frames[0], "ms",
                 f"<= 16 ms; median of {frames[1]}")
        measured("the live run's ticks per second, unthrottled, against the arena's",
                 live_rate / arena_rate, "of the arena's", ">= 0.9")
        print(f"measured: ticks 61 to 120: the arena alone {arena_rate:.2f} ticks/s, "
              f"live {live_rate:.2f} ticks/s")
        if frames[1] < 3:
            fail(f"the page held {frames[1] + 1} frames, too few to time")
        limit = float(os.environ.get("TORVASIN_FRAME_MS", "16"))
        if frames[0] > limit:
            fail(f"a frame took {frames[0]:.1f} ms, more than {limit} ms")
        share = float(os.environ.get("TORVASIN_LIVE_SHARE", "0.9"))
        if live_rate < share * arena_rate:
            fail(f"the live run played {live_rate:.2f} ticks/s, less than {share} of the arena's "
                 f"{arena_rate:.2f}")
        no_errors(driver)
    finally:
        driver.quit()
        serve.stop()


{"controls": controls, "rebuild": rebuild, "trace": trace, "guard": guard,
 "failures": failures, "speed": speed}[part]()
print(f"serve {part}: 1 passed, 0 failed")
