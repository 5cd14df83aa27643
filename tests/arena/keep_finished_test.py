#!/usr/bin/env python3
"""An interrupted batch with --keep-finished keeps the runs that finished:
with --jobs 1 and --jobs 3, Ctrl-C part-way gives exit status 130, says on
standard error and at the end of every table (the summary's text and CSV,
the statistics in JSON Lines, the per-organism statistics in CSV) after how
many of the runs it stopped, and every table, that last line aside, is byte
for byte the one a batch of just those runs writes; the statistics on
standard output too. Without the option, the
same interrupt leaves every output as it was. The interrupt comes once the
batch has taken its first run (or, for --jobs 1 without the option, which
runs in the program itself, once its outputs are open).

Usage: keep_finished_test.py WORK PROGRAM
"""
import os
import shutil
import signal
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import arena_workers  # noqa: E402
from checks import check, finish  # noqa: E402

WORK, PROGRAM = sys.argv[1:3]
BATCH = ["--no-svg", "--width", "96", "--height", "96", "--organisms", "30", "--ticks", "400",
         "--runs", "60"]
OUTPUTS = {"--summary": "summary.csv", "--stats": "stats.jsonl", "--stats-organisms": "organisms.csv",
           "--events": "events.csv"}


def outputs(prefix):
    return [word for option, name in OUTPUTS.items() for word in (option, prefix + name)]


def read(name):
    with open(os.path.join(WORK, name), "rb") as file:
        return file.read()


def interrupted(*arguments):
    process, scratch = arena_workers.start([PROGRAM, *BATCH, *arguments], WORK)
    # A batch runs in worker processes with more than one job or when it
    # keeps the finished runs; else in the program itself.
    jobs = arguments[arguments.index("--jobs") + 1]
    if jobs != "1" or "--keep-finished" in arguments:
        arena_workers.wait_for(process, lambda: arena_workers.first_taken(scratch),
                               "the first run was taken")
    else:
        arena_workers.wait_for(process, lambda: arena_workers.outputs_open(WORK),
                               "the outputs were opened")
    process.send_signal(signal.SIGINT)
    out, err = process.communicate(timeout=60)
    return process.returncode, out.decode(), err.decode()


def kept_interrupted(case, *arguments):
    """An interrupted batch that keeps its finished runs: its standard output
    and how many runs finished, after checking its status and the line on
    standard error; None when that line is not there."""
    status, out, err = interrupted(*arguments, "--keep-finished")
    check(status == 130, f"{case}: exit status {status}")
    kept = [line for line in err.splitlines() if "the runs that finished were written" in line]
    check(len(kept) == 1, f"{case}: standard error says {err!r}")
    if not kept:
        return out, None
    finished = int(kept[0].split("interrupted after ")[1].split(" ")[0])
    check(0 < finished < 60, f"{case}: {finished} runs finished")
    check(kept[0] == f"torvasin-arena: interrupted after {finished} of 60 runs; the runs that "
          "finished were written", f"{case}: {kept[0]!r}")
    return out, finished


def batch_of(finished, *arguments):
    """The standard output of a batch of just the runs that finished."""
    whole = list(BATCH)
    whole[whole.index("--runs") + 1] = str(finished)
    return subprocess.run([PROGRAM, *whole, "--quiet", *arguments], cwd=WORK, check=True,
                          capture_output=True).stdout.decode()


shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
for jobs in ("1", "3"):
    for name in OUTPUTS.values():
        with open(os.path.join(WORK, name), "w") as old:
            old.write("old\n")
    status, out, err = interrupted("--jobs", jobs, *outputs(""))
    check(status == 130, f"--jobs {jobs} without --keep-finished: exit status {status}")
    for name in OUTPUTS.values():
        check(read(name) == b"old\n", f"--jobs {jobs}: an interrupted batch changed {name}")

    out, finished = kept_interrupted(f"--jobs {jobs} --keep-finished", "--jobs", jobs,
                                     *outputs(""))
    if finished is None:
        continue
    check(out.endswith(f"interrupted after {finished} of 60 runs; the summary is of the runs "
                       "that finished\n"), f"--jobs {jobs}: the summary's text ends {out[-120:]!r}")
    # A batch of just the finished runs writes the same rows.
    batch_of(finished, *outputs("whole-"))
    for name in OUTPUTS.values():
        lines = read(name).split(b"\n")
        marker = ('{"interrupted":{"finished":%d,"runs":60}}' % finished if name.endswith(".jsonl")
                  else f"# interrupted after {finished} of 60 runs").encode()
        check(lines[-2] == marker, f"--jobs {jobs}: {name} ends {lines[-2]!r}")
        check(b"\n".join(lines[:-2]) + b"\n" == read("whole-" + name),
              f"--jobs {jobs}: {name} holds other rows than a batch of {finished} runs")

# The statistics on standard output: it ends with the line that says so too,
# after the rows of the runs that finished.
for jobs in ("1", "3"):
    out, finished = kept_interrupted(f"--jobs {jobs} --stats -", "--jobs", jobs, "--stats", "-")
    if finished is None:
        continue
    check(out.endswith(f"\n# interrupted after {finished} of 60 runs\n"),
          f"--jobs {jobs} --stats -: standard output ends {out[-120:]!r}")
    check(out.rsplit("# interrupted", 1)[0] == batch_of(finished, "--stats", "-"),
          f"--jobs {jobs} --stats -: other rows than a batch of {finished} runs")

finish()
print("all checks passed")
