"""For the tests written in Python, which count their failed checks and go on
after one, so that a run shows every check that failed (as checks.sh does
for those in shell):

  check(condition, message)   says "FAILED: message" on standard error and
                              counts it unless the condition holds; gives
                              the condition
  finish()                    ends the test with exit status 1 saying how
                              many checks failed, if any did
  subcommand(...)             runs one of torvasin-arena's subcommands in
                              the test's folder and checks its exit status
  table_rows(path)            the rows of a CSV table the arena wrote, past
                              the lines that say what it was played with
"""
import csv
import subprocess
import sys

# A world small enough that a game takes a moment.
SMALL = ["--width", "64", "--height", "64", "--organisms", "20", "--ticks", "60"]
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAILED: " + message, file=sys.stderr)
    return condition


def finish():
    if failures:
        sys.exit(f"{len(failures)} checks failed")


def subcommand(program, name, arguments, work, expect=0, text=True):
    """Runs `program name arguments...` in `work`, its output kept as text
    (or as bytes), and checks that it exits with `expect`; gives the
    finished process."""
    result = subprocess.run([program, name, *arguments], capture_output=True, cwd=work,
                            text=text)
    error = result.stderr if text else result.stderr.decode(errors="replace")
    check(result.returncode == expect,
          f"{name} {' '.join(arguments)}: exit status {result.returncode}, expected {expect}; "
          f"error: {error}")
    return result


def table_rows(path):
    with open(path, newline="") as table:
        return list(csv.DictReader(line for line in table if not line.startswith("#")))
