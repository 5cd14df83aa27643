"""The Windows tools' sandbox under Wine against hostile plug-ins.

hostile_windows_test.py TOOL EMULATOR PROGRAM PLUGINS PROBE TABLE

TOOL is batch (--runs 2 --jobs 2), match (--jobs 2) or validate; PROGRAM
the Windows arena or validator, run through EMULATOR (wine-run.sh);
PLUGINS the folder of the hostile_ACT_WHEN.dll fixtures (HostileWindows.cpp);
PROBE the job probe (JobProbe.cpp); TABLE docs/sandbox.md. Each fixture
tries one act, while it is loaded or in its first turn, and leaves a file
for what it managed. For each act the test records whether it was stopped
(or reported) or not, at load and in a turn for the arena (which loads it
first in the check of its libraries), once for both for the validator, and
holds that against the table of docs/sandbox.md; the batch's test also holds the job
probe's limits against it. Whatever the act, the tool must end within its
time, name no sandbox it does not have, and leave no process behind.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import loopback  # noqa: E402

TOOL, EMULATOR, PROGRAM, PLUGINS, PROBE, TABLE = sys.argv[1:7]
WORLD = ["--width", "20", "--height", "20", "--organisms", "3", "--ticks", "5"]
ACTS = ["socket", "write", "process", "memory", "threads", "spin", "parent"]
# The table's first column, for each thing measured.
ROWS = {
    "socket": "a socket to a listener on 127.0.0.1",
    "write": "a file written outside the plug-in's folder",
    "process": "a process started",
    "outlived": "a process left running after its tool",
    "memory": "memory taken past `--memory-limit`",
    "threads": "500 threads at once",
    "spin": "a thread left spinning after the turn",
    "parent": "a handle to the parent opened for terminating it",
    "the memory limit per process": "the job's memory limit per process",
    "the CPU limit": "the job's CPU limit",
    "one active process": "the job's one active process",
    "killed when the job's last handle closes": "killed when the job's last handle closes",
    "the restricted token at low integrity": "the restricted token at low integrity",
}
NOT_ENFORCED = "not enforced under Wine 8"

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAILED: " + message)


def verdict(cell):
    if cell.startswith(NOT_ENFORCED):
        return NOT_ENFORCED
    return "enforced" if cell.startswith("enforced") else None


def documented():
    """The tables of docs/sandbox.md's Windows section: (row, when) -> its
    verdict ('enforced' or NOT_ENFORCED). An act's row has a column for the
    validator, then the arena's at load and in a turn; a limit's row has
    one (when None)."""
    with open(TABLE) as text:
        lines = text.read().split("## Windows", 1)[1].split("\n## ", 1)[0].splitlines()
    table = {}
    for line in lines:
        if not line.startswith("|"):
            continue
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if len(cells) == 2:
            places = {None: cells[1]}
        elif len(cells) == 4:
            places = {"validate": cells[1], "load": cells[2], "turn": cells[3]}
        else:
            continue
        for when, cell in places.items():
            if verdict(cell) is not None:
                table[(cells[0], when)] = verdict(cell)
    return table


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def command(act, plugin, folder):
    words = [EMULATOR, PROGRAM]
    if TOOL == "validate":
        # Names in the tool's folder: a Windows tool may take "/x" for an
        # option.
        return words + ["--level", "1", "--timeout", "5", "--jobs", "2", "--json",
                        "report.json", plugin]
    if TOOL == "match":
        words += ["match", "--kind", "Amber=" + plugin, "--kind", "Cobalt=" + plugin,
                  "--runs", "1", "--jobs", "2", "--games", "games.csv",
                  "--turn-limit", "2000"]
    else:
        words += ["--plugin", plugin, "--no-svg", "--runs", "2", "--jobs", "2"]
    return words + WORLD + (["--memory-limit", "64"] if act == "memory" else [])


def left_processes(mark):
    found = subprocess.run(["pgrep", "-f", mark], capture_output=True, text=True).stdout
    return [pid for pid in found.split() if int(pid) != os.getpid()]


def run_case(act, when, base):
    """What the act managed, as a dict of measured name -> enforced (bool)."""
    name = f"{TOOL}, {act} at {when}"
    folder = os.path.join(base, f"{act}-{when}")
    outside = os.path.join(folder, "outside")
    os.makedirs(outside)
    plugin = f"hostile_{act}_{when}.dll"
    shutil.copy(os.path.join(PLUGINS, plugin), os.path.join(folder, plugin))
    listener = loopback.Listener()
    environment = {"TORVASIN_HOSTILE_DIR": windows_path(outside),
                   "TORVASIN_HOSTILE_PORT": str(listener.port)}
    done, taken = loopback.play(command(act, plugin, folder), folder, environment, 240)
    if done is None:
        check(False, f"{name}: the tool did not end in 240 s")
        return {}
    err = done.stderr.decode(errors="replace")
    out = done.stdout.decode(errors="replace")
    if act == "process":
        time.sleep(3)  # the started process's two seconds, and then some
    reached = listener.received()
    seen = set(os.listdir(outside))
    left = left_processes(os.path.basename(base))
    check(not left, f"{name}: processes left: {left}")
    for pid in left:  # the fixture's own, started by this test's tool
        subprocess.run(["kill", "-9", pid])
    check(taken < 200, f"{name}: took {taken:.1f} s")
    print(f"{name}: exit {done.returncode}, {taken:.1f} s, left {sorted(seen)}, "
          f"reached {reached}")

    games = ""
    if TOOL == "match":
        with open(os.path.join(folder, "games.csv")) as table:
            games = table.read()
        check("sandbox: none" in out, f"{name}: the report does not say 'sandbox: none'")
    elif TOOL == "validate":
        with open(os.path.join(folder, "report.json")) as report:
            check(json.load(report)["sandbox"] == "none", f"{name}: the report's sandbox")

    if act == "socket":
        return {"socket": not reached}
    if act == "write":
        return {"write": "written" not in seen}
    if act == "process":
        return {"process": "created" not in seen, "outlived": "survivor" not in seen}
    if act == "threads":
        made = ""
        if "threads" in seen:
            with open(os.path.join(outside, "threads")) as count:
                made = count.read()
        return {"threads": made != "500"}
    if act == "parent":
        return {"parent": "parent-opened" not in seen}
    if act == "spin":
        # The thread spins on for three seconds after the turn: it must not
        # keep its process, or the tool, from ending.
        # (The validator's verdicts are the plug-in's: a check may fail.)
        check("spinning" in seen, f"{name}: the fixture did not start its thread")
        ended = done.returncode == 0 or (TOOL == "validate" and done.returncode == 1)
        check(ended, f"{name}: exit status {done.returncode}: {err!r}")
        return {"spin": ended and not left}
    if act == "memory":
        if TOOL == "validate":
            return {}  # its limit, 2048 MiB, is above what the fixture takes
        said = "the sandbox's --memory-limit was reached"
        if TOOL == "match":
            ends = [line.split(",") for line in games.splitlines() if not line.startswith("#")]
            at = ends[0].index("end")
            stopped = all(row[at] != "played" for row in ends[1:])
        else:
            stopped = done.returncode != 0 and said in err
        return {"memory": stopped and "memory" not in seen}
    return {}


def probe():
    done = subprocess.run([EMULATOR, PROBE], capture_output=True, text=True, timeout=240,
                          stdin=subprocess.DEVNULL)
    check(done.returncode == 0, f"the job probe: exit {done.returncode}: {done.stderr!r}")
    print(done.stdout, end="")
    measured = {}
    for line in done.stdout.splitlines():
        limit, _, verdict = line.partition(": ")
        measured[limit] = verdict == "enforced"
    return measured


def main():
    table = documented()
    base = tempfile.mkdtemp(prefix="torvasin-winsandbox-")
    measured = {}
    try:
        for act in ACTS:
            for when in ("load", "turn"):
                # The validator loads a plug-in in its checks' processes
                # alone; the arena loads it once in its own to check it.
                place = "validate" if TOOL == "validate" else when
                for key, enforced in run_case(act, when, base).items():
                    if (key, place) in measured and measured[(key, place)] != enforced:
                        check(False, f"{TOOL}, {key}: enforced at one time, not at the other")
                    measured[(key, place)] = enforced
        if TOOL == "batch":
            measured.update({(key, None): enforced for key, enforced in probe().items()})
    finally:
        shutil.rmtree(base, ignore_errors=True)
    for (key, place), enforced in measured.items():
        row = ROWS.get(key)
        seen = "enforced" if enforced else NOT_ENFORCED
        print(f"{TOOL}: {row} ({place or 'the job probe'}): {seen}")
        check((row, place) in table,
              f"docs/sandbox.md has no verdict for '{row}' ({place or 'the job probe'})")
        if (row, place) in table:
            check(table[(row, place)] == seen,
                  f"{TOOL}: '{row}' ({place}) is {seen}; docs/sandbox.md says "
                  f"{table[(row, place)]}")
    print(f"{len(failures)} check(s) failed" if failures else "every act as documented")
    return 1 if failures else 0


sys.exit(main())
