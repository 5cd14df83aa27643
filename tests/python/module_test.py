"""The torvasin module against the command line, as a researcher uses both.

- run(): each table's CSV in memory byte for byte the file the command line
  writes with the same options, and each DataFrame equal, value for value
  and type for type, to pandas reading that file; the picture and the page
  byte for byte; a batch; a kind written in Python;
- a run that a crash or the sandbox ends: the command line's words, and
  Python goes on;
- bad input: the exception BadInput with the words the command line prints
  after its name, for a table of mistakes;
- match(): the games equal the command line's games table, the figures its
  report's;
- Ctrl-C in a run: it stops after the tick, raising Interrupted, a second
  at once in a turn that does not end, and no child is left; nor when
  Python is killed outright;
- sweep(): the tidy table, the statistics and the manifest against
  torvasin-arena sweep's files, and a bad experiment refused in its words.

usage: module_test.py WORK ARENA BUILD WALKER_PY WALKER_SO
"""
import glob
import json
import os
import shutil
import signal
import subprocess
import sys
import time

import pandas
import pandas.testing

work, arena, build, walker_py, walker_so = sys.argv[1:6]
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
os.chdir(work)
sys.path.insert(0, build)
import torvasin  # noqa: E402

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


def command_line(*arguments, status=0):
    """The command line's run; status None: any but 0."""
    done = subprocess.run([arena, *arguments], capture_output=True, text=True)
    if done.returncode != status if status is not None else done.returncode == 0:
        fail(f"{' '.join(arguments)}: exit status {done.returncode}\n{done.stderr}")
    return done


def read(path):
    with open(path, "rb") as file:
        return file.read()


def same_frame(what, frame, path, skiprows=0):
    try:
        pandas.testing.assert_frame_equal(frame, pandas.read_csv(path, skiprows=skiprows),
                                          check_exact=True)
    except AssertionError as difference:
        fail(f"{what}: the DataFrame is not pandas' reading of the file: {difference}")


# A run with every table, the picture and the page, against the command
# line's files. The page holds the command that plays the run again and the
# folder it runs from: both write it from here, with the same file names.
WORLD = dict(width=60, height=50, organisms=40, ticks=80, seed=7)
world = [word for name, value in WORLD.items() for word in (f"--{name}", str(value))]
kinds = {"Cobalt": walker_so}
ran = torvasin.run(kinds=kinds, organisms_table=True, events=True, svg="run.svg",
                   html="run.html", **WORLD)
pictures = {name: read(name) for name in ("run.svg", "run.html")}
command_line("--kind", "Cobalt=" + walker_so, *world, "--svg", "run.svg", "--html", "run.html")
for name, made in pictures.items():
    if read(name) != made:
        fail(f"{name}: the module's file differs from the command line's")
TABLES = [("summary", "--summary", "summary.csv"), ("stats", "--stats", "stats.csv"),
          ("organisms", "--stats-organisms", "organisms.csv"), ("events", "--events", "events.csv")]
outputs = [word for _, option, file in TABLES for word in (option, file)]
cli = command_line("--kind", "Cobalt=" + walker_so, *world, "--no-svg", *outputs)
for name, option, file in TABLES:
    if ran.csv[name].encode() != read(file):
        fail(f"{name}: the CSV in memory differs from {option} {file}")
    same_frame(name, getattr(ran, name), file)
if ran.output != cli.stdout:
    fail(f"the printed summary differs:\n{ran.output}\n{cli.stdout}")
if len(ran.stats) != 2 * (WORLD["ticks"] + 1) or ran.events.empty:
    fail(f"{len(ran.stats)} rows of statistics, {len(ran.events)} events")

# A batch of runs, and a kind written in Python played from the module:
# its numbers are walker.c's.
batch = torvasin.run(kinds={"Cobalt": walker_py}, runs=3, **WORLD)
command_line("--kind", "Cobalt=" + walker_so, *world, "--runs", "3", "--no-svg",
             "--summary", "batch.csv", "--stats", "batch-stats.csv")
for name, file in (("summary", "batch.csv"), ("stats", "batch-stats.csv")):
    theirs = pandas.read_csv(file)
    ours = getattr(batch, name)
    if set(ours["library"]) != {"Torvasin", walker_py}:
        fail(f"a batch with walker.py: its libraries are {set(ours['library'])}")
    theirs["library"] = ours["library"]
    try:
        pandas.testing.assert_frame_equal(ours, theirs, check_exact=True)
    except AssertionError as difference:
        fail(f"a batch with walker.py against walker.so, {name}: {difference}")

# Bad input: the command line's words, as BadInput.
MISTAKES = [
    ("a width of 0", dict(width=0), ["--width", "0"]),
    ("ticks that are not a number", dict(ticks="ten"), ["--ticks", "ten"]),
    ("a kind that does not exist", dict(kinds={"Nope": walker_so}), ["--kind", f"Nope={walker_so}"]),
    ("a library that does not exist", dict(kinds={"Cobalt": "no.so"}), ["--kind", "Cobalt=no.so"]),
    ("a script that cannot load", dict(kinds={"Cobalt": "missing.py"}),
     ["--kind", "Cobalt=missing.py"]),
    ("a trace of a tick past the run", dict(ticks=5, trace="9:1"), ["--ticks", "5", "--trace", "9:1"]),
    ("a page in a missing folder", dict(html="no/such/page.html"), ["--html", "no/such/page.html"]),
]
for what, keywords, arguments in MISTAKES:
    said = command_line(*arguments, "--no-svg", status=2).stderr.strip()
    try:
        torvasin.run(**keywords)
        fail(f"{what}: run() raised nothing; the command line said {said!r}")
    except torvasin.BadInput as refused:
        if "torvasin-arena: " + str(refused) != said:
            fail(f"{what}: BadInput({str(refused)!r}), the command line said {said!r}")
try:
    torvasin.run(colour="red")
    fail("an unknown keyword raised nothing")
except TypeError:
    pass

# A match: the games table and the report's figures.
MATCH = dict(width=40, height=40, organisms=15, ticks=50, runs=3)
match_world = [word for name, value in MATCH.items() for word in (f"--{name}", str(value))]
match_kinds = {"Amber": os.path.join(build, "Torvasin.so"), "Cobalt": walker_so}
played = torvasin.match(match_kinds, **MATCH)
report = command_line("match", *match_world, *[w for k, v in match_kinds.items()
                                               for w in ("--kind", f"{k}={v}")],
                      "--games", "games.csv", "--quiet").stdout
# The games table opens with what it was played with, as '#' lines.
played_with = [line[1:].strip() for line in read("games.csv").decode().splitlines()
               if line.startswith("#")]
if not played_with or played.played_with != played_with:
    fail(f"the match's played-with lines: {played.played_with!r}, the table's {played_with!r}")
same_frame("the match's games", played.games, "games.csv", skiprows=len(played_with))
if played.report != report:
    fail(f"the match's report differs:\n{played.report}\n{report}")
scores = [line for line in report.splitlines() if line.strip().startswith("score: ")]
section = next((value for value in played.figures.values()
                if isinstance(value, dict) and "score" in value), None)
if not scores or section is None or \
        f"{section['score']['value']:.4f}" != scores[0].split()[1]:
    fail(f"the match's score: {section and section.get('score')} against {scores}")

# A sweep: its tidy table, statistics and manifest against the command line's.
experiment = {
    "design": {"kind": "factorial", "replicates": 2, "seed": 5},
    "factors": {"width": [30, 50], "organisms": [8, 16], "ticks": 20,
                "kinds": {"Amber": [os.path.join(build, "Torvasin.so")],
                          "Cobalt": [os.path.join(build, "Torvasin.so"), walker_so]}},
    "outputs": {"stats": "sweep-stats.csv"},
}
with open("experiment.json", "w") as file:
    json.dump(experiment, file)
swept = torvasin.sweep("experiment.json", jobs=2)
command_line("sweep", "experiment.json", "--table", "sweep.csv", "--manifest", "sweep.json",
             "--stats", "sweep-stats.csv", "--jobs", "2")
same_frame("the sweep's table", swept.table, "sweep.csv")
same_frame("the sweep's statistics", swept.stats, "sweep-stats.csv")
for name, file in (("table", "sweep.csv"), ("stats", "sweep-stats.csv")):
    if swept.csv[name].encode() != read(file):
        fail(f"the sweep's {name}: the CSV in memory differs from {file}")
manifest = json.loads(read("sweep.json"))
for key in manifest:
    if key != "command" and swept.manifest.get(key) != manifest[key]:
        fail(f"the sweep's manifest: {key} differs")
table, _ = torvasin.sweep(experiment)
pandas.testing.assert_frame_equal(table, swept.table, check_exact=True)
if len(table) != 2 * 2 * 2 * 2 * 2:
    fail(f"the sweep's table has {len(table)} rows, not a row per run and kind")
try:
    torvasin.sweep({"design": {"kind": "nope"}, "factors": {"width": 40}})
    fail("a bad design raised nothing")
except torvasin.BadInput as refused:
    if "design.kind" not in str(refused):
        fail(f"a bad design: {refused}")

# A run that ends badly raises, in the words of the command line's line,
# and Python goes on: a plug-in that crashes in a turn, one the sandbox
# stops in a turn and one it stops as it loads.
ENDINGS = [
    ("a crash in a turn", "arena_fixture_crash.so", torvasin.RunFailed, "signal SIGSEGV"),
    ("a socket in a turn", "hostile_socket_turn.so", torvasin.SandboxStopped,
     "turn failed: the sandbox refused socket()"),
    ("a file written as it loads", "hostile_write_load.so", torvasin.SandboxStopped,
     "while it was loaded: the sandbox refused openat()"),
]
SMALL = dict(width=20, height=20, organisms=3, ticks=12)
small = [word for name, value in SMALL.items() for word in (f"--{name}", str(value))]
for what, fixture, raised, words in ENDINGS:
    plugin = os.path.join(build, fixture)
    said = command_line("--plugin", plugin, *small, "--no-svg", status=None).stderr
    lines = [line.removeprefix("torvasin-arena: ") for line in said.splitlines() if line]
    try:
        torvasin.run(plugin=plugin, **SMALL)
        fail(f"{what}: run() raised nothing; the command line said {said!r}")
    except raised as stopped:
        if str(stopped) != "\n".join(lines) or words not in str(stopped):
            fail(f"{what}: {type(stopped).__name__}({str(stopped)!r}), the command line said "
                 f"{said!r}")
    except torvasin.RunFailed as stopped:
        fail(f"{what}: raised {type(stopped).__name__}, not {raised.__name__}")
    if not torvasin.run(**SMALL).summary["alive"].sum():
        fail(f"after {what}: the next run did not play")

# Ctrl-C during a long run: the run stops after its tick, as the command
# line's does, and raises Interrupted (a KeyboardInterrupt) in its words; a
# second Ctrl-C stops a turn that does not end at once. A sweep stops in
# its own words. Each from a Python of its own, which then counts the
# children it has left.
INTERRUPTS = [
    ("a run", [0.5], f"""torvasin.run(width=2000, height=2000, organisms=100000,
                 ticks=1000000, kinds={{"Cobalt": {walker_py!r}}})""", "interrupted after tick "),
    ("a turn that does not end", [0.5, 1.0],
     f"torvasin.run(plugin={os.path.join(build, 'arena_fixture_hang.so')!r}, ticks=100)",
     "interrupted in tick 1 of 100, inside a turn that has not ended"),
    ("a sweep", [1.0], """torvasin.sweep({"design": {"kind": "factorial", "replicates": 50,
                    "seed": 1}, "factors": {"width": [200, 300], "organisms": 2000,
                    "ticks": 1000}}, jobs=2)""", "sweep interrupted with "),
]
for what, moments, call, words in INTERRUPTS:
    child = f"""
import glob, os, signal, sys, threading
sys.path.insert(0, {build!r})
import torvasin
for moment in {moments!r}:
    threading.Timer(moment, lambda: os.kill(os.getpid(), signal.SIGINT)).start()
try:
    {call}
except torvasin.Interrupted as stopped:
    print(stopped)
children = [open(tasks).read().split() for tasks in glob.glob("/proc/self/task/*/children")]
print("children left:", sum(map(len, children)))
"""
    try:
        done = subprocess.run([sys.executable, "-c", child], capture_output=True, text=True,
                              timeout=60)
        if not done.stdout.startswith(words) or done.returncode != 0 or \
                not done.stdout.endswith("\nchildren left: 0\n"):
            fail(f"Ctrl-C in {what}: exit status {done.returncode}, {done.stdout!r}{done.stderr}")
        if len(moments) > 1 and "stopped at once" not in done.stdout:
            fail(f"Ctrl-C twice in {what}: {done.stdout!r}")
    except subprocess.TimeoutExpired:
        fail(f"Ctrl-C in {what}: it went on for a minute")



def children(pid):
    """The processes that pid started, and theirs."""
    found = []
    for tasks in glob.glob(f"/proc/{pid}/task/*/children"):
        try:
            with open(tasks) as listed:
                found += [int(child) for child in listed.read().split()]
        except FileNotFoundError:
            pass
    return found + [grandchild for child in found for grandchild in children(child)]


def running(pid):
    """Whether pid is a process that has not ended (a zombie has)."""
    try:
        with open(f"/proc/{pid}/stat") as status:
            return status.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


# Python killed outright while it plays a run: the arena and its sandboxed
# child end with it.
python = subprocess.Popen([sys.executable, "-c", f"""
import sys
sys.path.insert(0, {build!r})
import torvasin
torvasin.run(width=2000, height=2000, organisms=100000, ticks=1000000)
"""])
started = time.monotonic()
while len(children(python.pid)) < 2 and time.monotonic() - started < 30:
    time.sleep(0.05)
playing = children(python.pid)
python.kill()
python.wait()
time.sleep(0.5)
if len(playing) < 2 or any(running(pid) for pid in playing):
    fail(f"Python killed: its arena's processes {playing}, still running "
         f"{[pid for pid in playing if running(pid)]}")
for pid in playing:
    if running(pid):
        os.kill(pid, signal.SIGKILL)

if failures:
    sys.exit(1)
print("the torvasin module: all checks passed")
