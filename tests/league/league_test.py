#!/usr/bin/env python3
"""Leagues of the program itself, by mode:

  play       a round robin of five plug-ins (one that crashes in some games):
             --jobs 4 writes the report, the games, the ratings and the page
             byte for byte as --jobs 1; a league interrupted once its first
             game was taken keeps the finished games, and run again plays
             only the rest and ends as one run does; parts of its seeds
             joined with --from-games give the whole league; the ratings'
             columns, the crashes on the crashing entrant's ledger, a
             gauntlet's pairings, and the page's parts
  synthetic  eight entrants of known Bradley-Terry strengths, their games
             drawn and joined with --from-games: the order recovered
             (Spearman at least 0.95 at 500 seeds a pairing) and the
             intervals holding the truth
  bad-input  options the league refuses, each with exit status 2 and one line

Usage: league_test.py MODE WORK PROGRAM RIVAL CRASH
"""
import csv
import io
import json
import os
import random
import shutil
import signal
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "match"))
import arena_workers  # noqa: E402
import synthetic  # noqa: E402
from checks import SMALL, check, finish, subcommand, table_rows  # noqa: E402

MODE, WORK, PROGRAM, RIVAL, CRASH = sys.argv[1:6]
TORVASIN = os.path.join(os.path.dirname(PROGRAM), "Torvasin.so")


def league(*arguments, expect=0):
    return subcommand(PROGRAM, "league", arguments, WORK, expect)


def read(name):
    with open(os.path.join(WORK, name), "rb") as file:
        return file.read()


def games_of(name):
    return table_rows(os.path.join(WORK, name))


def play():
    shutil.copy(TORVASIN, os.path.join(WORK, "copy.so"))
    entrants = ["--entrant", "torvasin=" + TORVASIN, "--entrant", "rival=" + RIVAL,
                "--entrant", "copy=copy.so", "--entrant", "crash=" + CRASH]
    base = [*SMALL, *entrants, "--runs", "12", "--bootstrap", "200"]
    outputs = ["--games", "{}.csv", "--ratings", "{}-ratings.csv", "--html", "{}.html"]
    runs = {}
    for jobs in ("1", "4"):
        named = [word.format(jobs) for word in outputs]
        runs[jobs] = league(*base, *named, "--jobs", jobs).stdout
    check(runs["1"] == runs["4"], "--jobs 4 reports otherwise than --jobs 1")
    # Without the sandbox every game is the same, and the report says so.
    bare = league(*base, "--games", "bare.csv", "--jobs", "4", "--no-sandbox").stdout
    said = [line for line in bare.splitlines() if line.startswith("sandbox:")]
    check(said == ["sandbox: none"], f"a league without the sandbox says {said}")
    check([line for line in bare.splitlines() if not line.startswith("sandbox:")] ==
          runs["1"].splitlines() and read("bare.csv") == read("1.csv"),
          "a league without the sandbox plays otherwise")
    check(not any(line.startswith("sandbox:") for line in runs["1"].splitlines()),
          "a league with the whole sandbox names it")
    for name in ("{}.csv", "{}-ratings.csv", "{}.html"):
        check(read(name.format("1")) == read(name.format("4")), f"--jobs 4 writes another {name}")
    games = games_of("1.csv")
    check(len(games) == 6 * 12 * 2, f"{len(games)} games for 6 pairings of 12 seeds")
    crashed = [game for game in games if game["end"] == "crash"]
    check(crashed and all(game["end_entrant"] == "crash" for game in crashed),
          "the crashes are not the crashing entrant's")
    report = runs["1"]
    ledger = [line for line in report.splitlines() if line.strip().startswith("crash ")][-1]
    check(ledger.split()[1:3] == ["72", str(len(crashed))], f"the crashing entrant's ledger: {ledger}")
    with open(os.path.join(WORK, "1-ratings.csv"), newline="") as file:
        ratings = list(csv.DictReader(file))
    check([row["entrant"] for row in ratings][-1] == "crash" or
          {"entrant", "rating", "lower", "upper"} <= set(ratings[0]), f"the ratings: {ratings}")
    for row in ratings:
        rating, lower, upper = (float(row[key]) for key in ("rating", "lower", "upper"))
        check(lower <= rating <= upper, f"{row['entrant']}: {rating} outside [{lower}, {upper}]")
        if row["entrant"] != "torvasin":
            check(upper - lower > 1, f"{row['entrant']}: an interval of no width {row}")
    json_run = league(*base, "--ratings", "r.json", "--games", "1.csv")
    rated = json.loads(read("r.json"))
    check([row["entrant"] for row in rated["ratings"]] == [row["entrant"] for row in ratings] and
          json_run.stdout == report, "the JSON ratings or the resumed report differ")
    page = read("1.html").decode()
    for part in ("<svg", "Cross table", "Ledgers", "torvasin-arena --width 64 --height 64 "
                 "--organisms 20 --ticks 60 --seed 1 --kind"):
        check(part in page, f"the page lacks '{part}'")

    # Interrupted once the first game was taken: the finished games kept.
    process, scratch = arena_workers.start(
        [PROGRAM, "league", *base, "--games", "cut.csv", "--jobs", "2"], WORK)
    arena_workers.wait_for(process, lambda: arena_workers.first_taken(scratch),
                           "the first game was taken")
    process.send_signal(signal.SIGINT)
    out, err = process.communicate(timeout=60)
    check(process.returncode == 130, f"an interrupted league: exit status {process.returncode}")
    kept = games_of("cut.csv")
    check(0 < len(kept) < len(games), f"an interrupted league kept {len(kept)} games")
    check(kept == games[:len(kept)], "the kept games are not the first ones")
    check(b"run it again to play the rest" in err, f"the interrupt's line: {err}")
    again = league(*base, "--games", "cut.csv", "--jobs", "3")
    check(read("cut.csv") == read("1.csv") and again.stdout == report,
          "a league resumed does not end as one run does")

    # Parts of the seeds, joined.
    for first, count in (("1", "5"), ("6", "7")):
        league(*SMALL, *entrants, "--seed", first, "--runs", count, "--bootstrap", "200",
               "--games", f"part{first}.csv")
    joined = league(*base, "--from-games", "part6.csv", "part1.csv", "--games", "joined.csv")
    check(joined.stdout == report and read("joined.csv") == read("1.csv"),
          "the parts joined are not the whole league")
    missing = league(*base, "--from-games", "part1.csv", expect=2)
    check("seed 6, round 1 is in none of the tables" in missing.stderr, missing.stderr)

    gauntlet = league(*SMALL, *entrants, "--runs", "2", "--gauntlet", "rival", "--games", "g.csv")
    pairs = {(game["a"], game["b"]) for game in games_of("g.csv")}
    check(pairs == {("torvasin", "rival"), ("rival", "copy"), ("rival", "crash")} and
          "a gauntlet of rival of 4 entrants (3 pairings)" in gauntlet.stdout,
          f"the gauntlet's pairings: {pairs}")


def synthetic_mode():
    # Eight entrants, the first the anchor; 500 seeds a pairing.
    truth = [0, -150, 200, 40, -60, 120, 80, -20]
    libraries = []
    for k in range(8):
        libraries.append(os.path.join(WORK, f"e{k}.so"))
        shutil.copy(TORVASIN, libraries[-1])
    entrants = [f"--entrant=e{k}={libraries[k]}" for k in range(8)]
    world = synthetic.world_words()
    seeds, leagues = 500, 12
    version = synthetic.version(PROGRAM)
    held = intervals = 0
    for replicate in range(leagues):
        draw = random.Random(replicate)
        out = io.StringIO()
        out.write("# torvasin-arena league games, played with:\n")
        out.write(f"# version: {version}\n# world: {' '.join(world)}\n")
        for k in range(8):
            out.write(f"# entrant e{k} sha-256: {synthetic.sha256(libraries[k])}\n")
        writer = csv.writer(out, lineterminator="\n")
        writer.writerow(["pairing", "a", "b", "game", "seed", "round", "a_place", "a_alive",
                         "a_failed", "b_alive", "b_failed", "end", "end_entrant", "end_tick",
                         "score"])
        pairing = 0
        for a in range(8):
            for b in range(a + 1, 8):
                pairing += 1
                p = 1 / (1 + 10 ** (-(truth[a] - truth[b]) / 400))
                for game in range(1, 2 * seeds + 1):
                    u = draw.random()
                    alive = (12, 10) if u < p - 0.05 else (11, 11) if u < p + 0.05 else (10, 12)
                    score = "1" if alive[0] > alive[1] else "0.5" if alive[0] == alive[1] else "0"
                    writer.writerow([pairing, f"e{a}", f"e{b}", game, 1 + (game - 1) // 2,
                                     2 - game % 2, "Amber" if game % 2 else "Cobalt", alive[0], 0,
                                     alive[1], 0, "played", "", "", score])
        synthetic.write(os.path.join(WORK, "s.csv"), out.getvalue())
        result = league(*world[:8], *entrants, "--runs", str(seeds), "--bootstrap", "200",
                        "--from-games", "s.csv", "--ratings", "s.json")
        rated = {row["entrant"]: row for row in json.loads(read("s.json"))["ratings"]}
        fitted = [rated[f"e{k}"]["rating"] for k in range(8)]
        ranks = lambda values: [sorted(values).index(v) for v in values]  # noqa: E731
        difference = sum((x - y) ** 2 for x, y in zip(ranks(fitted), ranks(truth)))
        spearman = 1 - 6 * difference / (8 * 63)
        check(spearman >= 0.95, f"league {replicate}: Spearman {spearman}: {result.stdout}")
        for k in range(1, 8):
            row = rated[f"e{k}"]
            held += row["lower"] <= truth[k] <= row["upper"]
            intervals += 1
    print(f"intervals holding the truth: {held} of {intervals}")
    check(held / intervals >= 0.88, f"the intervals hold the truth {held} of {intervals} times")


def bad_input():
    torvasin, rival = "torvasin=" + TORVASIN, "rival=" + RIVAL
    cases = [
        (["--entrant", torvasin], "a league has 2 to 64 entrants; 1 given"),
        (["--entrant", torvasin, "--entrant", "rival="], "expected NAME=PATH, got 'rival='"),
        (["--entrant", torvasin, "--entrant", "torvasin=" + RIVAL], "torvasin is given twice"),
        (["--entrant", torvasin, "--entrant", "a b=" + RIVAL], "the name 'a b' is not"),
        (["--entrant", torvasin, "--entrant", rival, "--gauntlet", "nobody"],
         "--gauntlet: 'nobody' is not an entrant"),
        (["--entrant", torvasin, "--entrant", "x=missing.so"], "'missing.so' does not exist"),
        (["--entrant", torvasin, "--entrant", rival, "--games", "g.jsonl"], "a CSV table"),
        (["--entrant", torvasin, "--entrant", rival, "--forfeits", "draw"], "expected loss|exclude"),
        (["--entrant", torvasin, "--entrant", rival, "--ratings", TORVASIN], "name the same file"),
    ]
    for arguments, message in cases:
        result = league(*arguments, expect=2)
        check(message in result.stderr and result.stderr.count("\n") == 1 and
              result.stderr.startswith("torvasin-arena"), f"{arguments}: {result.stderr!r}")


shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
{"play": play, "synthetic": synthetic_mode, "bad-input": bad_input}[MODE]()
finish()
print("all checks passed")
