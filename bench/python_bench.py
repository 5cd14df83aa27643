"""The torvasin module's figures (docs/python.md): a 100,000-organism run
in Python against the same run of the command line, a million rows of
per-tick statistics into a DataFrame, and walker.py's cost per turn against
walker.c's.

usage: /usr/bin/python3 bench/python_bench.py [BUILD]   (default build/native)
Each time is the least of several repetitions, the two programs taking
turns, so that another process's load weighs on both alike.
"""
import os
import subprocess
import sys
import tempfile
import time

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/native")
sys.path.insert(0, build)
import torvasin  # noqa: E402

arena = os.path.join(build, "torvasin-arena")
walker_so = os.path.join(build, "walker.so")
walker_py = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples",
                         "organism", "walker.py")
REPEAT = 5


def least(function):
    return min(timed(function) for _ in range(REPEAT))


def timed(function):
    start = time.perf_counter()
    function()
    return time.perf_counter() - start


def words(world):
    return [word for name, value in world.items() for word in (f"--{name}", str(value))]


folder = tempfile.mkdtemp(prefix="torvasin-bench-")
os.chdir(folder)

# 100,000 organisms (two kinds of 50,000), with the tables the module keeps
# (the summary and the statistics) written by the command line to files.
BIG = dict(width=1000, height=1000, organisms=50000, ticks=50, seed=1)
cli, python = [], []
for _ in range(REPEAT):
    cli.append(timed(lambda: subprocess.run(
        [arena, *words(BIG), "--no-svg", "--quiet", "--summary", "s.csv", "--stats", "t.csv"],
        check=True, capture_output=True)))
    python.append(timed(lambda: torvasin.run(**BIG, quiet=True)))
print(f"100,000 organisms, {BIG['ticks']} ticks: command line {min(cli):.3f} s, "
      f"torvasin.run {min(python):.3f} s ({100 * (min(python) / min(cli) - 1):+.1f} %)")

# A million rows of statistics: two kinds, 500,000 ticks. The run as a
# whole, its tables handed back to Python, against the command line
# writing them to files; then the table into a DataFrame.
LONG = dict(width=20, height=20, organisms=1, ticks=499999, seed=1)
cli, python = [], []
for _ in range(REPEAT):
    cli.append(timed(lambda: subprocess.run(
        [arena, *words(LONG), "--no-svg", "--quiet", "--summary", "s.csv", "--stats", "t.csv"],
        check=True, capture_output=True)))
    python.append(timed(lambda: torvasin.run(**LONG, quiet=True)))
ran = torvasin.run(**LONG)
text = ran._texts["--stats"]
conversion = least(lambda: torvasin._frame(text))
rows = len(ran.stats)
print(f"{rows:,} rows of statistics ({len(text) / 1e6:.0f} MB of CSV): the run from the command "
      f"line {min(cli):.3f} s, from torvasin.run {min(python):.3f} s "
      f"({100 * (min(python) / min(cli) - 1):+.1f} %); into a DataFrame: {conversion:.3f} s")

# walker.py against walker.c, Cobalt's turns counted from the statistics:
# a turn a living organism at the end of the tick before.
TURNS = dict(width=1000, height=1000, organisms=20000, ticks=100, seed=1)
stats = torvasin.run(kinds={"Cobalt": walker_so}, **TURNS).stats
cobalt = stats[(stats["kind"] == "Cobalt") & (stats["tick"] < TURNS["ticks"])]["alive"].sum()
times = {}
for name, library in (("walker.so", walker_so), ("walker.py", walker_py)):
    times[name] = least(lambda: subprocess.run(
        [arena, *words(TURNS), "--no-svg", "--quiet", "--kind", "Cobalt=" + library],
        check=True, capture_output=True))
extra = (times["walker.py"] - times["walker.so"]) / cobalt
print(f"walker.py: {cobalt:,} turns, {times['walker.py']:.3f} s against walker.so's "
      f"{times['walker.so']:.3f} s: {extra * 1e6:.2f} us more a turn")
# walker.py in the module's own interpreter, against the command line's
# (which writes the same tables to files).
module = least(lambda: torvasin.run(kinds={"Cobalt": walker_py}, **TURNS))
cli = least(lambda: subprocess.run(
    [arena, *words(TURNS), "--no-svg", "--quiet", "--kind", "Cobalt=" + walker_py,
     "--summary", "s.csv", "--stats", "t.csv"], check=True, capture_output=True))
print(f"walker.py from torvasin.run {module:.3f} s, from the command line {cli:.3f} s "
      f"({100 * (module / cli - 1):+.1f} %)")
