"""The torvasin module's figures (docs/python.md): a 100,000-organism run
from torvasin.run against the same run of the command line, a million rows
of per-tick statistics handed back to Python and into a DataFrame, and
walker.py's cost per turn against walker.c's.

usage: /usr/bin/python3 bench/python_bench.py [BUILD]   (default build/native)
Each time is the least of several repetitions, the two programs taking
turns, so that another process's load weighs on both alike.
"""
import atexit
import os
import shutil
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


def paired(world, kinds=None):
    """The run of world from the command line (the tables the module keeps,
    the summary and the statistics, written to files) and from
    torvasin.run, taking turns: each one's times."""
    kind = [word for name, path in (kinds or {}).items() for word in ("--kind", f"{name}={path}")]
    cli, python = [], []
    for _ in range(REPEAT):
        cli.append(timed(lambda: subprocess.run(
            [arena, *words(world), *kind, "--no-svg", "--quiet", "--summary", "s.csv",
             "--stats", "t.csv"], check=True, capture_output=True)))
        python.append(timed(lambda: torvasin.run(kinds=kinds, **world, quiet=True)))
    return cli, python


def compared(cli, python):
    raw = " ".join(f"{a:.3f}/{b:.3f}" for a, b in zip(cli, python))
    return (f"command line {min(cli):.3f} s, torvasin.run {min(python):.3f} s "
            f"({100 * (min(python) / min(cli) - 1):+.1f} %; each pair {raw})")


folder = tempfile.mkdtemp(prefix="torvasin-bench-")
os.chdir(folder)
# The command line's files go with the folder, however the benchmark ends.
atexit.register(shutil.rmtree, folder, ignore_errors=True)
print(f"load {os.getloadavg()[0]:.1f}")

# 100,000 organisms (two kinds of 50,000).
BIG = dict(width=1000, height=1000, organisms=50000, ticks=50, seed=1)
print(f"100,000 organisms, {BIG['ticks']} ticks: {compared(*paired(BIG))}")

# A million rows of statistics: two kinds, 500,000 ticks. The run as a
# whole, its tables handed back to Python; then the table into a DataFrame.
LONG = dict(width=20, height=20, organisms=1, ticks=499999, seed=1)
print(f"1,000,000 rows of statistics, the run: {compared(*paired(LONG))}")
ran = torvasin.run(**LONG)
text = ran._texts["--stats"]
conversion = least(lambda: torvasin._frame(text))
rows = len(ran.stats)
print(f"{rows:,} rows of statistics ({len(text) / 1e6:.0f} MB of CSV) into a DataFrame: "
      f"{conversion:.3f} s")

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
# walker.py from torvasin.run, against the command line.
print(f"walker.py, {TURNS['organisms']:,} a kind: "
      f"{compared(*paired(TURNS, {'Cobalt': walker_py}))}")
