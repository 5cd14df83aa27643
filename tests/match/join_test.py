#!/usr/bin/env python3
"""Tables of games joined with --from-games, by mode:

  tables     a table played with another world, version or library bytes,
             or without the lines that say so, is refused naming the first
             difference, as are rows that cannot be (more alive than
             organisms, a score the counts do not give, a game out of its
             place); CRLF line ends and a library path holding '"' are
             accepted, and the join writes the table it read
  synthetic  tables drawn from known models (synthetic.py): the side bias of
             2, 3 and 4 sides is 1/2 where the places are alike and the
             sides' strengths differ, and above where a place helps; a side's
             own crash, hang or violation is its loss, counted apart, on its
             own row; the 95 % intervals hold the truth at their level

Usage: join_test.py MODE WORK PROGRAM RIVAL
"""
import concurrent.futures
import hashlib
import os
import random
import re
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import synthetic  # noqa: E402
from checks import SMALL, check, finish, subcommand  # noqa: E402

MODE, WORK, PROGRAM, RIVAL = sys.argv[1:5]
TORVASIN = os.path.join(os.path.dirname(PROGRAM), "Torvasin.so")


def match(*arguments, expect=0):
    return subcommand(PROGRAM, "match", arguments, WORK, expect)


def path(name):
    return os.path.join(WORK, name)


def read(name):
    with open(path(name), newline="") as file:
        return file.read()


def tables():
    sides = ["--kind", "Amber=" + TORVASIN, "--kind", "Cobalt=" + RIVAL]
    own = match(*SMALL, *sides, "--runs", "6", "--games", "own.csv")
    text = read("own.csv")
    joined = match(*SMALL, *sides, "--runs", "6", "--from-games", "own.csv", "--games", "j.csv")
    check(joined.stdout == own.stdout and read("j.csv") == text, "a table joined is not itself")
    synthetic.write(path("crlf.csv"), text.replace("\n", "\r\n"))
    crlf = match(*SMALL, *sides, "--runs", "6", "--from-games", "crlf.csv")
    check(crlf.stdout == own.stdout, "a table with CRLF line ends is not the same table")

    lines = text.split("\n")
    header = next(i for i, line in enumerate(lines) if line.startswith("game,"))
    first = lines[header + 1].split(",")

    def edited(name, line, fields=None, replace=None):
        copy = list(lines)
        if replace is not None:
            copy[line] = replace
        else:
            row = copy[line].split(",")
            for at, value in fields.items():
                row[at] = value
            copy[line] = ",".join(row)
        synthetic.write(path(name), "\n".join(copy))
        return name

    alive, score, game = 5, 14, 0
    cases = [
        # (table, options instead of SMALL, the refusal's words)
        ("own.csv", ["--width", "32", "--height", "32", "--organisms", "20", "--ticks", "5"],
         "line 3: played with world --width 64 --height 64 --organisms 20 --ticks 60 "
         "--turn-limit 2000, not with this match's --width 32 --height 32"),
        (edited("version.csv", 1, replace="# version: torvasin-arena 0.0.9"), SMALL,
         "line 2: played with version torvasin-arena 0.0.9, not with this match's"),
        (edited("bare.csv", 0, replace=""), SMALL, "line 1: expected '# torvasin-arena match"),
        (edited("alive.csv", header + 1, {alive: "999"}), SMALL,
         "999 alive in side1_alive of 20 organisms a side"),
        (edited("score.csv", header + 1, {score: "0" if first[score] != "0" else "1"}), SMALL,
         "where the counts give"),
        (edited("game.csv", header + 2, {game: "7"}), SMALL, "game 7 (seed 1, round 2) is out of "
         "its place"),
        (edited("end.csv", header + 1, {11: "crash"}), SMALL, "a game that did not end with counts"),
    ]
    for table, world, words in cases:
        refused = match(*world, *sides, "--runs", "6", "--from-games", table, expect=2)
        check(words in refused.stderr and refused.stderr.count("\n") == 1,
              f"{table}: {refused.stderr!r}, not '{words}'")

    # Another library copied in under the first one's name.
    shutil.copy(RIVAL, path("lib.so"))
    mine = ["--kind", "Amber=" + TORVASIN, "--kind", "Cobalt=lib.so"]
    match(*SMALL, *mine, "--runs", "2", "--games", "lib.csv")
    shutil.copy(TORVASIN, path("lib.so"))
    copied = match(*SMALL, *mine, "--runs", "2", "--from-games", "lib.csv", expect=2)
    check("line 5: played with side 2 sha-256 " + synthetic.sha256(RIVAL) in copied.stderr,
          f"a library changed under its name: {copied.stderr!r}")

    # The SHA-256 of libraries of every length about a block's end (a
    # message whose length is 55, 56 or 57 modulo 64 bytes pads across a
    # block), as hashlib gives it.
    with open(TORVASIN, "rb") as library:
        body = library.read()
    for residue in (55, 56, 57, 63, 0):
        padded = body + b"\0" * ((residue - len(body)) % 64)
        with open(path(f"size{residue}.so"), "wb") as library:
            library.write(padded)
        report = match(*SMALL, "--kind", f"Amber=size{residue}.so", "--kind",
                       "Cobalt=" + RIVAL, "--runs", "1").stdout
        check(hashlib.sha256(padded).hexdigest() in report,
              f"a library of {len(padded)} bytes ({residue} modulo 64): the report's SHA-256 is not "
              "hashlib's")

    # A library path holding '"': the match's own table joins.
    shutil.copy(TORVASIN, path('a"b.so'))
    quoted = ["--kind", 'Amber=a"b.so', "--kind", "Cobalt=" + RIVAL]
    played = match(*SMALL, *quoted, "--runs", "2", "--games", "quoted.csv")
    again = match(*SMALL, *quoted, "--runs", "2", "--from-games", "quoted.csv")
    check(played.stdout == again.stdout, "a path holding '\"' does not join")


FIGURE = re.compile(r"([-+\w.]+) \[([-+\w.]+), ([-+\w.]+)\] \(95 %\)")


def figure(report, prefix):
    """The value and interval of the first line starting with `prefix`."""
    for line in report.splitlines():
        if prefix in line:
            found = FIGURE.search(line[line.index(prefix) + len(prefix):].replace("+inf", "inf"))
            if found:
                return tuple(float(value) for value in found.groups())
    raise AssertionError(f"no '{prefix}' in {report}")


def join(name, libraries, games, runs, extra=(), organisms=20):
    world = synthetic.world_words(organisms=organisms)
    synthetic.write(path(name), synthetic.table(PROGRAM, libraries, games, world))
    kinds = [f"--kind={synthetic.KINDS[side]}={library}" for side, library in enumerate(libraries)]
    return match(*world[:8], *kinds, "--runs", str(runs), "--from-games", name, *extra)


def side_bias():
    for sides in (2, 3, 4):
        libraries = [TORVASIN, RIVAL, TORVASIN, RIVAL][:sides]
        # Alive fixed by side, no place effect: 1/2 exactly, not certain.
        fixed = [([60, 55, 50, 45][:sides], [0] * sides) for _ in range(30 * sides)]
        report = join(f"fixed{sides}.csv", libraries, fixed, 30, organisms=100).stdout
        value, low, high = figure(report, "losses, score " if sides == 2 else "fewer; score ")
        check(value == 0.5 and low < 0.5 < high, f"{sides} sides alike in place: bias {value} "
              f"[{low}, {high}]")
        # Amber's place worth 8 organisms, the sides' strength apart.
        draw = random.Random(sides)
        games = []
        for number in range(60 * sides):
            turned = number % sides
            alive = [draw.randint(30, 50) + 4 * side for side in range(sides)]
            alive[(0 - turned) % sides] += 8  # the side in Amber's place
            games.append((alive, [0] * sides))
        report = join(f"place{sides}.csv", libraries, games, 60, organisms=100).stdout
        value, low, high = figure(report, "losses, score " if sides == 2 else "fewer; score ")
        check(low > 0.5, f"{sides} sides, Amber's place worth 8: bias {value} [{low}, {high}]")
    # Two rivals that lose every game by different margins: the outcome
    # cannot tell them apart, the alive share does.
    shares = []
    draw = random.Random(1)
    for name, margin in (("close", 2), ("far", 20)):
        games = [([50, 50 - margin + draw.randint(-1, 1)], [0, 0]) for _ in range(40)]
        report = join(f"{name}.csv", [TORVASIN, RIVAL], games, 20, organisms=100).stdout
        check("score: 1.0000 [" in report, f"{name}: {report}")
        shares.append(figure(report, "alive share, side 1's of the two sides' alive, a game: "))
    check(shares[0][2] < shares[1][1], f"the alive shares do not tell the margins apart: {shares}")
    # Mirror pairs (each side wins in Amber's place): even, and said so
    # without a minus sign or certainty.
    mirror = [([60, 55], [0, 0]) if game % 2 == 0 else ([55, 60], [0, 0]) for game in range(40)]
    report = join("mirror.csv", [TORVASIN, RIVAL], mirror, 20, organisms=100).stdout
    check("  Elo: 0.0 [-" in report and "likelihood of superiority: 50.0 %" in report and
          figure(report, "score: ")[1] < 0.5, f"mirror pairs: {report}")


def forfeits():
    libraries = [TORVASIN, RIVAL, TORVASIN]
    played = ([15, 12, 10], [0, 3, 0])
    games = [played] * 12
    games[3] = ("crash", 3, 7)       # seed 2: side 3's crash
    games[6] = ("hang", 2, 1)        # seed 3: side 2's hang
    games[7] = ("violation", 2, 4)   # seed 3: side 2's violation
    games[10] = ("crash", None, None)  # seed 4: a crash of a side not known
    report = join("forfeits.csv", libraries, games, 4).stdout
    check("\n1              0           0           0             0\n" in report and
          "\n2              0           1           1            24\n" in report and
          "\n3              1           0           0             0\n" in report and
          "\n?              1           0           0             0\n" in report,
          f"the failures' rows: {report}")
    # Side 1 against 2: seeds 1 and 3 (the forfeits of side 2 are wins),
    # seed 2's crash was side 3's and seed 4's nobody's: left out.
    check("side 1 against side 2, over 2 seeds:\n  games: 6 wins, 0 draws, 0 losses; by forfeit "
          "2 of the wins and 0 of the losses\n  left out: 2 seeds" in report, report)
    # Side 1 against 3: seeds 1 and 2 (side 3's crash a win); in seed 3 side
    # 2 forfeited, leaving no game between these two.
    check("side 1 against side 3, over 2 seeds:\n  games: 6 wins, 0 draws, 0 losses; by forfeit 1 "
          "of the wins" in report, report)
    # A side that crashes in every game: its own row, beaten in every game.
    always = [("crash", 2, 1)] * 10
    report = join("always.csv", [TORVASIN, RIVAL], always, 5).stdout
    check("\n2             10           0           0             0\n" in report and
          "\n?" not in report and "games: 10 wins, 0 draws, 0 losses" in report and
          figure(report, "score: ")[1] > 0.4, f"a side crashing in every game: {report}")
    excluded = join("always.csv", [TORVASIN, RIVAL], always, 5, ["--forfeits", "exclude"])
    check("no statistics" in excluded.stdout and "left out: 5 seeds" in excluded.stdout,
          f"--forfeits exclude: {excluded.stdout}")


def coverage():
    # Independent alive counts by game: side 1 uniform on 40..70, side 2 on
    # 35..70; the truths by enumeration.
    ones, twos = range(40, 71), range(35, 71)
    pairs = [(a, b) for a in ones for b in twos]
    truth = {
        "score: ": sum(1 if a > b else 0.5 if a == b else 0 for a, b in pairs) / len(pairs),
        "alive share, side 1's of the two sides' alive, a game: ":
            sum(a / (a + b) for a, b in pairs) / len(pairs),
        "alive, side 1 minus side 2, a game: ": 55 - 52.5,
        "losses, score ": 0.5,  # the side bias: the places are alike
    }
    truth["Elo: "] = -400 * __import__("math").log10(1 / truth["score: "] - 1)
    replicates, seeds = 1000, 100

    def one(replicate):
        draw = random.Random(replicate)
        games = [([draw.randint(40, 70), draw.randint(35, 70)], [0, 0]) for _ in range(2 * seeds)]
        report = join(f"c{replicate}.csv", [TORVASIN, RIVAL], games, seeds, organisms=100).stdout
        os.remove(path(f"c{replicate}.csv"))
        return {name: figure(report, name) for name in truth}

    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(one, range(replicates)))
    for name, value in truth.items():
        held = sum(low <= value <= high for _, low, high in (r[name] for r in results))
        cover = held / replicates
        print(f"{name.strip()} {value:.4f}: held {held} of {replicates}")
        # 1,000 matches: a Monte-Carlo error of 0.7 %.
        check(0.93 <= cover <= 0.97, f"'{name}' holds the truth {cover:.3f} of the time")


def synthetic_mode():
    side_bias()
    forfeits()
    coverage()


shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
{"tables": tables, "synthetic": synthetic_mode}[MODE]()
finish()
print("all checks passed")
