"""Waiting on a running torvasin-arena for what its interrupt tests need,
instead of for a fixed time that a loaded machine may not honour.

A batch in processes and a match keep their workers' files in a folder of
their own under $TMPDIR, named N.out, N.err and so on after the run or game;
the files of number 1 go once that run or game has been taken into the
outputs. start() gives the program a $TMPDIR of the test's, so that the
folder can be watched.
"""
import os
import subprocess
import time

# Long enough for a loaded machine under a sanitizer; a test that waits this
# long has found a fault anyway.
LIMIT_SECONDS = 120


def start(command, work):
    """Starts `command` in `work` with a $TMPDIR of its own; gives the process
    and that folder."""
    scratch = os.path.join(work, "tmp")
    os.makedirs(scratch, exist_ok=True)
    environment = dict(os.environ, TMPDIR=scratch)
    process = subprocess.Popen(command, cwd=work, env=environment, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    return process, scratch


def wait_for(process, condition, what):
    """Polls `condition` until it holds; raises when the process ended first
    or when it did not hold within the limit."""
    deadline = time.monotonic() + LIMIT_SECONDS
    while not condition():
        if process.poll() is not None:
            raise RuntimeError(f"the program ended (exit status {process.returncode}) before {what}")
        if time.monotonic() > deadline:
            process.kill()
            raise RuntimeError(f"not {what} within {LIMIT_SECONDS} s")
        time.sleep(0.02)


def first_taken(scratch):
    """Whether the workers' folder under `scratch` shows the first run or game
    taken: the folder holds files, and those of number 1, which were made
    first, are gone."""
    try:
        folders = [entry.path for entry in os.scandir(scratch) if entry.is_dir()]
    except FileNotFoundError:
        return False
    for folder in folders:
        try:
            names = os.listdir(folder)
        except FileNotFoundError:
            continue  # the program has just removed it
        if names and "1.out" not in names:
            return True
    return False


def outputs_open(work):
    """Whether the program has opened its outputs in `work`: their temporary
    files (.NAME.PID-N.tmp) are there, so it runs past its start."""
    return any(name.startswith(".") and name.endswith(".tmp") for name in os.listdir(work))
