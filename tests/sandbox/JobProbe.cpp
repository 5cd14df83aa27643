// What the system enforces of a child's job and token (host/Sandbox.h's
// StartChild), one limit at a time: this program starts itself as the
// child, in the sandbox, with one limit low enough to be met, and prints
// "LIMIT: enforced" or "LIMIT: not enforced (what the child did)". For
// hostile_windows_test.py, which holds it against docs/sandbox.md.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Sandbox.h"

namespace {

namespace sandbox = torvasin::host::sandbox;

// The child's side: exits with what it managed.
int Child(const std::string& act) {
    if (act == "memory") {
        // 400 MiB in 16 MiB blocks, touched; exits with the MiB it got.
        int got = 0;
        for (; got < 400; got += 16) {
            void* block = VirtualAlloc(nullptr, 16 << 20, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
            if (block == nullptr) break;
            std::memset(block, 1, 16 << 20);
        }
        return got;
    }
    if (act == "cpu") {
        // Three seconds of processor time, unless something ends it first.
        const ULONGLONG end = GetTickCount64() + 3000;
        volatile unsigned long spins = 0;
        while (GetTickCount64() < end) spins = spins + 1;
        return 3;
    }
    if (act == "process") {
        // Another copy of this program, which ends at once.
        char file[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, file, MAX_PATH);
        std::string line = std::string("\"") + file + "\" --child none";
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started = {};
        if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &started)) {
            return 0;
        }
        WaitForSingleObject(started.hProcess, 10000);
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
        return 1;
    }
    if (act == "close") {
        Sleep(10000);
        return 1;
    }
    return 0;
}

struct Started {
    sandbox::Child child;
    DWORD code = 0;
    bool ended = false;
};

Started Start(const char* act, const sandbox::Limits& limits, DWORD wait) {
    char file[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, file, MAX_PATH);
    std::string line = std::string("\"") + file + "\" --child " + act;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    Started started;
    if (!sandbox::StartChild(nullptr, line.data(), &startup, 0, &limits, started.child)) {
        std::fprintf(stderr, "job-probe: cannot start a child: error %lu\n", GetLastError());
        std::exit(1);
    }
    if (started.child.job == nullptr) {
        std::fprintf(stderr, "job-probe: the system gave no job\n");
        std::exit(1);
    }
    started.ended = WaitForSingleObject(started.child.process, wait) == WAIT_OBJECT_0;
    GetExitCodeProcess(started.child.process, &started.code);
    return started;
}

void Close(Started& started) {
    TerminateProcess(started.child.process, 1);
    CloseHandle(started.child.process);
    CloseHandle(started.child.job);
}

void Say(const char* limit, bool enforced, const std::string& seen) {
    if (enforced) {
        std::printf("%s: enforced\n", limit);
    } else {
        std::printf("%s: not enforced (%s)\n", limit, seen.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0) return Child(argv[2]);
    sandbox::Limits limits;
    limits.memoryMiB = 64;
    limits.cpuSeconds = 1;

    Started memory = Start("memory", limits, 30000);
    Say("the memory limit per process", memory.ended && memory.code < 400,
        "the child committed " + std::to_string(memory.code) + " MiB under a limit of 64");
    Close(memory);

    Started cpu = Start("cpu", limits, 30000);
    Say("the CPU limit", cpu.ended && cpu.code != 3, "the child spun for 3 s under a limit of 1 s");
    Close(cpu);

    Started process = Start("process", limits, 30000);
    Say("one active process", process.ended && process.code == 0,
        "the child started another process");
    Close(process);

    // The job's last handle closed while its child runs: the child ends.
    Started close = Start("close", limits, 0);
    CloseHandle(close.child.job);
    const bool ended = WaitForSingleObject(close.child.process, 5000) == WAIT_OBJECT_0;
    Say("killed when the job's last handle closes", ended, "the child ran on");
    TerminateProcess(close.child.process, 1);
    CloseHandle(close.child.process);

    Say("the restricted token at low integrity", memory.child.lowIntegrity,
        "the child's token, read back, is not at low integrity");
    return 0;
}
