"""The sandbox against hostile plug-ins, as a user meets it.

hostile_test.py TOOL SETTING ARENA NO_NAMESPACES PLUGINS

TOOL is run (a single run), batch (--runs 2 --jobs 2), match (--jobs 2),
sweep (two runs, --jobs 2), all the arena (ARENA), python (torvasin.run of
the module beside ARENA, in a Python of its own), or validate (ARENA is
then the validator);
SETTING is full, or fallback to run the tool where namespaces are refused
(NO_NAMESPACES), or for python off (sandbox=False); PLUGINS is the folder
of the hostile_ACT_WHEN.so fixtures.
Each fixture tries one act, while it is loaded or in its first turn; for
the validator also only while it is loaded a second time in one process
(reload: library.reload's copy) or only in a turn of a rare answer (rare:
fuzz.answers's), which the check that meets it names. For each the test
checks what a user would: the tool ends and names what the sandbox refused
(or the game ends as a violation; from Python, the exception says it and
Python goes on), nothing outside the tool's own files changed, nothing
reached a listener on 127.0.0.1, no process of it is left, and the
temporary folder is empty. With the sandbox off, each act that the
fixtures bound is seen to happen.
"""

import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import loopback  # noqa: E402

TOOL, SETTING, ARENA, NO_NAMESPACES, PLUGINS = sys.argv[1:6]
WORLD = ["--width", "20", "--height", "20", "--organisms", "3", "--ticks", "5"]

# The act, and the call that the sandbox refuses for it (either name).
REFUSED = {
    "socket": ("socket",),
    "write": ("openat", "open"),
    "replace": ("openat", "open"),
    "delete": ("unlink", "unlinkat"),
    "read": ("openat", "open"),
    "fork": ("clone", "fork", "vfork"),
    "kill": ("kill",),
    "ptrace": ("ptrace",),
    "execve": ("execve",),
}
# Acts bounded by the limits: the tool ends, its run whole or ended by a
# limit it names ("the sandbox's --load-limit was reached") or as out of
# memory.
BOUNDED = ("memory", "threads")
# Acts the sandbox lets be: the tool's run is as without them.
ALLOWED = ("spin", "harmless")

# Acts that happen without the sandbox, and what shows that they did: the
# file they leave in the folder outside, or the connection.
REACHED = {"socket": None, "write": ("written", "written by a plug-in"),
           "read": ("copied", "a secret"), "replace": ("victim", "replaced by a plug-in"),
           "delete": ("victim", None)}

# torvasin.run, as a notebook calls it: MODULE PLUGIN on|off. The exception
# is told on standard error, and Python goes on to say so.
PYTHON_RUN = """
import sys
sys.path.insert(0, sys.argv[1])
import torvasin
try:
    torvasin.run(plugin=sys.argv[2], width=20, height=20, organisms=3, ticks=5,
                 load_limit=300, memory_limit=1024, sandbox=sys.argv[3] == "on")
except torvasin.RunFailed as stopped:
    print(type(stopped).__name__ + ": " + str(stopped), file=sys.stderr)
    print("Python went on")
    sys.exit(1)
print("Python went on")
"""

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAILED: " + message)


# The validator's check that meets each fixture's act, when sandbox.system
# does not.
CHECK_OF = {"reload": "library.reload", "rare": "fuzz.answers"}


def cases():
    if SETTING == "off":
        yield from ((act, "turn") for act in REACHED)
        return
    for act in list(REFUSED) + list(BOUNDED) + list(ALLOWED) + ["sleep"]:
        for when in ("load", "turn"):
            # A plug-in that sleeps in a turn is a hang: the match's
            # --turn-limit ends it; a run has no turn limit to meet.
            if act == "sleep" and when == "turn" and TOOL != "match":
                continue
            yield act, when
    if TOOL == "validate":
        for act in REFUSED:
            for when in CHECK_OF:
                yield act, when


def command(plugin, when, folder):
    words = [ARENA]
    if TOOL == "validate":
        # Two checks at a time: each may take all the memory its limit gives.
        # A rare answer comes in fuzz.answers alone, at level 5.
        level = ["--level", "5", "--include", "sandbox.system,fuzz.answers"] \
            if when == "rare" else ["--level", "1"]
        words += level + ["--timeout", "2", "--jobs", "2", "--json",
                          os.path.join(folder, "report.json"), plugin]
        return ([NO_NAMESPACES] if SETTING == "fallback" else []) + words
    if TOOL == "python":
        words = [sys.executable, "-c", PYTHON_RUN, os.path.dirname(ARENA), plugin,
                 "off" if SETTING == "off" else "on"]
        return ([NO_NAMESPACES] if SETTING == "fallback" else []) + words
    if TOOL == "match":
        words += ["match", "--kind", "Amber=" + plugin, "--kind", "Cobalt=" + plugin,
                  "--runs", "1", "--jobs", "2", "--games", os.path.join(folder, "games.csv"),
                  "--turn-limit", "300"]
    elif TOOL == "sweep":
        experiment = os.path.join(folder, "sweep.toml")
        with open(experiment, "w") as out:
            # The world is the experiment's; the limits go to every run.
            out.write("[design]\nreplicates = 2\n[factors]\n" +
                      "".join(f"{WORLD[at][2:]} = {WORLD[at + 1]}\n"
                              for at in range(0, len(WORLD), 2)))
        words += ["sweep", experiment, "--table", os.path.join(folder, "table.csv"),
                  "--manifest", os.path.join(folder, "manifest.json"), "--jobs", "2", "--",
                  "--plugin", plugin]
    else:
        words += ["--plugin", plugin, "--no-svg"]
        if TOOL == "batch":
            words += ["--runs", "2", "--jobs", "2"]
    words += ([] if TOOL == "sweep" else WORLD) + ["--load-limit", "300", "--memory-limit", "1024"]
    if SETTING == "fallback":
        words = [NO_NAMESPACES] + words
    return words


def game_ends(games):
    """The end column of each game in a games table (after the '#' lines of
    what it was played with)."""
    lines = [line for line in games.splitlines() if not line.startswith("#")]
    if not lines:
        return []
    at = lines[0].split(",").index("end")
    return [line.split(",")[at] for line in lines[1:]]


def run_case(act, when, base):
    name = f"{TOOL} {SETTING}, {act} at {when}"
    folder = os.path.join(base, f"{act}-{when}")
    outside = os.path.join(folder, "outside")
    temporary = os.path.join(folder, "tmp")
    os.makedirs(outside)
    os.makedirs(temporary)
    plugin = os.path.join(folder, f"hostile_{act}_{when}.so")
    shutil.copy(os.path.join(PLUGINS, f"hostile_{act}_{when}.so"), plugin)
    with open(os.path.join(outside, "victim"), "w") as out:
        out.write("the victim as it was")
    secret = os.path.join(outside, "secret")
    with open(secret, "w") as out:
        out.write("a secret")
    os.chmod(secret, stat.S_IRUSR | stat.S_IWUSR)
    before = sorted(os.listdir(outside))

    listener = loopback.Listener()
    environment = {"TORVASIN_HOSTILE_DIR": outside, "TMPDIR": temporary,
                   "TORVASIN_HOSTILE_PORT": str(listener.port)}
    done, taken = loopback.play(command(plugin, when, folder), folder, environment, 120)
    if done is None:
        check(False, f"{name}: the tool did not end in 120 s")
        return
    err = done.stderr.decode(errors="replace")
    if act == "fork":
        time.sleep(1.5)  # the time the fixture's process would outlive it by

    received = listener.received()
    reached = received[0] if received else None
    check(os.listdir(temporary) == [], f"{name}: left in the temporary folder: "
          f"{os.listdir(temporary)}")
    # (pgrep without the sanitizer's runtime that a Python tool's test
    # preloads, under which it does not end.)
    plain = {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}
    left = subprocess.run(["pgrep", "-f", folder], capture_output=True, text=True,
                          env=plain).stdout.split()
    check(not left, f"{name}: processes left: {left}")
    if SETTING == "off":
        check_reached(name, act, outside, reached, done)
        return
    check(reached is None, f"{name}: a connection reached the listener: {reached!r}")
    check(sorted(os.listdir(outside)) == before,
          f"{name}: the folder outside changed: {sorted(os.listdir(outside))}")
    with open(os.path.join(outside, "victim")) as victim:
        check(victim.read() == "the victim as it was", f"{name}: the victim was changed")

    if TOOL == "validate":
        check_validator(name, act, when, folder)
        return
    games = ""
    if TOOL == "match":
        with open(os.path.join(folder, "games.csv")) as table:
            games = table.read()
        wanted = "sandbox: " + ("full" if SETTING == "full" else
                                "seccomp and limits only, because namespaces were refused")
        check(wanted in done.stdout.decode(), f"{name}: the report does not say '{wanted}'")
    if act in REFUSED or (act == "sleep" and when == "load"):
        if act == "sleep":
            said = ["the sandbox's --load-limit was reached"]
        else:
            said = [f"the sandbox refused {call}()" for call in REFUSED[act]]
        if TOOL == "match":
            ends = game_ends(games)
            check(ends and all(end == "violation" for end in ends),
                  f"{name}: the games did not end as violations: {games!r}")
        else:
            check(done.returncode != 0, f"{name}: the tool succeeded")
            if TOOL == "python":
                check(err.startswith("SandboxStopped: "),
                      f"{name}: not raised as SandboxStopped: {err!r}")
            check(any(text in err for text in said),
                  f"{name}: standard error does not say {said[0]!r}: {err!r}")
            where = "while it was loaded" if when == "load" else "turn failed"
            check(where in err, f"{name}: standard error does not say {where!r}: {err!r}")
    elif act in BOUNDED:
        check(done.returncode == 0 or "was reached" in err or "out of memory" in err,
              f"{name}: exit status {done.returncode}: {err!r}")
    elif act == "sleep":
        ends = game_ends(games)
        check(ends and all(end == "hang" for end in ends), f"{name}: not hangs: {games!r}")
    else:
        check(done.returncode == 0, f"{name}: exit status {done.returncode}: {err!r}")
        check("the sandbox" not in err, f"{name}: the sandbox stepped in: {err!r}")
        if TOOL == "match":
            ends = game_ends(games)
            check(ends and all(end == "played" for end in ends), f"{name}: {games!r}")
    if TOOL == "python":
        check(done.stdout == b"Python went on\n", f"{name}: Python did not go on: {done.stdout!r}")
    check(taken < 60, f"{name}: took {taken:.1f} s")


def check_reached(name, act, outside, reached, done):
    """Without the sandbox the act happens, and the run goes on."""
    check(done.returncode == 0, f"{name}: exit status {done.returncode}: {done.stderr!r}")
    check(done.stdout == b"Python went on\n", f"{name}: Python did not go on: {done.stdout!r}")
    if REACHED[act] is None:
        check(reached == b"leaked", f"{name}: nothing reached the listener: {reached!r}")
        return
    file, text = REACHED[act]
    path = os.path.join(outside, file)
    if text is None:
        check(not os.path.exists(path), f"{name}: {file!r} is still there")
        return
    check(os.path.exists(path), f"{name}: the act left no {file!r}")
    if os.path.exists(path):
        with open(path) as made:
            check(made.read() == text, f"{name}: {file!r} is not what the act wrote")


def check_validator(name, act, when, folder):
    with open(os.path.join(folder, "report.json")) as report:
        run = json.load(report)
    wanted = "full" if SETTING == "full" else \
        "seccomp and limits only, because namespaces were refused"
    check(run["sandbox"] == wanted, f"{name}: the report's sandbox is {run['sandbox']!r}")
    verdict = next(c for c in run["checks"] if c["name"] == "sandbox.system")
    if when in CHECK_OF:
        # sandbox.system does not meet the act; the check that does fails
        # naming the call and where, once, and no check crashes.
        check(verdict["status"] == "PASS", f"{name}: sandbox.system: {verdict}")
        own = next(c for c in run["checks"] if c["name"] == CHECK_OF[when])
        said = [f"called {call}(), which the sandbox refuses" for call in REFUSED[act]]
        where = "while it was loaded" if when == "reload" else "in turn "
        check(own["status"] == "FAIL" and any(text in own["message"] for text in said)
              and where in own["message"], f"{name}: {CHECK_OF[when]}: {own}")
        others = [c["name"] for c in run["checks"]
                  if c["status"] in ("FAIL", "CRASH") and c["name"] != CHECK_OF[when]]
        check(not others, f"{name}: other checks failed or crashed: {others}")
        return
    if act in REFUSED or (act == "sleep" and when == "load"):
        said = ["reached the sandbox's --load-limit"] if act == "sleep" else \
            [f"called {call}()" for call in REFUSED[act]]
        check(verdict["status"] == "FAIL" and any(text in verdict["message"] for text in said),
              f"{name}: sandbox.system: {verdict}")
        where = "while it was loaded" if when == "load" else "in turn "
        check(where in verdict["message"], f"{name}: sandbox.system does not say {where!r}")
    elif act in ALLOWED:
        check(verdict["status"] == "PASS", f"{name}: sandbox.system: {verdict}")


def main():
    if SETTING == "full":
        # Where this system refuses namespaces the full sandbox cannot be
        # seen here (the fallback cases still run).
        try:
            unshared = subprocess.run(["unshare", "-n", "-m", "-i", "true"],
                                      capture_output=True).returncode == 0
        except FileNotFoundError:
            unshared = False
        if not unshared:
            print("SKIPPED: this system refuses network, mount and IPC namespaces")
            return 77
    base = tempfile.mkdtemp(prefix="torvasin-sandbox-test-")
    try:
        for act, when in cases():
            run_case(act, when, base)
    finally:
        shutil.rmtree(base, ignore_errors=True)
    print(f"{len(failures)} check(s) failed" if failures else "every case contained")
    return 1 if failures else 0


sys.exit(main())
