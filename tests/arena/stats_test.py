"""The per-tick statistics of a short run against the run's own summary.

Runs the arena with the statistics as CSV, as JSON Lines and on standard
output, parses them with Python's csv and json modules, and checks that the
events of the ticks add up to the summary's totals, that the alive counts
follow the deaths, and that the three forms hold the same rows.

Then batches as data: the CSV summary of a batch against its statistics,
row for row; two batches' CSV summaries concatenated against runs of each
seed alone; the per-organism statistics (CSV and JSON Lines) against the
per-kind ones: the living counted, their gauges and levels averaged.

usage: stats_test.py WORK ARENA [EMULATOR]
"""
import csv
import io
import json
import math
import os
import re
import shutil
import subprocess
import sys

work, arena = sys.argv[1], sys.argv[2]
emulator = [sys.argv[3]] if len(sys.argv) > 3 and sys.argv[3] else []
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)

KINDS, PER_KIND, TICKS = 3, 40, 60
OPTIONS = ["--width", "48", "--height", "40", "--kinds", str(KINDS), "--organisms", str(PER_KIND),
           "--ticks", str(TICKS), "--fail-call", "12:9:30", "--no-svg"]
GAUGES = ("level", "health", "energy", "charge")
# Today's columns first, in their order; the spread of each gauge after them.
COLUMNS = ["run", "seed", "tick", "kind", "library", "alive", "died", "moves", "attacks", "hits",
           "gated", "failed", "mean_level", "mean_health", "mean_energy", "mean_charge"] + [
           f"{what}_{gauge}" for gauge in GAUGES for what in ("sd", "min", "max")]


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def run(*extra):
    done = subprocess.run(emulator + [arena] + OPTIONS + list(extra), cwd=work,
                          capture_output=True, text=True)
    if done.returncode != 0:
        fail(f"exit status {done.returncode}\n{done.stderr}")
    return done


def summary_rows(text):
    """The summary's table: kind -> (alive, organisms, moves, attacks, hits, gated, mean)."""
    rows = {}
    for line in text.splitlines()[2:]:
        fields = line.split()
        if len(fields) == 7:
            alive, organisms = fields[1].split("/")
            rows[fields[0]] = [int(alive), int(organisms)] + [int(f) for f in fields[2:6]] + [
                fields[6]]
    return rows


def typed(row):
    """A CSV row with JSON's types: counts as numbers, means as text or None."""
    out = {}
    for column in COLUMNS:
        value = row[column]
        if column in ("kind", "library"):
            out[column] = value
        elif column.startswith("mean_") or column.startswith("sd_"):
            out[column] = None if value in ("", None) else f"{float(value):.2f}"
        elif column.startswith("min_") or column.startswith("max_"):
            out[column] = None if value in ("", None) else int(value)
        else:
            out[column] = int(value)
    return out


with_file = run("--stats", "stats.csv", "--summary", "summary.txt")
run("--stats", "stats.jsonl")
on_stdout = run("--stats", "-")

with open(os.path.join(work, "stats.csv"), newline="") as f:
    reader = csv.DictReader(f)
    if reader.fieldnames != COLUMNS:
        fail(f"CSV columns {reader.fieldnames}")
    csv_rows = [typed(row) for row in reader]
with open(os.path.join(work, "stats.jsonl")) as f:
    json_rows = [json.loads(line) for line in f]
for row in json_rows:
    if list(row) != COLUMNS:
        fail(f"JSON Lines keys {list(row)}")
json_rows = [typed({k: ("" if v is None else str(v)) for k, v in row.items()}) for row in json_rows]
stdout_rows = [typed(row) for row in csv.DictReader(io.StringIO(on_stdout.stdout))]

if json_rows != csv_rows:
    fail("CSV and JSON Lines differ")
if stdout_rows != csv_rows:
    fail("the statistics on standard output differ from the file's")
if summary_rows(on_stdout.stderr) != summary_rows(with_file.stdout):
    fail("with --stats -, the summary is not on the error stream:\n" + on_stdout.stderr)
# One run, the default seed, every kind driven by the library beside the
# program.
if {(r["run"], r["seed"], r["library"]) for r in csv_rows} != {(1, 1, "Torvasin")}:
    fail("run, seed and library columns: " +
         str({(r["run"], r["seed"], r["library"]) for r in csv_rows}))
if len(csv_rows) != KINDS * (TICKS + 1):
    fail(f"{len(csv_rows)} rows for {KINDS} kinds x {TICKS} ticks and the start")

summary = summary_rows(with_file.stdout)
failed_total = int(with_file.stdout.rsplit("failed turns: ", 1)[1])
kinds = [k for k in summary if k != "all"]
if len(kinds) != KINDS:
    fail(f"summary kinds {kinds}")
for index, kind in enumerate(kinds):
    rows = [r for r in csv_rows if r["kind"] == kind]
    if [r["tick"] for r in rows] != list(range(0, TICKS + 1)):
        fail(f"{kind}: ticks {[r['tick'] for r in rows]}")
    alive, organisms, moves, attacks, hits, gated, mean = summary[kind]
    # The start: everyone alive, no event yet.
    start = rows.pop(0)
    if [start[c] for c in ("alive", "died", "moves", "attacks", "hits", "gated", "failed")] != [
            organisms, 0, 0, 0, 0, 0, 0] or start["mean_health"] != "100.00":
        fail(f"{kind}: the start's row is {start}")
    alive_before = organisms
    for r in rows:
        if r["alive"] != alive_before - r["died"] or r["died"] < 0:
            fail(f"{kind}, tick {r['tick']}: {alive_before} alive before, {r['died']} died, "
                 f"{r['alive']} alive after")
        if r["hits"] > r["attacks"]:
            fail(f"{kind}, tick {r['tick']}: more hits than attacks")
        if (r["alive"] == 0) != (r["mean_level"] is None):
            fail(f"{kind}, tick {r['tick']}: mean level {r['mean_level']} with {r['alive']} alive")
        alive_before = r["alive"]
    totals = [sum(r[c] for r in rows) for c in ("moves", "attacks", "hits", "gated")]
    if totals != [moves, attacks, hits, gated]:
        fail(f"{kind}: the ticks add up to {totals}, the summary says "
             f"{[moves, attacks, hits, gated]}")
    if rows[-1]["alive"] != alive or (rows[-1]["mean_level"] or "-") != mean:
        fail(f"{kind}: last tick {rows[-1]['alive']} alive, mean level {rows[-1]['mean_level']}; "
             f"the summary says {alive}, {mean}")
# The failure is the one --fail-call raised: in tick 12, counted once.
failed_rows = [r for r in csv_rows if r["failed"] != 0]
if failed_total != 1 or len(failed_rows) != 1 or failed_rows[0]["tick"] != 12:
    fail(f"failed turns: summary {failed_total}, rows {failed_rows}")
if sum(r["died"] for r in csv_rows) == 0:
    fail("nobody died: the run does not show that deaths are counted")
print(f"{len(csv_rows)} rows agree with the summary")

# --- Batches as data.
SUMMARY_COLUMNS = ["width", "height", "kinds", "organisms", "ticks", "seed", "kind", "library",
                   "alive", "died", "moves", "attacks", "hits", "gated", "failed", "mean_level"]
ORGANISM_COLUMNS = ["run", "seed", "tick", "organism", "kind", "x", "y", "health", "energy",
                    "charge", "level", "mark", "put_a", "put_b", "put_c"]
MEMORY_COLUMNS = ORGANISM_COLUMNS + [f"memory_{cell}" for cell in range(16)]
EVENT_COLUMNS = ["run", "seed", "tick", "event", "organism", "kind", "x", "y", "cause", "attacker",
                 "attacker_kind"]


def read_csv(name, columns):
    with open(os.path.join(work, name), newline="") as f:
        reader = csv.DictReader(f)
        if reader.fieldnames != columns:
            fail(f"{name}: columns {reader.fieldnames}, not {columns}")
        return list(reader)


def mean(total, count):
    """Two decimals, rounded half up, as the arena writes a mean."""
    hundredths = (200 * total + count) // (2 * count)
    return f"{hundredths // 100}.{hundredths % 100:02d}"


def deviation(values):
    """The population's standard deviation, two decimals rounded half up,
    exactly: the largest t with (2t - 1)^2 n^2 <= 40000 (n sum(x^2) - sum(x)^2)."""
    n, total, squares = len(values), sum(values), sum(v * v for v in values)
    spread = n * squares - total * total
    t = math.isqrt(spread * 10000) // n
    while (2 * (t + 1) - 1) ** 2 * n * n <= 40000 * spread:
        t += 1
    while t > 0 and (2 * t - 1) ** 2 * n * n > 40000 * spread:
        t -= 1
    return f"{t // 100}.{t % 100:02d}"


run("--seed", "5", "--runs", "3", "--summary", "batch.csv", "--stats", "batch-stats.csv",
    "--stats-organisms", "organisms.csv", "--events", "events.csv")
run("--seed", "5", "--runs", "3", "--stats-organisms", "memory.csv", "--stats-organisms-memory",
    "--events", "events.jsonl")
run("--seed", "5", "--runs", "3", "--stats-organisms", "organisms.jsonl")
run("--seed", "8", "--runs", "2", "--summary", "more.csv")
batch = read_csv("batch.csv", SUMMARY_COLUMNS)
ticks = {}
for r in read_csv("batch-stats.csv", COLUMNS):
    ticks.setdefault((r["seed"], r["kind"]), []).append(r)
if len(batch) != 3 * KINDS or [r["seed"] for r in batch] != [s for s in "567" for _ in range(KINDS)]:
    fail(f"batch.csv: rows of seeds {[r['seed'] for r in batch]}")
for r in batch:
    options = [r["width"], r["height"], r["kinds"], r["organisms"], r["ticks"], r["library"]]
    if options != ["48", "40", str(KINDS), str(PER_KIND), str(TICKS), "Torvasin"]:
        fail(f"batch.csv: the options of seed {r['seed']}, {r['kind']} read {options}")
    rows = [row for row in ticks[(r["seed"], r["kind"])] if row["tick"] != "0"]
    expected = {"alive": rows[-1]["alive"], "mean_level": rows[-1]["mean_level"]}
    for column in ("died", "moves", "attacks", "hits", "gated", "failed"):
        expected[column] = str(sum(int(row[column]) for row in rows))
    got = {column: r[column] for column in expected}
    if got != expected:
        fail(f"batch.csv, seed {r['seed']}, {r['kind']}: {got}; the statistics give {expected}")
    if int(r["alive"]) + int(r["died"]) != PER_KIND:
        fail(f"batch.csv, seed {r['seed']}, {r['kind']}: {r['alive']} alive and {r['died']} died")

# Split batches concatenate into the table of one batch, and each run is its
# seed alone.
with open(os.path.join(work, "batch.csv")) as a, open(os.path.join(work, "more.csv")) as b:
    first, second = a.read().splitlines(), b.read().splitlines()
if first[0] != second[0]:
    fail(f"the CSV summaries' headers differ: {first[0]} and {second[0]}")
table = list(csv.DictReader(io.StringIO("\n".join(first + second[1:]) + "\n")))
for seed in ("5", "6", "7", "8", "9"):
    run("--seed", seed, "--summary", f"seed-{seed}.csv")
    alone = read_csv(f"seed-{seed}.csv", SUMMARY_COLUMNS)
    if [r for r in table if r["seed"] == seed] != alone:
        fail(f"seed {seed}: the batches' rows differ from its run alone: {alone}")

# Per organism: the living at the end of each tick, whose counts and means
# are the per-kind statistics'.
organism_rows = read_csv("organisms.csv", ORGANISM_COLUMNS)
with open(os.path.join(work, "organisms.jsonl")) as f:
    as_json = [json.loads(line) for line in f]
if [{k: str(v) for k, v in row.items()} for row in as_json] != organism_rows:
    fail("organisms.csv and organisms.jsonl differ")
groups = {}
for r in organism_rows:
    groups.setdefault((r["seed"], int(r["tick"]), r["kind"]), []).append(r)
kind_of = {}
for (seed, kind), rows in ticks.items():
    for row in rows:
        if row["tick"] == "0":
            continue
        living = groups.get((seed, int(row["tick"]), kind), [])
        expected = [row["alive"]] + [row[f"{what}_{gauge}"] for gauge in GAUGES
                                     for what in ("mean", "sd", "min", "max")]
        got = [str(len(living))]
        for gauge in GAUGES:
            values = [int(o[gauge]) for o in living]
            got += [mean(sum(values), len(values)), deviation(values), str(min(values)),
                    str(max(values))] if values else ["", "", "", ""]
        if got != expected:
            fail(f"seed {seed}, tick {row['tick']}, {kind}: the organisms give {got}, the "
                 f"statistics {expected}")
        for o in living:
            if kind_of.setdefault((seed, o["organism"]), kind) != kind:
                fail(f"seed {seed}: organism {o['organism']} changes kind")
cells = {}
for r in organism_rows:
    cells.setdefault((r["seed"], r["tick"]), []).append((r["x"], r["y"]))
for (seed, tick), at in cells.items():
    if len(set(at)) != len(at):
        fail(f"seed {seed}, tick {tick}: two living organisms on one cell")
print(f"{len(batch)} summary rows and {len(organism_rows)} organism rows agree with the statistics")

# The memory cells, behind their option: the same rows with 16 columns more.
with_memory = read_csv("memory.csv", MEMORY_COLUMNS)
if [{c: r[c] for c in ORGANISM_COLUMNS} for r in with_memory] != organism_rows:
    fail("the rows with the memory cells differ in the other columns")
if not any(int(r[f"memory_{cell}"]) != 0 for r in with_memory for cell in range(16)):
    fail("every memory cell is 0: the plug-in writes some in each turn")

# Events: a row per death, as many in each tick and kind as the statistics
# say died; the dead one is alive in the rows of the tick before and not
# after, and its attacker, of another kind, was alive when the tick began.
events = read_csv("events.csv", EVENT_COLUMNS)
with open(os.path.join(work, "events.jsonl")) as f:
    if [{k: str(v) for k, v in json.loads(line).items()} for line in f] != events:
        fail("events.csv and events.jsonl differ")
deaths = {}
for e in events:
    deaths.setdefault((e["seed"], e["tick"], e["kind"]), []).append(e)
    if e["event"] != "death" or e["cause"] != "attack" or e["attacker_kind"] == e["kind"]:
        fail(f"the event {e}")
    before = groups.get((e["seed"], int(e["tick"]) - 1, e["kind"]), [])
    after = groups.get((e["seed"], int(e["tick"]), e["kind"]), [])
    if e["tick"] != "1" and e["organism"] not in [o["organism"] for o in before]:
        fail(f"organism {e['organism']} dies in tick {e['tick']} but was not alive before")
    if e["organism"] in [o["organism"] for o in after]:
        fail(f"organism {e['organism']} dies in tick {e['tick']} and is still alive")
    # The attacker took a turn in the tick (it may die later in it).
    attackers = groups.get((e["seed"], int(e["tick"]) - 1, e["attacker_kind"]), [])
    if e["tick"] != "1" and e["attacker"] not in [o["organism"] for o in attackers]:
        fail(f"the attacker {e['attacker']} of organism {e['organism']} was not alive")
for (seed, kind), rows in ticks.items():
    for row in rows:
        if len(deaths.get((seed, row["tick"], kind), [])) != int(row["died"]):
            fail(f"seed {seed}, tick {row['tick']}, {kind}: {row['died']} died, events "
                 f"{deaths.get((seed, row['tick'], kind), [])}")
if not events:
    fail("nobody died: the events are not shown")
# The killing blow, as the attacker's traced turn shows it.
first = events[0]
traced = run("--seed", first["seed"], "--trace", f"{first['tick']}:{first['attacker']}").stdout
if not re.search(rf"Attack\(\) -> hit organism {first['organism']} \({first['kind']}\) for \d+, "
                 r"health 0, dead\n", traced):
    fail(f"the trace of the attacker's turn shows no killing blow on {first}:\n{traced[:2000]}")
print(f"{len(events)} deaths and the memory cells agree with the statistics and the trace")
