#include "checks/Usage.h"

#include <cerrno>
#include <cstdio>

#include "SystemError.h"

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's (sanitizer/allocator_interface.h, which GCC does not
// install): recycles the quarantine and gives free memory back to the system.
extern "C" void __sanitizer_purge_allocator();
#endif

#if defined(_WIN32)
#include <windows.h>
// After windows.h.
#include <tlhelp32.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace torvasin::validate {
namespace {

#if defined(_WIN32)
// The handles open, counted one value at a time where the system does not
// count them (Wine's GetProcessHandleCount answers 0): handle values are
// multiples of 4, handed out lowest first.
std::uint64_t CountHandles() {
    DWORD counted = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &counted) && counted != 0) return counted;
    std::uint64_t open = 0;
    DWORD flags = 0;
    for (std::uintptr_t value = 4, missing = 0; missing < 4096; value += 4) {
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            ++open;
            missing = 0;
        } else {
            ++missing;
        }
    }
    return open;
}
#else
// The entries of a folder of /proc opened before, read again from its start.
bool CountEntries(int folder, std::uint64_t& count) {
    if (lseek(folder, 0, SEEK_SET) != 0) return false;
    count = 0;
    char buffer[8192];
    for (;;) {
        const ssize_t got = getdents64(folder, buffer, sizeof buffer);
        if (got < 0) return false;
        if (got == 0) return true;
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            count += entry->d_name[0] != '.' ? 1 : 0;
            at += entry->d_reclen;
        }
    }
}
#endif

}  // namespace

#if defined(_WIN32)
Meter::Meter() = default;
Meter::~Meter() = default;

bool Meter::Measure(Usage& usage, std::string&) {
    usage = {};
    // The committed private memory, region by region: the heaps' among it.
    MEMORY_BASIC_INFORMATION region{};
    for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;
         at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE)
            usage.memory += region.RegionSize;
    }
    usage.handles = CountHandles();
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot != INVALID_HANDLE_VALUE) {
        THREADENTRY32 entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Thread32First(snapshot, &entry); more;
             more = Thread32Next(snapshot, &entry)) {
            if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++usage.threads;
        }
        CloseHandle(snapshot);
    }
    return true;
}
#else
Meter::Meter() {
    const auto open = [this](const char* path, int flags) {
        const int fd = ::open(path, flags | O_CLOEXEC);
        if (fd < 0 && openError_.empty())
            openError_ = std::string(path) + " cannot be opened: " + host::ErrnoReason(errno);
        return fd;
    };
    statm_ = open("/proc/self/statm", O_RDONLY);
    fds_ = open("/proc/self/fd", O_RDONLY | O_DIRECTORY);
    tasks_ = open("/proc/self/task", O_RDONLY | O_DIRECTORY);
}

Meter::~Meter() {
    for (const int fd : {statm_, fds_, tasks_}) {
        if (fd >= 0) close(fd);
    }
}

bool Meter::Measure(Usage& usage, std::string& error) {
    usage = {};
    if (!openError_.empty()) {
        error = openError_;
        return false;
    }
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed blocks back for a while (its quarantine),
    // which would read as growth: they are recycled and given back first.
    __sanitizer_purge_allocator();
#endif
    char text[128] = {};
    const ssize_t got = pread(statm_, text, sizeof text - 1, 0);
    unsigned long size = 0, resident = 0;
    if (got <= 0 || std::sscanf(text, "%lu %lu", &size, &resident) != 2) {
        error = "/proc/self/statm cannot be read: " +
                (got < 0 ? host::ErrnoReason(errno) : std::string("no numbers in it"));
        return false;
    }
    usage.memory =
        static_cast<std::uint64_t>(resident) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    if (!CountEntries(fds_, usage.handles)) {
        error = "/proc/self/fd cannot be read: " + host::ErrnoReason(errno);
        return false;
    }
    // A table full of descriptors, as a leak of one a turn leaves it, is
    // no measurement of a steady process.
    if (const int spare = fcntl(statm_, F_DUPFD_CLOEXEC, 0); spare >= 0) {
        close(spare);
    } else if (errno == EMFILE) {
        error = "no descriptor is free: the process's table of " + std::to_string(usage.handles) +
                " is full";
        return false;
    }
    if (!CountEntries(tasks_, usage.threads)) {
        error = "/proc/self/task cannot be read: " + host::ErrnoReason(errno);
        return false;
    }
    return true;
}
#endif

}  // namespace torvasin::validate
