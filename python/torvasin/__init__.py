"""Torvasin's arena inside Python.

run() plays a run (or a batch) of the arena, in its sandbox, and returns
its tables as pandas DataFrames, with the command line's columns, read from
memory; match()
plays plug-ins against each other and returns the report's figures and the
games. The keywords are the command line's options (--stats-organisms is
stats_organisms): they become the arena's own command line, which its
grammar checks, so that a bad value is refused with the command line's
words, raised as BadInput.

A kind may be played by an organism written in Python: kinds={"Cobalt":
"walker.py"}, a script with one class whose turn(organism) method calls the
host's methods by name (docs/python.md).
"""

import collections.abc
import os
import re

import pandas

from . import _torvasin

__all__ = ["run", "match", "sweep", "Run", "Match", "Sweep", "BadInput", "RunFailed",
           "SandboxStopped", "Interrupted", "arena"]

# The arena whose libraries the module plays: beside this folder, in the
# build tree as in the release package.
arena = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                     "torvasin-arena")
_torvasin.stand_for(arena)

_PROGRAM = "torvasin-arena: "


class BadInput(ValueError):
    """Bad input, refused as the command line refuses it (its exit status 2)."""


class RunFailed(RuntimeError):
    """A run that could not go on or whose output could not be written (status 1)."""


class Interrupted(KeyboardInterrupt):
    """A run stopped by an interrupt (status 130)."""


class SandboxStopped(RunFailed):
    """A run that the sandbox ended: a plug-in made a call it refuses, or
    reached one of its limits (status 125)."""


_ERRORS = {2: BadInput, 1: RunFailed, 125: SandboxStopped, 130: Interrupted}


def _raise(status, err):
    """The program's error lines, without its name, as the exception of its status."""
    lines = [line[len(_PROGRAM):] if line.startswith(_PROGRAM) else line
             for line in err.splitlines()]
    words = [line for line in lines if line] or \
        ["interrupted" if status == 130 else "exit status %d" % status]
    raise _ERRORS.get(status, RunFailed)(words[-1] if status == 2 else "\n".join(words))


def _word(value):
    return str(int(value)) if isinstance(value, bool) else str(value)


def _arguments(keywords, values, flags, lists):
    """The command line of keywords: values (--name VALUE), flags (--name
    when true) and lists (--name given once per item)."""
    words = []
    for name, value in keywords.items():
        option = "--" + name.replace("_", "-")
        if name in values:
            words += [option, _word(value)]
        elif name in flags:
            if value:
                words.append(option)
        elif name in lists:
            items = [value] if isinstance(value, (str, int)) else list(value)
            for item in items:
                words += [option, _word(item)]
        else:
            raise TypeError("unexpected keyword argument %r" % name)
    return words


def _kinds(kinds):
    """kinds: a number of kinds (--kinds N), or {name: library} (--kind NAME=PATH)."""
    if kinds is None:
        return []
    if isinstance(kinds, dict):
        return [word for name, path in kinds.items()
                for word in ("--kind", "%s=%s" % (name, os.fspath(path)))]
    return ["--kinds", _word(kinds)]


def _frame(csv):
    return pandas.DataFrame(_torvasin.columns(csv), copy=False)


class _Texts(collections.abc.Mapping):
    """{name: CSV text}, each decoded when it is first asked for."""

    def __init__(self, raw):
        self._raw = raw
        self._decoded = {}

    def __getitem__(self, name):
        if name not in self._decoded:
            self._decoded[name] = str(self._raw[name], "utf-8", "surrogateescape")
        return self._decoded[name]

    def __iter__(self):
        return iter(self._raw)

    def __len__(self):
        return len(self._raw)


# The tables of a run, by attribute: the option that writes it.
_TABLES = {"summary": "--summary", "stats": "--stats", "organisms": "--stats-organisms",
           "events": "--events"}


class Run:
    """A run or a batch, as the command line would have written it.

    summary    a row per run and kind (--summary FILE.csv)
    stats      a row per run, tick and kind, from tick 0 (--stats)
    organisms  a row per living organism and tick (--stats-organisms), when asked
    events     a row per death (--events), when asked
    csv        each table's CSV text, byte for byte the command line's file
    output     what it printed: the summary, and the trace when asked
    errors     what it printed on standard error: the failed turns
    arguments  the command line it ran, after the program's name
    """

    def __init__(self, arguments, output, errors, texts):
        self.arguments = arguments
        self.output = output
        self.errors = errors
        self._texts = texts
        self._frames = {}
        self.csv = _Texts({name: texts[option] for name, option in _TABLES.items()
                           if option in texts})

    def _table(self, name):
        option = _TABLES[name]
        if option not in self._texts:
            return None
        if name not in self._frames:
            self._frames[name] = _frame(self._texts[option])
        return self._frames[name]

    summary = property(lambda self: self._table("summary"))
    stats = property(lambda self: self._table("stats"))
    organisms = property(lambda self: self._table("organisms"))
    events = property(lambda self: self._table("events"))

    def __repr__(self):
        return "<torvasin.Run %s>" % " ".join(self.arguments)


_RUN_VALUES = {"width", "height", "organisms", "ticks", "seed", "runs", "plugin", "svg",
               "html", "fail_call", "memory_limit", "time_limit", "load_limit"}
_RUN_FLAGS = {"stats_organisms_memory", "quiet"}
_RUN_LISTS = {"trace"}


def run(kinds=None, organisms_table=False, events=False, sandbox=True, **options):
    """Plays the run the keywords describe and returns it (Run).

    The keywords are torvasin-arena's options: width, height, organisms,
    ticks, seed, runs (a batch, one run after the other), plugin, svg and
    html (files, written as the command line writes them; no picture
    otherwise), trace ("TICK[-TICK]:ORGANISM", or a list of them),
    fail_call, quiet, stats_organisms_memory, and the sandbox's limits
    memory_limit (MiB), time_limit (s) and load_limit (ms). kinds is a
    number of kinds or {name: library}, each library a plug-in or a Python
    script (.py). organisms_table and events add the per-organism
    statistics and the events. The run is played by torvasin-arena, in its
    sandbox; sandbox=False is --no-sandbox (only for plug-ins you trust).
    Raises BadInput with the command line's words for bad input,
    SandboxStopped when the sandbox ended the run, RunFailed when the run
    cannot go on.
    """
    words = _kinds(kinds) + _arguments(options, _RUN_VALUES, _RUN_FLAGS, _RUN_LISTS)
    if not sandbox:
        words.append("--no-sandbox")
    if "svg" not in options:
        words.append("--no-svg")
    tables = ["--summary", "--stats"]
    if organisms_table:
        tables.append("--stats-organisms")
    if events:
        tables.append("--events")
    status, out, err, texts = _torvasin.run(arena, words, tables)
    errors = err.decode("utf-8", "surrogateescape")
    if status != 0:
        _raise(status, errors)
    return Run(words, out.decode("utf-8", "surrogateescape"), errors, texts)


class Match:
    """A match: the report as printed, its figures and a row per game.

    report   the report's text
    figures  the report's "name: value" lines, each under the line it
             belongs to; a value "X [LOW, HIGH] (95 %)" as {"value", "low",
             "high", "level"},
             a number as a number, anything else as written
    games    a row per game (--games)
    played_with  the games table's '#' lines: the version, the world and
             each library's SHA-256
    """

    def __init__(self, arguments, report, games, played_with=()):
        self.arguments = arguments
        self.report = report
        self.figures = _figures(report)
        self.games = games
        self.played_with = list(played_with)

    def __repr__(self):
        return "<torvasin.Match %s>" % " ".join(self.arguments)


_NUMBER = r"[-+]?(?:\d+(?:\.\d*)?|inf)"
# "X [LOW, HIGH]", with the interval's level after it: "(95 %)".
_INTERVAL = re.compile(r"^(%s) \[(%s), (%s)\](?: \((\d+(?:\.\d+)?) %%\))?$" %
                       (_NUMBER, _NUMBER, _NUMBER))


def _value(text):
    interval = _INTERVAL.match(text)
    if interval:
        value, low, high, level = interval.groups()
        figure = {"value": float(value), "low": float(low), "high": float(high)}
        if level is not None:
            figure["level"] = float(level) / 100
        return figure
    try:
        return int(text)
    except ValueError:
        pass
    try:
        return float(text)
    except ValueError:
        return text


def _figures(report):
    figures = {}
    section = figures
    for line in report.splitlines():
        indented = line.startswith(" ")
        name, colon, value = line.strip().partition(": ")
        if not indented:
            section = figures
        if colon:
            section[name] = _value(value.strip())
        elif not indented and line.endswith(":"):
            section = figures.setdefault(line[:-1], {})
    return figures


_MATCH_VALUES = {"width", "height", "organisms", "ticks", "seed", "runs", "sprt",
                 "turn_limit", "jobs"}


def match(kinds, **options):
    """Plays torvasin-arena match with these keywords and returns it (Match).

    kinds is {place: library} (--kind), each a plug-in or a Python script;
    the keywords are the match's options: width, height, organisms, ticks,
    seed, runs, sprt, turn_limit and jobs. Raises BadInput with the
    command line's words for bad input.
    """
    import tempfile
    words = _kinds(kinds) + _arguments(options, _MATCH_VALUES, set(), set())
    with tempfile.TemporaryDirectory(prefix="torvasin-match-") as folder:
        games = os.path.join(folder, "games.csv")
        status, out, err = _torvasin.match(words + ["--games", games, "--quiet"])
        if status != 0:
            _raise(status, err.decode("utf-8", "surrogateescape"))
        with open(games, "rb") as table:
            lines = table.read().split(b"\n")
        # The table opens with what it was played with, as '#' lines.
        head = 0
        while head < len(lines) and lines[head].startswith(b"#"):
            head += 1
        frame = _frame(b"\n".join(lines[head:]))
    played = [line[1:].strip().decode("utf-8", "surrogateescape") for line in lines[:head]]
    return Match(words, out.decode("utf-8", "surrogateescape"), frame, played)


class Sweep:
    """A sweep of an experiment (torvasin-arena sweep), read from memory.

    table     the tidy table: a row per run and kind, with its point,
              replicate, seed, every factor's value and the run's results
    stats, events, organisms   the runs' other tables, when the experiment's
              outputs name them, with the same identifiers
    manifest  the manifest, as a dict
    csv       each table's CSV text, by name

    table, manifest = torvasin.sweep(...) unpacks the two.
    """

    def __init__(self, texts, manifest):
        import json
        names = {"--table": "table", "--stats": "stats", "--events": "events",
                 "--stats-organisms": "organisms"}
        self.csv = {names.get(option, option): text.decode("utf-8", "surrogateescape")
                    for option, text in texts.items()}
        self._texts = {names.get(option, option): text for option, text in texts.items()}
        self._frames = {}
        self.manifest = json.loads(manifest)

    def _table(self, name):
        if name not in self._texts:
            return None
        if name not in self._frames:
            self._frames[name] = _frame(self._texts[name])
        return self._frames[name]

    table = property(lambda self: self._table("table"))
    stats = property(lambda self: self._table("stats"))
    events = property(lambda self: self._table("events"))
    organisms = property(lambda self: self._table("organisms"))

    def __iter__(self):
        return iter((self.table, self.manifest))


def sweep(experiment, jobs=1):
    """Plays an experiment's runs as torvasin-arena sweep does and returns
    them (Sweep): experiment is the path of its TOML or JSON file, or the
    experiment itself as a dict (its paths from the current folder). jobs:
    runs played at once, each in a process of its own. Raises BadInput with
    the command line's words for a bad experiment.
    """
    import json
    if isinstance(experiment, dict):
        name, text, folder = "the experiment", json.dumps(experiment), os.getcwd()
    else:
        name, text, folder = os.fspath(experiment), "", ""
    texts, manifest = _torvasin.sweep(name, text, folder, int(jobs),
                                      ["torvasin.sweep", name], BadInput, RunFailed,
                                      Interrupted)
    return Sweep(texts, manifest)
