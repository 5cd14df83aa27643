"""Tables of games drawn from known models, written as the match writes its
own (the lines of what they were played with, the header, a row per game),
so that `torvasin-arena match --from-games` scores them as games it played.

A model gives each game's alive counts by side, or the end of a game that a
side's turn ended; the rows' places, scores and numbers follow the match's
rules (MatchOptions.h: in round r side s drives kind (s + r) mod K).
"""
import csv
import hashlib
import io
import subprocess

KINDS = ["Amber", "Cobalt", "Jade", "Crimson"]


def sha256(path):
    with open(path, "rb") as library:
        return hashlib.sha256(library.read()).hexdigest()


def version(program):
    return subprocess.run([program, "--version"], capture_output=True, text=True,
                          check=True).stdout.strip()


def world_words(width=64, height=64, organisms=20, ticks=60, turn_limit=2000):
    return ["--width", str(width), "--height", str(height), "--organisms", str(organisms),
            "--ticks", str(ticks), "--turn-limit", str(turn_limit)]


def table(program, libraries, games, world=None, first_seed=1, line_end="\n"):
    """The text of a table. `games` is a list, in game order from the first
    seed's first round, of (alive, failed) by side for a played game, or of
    ("crash" | "hang" | "violation", side from 1 or None, tick or None)."""
    world = world or world_words()
    sides = len(libraries)
    out = io.StringIO()
    out.write("# torvasin-arena match games, played with:" + line_end)
    out.write(f"# version: {version(program)}" + line_end)
    out.write(f"# world: {' '.join(world)}" + line_end)
    for side, library in enumerate(libraries):
        out.write(f"# side {side + 1} sha-256: {sha256(library)}" + line_end)
    writer = csv.writer(out, lineterminator=line_end)
    header = ["game", "seed", "round"]
    for side in range(1, sides + 1):
        header += [f"side{side}_{what}" for what in ("library", "place", "alive", "failed")]
    writer.writerow(header + ["end", "end_side", "end_tick", "score"])
    for number, game in enumerate(games, start=1):
        seed, turned = first_seed + (number - 1) // sides, (number - 1) % sides
        row = [number, seed, turned + 1]
        played = not isinstance(game[0], str)
        for side in range(sides):
            row += [libraries[side], KINDS[(side + turned) % sides],
                    game[0][side] if played else "", game[1][side] if played else ""]
        if played:
            first, second = game[0][0], game[0][1]
            score = "1" if first > second else "0.5" if first == second else "0"
            row += ["played", "", "", score]
        else:
            row += [game[0], game[1] or "", game[2] or "", ""]
        writer.writerow(row)
    return out.getvalue()


def write(path, text):
    with open(path, "w", newline="") as file:
        file.write(text)
