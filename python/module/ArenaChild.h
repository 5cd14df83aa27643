// torvasin-arena played as a child of the Python process, for
// torvasin.run: the program itself, which plays the run in its own
// sandboxed child as on the command line, so that no plug-in code runs in
// Python. What it writes on standard output and error, and the tables it
// hands back (--table-descriptor), go into memory files (memfd) that this
// process made and reads once the program has ended: no file is written
// for them.
//
// The child is bound to this process (the system kills it when this
// process ends first) and has a process group of its own, so that a
// terminal's Ctrl-C reaches Python alone, which hands each one on: the
// first stops the run after its tick, a second at once, as on the command
// line. The call returns only once the child has ended.
#ifndef TORVASIN_PYTHON_ARENA_CHILD_H
#define TORVASIN_PYTHON_ARENA_CHILD_H

#include <pybind11/pybind11.h>

#include <string>
#include <tuple>
#include <vector>

namespace torvasin::python {

// The exit status (128 + N for a program ended by signal N), standard
// output, standard error and {option: CSV} for the tables of these options
// ("--stats"), each a bytes-like object (a read-only mmap).
using ArenaOutcome = std::tuple<int, pybind11::bytes, pybind11::bytes, pybind11::dict>;

// Plays `program` with these arguments; called with the interpreter's
// lock, which it gives up while it waits.
ArenaOutcome PlayArena(const std::string& program, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& tables);

}  // namespace torvasin::python

#endif  // TORVASIN_PYTHON_ARENA_CHILD_H
