// The torvasin module's native part, _torvasin: the arena's run played by
// the program as a child of Python (ArenaChild.h), and its match inside
// Python, through the programs' own grammar and checks, with the tables
// read into columns (Columns.h). The Python part
// (python/torvasin/__init__.py) turns keywords into the command line and
// the columns into DataFrames. The sweep goes through the sweep's own
// library (sweep/Sweep.h), its runs played by torvasin-arena beside the
// module.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ArenaChild.h"
#include "Columns.h"
#include "Library.h"
#include "match/Match.h"
#include "program/Arena.h"
#include "sweep/Sweep.h"

namespace py = pybind11;

namespace {

using torvasin::arena::Console;

// A program's command line, with the program (or the subcommand) first as
// CLI11 expects.
struct Arguments {
    Arguments(const char* first, const std::vector<std::string>& words) : words_{first} {
        words_.insert(words_.end(), words.begin(), words.end());
        for (const std::string& word : words_) argv_.push_back(word.c_str());
    }
    int Count() const { return static_cast<int>(argv_.size()); }
    const char* const* Vector() const { return argv_.data(); }

private:
    std::vector<std::string> words_;
    std::vector<const char*> argv_;
};

// Plays body(interrupted) on a thread of its own while the caller's thread,
// the interpreter's lock given up, wakes every few milliseconds to let
// Python see a Ctrl-C: then interrupted is raised and the arena stops as the
// command line does at Ctrl-C, after the tick. What body throws passes on.
template <typename Body>
auto Interruptible(Body body) {
    std::atomic<bool> interrupted{false};
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    decltype(body(&interrupted)) result{};
    std::exception_ptr failure;
    std::thread worker([&] {
        // The thread's own state in the interpreter for the whole run, so
        // that the turns of an organism written in Python only take the
        // lock, rather than make and drop a thread state each.
        const PyGILState_STATE state = PyGILState_Ensure();
        PyThreadState* const own = PyEval_SaveThread();
        try {
            result = body(&interrupted);
        } catch (...) {
            failure = std::current_exception();
        }
        PyEval_RestoreThread(own);
        PyGILState_Release(state);
        const std::lock_guard<std::mutex> lock(mutex);
        done = true;
        ended.notify_all();
    });
    for (;;) {
        {
            const py::gil_scoped_release released;
            std::unique_lock<std::mutex> lock(mutex);
            if (ended.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; })) break;
        }
        // Python's handler of the signal runs here; the arena's own words
        // for the interrupt are raised once it has stopped.
        if (PyErr_CheckSignals() != 0) {
            PyErr_Clear();
            interrupted = true;
        }
    }
    worker.join();
    if (failure) std::rethrow_exception(failure);
    return result;
}

std::tuple<int, py::bytes, py::bytes> Match(const std::vector<std::string>& words) {
    const Arguments arguments("match", words);
    std::ostringstream out;
    std::ostringstream err;
    const int status = Interruptible([&](const std::atomic<bool>* interrupted) {
        const Console console{out, err, false, interrupted};
        return torvasin::arena::match::MatchMain(arguments.Count(), arguments.Vector(), console);
    });
    return {status, py::bytes(out.str()), py::bytes(err.str())};
}

// A sweep's tables by option ("--table", "--stats", ...) and its manifest as
// JSON text; an experiment given as a file's path, or as its JSON text.
// Raises torvasin's BadInput (bad_input), RunFailed (failed) or Interrupted
// (interrupted) with the
// command line's words.
std::tuple<py::dict, std::string> Sweep(const std::string& file, const std::string& json,
                                        const std::string& folder, std::int64_t jobs,
                                        const std::vector<std::string>& command,
                                        const py::object& bad_input, const py::object& failed,
                                        const py::object& stopped) {
    namespace sweep = torvasin::arena::sweep;
    sweep::SweepTables tables;
    std::string error;
    bool bad = false;
    bool cut = false;  // interrupted
    Interruptible([&](const std::atomic<bool>* interrupted) {
        try {
            const sweep::Experiment experiment = json.empty()
                                                     ? sweep::ReadExperiment(file)
                                                     : sweep::ParseExperiment(json, file, folder);
            tables = sweep::SweepToMemory(experiment, torvasin::host::ProgramFile(), jobs, command,
                                          interrupted);
            using End = sweep::PlayOutcome::End;
            bad = tables.outcome.end == End::kBadInput;
            cut = tables.outcome.end == End::kInterrupted;
            if (tables.outcome.end != End::kDone) error = tables.outcome.message;
        } catch (const torvasin::arena::BadInput& refused) {
            bad = true;
            error = refused.what();
        } catch (const std::exception& failure) {
            error = failure.what();
        }
        return 0;
    });
    if (!error.empty()) {
        PyErr_SetString((bad ? bad_input : cut ? stopped : failed).ptr(), error.c_str());
        throw py::error_already_set();
    }
    py::dict texts;
    for (const auto& [option, text] : tables.tables) texts[py::str(option)] = py::bytes(text);
    return {texts, tables.manifest.dump()};
}

}  // namespace

PYBIND11_MODULE(_torvasin, module) {
    module.doc() = "The arena inside Python: the native part of the torvasin module";
    module.def("stand_for", &torvasin::host::SetProgramFile, py::arg("program"),
               "The torvasin-arena whose folder holds the libraries, and which plays the "
               "processes of a match");
    module.def("run", &torvasin::python::PlayArena, py::arg("program"), py::arg("arguments"),
               py::arg("tables"),
               "torvasin-arena played as a child with these arguments, the tables of these "
               "options handed back in memory");
    module.def("sweep", &Sweep, py::arg("file"), py::arg("json"), py::arg("folder"),
               py::arg("jobs"), py::arg("command"), py::arg("bad_input"), py::arg("failed"),
               py::arg("interrupted"),
               "torvasin-arena sweep of an experiment, its tables kept in memory");
    module.def("match", &Match, py::arg("arguments"), "torvasin-arena match with these arguments");
    module.def(
        "columns",
        [](const py::buffer& csv) {
            const py::buffer_info bytes = csv.request();
            const std::string_view text(static_cast<const char*>(bytes.ptr),
                                        static_cast<std::size_t>(bytes.size * bytes.itemsize));
            return torvasin::python::ReadColumns(text);
        },
        py::arg("csv"), "A CSV table's columns, as numpy arrays by name");
}
