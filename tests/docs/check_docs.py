#!/usr/bin/env python3
"""Runs the commands the documents show and compares what they print.

A fenced block whose info string is `console` is checked: each line that
starts with "$ " is a command (a line ending in a backslash goes on on the
next, and lines that start with "> " go on it too), and the lines after it,
up to the next command, are what it prints, standard output and standard
error together. A line "..." (indented or not) stands for any number of
lines. A block whose info string is `console machine` shows output that
depends on the machine: its commands are run and must succeed, and their
output is not compared. Other blocks (`sh`, `c`, plain) are not run here:
code, file listings, and the build and CI commands that tools/main.sh and
tools/test.sh run themselves.

A compared command that runs one of the project's programs (it names
build/native/ or a torvasin- program) is run again where none of them is:
when it still succeeds and prints what the document shows on standard
output, it turns a missing program into success, and fails.

A block whose info string holds `from PATH` (```c from
examples/organism/walker.c) is an excerpt of that file of the source tree:
its lines, a line "..." standing for any number of the file's, must be the
file's, in order.

With --main-job SCRIPT, every program of build/native/ that the first
documents' commands (the README's and organisms.md's) run must be a target
that the main job's `build native` line builds.

The commands of a document run one after the other in one fresh folder that
looks both like the build tree (./torvasin-arena, ./Torvasin.so) and like
the root of the source tree (build/native, examples, org_interface); with
--in, in that folder as it is (an unpacked package, for its README).

    check_docs.py --source SRC --build BUILD --work WORK [--main-job SCRIPT] DOC...
    check_docs.py --in FOLDER DOC...
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^```(.*)$")


def blocks(path):
    """Yields (line number, info words, lines) for every fenced block."""
    with open(path, encoding="utf-8") as text:
        lines = text.read().split("\n")
    i = 0
    while i < len(lines):
        opening = FENCE.match(lines[i])
        if not opening:
            i += 1
            continue
        start = i + 1
        i += 1
        body = []
        while i < len(lines) and not lines[i].startswith("```"):
            body.append(lines[i])
            i += 1
        if i == len(lines):
            raise SystemExit(f"{path}:{start}: the block is never closed")
        i += 1
        yield start, opening.group(1).split(), body


def commands(body):
    """Yields (offset, command, expected lines) for the commands of a block."""
    j = 0
    while j < len(body):
        if not body[j].startswith("$ "):
            raise ValueError(f"line {j + 1} of the block is not a command: '{body[j]}'")
        offset = j
        command = body[j][2:]
        # A line ending in a backslash goes on on the next; lines that start
        # with "> " go on the command, as a shell's second prompt shows.
        while j + 1 < len(body) and (command.endswith("\\") or body[j + 1].startswith("> ")):
            j += 1
            line = body[j]
            command += "\n" + (line[2:] if line.startswith("> ") else line)
        j += 1
        expected = []
        while j < len(body) and not body[j].startswith("$ "):
            expected.append(body[j])
            j += 1
        yield offset, command, expected


def difference(expected, got):
    """The first difference between the expected lines and the output, or None."""
    j = 0
    for i, want in enumerate(expected):
        if want.strip() == "...":
            if i + 1 == len(expected):
                return None
            while j < len(got) and got[j] != expected[i + 1]:
                j += 1
            continue
        if j >= len(got):
            return f"line {i + 1}: expected '{want}', got the end of the output"
        if got[j] != want:
            return f"line {i + 1}: expected '{want}', got '{got[j]}'"
        j += 1
    if j < len(got):
        return f"more output than the document shows: '{got[j]}'"
    return None


def excerpt_problem(body, path):
    """Why the block is not an excerpt of the file at path, or None."""
    try:
        with open(path, encoding="utf-8") as text:
            lines = text.read().split("\n")
    except OSError as error:
        return f"cannot read {path}: {error.strerror}"
    chunks = [[]]
    for line in body:
        if line.strip() == "...":
            chunks.append([])
        else:
            chunks[-1].append(line)
    at = 0
    for chunk in chunks:
        if not chunk:
            continue
        found = next((i for i in range(at, len(lines) - len(chunk) + 1)
                      if lines[i:i + len(chunk)] == chunk), None)
        if found is None:
            return f"the lines from '{chunk[0]}' are not in {path} (after its line {at})"
        at = found + len(chunk)
    return None


PROGRAM = re.compile(r"build/native/|(^|[\s/])torvasin-")


def missing_programs_folder(work):
    """A folder shaped like the others with none of the programs in it."""
    folder = os.path.join(work, "no-programs")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "build", "native"))
    return folder


def main_job_problems(script, docs):
    """The programs of build/native/ that the docs run and the main job does not build."""
    with open(script, encoding="utf-8") as text:
        built = next((line.split()[2:] for line in text.read().split("\n")
                      if line.startswith("build native ")), [])
    problems = []
    for doc in docs:
        for start, info, body in blocks(doc):
            if not info or info[0] != "console":
                continue
            for _, command, _ in commands(body):
                for name in re.findall(r"build/native/([A-Za-z0-9_.-]+)", command):
                    target = name[:-3] if name.endswith(".so") else name
                    if target not in built:
                        problems.append(f"{doc}:{start}: '{command}' runs build/native/{name}, "
                                        f"which {script} does not build ({' '.join(built)})")
    return problems


def folder_for(work, doc, source, build):
    """A fresh folder for one document's commands."""
    folder = os.path.join(work, os.path.basename(doc).replace(".md", ""))
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "build"))
    for name in ("torvasin-arena", "Torvasin.so"):
        os.symlink(os.path.join(build, name), os.path.join(folder, name))
    os.symlink(build, os.path.join(folder, "build", "native"))
    for name in ("examples", "org_interface"):
        os.symlink(os.path.join(source, name), os.path.join(folder, name))
    return folder


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source")
    parser.add_argument("--build")
    parser.add_argument("--work")
    parser.add_argument("--in", dest="given")
    parser.add_argument("--main-job")
    parser.add_argument("docs", nargs="+")
    arguments = parser.parse_args()
    if not arguments.given and not (arguments.source and arguments.build and arguments.work):
        parser.error("give --in, or --source, --build and --work")
    environment = dict(os.environ, LC_ALL="C")
    environment.pop("TERM", None)

    failures = 0
    compared = 0
    run_only = 0
    if arguments.main_job:
        first = [doc for doc in arguments.docs
                 if os.path.basename(doc) in ("README.md", "organisms.md")]
        for problem in main_job_problems(arguments.main_job, first):
            failures += 1
            print(f"FAILED: {problem}")
    source = os.path.abspath(arguments.source) if arguments.source else os.path.abspath(
        arguments.given)
    work = os.path.abspath(arguments.work) if arguments.work else None
    for doc in arguments.docs:
        folder = None
        for start, info, body in blocks(doc):
            if "from" in info[1:-1]:
                path = info[info.index("from", 1) + 1]
                problem = excerpt_problem(body, os.path.join(source, path))
                if problem:
                    failures += 1
                    print(f"{doc}:{start + 1}: FAILED: the excerpt of {path}: {problem}")
                continue
            if not info or info[0] != "console":
                continue
            machine = "machine" in info[1:]
            if folder is None:
                folder = os.path.abspath(arguments.given) if arguments.given else folder_for(
                    arguments.work, doc, os.path.abspath(arguments.source),
                    os.path.abspath(arguments.build))
            try:
                listed = list(commands(body))
            except ValueError as error:
                print(f"{doc}:{start}: {error}")
                failures += 1
                continue
            for offset, command, expected in listed:
                where = f"{doc}:{start + 1 + offset}"
                result = subprocess.run(["bash", "-c", command], cwd=folder, env=environment,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, check=False)
                output = result.stdout.decode("utf-8", "replace")
                got = output.split("\n")
                if got and got[-1] == "":
                    got.pop()
                if machine:
                    run_only += 1
                    problem = None if result.returncode == 0 else \
                        f"exited with {result.returncode}"
                else:
                    compared += 1
                    problem = difference(expected, got)
                    if not problem and any(expected) and PROGRAM.search(command):
                        absent = missing_programs_folder(work or tempfile.mkdtemp())
                        without = subprocess.run(["bash", "-c", command], cwd=absent,
                                                 env=environment, stdin=subprocess.DEVNULL,
                                                 stdout=subprocess.PIPE,
                                                 stderr=subprocess.DEVNULL, check=False)
                        lines = without.stdout.decode("utf-8", "replace").split("\n")
                        if lines and lines[-1] == "":
                            lines.pop()
                        if without.returncode == 0 and difference(expected, lines) is None:
                            problem = ("it succeeds and prints the same where the program "
                                       "is missing")
                if problem:
                    failures += 1
                    print(f"{where}: FAILED: '{command}': {problem}; it printed:\n{output}")
    print(f"{compared} commands printed what the documents show; "
          f"{run_only} machine-dependent ones ran; {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
