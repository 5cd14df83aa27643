"""The per-tick statistics of a short run against the run's own summary.

Runs the arena with the statistics as CSV, as JSON Lines and on standard
output, parses them with Python's csv and json modules, and checks that the
events of the ticks add up to the summary's totals, that the alive counts
follow the deaths, and that the three forms hold the same rows.

usage: stats_test.py WORK ARENA [EMULATOR]
"""
import csv
import io
import json
import os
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
COLUMNS = ["run", "seed", "tick", "kind", "library", "alive", "died", "moves", "attacks", "hits",
           "gated", "failed", "mean_level", "mean_health", "mean_energy", "mean_charge"]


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
        elif column.startswith("mean_"):
            out[column] = None if value in ("", None) else f"{float(value):.2f}"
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
if len(csv_rows) != KINDS * TICKS:
    fail(f"{len(csv_rows)} rows for {KINDS} kinds x {TICKS} ticks")

summary = summary_rows(with_file.stdout)
failed_total = int(with_file.stdout.rsplit("failed turns: ", 1)[1])
kinds = [k for k in summary if k != "all"]
if len(kinds) != KINDS:
    fail(f"summary kinds {kinds}")
for index, kind in enumerate(kinds):
    rows = [r for r in csv_rows if r["kind"] == kind]
    if [r["tick"] for r in rows] != list(range(1, TICKS + 1)):
        fail(f"{kind}: ticks {[r['tick'] for r in rows]}")
    alive, organisms, moves, attacks, hits, gated, mean = summary[kind]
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
