#!/usr/bin/env python3
"""Sweeps of the program itself, by mode:

  runs       the sample experiment as it stands: every row of the tidy table,
             and of its statistics, is the run that torvasin-arena plays alone
             with the arguments the manifest gives it; the factorial has every
             combination; the same experiment in JSON gives the same tables
  designs    a Latin hypercube is stratified (each factor's values cut into N
             strata, one point in each; fewer values than points spread
             evenly), stays whole, and follows its own sampling seed; a table
             design plays its file's points in order; the number of kinds as a
             factor; the arena's options after "--" reach every run; an
             experiment's paths lead from its own folder
  jobs       --jobs 4 writes the tables byte for byte as --jobs 1 does
  resume     Ctrl-C once some runs finished: exit status 130, the outputs as
             they were, the finished runs kept; run again, only the others are
             played and the tables are those of a sweep never interrupted;
             parts (--part T/N) joined by --gather are byte for byte the same,
             and a gather with a part missing is refused
  bad-input  mistakes in the experiment, its table of points, its libraries,
             the options and the runs' options after "--": exit status 2, one line naming the program and
             the file, and no output touched

Usage: sweep_test.py MODE WORK PROGRAM WALKER [EMULATOR]

With EMULATOR (wine), PROGRAM and WALKER are the Windows builds, and the
libraries are DLLs.
"""
import csv
import io
import json
import os
import shutil
import signal
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import arena_workers  # noqa: E402
from checks import check, finish  # noqa: E402

MODE, WORK, PROGRAM, WALKER = sys.argv[1:5]
EMULATOR = [sys.argv[5]] if len(sys.argv) > 5 and sys.argv[5] else []
LIBRARY = ".dll" if EMULATOR else ".so"
TORVASIN = os.path.join(os.path.dirname(PROGRAM), "Torvasin" + LIBRARY)

SAMPLE = """\
[design]
kind = "factorial"        # or "latin-hypercube" (with points = N), or "table" (with file = "points.csv")
replicates = 3
seed = 11                 # the first seed; a Latin hypercube's sampling has its own seed too

[factors]
width = [48, 96]
height = [48, 96]
organisms = [10, 30]
ticks = 40

[factors.kinds]
Amber = ["Torvasin.so"]
Cobalt = ["Torvasin.so", "walker.so"]
"""


def write(name, text):
    with open(os.path.join(WORK, name), "w") as out:
        out.write(text.replace(".so", LIBRARY))


def read(name):
    with open(os.path.join(WORK, name), "rb") as source:
        return source.read()


def arena(*arguments, expect=0):
    arguments = [a.replace(".so", LIBRARY) for a in arguments]
    result = subprocess.run(EMULATOR + [PROGRAM, *arguments], capture_output=True, cwd=WORK)
    check(result.returncode == expect,
          f"{' '.join(arguments)}: exit status {result.returncode}, expected {expect}; "
          f"error: {result.stderr.decode(errors='replace')}")
    return result


def sweep(experiment, name, *more, expect=0):
    return arena("sweep", experiment, "--table", f"{name}.csv", "--manifest", f"{name}.json",
                 *more, expect=expect)


def rows(name):
    return list(csv.DictReader(io.StringIO(read(name).decode())))


def lines(name):
    return read(name).decode().splitlines()


def runs_played_alone(table, manifest, stats=None):
    """Each run of the manifest played by the arena alone, its summary rows and
    statistics against the sweep's."""
    runs = json.loads(read(manifest))["runs"]
    table_lines = lines(table)
    header = table_lines[0].split(",")
    libraries = [c for c in header if c.startswith("library_")]
    at = 1
    stats_lines = lines(stats)[1:] if stats else []
    stats_at = 0
    for run in runs:
        arena(*run["arguments"], "--no-svg", "--quiet", "--summary", "alone.csv",
              "--stats", "alone-stats.csv")
        ids = f"{run['run']},{run['point']},{run['replicate']}"
        prefix = ids + "".join("," + str(run["factors"].get(c, "")) for c in libraries)
        for line in lines("alone.csv")[1:]:
            check(at < len(table_lines) and table_lines[at] == prefix + "," + line,
                  f"run {run['run']}: the table's row {at} is "
                  f"{table_lines[at] if at < len(table_lines) else 'missing'}, "
                  f"alone the run gives {prefix},{line}")
            at += 1
        if stats:
            for line in lines("alone-stats.csv")[1:]:
                expected = ids + line[line.index(","):]
                check(stats_at < len(stats_lines) and stats_lines[stats_at] == expected,
                      f"run {run['run']}: statistics row {stats_at + 1} differs from the run "
                      f"alone ({expected})")
                stats_at += 1
    check(at == len(table_lines), f"{table}: {len(table_lines) - at} rows past the runs")
    if stats:
        check(stats_at == len(stats_lines), f"{stats}: rows past the runs")


def mode_runs():
    write("experiment.toml", SAMPLE)
    result = sweep("experiment.toml", "sample", "--stats", "sample-stats.csv", "--jobs", "3")
    check(b"16 points x 3 replicates, 48 runs (48 played, 0 kept from before)" in result.stdout,
          f"the sweep's summary: {result.stdout!r}")
    table = rows("sample.csv")
    check(len(table) == 48 * 2, f"{len(table)} rows, expected 48 runs x 2 kinds")
    seen = {(r["width"], r["height"], r["organisms"], r["library_Cobalt"]) for r in table}
    check(len(seen) == 16, f"{len(seen)} combinations of the factors, expected 16")
    for row in table:
        check(row["ticks"] == "40" and row["library_Amber"] == "Torvasin" + LIBRARY,
              f"a constant factor changed: {row}")
        check(int(row["seed"]) == 10 + int(row["replicate"]), f"seed of {row}")
        check(row["library"] == row["library_" + row["kind"]], f"the kind's library: {row}")
    manifest = json.loads(read("sample.json"))
    check(manifest["version"] and manifest["command"][1:3] == ["sweep", "experiment.toml"],
          f"manifest's version and command: {manifest['version']!r} {manifest['command']!r}")
    sums = {lib["path"]: lib["sha256"] for lib in manifest["libraries"]}
    import hashlib
    for path in ("Torvasin" + LIBRARY, "walker" + LIBRARY):
        check(sums.get(path) == hashlib.sha256(read(path)).hexdigest(), f"SHA-256 of {path}")
    check(manifest["experiment"]["read"]["factors"]["width"] == [48, 96],
          "the experiment as read is in the manifest")
    check(not os.path.exists(os.path.join(WORK, "sample.csv.runs")),
          "the folder of runs is left after a finished sweep")
    runs_played_alone("sample.csv", "sample.json", "sample-stats.csv")

    # The same experiment in JSON.
    write("experiment.json", json.dumps(manifest["experiment"]["read"]))
    sweep("experiment.json", "from-json", "--stats", "from-json-stats.csv")
    check(read("from-json.csv") == read("sample.csv"), "JSON and TOML give different tables")
    check(read("from-json-stats.csv") == read("sample-stats.csv"),
          "JSON and TOML give different statistics")


def stratum(value, low, count, strata):
    return (value - low) * strata // count


def mode_designs():
    points = 20
    experiment = f"""
[design]
kind = "latin-hypercube"
points = {points}
sampling-seed = SEED
replicates = 2
seed = 5
[factors]
width = {{ min = 40, max = 140 }}
height = {{ min = 30, max = 49 }}
organisms = {{ min = 5, max = 12 }}
ticks = 20
[factors.kinds]
Cobalt = ["Torvasin.so", "walker.so"]
"""
    for seed in (1, 2):
        write(f"lhs-{seed}.toml", experiment.replace("SEED", str(seed)))
        sweep(f"lhs-{seed}.toml", f"lhs-{seed}", "--jobs", "4")
    sweep("lhs-1.toml", "lhs-again")
    check(read("lhs-1.csv") == read("lhs-again.csv"), "the same sampling seed, other points")
    check(read("lhs-1.csv") != read("lhs-2.csv"), "another sampling seed, the same points")
    runs = json.loads(read("lhs-1.json"))["runs"]
    check(len(runs) == points * 2, f"{len(runs)} runs, expected {points} points x 2")
    design = [r["factors"] for r in runs if r["replicate"] == 1]
    check([r["seed"] for r in runs[:2]] == [5, 6], "replicates' seeds")
    for factor, low, high in (("width", 40, 140), ("height", 30, 49)):
        values = [p[factor] for p in design]
        check(all(isinstance(v, int) and low <= v <= high for v in values),
              f"{factor}: values not whole or out of range: {values}")
        strata = sorted(stratum(v, low, high - low + 1, points) for v in values)
        check(strata == list(range(points)), f"{factor}: strata {strata}, one point in each expected")
    organisms = [p["organisms"] for p in design]
    counts = [organisms.count(v) for v in range(5, 13)]
    check(all(c in (2, 3) for c in counts), f"organisms: 8 values over 20 points as {counts}")
    cobalt = [p["library_Cobalt"] for p in design]
    check(cobalt.count("walker.so") == 10, f"libraries over the points: {cobalt}")
    # The table's rows are the design's points, in order.
    table = rows("lhs-1.csv")
    check([int(r["width"]) for r in table[::4]] == [p["width"] for p in design],
          "the table's points are not the manifest's")

    # The number of kinds as a factor beside the kinds' libraries: a run
    # without Jade has no library for it.
    write("kinds.toml", '[factors]\nticks = 10\n[factors.kinds]\ncount = [2, 3]\n'
          'Jade = "walker.so"\n')
    sweep("kinds.toml", "kinds")
    got = [(r["kinds"], r["kind"], r["library_Jade"], r["library"]) for r in rows("kinds.csv")]
    check(got == [("2", "Amber", "", "Torvasin"), ("2", "Cobalt", "", "Torvasin"),
                  ("3", "Amber", "walker.so", "Torvasin"), ("3", "Cobalt", "walker.so", "Torvasin"),
                  ("3", "Jade", "walker.so", "walker.so")], f"kinds as a factor: {got}")
    runs_played_alone("kinds.csv", "kinds.json")

    # The arena's options after "--" go to every run, and into the manifest.
    sweep("kinds.toml", "plugin", "--", "--plugin", "walker.so")
    check({r["library"] for r in rows("plugin.csv") if r["kind"] != "Jade"} == {"walker.so"},
          "--plugin after '--' did not reach the runs")
    runs_played_alone("plugin.csv", "plugin.json")

    write("points.csv", "width,organisms,library_Cobalt\n50,7,walker.so\n\"64\",12,Torvasin.so\n")
    write("table.toml", '[design]\nkind = "table"\nfile = "points.csv"\n[factors]\nticks = 15\n')
    sweep("table.toml", "table")
    got = [(r["width"], r["organisms"], r["library_Cobalt"], r["ticks"]) for r in rows("table.csv")]
    check(got == [("50", "7", "walker.so", "15")] * 2 + [("64", "12", "Torvasin.so", "15")] * 2,
          f"the table design's rows: {got}")
    runs_played_alone("table.csv", "table.json")

    # An experiment's paths lead from its own folder: its table of points,
    # its libraries and its outputs.
    os.makedirs(os.path.join(WORK, "sub"), exist_ok=True)
    write("sub/points.csv", "library_Cobalt\n../walker.so\n")
    write("sub/experiment.toml", '[design]\nkind = "table"\nfile = "points.csv"\n[factors]\n'
          'ticks = 5\n[outputs]\nstats = "stats.csv"\n')
    sweep(os.path.join("sub", "experiment.toml"), "sub-table")
    libraries = {r["library"] for r in rows("sub-table.csv") if r["kind"] == "Cobalt"}
    check(libraries == {os.path.join("sub", "..", "walker.so")},
          f"a library from the experiment's folder: {libraries}")
    check(os.path.exists(os.path.join(WORK, "sub", "stats.csv")),
          "the experiment's outputs are not in its folder")
    runs_played_alone("sub-table.csv", "sub-table.json")


def mode_jobs():
    write("experiment.toml", SAMPLE.replace("replicates = 3", "replicates = 5"))
    for jobs in ("1", "4"):
        sweep("experiment.toml", f"jobs-{jobs}", "--stats", f"jobs-{jobs}-stats.csv",
              "--jobs", jobs)
        write(f"events-{jobs}.toml", SAMPLE + f'[outputs]\nevents = "events-{jobs}.csv"\n'
              f'stats-organisms = "organisms-{jobs}.csv"\nstats-organisms-memory = true\n')
        sweep(f"events-{jobs}.toml", f"events-table-{jobs}", "--jobs", jobs)
    for name in ("jobs-{}.csv", "jobs-{}-stats.csv", "events-{}.csv", "events-table-{}.csv",
                 "organisms-{}.csv"):
        check(read(name.format("1")) == read(name.format("4")),
              f"{name.format('N')}: --jobs 4 differs from --jobs 1")
    first, second = (json.loads(read(f"jobs-{j}.json")) for j in ("1", "4"))
    first.pop("command")
    second.pop("command")
    check(first == second, "the manifests differ beyond their commands")
    # Without the sandbox the runs are the same, byte for byte.
    sweep("experiment.toml", "jobs-bare", "--stats", "jobs-bare-stats.csv", "--jobs", "4",
          "--no-sandbox")
    for name in ("jobs-{}.csv", "jobs-{}-stats.csv"):
        check(read(name.format("1")) == read(name.format("bare")),
              f"{name.format('N')}: --no-sandbox differs from the sandboxed sweep")
    bare = json.loads(read("jobs-bare.json"))
    check(bare.pop("command")[-1] == "--no-sandbox" and bare == first,
          "the manifest of a sweep without the sandbox differs beyond its command")
    check(lines("events-1.csv")[0].startswith("run,point,replicate,seed,tick,event"),
          f"events' header: {lines('events-1.csv')[0]}")
    organisms = rows("organisms-1.csv")
    check(organisms and "memory_15" in organisms[0] and organisms[-1]["run"] == "48",
          "the per-organism statistics with their memory, of every run")


def finished(folder):
    path = os.path.join(WORK, folder)
    return [n for n in os.listdir(path) if n.endswith(".summary.csv")] if os.path.isdir(path) else []


def mode_resume():
    # Runs long enough that Ctrl-C comes while some are under way.
    slow = """[design]
replicates = 4
seed = 3
[factors]
width = 250
height = 250
organisms = [1200, 1500]
ticks = 400
[factors.kinds]
Cobalt = ["Torvasin.so", "walker.so"]
"""
    write("slow.toml", slow)
    sweep("slow.toml", "whole", "--stats", "whole-stats.csv", "--jobs", "4")
    write("cut.csv", "as it was\n")
    process = subprocess.Popen(
        [PROGRAM, "sweep", "slow.toml", "--table", "cut.csv", "--manifest", "cut.json",
         "--stats", "cut-stats.csv", "--jobs", "2"],
        cwd=WORK, stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
    arena_workers.wait_for(process, lambda: len(finished("cut.csv.runs")) >= 3,
                           "three runs finished")
    os.killpg(process.pid, signal.SIGINT)
    _, err = process.communicate(timeout=120)
    check(process.returncode == 130, f"interrupted: exit status {process.returncode}")
    err = err.decode()
    check(len(err.splitlines()) == 1 and err.startswith("torvasin-arena: sweep interrupted with")
          and "cut.csv.runs" in err, f"interrupted: {err!r}")
    check(read("cut.csv") == b"as it was\n", "the table was touched by an interrupted sweep")
    check(not os.path.exists(os.path.join(WORK, "cut.json")), "a manifest was written")
    kept = len(finished("cut.csv.runs"))
    check(3 <= kept < 16, f"{kept} runs kept")
    again = sweep("slow.toml", "cut", "--stats", "cut-stats.csv", "--jobs", "2")
    check(f"({16 - kept} played, {kept} kept from before)".encode() in again.stdout,
          f"resumed: {again.stdout!r}, {kept} runs were kept")
    check(read("cut.csv") == read("whole.csv"), "a resumed sweep's table differs")
    check(read("cut-stats.csv") == read("whole-stats.csv"), "a resumed sweep's statistics differ")
    check(not os.path.exists(os.path.join(WORK, "cut.csv.runs")), "the folder of runs is left")

    # A run whose arguments changed is played again, not taken from before.
    arena("sweep", "slow.toml", "--table", "changed.csv", "--part", "0/2", "--jobs", "2")
    write("slow.toml", slow.replace("seed = 3", "seed = 4"))
    changed = arena("sweep", "slow.toml", "--table", "changed.csv", "--part", "0/2", "--jobs", "4")
    check(b"(8 played, 0 kept from before)" in changed.stdout,
          f"runs of other seeds were kept: {changed.stdout!r}")
    write("slow.toml", slow)

    # Parts, as the tasks of a Slurm array play them, then the gather.
    for task in range(3):
        arena("sweep", "slow.toml", "--table", "parts.csv", "--stats", "parts-stats.csv",
              "--part", f"{task}/3", "--jobs", "2")
    check(not os.path.exists(os.path.join(WORK, "parts.csv")), "a part wrote the table")
    check(len(finished("parts.csv.runs")) == 16, "the parts did not play every run")
    missing = [n for n in finished("parts.csv.runs") if n.startswith("16-")]
    os.rename(os.path.join(WORK, "parts.csv.runs", missing[0]), os.path.join(WORK, "aside"))
    refused = sweep("slow.toml", "parts", "--stats", "parts-stats.csv", "--gather", expect=1)
    check(b"1 of 16 runs are not in 'parts.csv.runs' (runs 16)" in refused.stderr,
          f"a gather with a run missing: {refused.stderr!r}")
    os.rename(os.path.join(WORK, "aside"), os.path.join(WORK, "parts.csv.runs", missing[0]))
    sweep("slow.toml", "parts", "--stats", "parts-stats.csv", "--gather")
    check(read("parts.csv") == read("whole.csv"), "the gathered parts' table differs")
    check(read("parts-stats.csv") == read("whole-stats.csv"), "the gathered statistics differ")


# (what the experiment holds, or None to keep the last; extra arguments;
# what the one line on standard error must hold)
BAD = [
    (None, ["sweep", "absent.toml", "--table", "t.csv", "--manifest", "t.json"],
     "torvasin-arena: absent.toml: No such file or directory"),
    ("[design\n", [], "torvasin-arena: bad.toml:1:8: "),
    ("[desing]\n", [], "bad.toml: 'desing' is not a key here (design, factors, outputs)"),
    ('[design]\nkind = "lhs"\n', [], "bad.toml: design.kind: 'lhs' is not a design"),
    ('[design]\nkind = "latin-hypercube"\n', [], "bad.toml: design.points: a latin-hypercube needs it"),
    ('[design]\npoints = 4\n', [], "bad.toml: design.points is not a setting of a factorial design"),
    ("[factors]\nwidth = { min = 90, max = 40 }\n", [], "bad.toml: factors.width: the range ends"),
    ("[factors]\nwidth = 4.5\n", [], "bad.toml: factors.width: expected a whole number, got 4.5"),
    ("[factors]\nwidth = [64, 0]\n", [],
     "bad.toml: point 2: --width: '0' is not a whole number from 1 to 10000"),
    ("[factors]\nwidth = 4\nheight = 4\n", [], "bad.toml: point 1: 200 organisms do not fit on a 4x4 grid"),
    ('[factors]\nwidth = 2000\nheight = 2000\norganisms = 100000\nticks = 1000\n[outputs]\n'
     'stats-organisms = "o.csv"\n', [],
     "bad.toml: point 1: --stats-organisms: 200000 organisms x 1000 ticks x 1 runs can be"),
    ('[factors.kinds]\nAmber = "absent.so"\n', [], "bad.toml: point 1: library of Amber: cannot read 'absent.so'"),
    ('[factors.kinds]\nJade = "Torvasin.so"\ncount = 2\n', [], "bad.toml: factors.kinds.Jade: no run has the kind Jade"),
    ('[factors.kinds]\nAmber = "fake.so"\n[factors]\nticks = 2\n', [], "bad.toml:"),
    ('[factors.kinds]\nAmber = "fake.so"\n', [], "bad.toml: run 1 (point 1, replicate 1): "),
    ('[design]\nkind = "table"\nfile = "bad-points.csv"\n', [], "bad-points.csv: column 'depth' is not a factor"),
    ('[design]\nkind = "table"\nfile = "short-points.csv"\n', [], "short-points.csv:3: 1 values, and the header has 2"),
    ('[design]\nkind = "table"\nfile = "good-points.csv"\n[factors]\nticks = [3, 4]\n', [],
     "bad.toml: factors.ticks has 2 values; a table design takes what varies from its file"),
    ('{"factors": {"width": [1,}}', ["sweep", "bad.json", "--table", "t.csv", "--manifest", "t.json"],
     "torvasin-arena: bad.json: parse error at line 1"),
    ("[factors]\nticks = 3\n", ["sweep", "bad.toml", "--table", "t.csv"],
     "torvasin-arena: sweep: --manifest FILE.json is needed"),
    (None, ["sweep", "bad.toml", "--table", "t.csv", "--manifest", "t.csv"],
     "torvasin-arena: --table and --manifest name the same file"),
    (None, ["sweep", "bad.toml", "--table", "t.jsonl", "--manifest", "t.json"],
     "torvasin-arena: --table: 't.jsonl': a sweep's tables are CSV"),
    ("[factors]\nticks = 3\n", ["sweep", "bad.toml", "--table", "t.csv", "--manifest", "t.json",
                                "--", "--runs", "3"],
     "torvasin-arena: sweep: --runs is not for the runs' options after '--'"),
    (None, ["sweep", "bad.toml", "--table", "t.csv", "--manifest", "t.json", "--", "--bogus"],
     "torvasin-arena: bad.toml: point 1: The following argument was not expected: --bogus"),
    (None, ["sweep", "bad.toml", "--table", "-", "--manifest", "t.json"],
     "torvasin-arena: --table: a sweep's table is a file"),
    (None, ["sweep", "bad.toml", "--table", "t.csv", "--manifest", "-"],
     "torvasin-arena: --manifest: a sweep writes its outputs into files"),
    (None, ["sweep", "bad.toml", "--table", "t.csv", "--manifest", "t.json", "--part", "3/3"],
     "torvasin-arena sweep: --part: expected T/N"),
    (None, ["sweep", "bad.toml", "--table", "t.csv", "--manifest", "t.json", "--jobs", "0"],
     "torvasin-arena sweep: --jobs: '0' is not a whole number from 1 to 64"),
    (None, ["sweep", "bad.toml", "--table", "absent/t.csv", "--manifest", "t.json"],
     "torvasin-arena: cannot create 'absent/t.csv': No such file or directory"),
]


def mode_bad_input():
    write("fake" + LIBRARY, "not a library\n")
    write("bad-points.csv", "width,depth\n40,3\n")
    write("short-points.csv", "width,organisms\n40,3\n50\n")
    write("good-points.csv", "width,organisms\n40,3\n")
    for text, arguments, expected in BAD:
        if text is not None:
            name = "bad.json" if text.startswith("{") else "bad.toml"
            write(name, text)
        write("t.csv", "as it was\n")
        arguments = arguments or ["sweep", "bad.toml", "--table", "t.csv", "--manifest", "t.json"]
        result = subprocess.run(EMULATOR + [PROGRAM, *arguments], capture_output=True, cwd=WORK)
        expected = expected.replace(".so", LIBRARY)
        err = result.stderr.decode(errors="replace")
        what = f"{text!r} {arguments}"
        check(result.returncode == 2, f"{what}: exit status {result.returncode}, expected 2: {err}")
        check(len(err.splitlines()) == 1 and expected in err,
              f"{what}: error {err!r}, expected one line holding {expected!r}")
        check(read("t.csv") == b"as it was\n", f"{what}: the table was touched")
        check(not os.path.exists(os.path.join(WORK, "t.json")), f"{what}: a manifest was written")
        shutil.rmtree(os.path.join(WORK, "t.csv.runs"), ignore_errors=True)


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    shutil.copy(TORVASIN, os.path.join(WORK, "Torvasin" + LIBRARY))
    shutil.copy(WALKER, os.path.join(WORK, "walker" + LIBRARY))
    {"runs": mode_runs, "designs": mode_designs, "jobs": mode_jobs, "resume": mode_resume,
     "bad-input": mode_bad_input}[MODE]()
    finish()
    print("sweep " + MODE + ": every check held")


main()
