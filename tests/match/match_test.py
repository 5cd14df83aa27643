#!/usr/bin/env python3
"""Matches of the program itself, by mode:

  pairing    every seed is played twice on the same world with the sides'
             places swapped; --jobs 4 writes the report and the games (CSV
             and JSON Lines) byte for byte as --jobs 1 does
  sprt       an SPRT match stops at the same game whatever --jobs is, on a
             whole pair, and the games after are not written
  failures   a plug-in that crashes on its 50th turn in some games, and one
             that hangs: their games are crashes and hangs of that side,
             never losses, and the match goes on and scores the other seeds
  interrupt  Ctrl-C once the first game was taken: without --keep-finished
             it leaves the outputs as they were;
             with it, the finished games are written and the files say that
             the match was interrupted, exit status 130 either way
  gather     the games of parts of the seed range, joined with --from-games,
             give the report and the games of one match over the whole range,
             with and without an SPRT
  bad-input  options the match refuses, each with exit status 2 and one line
  tables     --from-games refuses a table played with another world, version
             or library bytes, and rows that cannot be, naming the first
             difference; it accepts CRLF and a library path holding '"'
  synthetic  tables drawn from known models, joined with --from-games: the
             side bias of 2, 3 and 4 sides, forfeits, and the intervals'
             coverage

Usage: match_test.py MODE WORK PROGRAM RIVAL CRASH HANG
"""
import csv
import json
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import arena_workers  # noqa: E402
from checks import SMALL, check, finish, subcommand, table_rows as rows  # noqa: E402

MODE, WORK, PROGRAM, RIVAL, CRASH, HANG = sys.argv[1:7]
TORVASIN = os.path.join(os.path.dirname(PROGRAM), "Torvasin.so")


def match(*arguments, expect=0):
    return subcommand(PROGRAM, "match", arguments, WORK, expect, text=False)


def read(path):
    with open(path, "rb") as file:
        return file.read()


def pairing():
    sides = ["--kind", "Amber=" + TORVASIN, "--kind", "Cobalt=" + RIVAL]
    one = match(*SMALL, *sides, "--seed", "5", "--runs", "12", "--games", "one.csv")
    four = match(*SMALL, *sides, "--seed", "5", "--runs", "12", "--games", "four.csv",
                 "--jobs", "4")
    check(one.stdout == four.stdout, "--jobs 4 prints another report than --jobs 1")
    check(read(os.path.join(WORK, "one.csv")) == read(os.path.join(WORK, "four.csv")),
          "--jobs 4 writes other games than --jobs 1")
    json_one = match(*SMALL, *sides, "--seed", "5", "--runs", "12", "--games", "one.jsonl")
    match(*SMALL, *sides, "--seed", "5", "--runs", "12", "--games", "four.jsonl", "--jobs", "4")
    check(read(os.path.join(WORK, "one.jsonl")) == read(os.path.join(WORK, "four.jsonl")),
          "--jobs 4 writes other JSON Lines than --jobs 1")
    check(json_one.stdout == one.stdout, "the report depends on the games' format")

    games = rows(os.path.join(WORK, "one.csv"))
    check(len(games) == 24, f"{len(games)} games for 12 seeds")
    lines = [json.loads(line) for line in open(os.path.join(WORK, "one.jsonl"))]
    played_with = lines.pop(0).get("played_with", {})
    check(played_with.get("world") == " ".join(SMALL) + " --turn-limit 2000",
          f"the JSON Lines' first object: {played_with}")
    check(len(lines) == 24 and [str(v) if v is not None else "" for v in lines[0].values()] ==
          list(games[0].values()), "the JSON Lines hold other games than the CSV")
    for number, (first, second) in enumerate(zip(games[0::2], games[1::2])):
        seed = 5 + number
        check(first["seed"] == second["seed"] == str(seed), f"pair {number}: seeds {first['seed']}, "
              f"{second['seed']}")
        check((first["round"], second["round"]) == ("1", "2"), f"seed {seed}: rounds")
        check((first["side1_place"], first["side2_place"]) == ("Amber", "Cobalt") and
              (second["side1_place"], second["side2_place"]) == ("Cobalt", "Amber"),
              f"seed {seed}: the places are not swapped")
        for game in (first, second):
            score = {"1": 1, "0.5": 0.5, "0": 0}[game["score"]]
            alive = int(game["side1_alive"]), int(game["side2_alive"])
            check(score == (1 if alive[0] > alive[1] else 0.5 if alive[0] == alive[1] else 0),
                  f"game {game['game']}: score {score} for alive {alive}")
    # The same world in both games: a game of its own with the libraries as
    # in round 2 leaves the same numbers alive per place.
    arena = subprocess.run([PROGRAM, "--no-svg", "--quiet", *SMALL, "--seed", "5",
                            "--kind", "Amber=" + RIVAL, "--kind", "Cobalt=" + TORVASIN,
                            "--summary", "round2.csv"], capture_output=True, cwd=WORK)
    check(arena.returncode == 0, "the arena's own run of round 2")
    summary = rows(os.path.join(WORK, "round2.csv"))
    check([row["alive"] for row in summary] == [games[1]["side2_alive"], games[1]["side1_alive"]],
          "round 2 of seed 5 is not the arena's run with the libraries swapped")
    report = one.stdout.decode()
    for line in ("version: torvasin-arena ", "command: torvasin-arena match --width 64 --height 64",
                 " --seed 5 --runs 12 ", "seeds 5 to 16", "score: ", "Elo: ",
                 "likelihood of superiority: ", "alive, side 1 minus side 2, a game: ",
                 "side bias: ", "pairs by side 1's points of 2: "):
        check(line in report, f"the report lacks '{line}'")
    # Three sides: three games a seed, each side in each place once, the
    # places turned by one from round to round.
    three = match(*SMALL, *sides, "--kind", "Jade=" + TORVASIN, "--runs", "3", "--games",
                  "three.csv", "--jobs", "3")
    places = ["Amber", "Cobalt", "Jade"]
    for game in rows(os.path.join(WORK, "three.csv")):
        turned = int(game["round"]) - 1
        check([game[f"side{side}_place"] for side in (1, 2, 3)] ==
              [places[(side + turned) % 3] for side in range(3)],
              f"three sides, game {game['game']}: places {game}")
    check("side 1 against side 3, over 3 seeds:" in three.stdout.decode() and
          "sets by side 1's points of 3: " in three.stdout.decode(), "the report of three sides")
    # Every interval at its level, and the method named once.
    intervals = [line for line in report.splitlines() if " [" in line and "], " not in line]
    check(len(intervals) == 5 and all(line.endswith("] (95 %)") for line in intervals),
          f"an interval without its level: {intervals}")
    check(report.count("\nintervals: 95 %, over seeds: of a mean, Student's t interval") == 1,
          "the report does not name the intervals' method once")
    digest = subprocess.run(["sha256sum", RIVAL], capture_output=True, text=True).stdout.split()[0]
    check(digest in report, "the report does not name the rival's SHA-256")
    wins = sum(1 for game in games if game["score"] == "1")
    check(f"games: {wins} wins, " in report, f"the report's wins are not the table's {wins}")


def sprt():
    sides = ["--kind", "Amber=" + TORVASIN, "--kind", "Cobalt=" + RIVAL]
    test = ["--sprt", "0,10,0.05,0.05", "--runs", "400"]
    one = match(*SMALL, *sides, *test, "--games", "one.csv")
    four = match(*SMALL, *sides, *test, "--games", "four.csv", "--jobs", "4")
    check(one.stdout == four.stdout, "an SPRT match reports otherwise with --jobs 4")
    check(read(os.path.join(WORK, "one.csv")) == read(os.path.join(WORK, "four.csv")),
          "an SPRT match stops at another game with --jobs 4")
    games = rows(os.path.join(WORK, "one.csv"))
    report = one.stdout.decode()
    check(" accepted at seed " in report, "no decision in 400 seeds of Torvasin against the rival")
    check(len(games) % 2 == 0 and 0 < len(games) < 800, f"the SPRT stopped after {len(games)} games")
    check(f"after {len(games) // 2} seeds, LLR " in report, "the report's seeds are not the table's")
    # After a stop the report says that the score leans, and by how much at
    # the seeds' own distribution; the fixed test stands beside Wald's
    # lengths, not beside this stop.
    check("sprt: the test stopped where its ratio crossed a bound, which biases the score" in
          report and " from that mean on average, its bias there" in report,
          f"the report does not say that a stopped test's score is biased: {report}")
    check("a test of a fixed number of seeds with the same error rates at elo0 and elo1 needs "
          in report and "this SPRT takes about " in report and " when H1 does (Wald)" in report,
          f"the fixed test's line: {report}")
    # Fixed: the whole range.
    fixed = match(*SMALL, *sides, "--runs", "20", "--games", "fixed.csv", "--jobs", "3")
    check(len(rows(os.path.join(WORK, "fixed.csv"))) == 40, "a fixed match stopped early")
    check("sprt" not in fixed.stdout.decode(), "a match without --sprt reports one")


def failures_mode():
    sides = ["--kind", "Amber=" + TORVASIN, "--kind", "Cobalt=" + CRASH]
    # 60 ticks of 40 organisms: the 50th turn of each module comes in the
    # second tick or so, on an organism of either parity.
    result = match(*SMALL, *sides, "--runs", "16", "--games", "crash.csv", "--jobs", "4")
    games = rows(os.path.join(WORK, "crash.csv"))
    crashed = [game for game in games if game["end"] == "crash"]
    check(len(games) == 32, f"{len(games)} games for 16 seeds: the match did not go on")
    check(0 < len(crashed) < len(games), f"{len(crashed)} of {len(games)} games crashed")
    # Each game's process is its own, its library loaded afresh: the fixture's
    # count of turns starts again with every game, so that more games crash
    # than there are processes at once, and one process at a time plays the
    # same games.
    check(len(crashed) > 4, f"{len(crashed)} games crashed: the turns' count carried over")
    match(*SMALL, *sides, "--runs", "16", "--games", "crash-1.csv", "--jobs", "1")
    check(read(os.path.join(WORK, "crash-1.csv")) == read(os.path.join(WORK, "crash.csv")),
          "--jobs 1 plays the crashing games otherwise than --jobs 4")
    for game in crashed:
        check(game["end_side"] == "2" and game["end_tick"] != "" and game["score"] == "" and
              game["side1_alive"] == "", f"game {game['game']}: crash row {game}")
    report = result.stdout.decode()
    check(f"{len(crashed)} crashed, 0 hung" in report, "the report's crashes are not the table's")
    check(f"\n1      {0:9d} {0:11d}" in report and f"\n2      {len(crashed):9d} {0:11d}" in report,
          "side 2 is not charged with the crashes, or side 1 is")
    # Side 2's own crashes are its losses: every game counts.
    wins = sum(game["score"] == "1" for game in games) + len(crashed)
    draws = sum(game["score"] == "0.5" for game in games)
    losses = sum(game["score"] == "0" for game in games)
    check(f"games: {wins} wins, {draws} draws, {losses} losses; by forfeit {len(crashed)} of "
          f"the wins and 0 of the losses" in report,
          f"side 2's crashes are not its losses: {report}")
    check("over 16 seeds:" in report, "a seed with a crash is left out")
    # Left out instead, with --forfeits exclude: the seeds without a crash.
    excluded = match(*SMALL, *sides, "--runs", "16", "--jobs", "4", "--forfeits", "exclude")
    report = excluded.stdout.decode()
    scored = {game["seed"] for game in games} - {game["seed"] for game in crashed}
    played = [game for game in games if game["seed"] in scored]
    wins = sum(game["score"] == "1" for game in played)
    draws = sum(game["score"] == "0.5" for game in played)
    losses = sum(game["score"] == "0" for game in played)
    check(f"games: {wins} wins, {draws} draws, {losses} losses\n" in report,
          f"--forfeits exclude: the games are not those of the {len(scored)} seeds without a crash")
    check(f"left out: {16 - len(scored)} seeds" in report and "--forfeits exclude" in report,
          "--forfeits exclude does not say what it left out")

    # With three sides, a side's failed turns are its own, whatever place it
    # held.
    failing = os.path.join(os.path.dirname(HANG), "arena_fixture_failing" +
                           os.path.splitext(HANG)[1])
    three = match(*SMALL, "--kind", "Amber=" + TORVASIN, "--kind", "Cobalt=" + failing,
                  "--kind", "Jade=" + RIVAL, "--runs", "2", "--games", "three.csv")
    for game in rows(os.path.join(WORK, "three.csv")):
        check(game["side1_failed"] == "0" and game["side3_failed"] == "0" and
              int(game["side2_failed"]) > 0, f"three sides, failed turns: {game}")
    failed = sum(int(game["side2_failed"]) for game in rows(os.path.join(WORK, "three.csv")))
    check(f"\n2              0           0           0 {failed:13d}\n" in three.stdout.decode(),
          f"side 2's failed turns are not its own: {three.stdout.decode()}")

    # A plug-in that never returns from its 9th turn: every game hangs.
    start = time.monotonic()
    hung = match(*SMALL, "--kind", "Amber=" + TORVASIN, "--kind", "Cobalt=" + HANG,
                 "--runs", "2", "--turn-limit", "200", "--games", "hang.csv", "--jobs", "4")
    check(time.monotonic() - start < 20, "the hanging games were not ended by the turn limit")
    games = rows(os.path.join(WORK, "hang.csv"))
    check([game["end"] for game in games] == ["hang"] * 4, f"hang games: {games}")
    check(all(game["end_side"] == "2" and game["end_tick"] == "1" for game in games),
          "the hangs are not side 2's in tick 1")
    report = hung.stdout.decode()
    check("0 crashed, 4 hung" in report and "games: 4 wins, 0 draws, 0 losses" in report and
          "score: 1.0000 [" in report and "no statistics" not in report,
          f"a plug-in that always hangs is not beaten: {report}")


def interrupt():
    sides = ["--kind", "Amber=" + TORVASIN, "--kind", "Cobalt=" + RIVAL]
    big = ["--runs", "5000", "--ticks", "200"]
    for keep in (False, True):
        games = os.path.join(WORK, "games.csv")
        with open(games, "w") as old:
            old.write("old\n")
        process, scratch = arena_workers.start(
            [PROGRAM, "match", *sides, *big, "--games", "games.csv", "--jobs", "2",
             *(["--keep-finished"] if keep else [])], WORK)
        arena_workers.wait_for(process, lambda: arena_workers.first_taken(scratch),
                               "the first game was taken")
        process.send_signal(signal.SIGINT)
        out, err = process.communicate(timeout=60)
        check(process.returncode == 130, f"keep={keep}: exit status {process.returncode}")
        err = err.decode()
        if not keep:
            check(read(games) == b"old\n", "an interrupted match changed its games")
            check("interrupted with " in err and "the output files were left as they were" in err,
                  f"the interrupt's line: {err}")
            continue
        lines = open(games).read().splitlines()
        table = list(csv.DictReader(line for line in lines[:-1] if not line.startswith("#")))
        finished = len(table)
        check(finished > 0, "the first game was taken, yet none was kept")
        check(lines[-1] == f"# interrupted after {finished} of 10000 games",
              f"the table's last line: {lines[-1]}")
        check([int(game["game"]) for game in table] == list(range(1, finished + 1)),
              "the kept games are not the first ones in order")
        check(f"interrupted after {finished} of 10000 games; the finished games were written" in err,
              f"the interrupt's line: {err}")
        check(f"interrupted after {finished} of 10000 games" in out.decode(),
              "the report does not say that the match was interrupted")
    interrupt_early()


def children(pid):
    """The processes that `pid` started, as the system lists them."""
    found = []
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/children") as listed:
            found += [int(child) for child in listed.read().split()]
    return found


def interrupt_early():
    # Ctrl-C before any game finished, with --keep-finished: nothing to
    # keep, so the old games file stays as it was.
    games = os.path.join(WORK, "early.csv")
    with open(games, "w") as old:
        old.write("old\n")
    process, _ = arena_workers.start(
        [PROGRAM, "match", "--kind", "Amber=" + TORVASIN, "--kind", "Cobalt=" + HANG, "--runs",
         "4", "--turn-limit", "60000", "--games", "early.csv", "--keep-finished", "--jobs", "2"],
        WORK)
    arena_workers.wait_for(process, lambda: arena_workers.outputs_open(WORK) and
                           len(children(process.pid)) == 2, "the games were started")
    process.send_signal(signal.SIGINT)
    _, err = process.communicate(timeout=60)
    check(process.returncode == 130 and read(games) == b"old\n",
          f"Ctrl-C before any game finished: exit status {process.returncode}, games "
          f"{read(games)[:80]!r}, {err!r}")
    # A SIGINT to one game's process alone is an interrupt, not that game's
    # crash: the match stops with 130.
    long = ["--width", "1000", "--height", "1000", "--organisms", "20000", "--ticks", "100000"]
    process, _ = arena_workers.start(
        [PROGRAM, "match", *long, "--kind", "Amber=" + TORVASIN, "--kind", "Cobalt=" + RIVAL,
         "--runs", "4", "--games", "one.csv", "--jobs", "2"], WORK)
    arena_workers.wait_for(process, lambda: len(children(process.pid)) == 2,
                           "the games were started")
    os.kill(children(process.pid)[0], signal.SIGINT)
    out, err = process.communicate(timeout=60)
    check(process.returncode == 130 and b"crash" not in out and
          not os.path.exists(os.path.join(WORK, "one.csv")),
          f"a SIGINT to a game's process: exit status {process.returncode}, {err!r}")


def gather():
    sides = ["--kind", "Amber=" + TORVASIN, "--kind", "Cobalt=" + RIVAL]
    for extra in ([], ["--sprt", "0,10,0.05,0.05"]):
        whole = match(*SMALL, *sides, "--seed", "3", "--runs", "30", "--games", "whole.csv",
                      *extra)
        parts = []
        for first, count in ((3, 10), (13, 7), (20, 13)):
            parts.append(f"part-{first}.csv")
            match(*SMALL, *sides, "--seed", str(first), "--runs", str(count), "--games", parts[-1])
        joined = match(*SMALL, *sides, "--seed", "3", "--runs", "30", "--games", "joined.csv",
                       *extra, "--from-games", *reversed(parts))
        check(whole.stdout == joined.stdout, f"{extra}: the joined report is not the whole one")
        check(read(os.path.join(WORK, "whole.csv")) == read(os.path.join(WORK, "joined.csv")),
              f"{extra}: the joined games are not the whole match's")
    missing = match(*SMALL, *sides, "--seed", "3", "--runs", "30", "--from-games", parts[0],
                    parts[2], expect=2)
    check(b"seed 13, round 1 is in none of the tables" in missing.stderr, "a missing part")
    twice = match(*SMALL, *sides, "--seed", "3", "--runs", "30", "--from-games", parts[0],
                  parts[0], expect=2)
    check(b"is given twice" in twice.stderr, "a part given twice")
    other = match(*SMALL, "--kind", "Amber=" + RIVAL, "--kind", "Cobalt=" + TORVASIN,
                  "--seed", "3", "--runs", "30", "--from-games", *parts, expect=2)
    check(b"side 1 sha-256" in other.stderr and b"not with this match's" in other.stderr,
          f"parts of another match: {other.stderr}")
    # A table of seeds 3 to 32 is not one of a match of seeds 3 to 12.
    wider = match(*SMALL, *sides, "--seed", "3", "--runs", "10", "--from-games", "whole.csv",
                  expect=2)
    check(b"seed 13, round 1 is not a game of this match" in wider.stderr,
          f"a table beyond the range: {wider.stderr}")


def bad_input():
    torvasin, rival = "Amber=" + TORVASIN, "Cobalt=" + RIVAL
    cases = [
        (["--kind", torvasin], "a match has two to four sides"),
        (["--kind", torvasin, "--kind", "Jade=" + RIVAL], "'Jade' is not one of them"),
        (["--kind", torvasin, "--kind", "Amber=" + RIVAL], "Amber is given twice"),
        (["--kind", torvasin, "--kind", rival, "--sprt", "0,10,0.05"], "expected four numbers"),
        (["--kind", torvasin, "--kind", rival, "--sprt", "10,0,0.05,0.05"], "ELO0 must be below"),
        (["--kind", torvasin, "--kind", rival, "--sprt", "0,10,0.5,0.05"], "ALPHA and BETA"),
        (["--kind", torvasin, "--kind", rival, "--sprt", "0,10,0.05,0.5"], "ALPHA and BETA"),
        (["--kind", torvasin, "--kind", "Cobalt="], "expected NAME=PATH, got 'Cobalt='"),
        (["--kind", torvasin, "--kind", rival, "--forfeits", "draw"], "expected loss|exclude"),
        (["--kind", torvasin, "--kind", rival, "--score", "alive"], "expected outcome|share"),
        (["--kind", torvasin, "--kind", rival, "--sprt", "0,1e1,0.05,0.05"], "decimal numbers"),
        (["--kind", torvasin, "--kind", rival, "--games", "g.json"], "name the file .jsonl"),
        (["--kind", torvasin, "--kind", rival, "--games", RIVAL], "name the same file"),
        (["--kind", torvasin, "--kind", rival, "--games", "-"], "cannot go to standard output"),
        (["--kind", torvasin, "--kind", "Cobalt=missing.so"], "'missing.so' does not exist"),
        (["--kind", torvasin, "--kind", rival, "--runs", "0"], "--runs: '0' is not a whole number"),
    ]
    for arguments, message in cases:
        result = match(*arguments, expect=2)
        error = result.stderr.decode()
        check(message in error and error.count("\n") == 1 and
              error.startswith("torvasin-arena"), f"{arguments}: {error!r}")


shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
{"pairing": pairing, "sprt": sprt, "failures": failures_mode, "interrupt": interrupt,
 "gather": gather, "bad-input": bad_input}[MODE]()
finish()
print("all checks passed")
