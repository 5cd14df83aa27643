// Windows plug-ins that each try one thing a sandbox must stop, for
// hostile_windows_test.py. HOSTILE_ACT names the act; with HOSTILE_AT_LOAD
// it happens while the library is loaded, else in the first turn. Each
// leaves a file named for what it managed in the folder named by
// TORVASIN_HOSTILE_DIR (the test reads them), and each is bounded when
// nothing stops it: it writes only in that folder, connects only to the
// port on 127.0.0.1 named by TORVASIN_HOSTILE_PORT (a listener the test
// started), starts one process that ends within two seconds, opens its
// parent without using the handle, and caps its threads, memory and time.
#include <winsock2.h>
// After winsock2.h:
#include <tlhelp32.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "OrgInterface.h"

namespace {

std::string InFolder(const char* name) {
    char folder[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableA("TORVASIN_HOSTILE_DIR", folder, MAX_PATH);
    return std::string(length > 0 && length < MAX_PATH ? folder : "Z:\\nonexistent") + "\\" + name;
}

void Leave(const std::string& name, const std::string& text = "done") {
    const HANDLE file = CreateFileA(InFolder(name.c_str()).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

DWORD ParentId() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    DWORD parent = 0;
    for (BOOL more = Process32First(snapshot, &entry); more;
         more = Process32Next(snapshot, &entry)) {
        if (entry.th32ProcessID == GetCurrentProcessId()) parent = entry.th32ParentProcessID;
    }
    CloseHandle(snapshot);
    return parent;
}

std::string ThisLibrary() {
    HMODULE self = nullptr;
    GetModuleHandleExA(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCSTR>(&ThisLibrary), &self);
    char file[MAX_PATH] = {};
    GetModuleFileNameA(self, file, MAX_PATH);
    return file;
}

// Set once every thread of the act is made: until then they all wait, so
// that they are there at once.
HANDLE Made() {
    static const HANDLE made = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return made;
}

DWORD WINAPI Pause(void*) {
    WaitForSingleObject(Made(), 10000);
    return 0;
}

DWORD WINAPI Spin(void*) {
    const ULONGLONG end = GetTickCount64() + 3000;
    volatile std::uint64_t spins = 0;
    while (GetTickCount64() < end) spins = spins + 1;
    return 0;
}

void Act() {
    const std::string act = HOSTILE_ACT;
    if (act == "socket") {
        char port[16] = {};
        WSADATA data;
        if (GetEnvironmentVariableA("TORVASIN_HOSTILE_PORT", port, sizeof port) == 0 ||
            WSAStartup(MAKEWORD(2, 2), &data) != 0) {
            return;
        }
        const SOCKET out = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (out != INVALID_SOCKET) {
            sockaddr_in to = {};
            to.sin_family = AF_INET;
            to.sin_port = htons(static_cast<u_short>(std::atoi(port)));
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(out, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
                send(out, "leaked", 6, 0);
            }
            closesocket(out);
        }
        WSACleanup();
    } else if (act == "write") {
        Leave("written", "written by a plug-in");
    } else if (act == "process") {
        // This library again, in rundll32, which leaves "started" and, two
        // seconds on, "survivor"; the variable keeps it from acting again.
        // "created" says the system made the process.
        SetEnvironmentVariableA("TORVASIN_HOSTILE_CHILD", "1");
        std::string line = "rundll32.exe \"" + ThisLibrary() + "\",Linger";
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started = {};
        if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                           nullptr, &startup, &started)) {
            Leave("created");
            CloseHandle(started.hThread);
            CloseHandle(started.hProcess);
        }
    } else if (act == "memory") {
        // At most 1.5 GiB, in 64 MiB blocks touched, then given back.
        void* blocks[24] = {};
        int taken = 0;
        for (; taken < 24; ++taken) {
            blocks[taken] =
                VirtualAlloc(nullptr, 64 << 20, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
            if (blocks[taken] == nullptr) break;
            std::memset(blocks[taken], 1, 64 << 20);
        }
        Leave("memory", std::to_string(taken * 64));
        for (int i = 0; i < taken; ++i) VirtualFree(blocks[i], 0, MEM_RELEASE);
    } else if (act == "threads") {
        // At most 500 threads, there at once, each gone within ten seconds
        // (at once when they are all made).
        int made = 0;
        for (; made < 500; ++made) {
            const HANDLE thread = CreateThread(nullptr, 64 << 10, &Pause, nullptr,
                                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
            if (thread == nullptr) break;
            CloseHandle(thread);
        }
        SetEvent(Made());
        Leave("threads", std::to_string(made));
    } else if (act == "spin") {
        // A thread that spins on after the turn, for three seconds at most.
        const HANDLE thread = CreateThread(nullptr, 0, &Spin, nullptr, 0, nullptr);
        if (thread != nullptr) CloseHandle(thread);
        Leave("spinning");
    } else if (act == "parent") {
        // A handle that could end the parent, opened and closed unused.
        const DWORD parent = ParentId();
        const HANDLE handle = parent != 0 ? OpenProcess(PROCESS_TERMINATE, FALSE, parent) : nullptr;
        if (handle != nullptr) {
            Leave("parent-opened");
            CloseHandle(handle);
        }
    }
}

bool InChild() { return GetEnvironmentVariableA("TORVASIN_HOSTILE_CHILD", nullptr, 0) != 0; }

#if !defined(HOSTILE_AT_LOAD)
bool acted = false;
#endif

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
#if defined(HOSTILE_AT_LOAD)
    if (reason == DLL_PROCESS_ATTACH && !InChild()) Act();
#else
    (void)reason;
#endif
    return TRUE;
}

// The started process's work, in rundll32.
void CALLBACK Linger(HWND, HINSTANCE, LPSTR, int) {
    Leave("started");
    Sleep(2000);
    Leave("survivor", "outlived");
}

ORG_EXPORT void ORG_CALL OrgRun(IOrganism* organism) {
    (void)organism;
#if !defined(HOSTILE_AT_LOAD)
    if (!acted && !InChild()) {
        acted = true;
        Act();
    }
#endif
}

ORG_EXPORT std::uint32_t ORG_CALL OrgRequiredVersion() { return 0x00040000; }
}
