// TorvasinPython.so: the plug-in that plays organisms written in Python. A
// host hands it a script (OrgScriptLoad, host/ScriptExports.h), which is
// compiled and run there and then, its imports with it, and whose one class
// with a turn(organism) method is made once; each turn calls that method
// with an object whose 40 methods are the interface's slots by name
// (GetName(), Move(direction, steps), ...), each calling the host's.
//
// The interpreter is the process's own when there is one (the torvasin
// module, inside Python), else one started at the first load and kept for
// the life of the process (the library is never unloaded: -z nodelete).
// Every turn takes the interpreter's lock and gives it back.
//
// What passes out of a turn: a failure the host raised from one of its
// methods, the very object, even when the script caught the Python error
// that stood for it (HostFailure); or, when the
// script raised an error, an exception whose text is the error's line as a
// traceback ends with it ("ZeroDivisionError: division by zero").
#include <Python.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "OrgInterface.h"
#include "ScriptExports.h"

namespace {

// The interpreter's program, for its standard library's place.
constexpr const char* kPython = TORVASIN_PYTHON_PROGRAM;

// Scripts loaded at once, at most.
constexpr std::size_t kScripts = 32;

// A reference to a Python object, given back with the interpreter's lock
// held (every use here holds it).
class Object {
public:
    Object() = default;
    explicit Object(PyObject* object) : object_(object) {}
    ~Object() { Py_XDECREF(object_); }
    Object(const Object&) = delete;
    Object& operator=(Object&& other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    PyObject* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    PyObject* object_ = nullptr;
};

// The interpreter's lock for a scope.
class Lock {
public:
    Lock() : state_(PyGILState_Ensure()) {}
    ~Lock() { PyGILState_Release(state_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    PyGILState_STATE state_;
};

// The organism a turn's method calls: the host's object while the turn
// lasts, and the failure the host raised, if any.
struct Turn {
    PyObject_HEAD IOrganism* organism;
    std::exception_ptr* failure;
};

PyObject* HostFailure = nullptr;  // torvasin.HostFailure, a RuntimeError
PyObject* FormatError = nullptr;  // traceback.format_exception_only

// The interface's argument and result types, from and to Python.
template <typename T>
bool FromPython(PyObject* value, int at, const char* method, T& out) {
    const long long number = PyLong_AsLongLong(value);
    if (number == -1 && PyErr_Occurred()) return false;
    if constexpr (std::is_same_v<T, std::uint8_t>) {
        out = static_cast<std::uint8_t>(number & 0xFF);  // a byte argument: its low 8 bits
    } else {
        if (number < INT32_MIN || number > INT32_MAX) {
            PyErr_Format(PyExc_OverflowError, "%s: argument %d (%lld) does not fit in 32 bits",
                         method, at + 1, number);
            return false;
        }
        out = static_cast<std::int32_t>(number);
    }
    return true;
}

PyObject* ToPython(const char* text) {
    if (text == nullptr) Py_RETURN_NONE;
    return PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(std::strlen(text)),
                                "surrogateescape");
}
template <typename T>
PyObject* ToPython(T value) {
    return PyLong_FromLongLong(static_cast<long long>(value));
}

template <auto Method>
struct Slot;

// One method of the organism: its arguments from Python, the host's slot
// called, its result to Python. QueryInterface's two pointers are null.
template <typename R, typename... A, R (ORG_CALL IOrganism::*Method)(A...)>
struct Slot<Method> {
    static PyObject* Call(PyObject* self, [[maybe_unused]] PyObject* const* args, Py_ssize_t count,
                          const char* name) {
        Turn& turn = *reinterpret_cast<Turn*>(self);
        constexpr bool pointers = (std::is_pointer_v<A> || ...);
        constexpr Py_ssize_t wanted = pointers ? 0 : static_cast<Py_ssize_t>(sizeof...(A));
        if (count != wanted) {
            return PyErr_Format(PyExc_TypeError, "%s() takes %zd arguments (%zd given)", name,
                                wanted, count);
        }
        if (turn.organism == nullptr) {
            return PyErr_Format(PyExc_RuntimeError, "%s(): the turn is over", name);
        }
        std::tuple<std::remove_cv_t<A>...> values{};
        if constexpr (!pointers && sizeof...(A) > 0) {
            bool read = true;
            int at = 0;
            std::apply(
                [&](auto&... value) {
                    ((read = read && FromPython(args[at], at, name, value), ++at), ...);
                },
                values);
            if (!read) return nullptr;
        }
        try {
            if constexpr (std::is_void_v<R>) {
                std::apply([&](auto... value) { (turn.organism->*Method)(value...); }, values);
                Py_RETURN_NONE;
            } else {
                return ToPython(std::apply(
                    [&](auto... value) { return (turn.organism->*Method)(value...); }, values));
            }
        } catch (...) {
            // The first failure is the turn's; calls after it still reach
            // the host (a Release in a finally block gives the reference
            // back, as a C plug-in's cleanup does).
            if (!*turn.failure) *turn.failure = std::current_exception();
            return PyErr_Format(HostFailure, "%s(): the host ended the turn", name);
        }
    }
};

#define TORVASIN_SLOT(name)                                                            \
    {                                                                                  \
#name,                                                                         \
            reinterpret_cast < PyCFunction>                                            \
                (reinterpret_cast <void (*)()>(                                        \
                    +[](PyObject* self, PyObject* const* args, Py_ssize_t count) {     \
                        return Slot<&IOrganism::name>::Call(self, args, count, #name); \
                    })),                                                               \
            METH_FASTCALL, "Slot " #name " of the host's organism"                     \
    }

// The 40 slots, by name, in slot order.
PyMethodDef kMethods[] = {TORVASIN_SLOT(QueryInterface), TORVASIN_SLOT(AddRef),
                          TORVASIN_SLOT(Release),        TORVASIN_SLOT(GaugeA),
                          TORVASIN_SLOT(GaugeB),         TORVASIN_SLOT(GaugeC),
                          TORVASIN_SLOT(GetX),           TORVASIN_SLOT(GetY),
                          TORVASIN_SLOT(Reserved8),      TORVASIN_SLOT(Reserved9),
                          TORVASIN_SLOT(Reserved10),     TORVASIN_SLOT(GetName),
                          TORVASIN_SLOT(GetMark),        TORVASIN_SLOT(Reserved13),
                          TORVASIN_SLOT(Reserved14),     TORVASIN_SLOT(GetMemory),
                          TORVASIN_SLOT(Reserved16),     TORVASIN_SLOT(Reserved17),
                          TORVASIN_SLOT(Reserved18),     TORVASIN_SLOT(Reserved19),
                          TORVASIN_SLOT(Reserved20),     TORVASIN_SLOT(Reserved21),
                          TORVASIN_SLOT(Reserved22),     TORVASIN_SLOT(PutA),
                          TORVASIN_SLOT(PutB),           TORVASIN_SLOT(PutC),
                          TORVASIN_SLOT(Move),           TORVASIN_SLOT(Reserved27),
                          TORVASIN_SLOT(Reserved28),     TORVASIN_SLOT(GatedAction),
                          TORVASIN_SLOT(Attack),         TORVASIN_SLOT(Reserved31),
                          TORVASIN_SLOT(GetCellLevel),   TORVASIN_SLOT(GetCellOccupant),
                          TORVASIN_SLOT(SetMemory),      TORVASIN_SLOT(Reserved35),
                          TORVASIN_SLOT(PutTriple),      TORVASIN_SLOT(Reserved37),
                          TORVASIN_SLOT(Reserved38),     TORVASIN_SLOT(PutMark),
                          {nullptr, nullptr, 0, nullptr}};
static_assert(std::size(kMethods) == kOrgSlotCount + 1);

#undef TORVASIN_SLOT

// The type of the turns' organisms, made at the first load.
PyTypeObject* turnType = nullptr;

PyTypeObject* MakeTurnType() {
    static char doc[] = "The organism of a turn: the host's 40 methods by name";
    static PyType_Slot slots[] = {{Py_tp_methods, kMethods}, {Py_tp_doc, doc}, {0, nullptr}};
    static PyType_Spec spec = {"torvasin.Organism", static_cast<int>(sizeof(Turn)), 0,
                               Py_TPFLAGS_DEFAULT, slots};
    return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
}

// The line a traceback ends with, for the error set; clears it.
std::string ErrorLine() {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    const Object typeHeld(type), valueHeld(value), tracebackHeld(traceback);
    std::string line = "unknown Python error";
    if (type != nullptr && FormatError != nullptr) {
        const Object lines(PyObject_CallFunctionObjArgs(
            FormatError, type, value != nullptr ? value : Py_None, nullptr));
        const Py_ssize_t count = lines ? PyList_Size(lines.get()) : 0;
        const char* text =
            count > 0 ? PyUnicode_AsUTF8(PyList_GetItem(lines.get(), count - 1)) : nullptr;
        if (text != nullptr) line = text;
    }
    PyErr_Clear();
    // One line, as every error the programs print: a message's own line
    // breaks become spaces.
    for (char& c : line) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// A loaded script: its organism's turn method.
struct Script {
    bool used = false;
    Object turn;
};
std::array<Script, kScripts> scripts;

// The sources read, by path: a script loaded again (each run of a batch
// starts it afresh) is not read again.
std::map<std::string, std::string>& Sources() {
    static std::map<std::string, std::string> sources;
    return sources;
}

void PlayTurn(Script& script, IOrganism* organism) {
    // No organism, no turn: nothing a script could call.
    if (organism == nullptr) return;
    std::string error;
    // The turn's own failure: turns of one script on several threads each
    // keep theirs.
    std::exception_ptr failure;
    {
        const Lock lock;
        // An object of the turn's own: one a script kept from an earlier
        // turn refuses every call.
        const Object object(PyType_GenericAlloc(turnType, 0));
        if (!object) throw std::runtime_error(ErrorLine());
        Turn& turn = *reinterpret_cast<Turn*>(object.get());
        turn.organism = organism;
        turn.failure = &failure;
        const Object result(PyObject_CallOneArg(script.turn.get(), object.get()));
        turn.organism = nullptr;
        if (!result && !failure) error = ErrorLine();
        PyErr_Clear();
    }
    if (failure) std::rethrow_exception(failure);
    if (!error.empty()) throw std::runtime_error(error);
}

template <std::size_t N>
void ORG_CALL TurnOf(IOrganism* organism) {
    if (!scripts[N].used) throw std::runtime_error("no Python script is loaded (OrgScriptLoad)");
    PlayTurn(scripts[N], organism);
}

template <std::size_t... N>
constexpr std::array<OrgRunFn, sizeof...(N)> TurnsOf(std::index_sequence<N...>) {
    return {&TurnOf<N>...};
}
constexpr std::array<OrgRunFn, kScripts> kTurns = TurnsOf(std::make_index_sequence<kScripts>());

void Copy(const std::string& text, char* error, std::size_t size) {
    if (size == 0) return;
    const std::size_t length = std::min(text.size(), size - 1);
    std::memcpy(error, text.data(), length);
    error[length] = '\0';
}

// The interpreter: the process's, or one started now and kept. What the
// turns need is imported here, at the first load.
bool Start(std::string& error) {
    if (!Py_IsInitialized()) {
        // The Python this library was built for, whatever python3 comes
        // first on the path; Ctrl-C and the other signals stay the host's.
        PyConfig config;
        PyConfig_InitPythonConfig(&config);
        config.install_signal_handlers = 0;
        // Imports read their modules and write nothing beside them: a
        // sandboxed process may open files to read only.
        config.write_bytecode = 0;
        PyStatus status = PyConfig_SetBytesString(&config, &config.program_name, kPython);
        if (!PyStatus_Exception(status)) status = Py_InitializeFromConfig(&config);
        PyConfig_Clear(&config);
        if (PyStatus_Exception(status)) {
            error = status.err_msg != nullptr ? status.err_msg : "cannot start";
            return false;
        }
        PyEval_SaveThread();
    }
    const Lock lock;
    if (HostFailure == nullptr) {
        turnType = MakeTurnType();
        HostFailure = PyErr_NewException("torvasin.HostFailure", PyExc_RuntimeError, nullptr);
        const Object traceback(PyImport_ImportModule("traceback"));
        FormatError =
            traceback ? PyObject_GetAttrString(traceback.get(), "format_exception_only") : nullptr;
        if (turnType == nullptr || HostFailure == nullptr || FormatError == nullptr) {
            error = ErrorLine();
            return false;
        }
    }
    return true;
}

std::string Stem(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    return file.size() > 3 ? file.substr(0, file.size() - 3) : file;
}

// Runs the script's source and makes its organism into script; the error's
// line when it cannot.
std::string Make(Script& script, const std::string& path, const std::string& source) {
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    // Its own folder first on the path, for the modules beside it.
    const Object where(PyUnicode_FromString(folder.c_str()));
    PyObject* searched = PySys_GetObject("path");  // borrowed
    if (where && searched != nullptr && PySequence_Contains(searched, where.get()) == 0) {
        PyList_Insert(searched, 0, where.get());
    }
    const Object code(Py_CompileString(source.c_str(), path.c_str(), Py_file_input));
    if (!code) return ErrorLine();
    const std::string name = Stem(path);
    const Object module(PyModule_New(name.c_str()));
    if (!module) return ErrorLine();
    PyObject* globals = PyModule_GetDict(module.get());  // borrowed
    const Object file(PyUnicode_FromString(path.c_str()));
    PyDict_SetItemString(globals, "__file__", file.get());
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    const Object ran(PyEval_EvalCode(code.get(), globals, globals));
    if (!ran) return ErrorLine();

    // The script's own class with a turn method.
    PyObject* found = nullptr;
    std::string classes;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t at = 0;
    const Object moduleName(PyUnicode_FromString(name.c_str()));
    while (PyDict_Next(globals, &at, &key, &value)) {
        if (!PyType_Check(value) || PyObject_HasAttrString(value, "turn") == 0) continue;
        const Object of(PyObject_GetAttrString(value, "__module__"));
        if (!of || PyObject_RichCompareBool(of.get(), moduleName.get(), Py_EQ) != 1) continue;
        classes += (classes.empty() ? "" : ", ") +
                   std::string(reinterpret_cast<PyTypeObject*>(value)->tp_name);
        found = found == nullptr ? value : Py_None;
    }
    PyErr_Clear();
    if (found == nullptr) return path + " defines no class with a turn(organism) method";
    if (found == Py_None) {
        return path + " defines more than one class with a turn(organism) method (" + classes +
               "); keep one";
    }
    const Object organism(PyObject_CallNoArgs(found));
    if (!organism) return ErrorLine();
    Object turn(PyObject_GetAttrString(organism.get(), "turn"));
    if (!turn) return ErrorLine();
    script.turn = std::move(turn);
    return {};
}

}  // namespace

extern "C" {

ORG_EXPORT OrgRunFn OrgScriptLoad(const char* path, char* error, std::size_t size) {
    std::string reason;
    if (!Start(reason)) {
        Copy("Python cannot start: " + reason, error, size);
        return nullptr;
    }
    std::size_t slot = 0;
    while (slot < kScripts && scripts[slot].used) ++slot;
    if (slot == kScripts) {
        Copy("more than " + std::to_string(kScripts) + " Python scripts are loaded at once", error,
             size);
        return nullptr;
    }
    auto source = Sources().find(path);
    if (source == Sources().end()) {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        if (file.is_open()) text << file.rdbuf();
        if (!file.is_open() || file.bad()) {
            Copy(std::string("cannot be read: ") + std::strerror(errno), error, size);
            return nullptr;
        }
        source = Sources().emplace(path, text.str()).first;
    }
    const Lock lock;
    reason = Make(scripts[slot], path, source->second);
    if (!reason.empty()) {
        Copy(reason, error, size);
        return nullptr;
    }
    scripts[slot].used = true;
    return kTurns[slot];
}

ORG_EXPORT void OrgScriptUnload(OrgRunFn run) {
    for (std::size_t slot = 0; slot < kScripts; ++slot) {
        if (kTurns[slot] != run || !scripts[slot].used) continue;
        const Lock lock;
        scripts[slot].turn = Object();
        scripts[slot].used = false;
    }
}

// The usual export: the turn of the first script loaded, for a host that
// loaded one and finds OrgRun by name.
ORG_EXPORT void ORG_CALL OrgRun(IOrganism* organism) { kTurns[0](organism); }

ORG_EXPORT uint32_t ORG_CALL OrgRequiredVersion(void) { return kOrgInterfaceVersion; }
}
