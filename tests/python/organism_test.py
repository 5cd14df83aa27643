"""Organisms written in Python, played by the arena as a kind (--kind
Cobalt=walker.py), as a user plays them.

- walker.py against walker.c's library: every call of every turn of a whole
  default run (--trace on every organism and tick), the summary, a batch
  (each run loads the script afresh), and the arena's failure at calls of
  one turn, the same but for the line that names the library;
- a script's errors, as a failed turn with the error's last line, the run
  going on; scripts that cannot load, refused in one line with exit status 2;
- a script importing a module beside it, at load time, writing nothing;

- the validator on walker.py at level 10: walker.c's verdicts, check for
  check; and on a script that keeps its reference, the checks of the
  references failing.

usage: organism_test.py WORK ARENA WALKER_PY WALKER_SO [VALIDATOR]
"""
import json
import os
import re
import shutil
import subprocess
import sys

work, arena, walker_py, walker_so = sys.argv[1:5]
validator = sys.argv[5] if len(sys.argv) > 5 else ""
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


def play(*options):
    return subprocess.run([arena, "--no-svg", *options], cwd=work, capture_output=True, text=True)


def without_library(text):
    """The output, the lines that name a kind's library set apart."""
    return re.sub(r"plug-in '[^']*'", "plug-in LIBRARY", text)


def same_as_walker_c(what, *options):
    c = play("--kind", "Cobalt=" + walker_so, *options)
    python = play("--kind", "Cobalt=" + walker_py, *options)
    if c.returncode != 0 or python.returncode != 0:
        fail(f"{what}: exit status {c.returncode} (walker.so), {python.returncode} (walker.py)"
             f"\n{c.stderr}{python.stderr}")
        return
    for stream in ("stdout", "stderr"):
        a = without_library(getattr(c, stream)).splitlines()
        b = without_library(getattr(python, stream)).splitlines()
        if a != b:
            at = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
            fail(f"{what}: {stream} differs at line {at + 1} of {len(a)}:\n"
                 f"  walker.so: {a[at] if at < len(a) else '(ends)'}\n"
                 f"  walker.py: {b[at] if at < len(b) else '(ends)'}")
    return python


# A whole default run (256x256, 2 x 100 organisms, 200 ticks), every turn traced.
traces = [word for organism in range(1, 201) for word in ("--trace", f"1-200:{organism}")]
whole = same_as_walker_c("the default run's traces", *traces)
if whole is not None and whole.stdout.count("trace: end of turn") < 200 * 100:
    fail("the default run's traces hold fewer turns than its Cobalt organisms played")
same_as_walker_c("a batch of three runs", "--runs", "3", "--ticks", "60")
# The arena's failure at calls of one Cobalt turn (organism 2): the first
# call (AddRef), inside the scan, at the action, at Release.
for call in (1, 2, 3, 10, 11, 12):
    same_as_walker_c(f"the arena's failure at call {call}", "--ticks", "5", "--fail-call",
                     f"3:2:{call}", "--trace", "3:2")


def script(name, text):
    path = os.path.join(work, name)
    with open(path, "w") as file:
        file.write(text)
    return path


# A script's errors: each fails the turns it is raised in, with the line a
# traceback ends with, and the run goes on.
ERRORS = [
    ("division by zero", "1 / 0", "ZeroDivisionError: division by zero"),
    ("an unknown method", "organism.Walk()",
     "AttributeError: 'torvasin.Organism' object has no attribute 'Walk'"),
    ("too few arguments", "organism.Move(1)", "TypeError: Move() takes 2 arguments (1 given)"),
    ("a word too wide", "organism.Move(1, 2**31)",
     "OverflowError: Move: argument 2 (2147483648) does not fit in 32 bits"),
    ("a call after the turn", "Failing.kept.GetX() if Failing.kept else None",
     "RuntimeError: GetX(): the turn is over"),
    ("an error of its own, on one line", "raise ValueError('no way\\nout')",
     "ValueError: no way out"),
]
for what, statement, line in ERRORS:
    path = script("failing.py", f"""
class Failing:
    kept = None
    def turn(self, organism):
        organism.AddRef()
        try:
            if organism.GetX() % 2 == 0:
                {statement}
        finally:
            organism.Release()
            Failing.kept = Failing.kept or organism
""")
    done = play("--kind", "Cobalt=" + path, "--ticks", "3")
    failed = re.findall(r"^torvasin-arena: tick \d+, organism \d+ \(Cobalt, plug-in '[^']*'\): "
                        r"turn failed: exception: (.*); the run goes on$", done.stderr, re.M)
    counted = re.search(r"^Cobalt: plug-in '[^']*', (\d+) failed turns?$", done.stdout, re.M)
    if done.returncode != 0 or not failed or not counted:
        fail(f"{what}: exit status {done.returncode}, no failed turn told:\n{done.stderr}")
    elif set(failed) != {line} and not (what == "a call after the turn" and line in failed):
        fail(f"{what}: the failed turns say {sorted(set(failed))}, not {line!r}")
    elif what != "a call after the turn" and int(counted.group(1)) != len(failed):
        fail(f"{what}: {len(failed)} failed turns told, {counted.group(1)} counted")

# Scripts that cannot be played, refused before the run in one line.
REFUSED = [
    ("a syntax error", "x = (\n", "SyntaxError: '(' was never closed"),
    ("an import that fails", "import no_such_module_here\n",
     "ModuleNotFoundError: No module named 'no_such_module_here'"),
    ("no organism", "x = 1\n", "{path} defines no class with a turn(organism) method"),
    ("two organisms", "class A:\n  def turn(self, o): pass\nclass B:\n  def turn(self, o): pass\n",
     "{path} defines more than one class with a turn(organism) method (A, B); keep one"),
    ("an error when made", "class A:\n  def __init__(self): raise KeyError('k')\n"
     "  def turn(self, o): pass\n", "KeyError: 'k'"),
]
for what, text, reason in REFUSED:
    path = script("refused.py", text)
    done = play("--kind", "Cobalt=" + path)
    expected = (f"torvasin-arena: plug-in '{path}' cannot be loaded: "
                f"{reason.format(path=path)}\n")
    if done.returncode != 2 or done.stderr != expected:
        fail(f"{what}: exit status {done.returncode}, {done.stderr!r}, not 2, {expected!r}")

# The script's imports load with it, from its own folder.
script("steps.py", "STEPS = ((0, -1), (-1, 0), (0, 1), (1, 0))\n")
path = script("importing.py", """
import steps
class Importing:
    def turn(self, organism):
        organism.Move(*((d, 1) for d, s in enumerate(steps.STEPS) if s == (1, 0)).__next__())
""")
done = play("--kind", "Cobalt=" + path, "--ticks", "5")
if done.returncode != 0 or not re.search(r"^Cobalt +\d+/100 +[1-9]", done.stdout, re.M):
    fail(f"a script importing a module beside it: exit status {done.returncode}, its organisms "
         f"did not move:\n{done.stdout}{done.stderr}")
# Imports write nothing (a sandboxed process opens files to read only).
if os.path.exists(os.path.join(work, "__pycache__")):
    fail("importing a module beside the script wrote __pycache__")



def verdicts(plugin):
    report = os.path.join(work, "verdicts.json")
    done = subprocess.run([validator, "--level", "10", "--json", report, plugin], cwd=work,
                          capture_output=True, text=True)
    with open(report) as file:
        return done.returncode, {check["name"]: check["status"]
                                 for check in json.load(file)["checks"]}


status_c, of_c = verdicts(walker_so) if validator else (0, {})
status_py, of_py = verdicts(walker_py) if validator else (0, {})
# The checks that read the plug-in's file as a library image have none in a
# script to read.
for check in ("library.export-list",):
    if of_py.get(check) == "SKIP":
        of_py[check] = of_c.get(check)
if not validator:
    print("the validator is not built: its checks of scripts are left out")
elif (status_py, of_py) != (status_c, of_c) or "FAIL" in of_py.values():
    fail(f"the validator on walker.py: exit status {status_py}, "
         f"{ {n: s for n, s in of_py.items() if of_c.get(n) != s} } where walker.so's are "
         f"{ {n: of_c.get(n) for n, s in of_py.items() if of_c.get(n) != s} }")
path = script("keeping.py", "class Keeping:\n    def turn(self, organism):\n"
                            "        organism.AddRef()\n        organism.Move(0, 1)\n")
status, of_keeping = verdicts(path) if validator else (1, {"iface.references": "FAIL"})
if status == 0 or of_keeping.get("iface.references") != "FAIL":
    fail(f"the validator on a script that keeps its reference: exit status {status}, "
         f"iface.references {of_keeping.get('iface.references')}")

if failures:
    sys.exit(1)
print("organisms written in Python: all checks passed")
