"""Executes a notebook as CI does (jupyter-nbconvert --execute), from a
copy of the examples so that its figure lands outside the source tree, and
checks that every code cell ran without an error and that the figure it
saves is a PNG picture.

usage: notebook_test.py NBCONVERT NOTEBOOK WORK
"""
import json
import os
import shutil
import subprocess
import sys

nbconvert, notebook, work = sys.argv[1:4]
shutil.rmtree(work, ignore_errors=True)
examples = os.path.dirname(os.path.dirname(os.path.abspath(notebook)))
shutil.copytree(examples, os.path.join(work, "examples"))
folder = os.path.join(work, "examples", os.path.basename(os.path.dirname(notebook)))
name = os.path.basename(notebook)
done = subprocess.run([nbconvert, "--to", "notebook", "--execute", "--output", "executed.ipynb",
                       name], cwd=folder, capture_output=True, text=True)
if done.returncode != 0:
    print(f"FAIL: nbconvert exited with {done.returncode}:\n{done.stderr}")
    sys.exit(1)
with open(os.path.join(folder, "executed.ipynb")) as file:
    cells = [cell for cell in json.load(file)["cells"] if cell["cell_type"] == "code"]
errors = [output for cell in cells for output in cell.get("outputs", [])
          if output.get("output_type") == "error"]
unrun = [cell for cell in cells if cell.get("execution_count") is None]
if errors or unrun:
    print(f"FAIL: {len(errors)} errors, {len(unrun)} cells not run: {errors}")
    sys.exit(1)
with open(os.path.join(folder, "sweep-density.png"), "rb") as picture:
    if picture.read(8) != b"\x89PNG\r\n\x1a\n":
        print("FAIL: the figure is not a PNG picture")
        sys.exit(1)
print(f"{name}: {len(cells)} code cells ran, the figure saved")
