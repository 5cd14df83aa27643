#include "outputs/FileCalls.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "SystemError.h"
#include "outputs/Temporaries.h"

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#endif

namespace torvasin::arena::files {

using host::ErrnoReason;
#if defined(_WIN32)
using host::WindowsReason;
#endif

#if defined(_WIN32)
// Through the system's handle, whose error code says why a write failed (the
// C library's errno does not always: a full disk can read EINVAL).
long WriteSome(int fd, const char* data, std::size_t size, std::string& reason, bool& broken) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        reason = ErrnoReason(EBADF);
        return -1;
    }
    DWORD written = 0;
    if (!WriteFile(handle, data, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)),
                   &written, nullptr)) {
        const DWORD code = GetLastError();
        broken = code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA;
        reason = WindowsReason(code);
        return -1;
    }
    return static_cast<long>(written);
}
std::string SyncFile(int fd) {
    if (FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(fd)))) return {};
    return WindowsReason(GetLastError());
}
int CloseFile(int fd) { return _close(fd); }
// Shared for deletion, so that the emergency paths can remove it while it is
// open (it goes when the last handle closes, at the latest when the process
// ends).
int CreateExclusive(const std::string& path, bool& exists, std::string& reason) {
    const HANDLE handle =
        CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        exists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
        // The C library's words where it has them, as on other systems.
        reason = code == ERROR_PATH_NOT_FOUND || code == ERROR_FILE_NOT_FOUND ? ErrnoReason(ENOENT)
                 : code == ERROR_ACCESS_DENIED                                ? ErrnoReason(EACCES)
                                                                              : WindowsReason(code);
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        exists = false;
        reason = ErrnoReason(EMFILE);
    }
    return fd;
}
int ProcessId() { return _getpid(); }
void RemoveFile(const std::string& path) { _unlink(path.c_str()); }
// rename() on Windows refuses to replace an existing file.
std::string Replace(const std::string& from, const std::string& to) {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return {};
    }
    return WindowsReason(GetLastError());
}
bool IsSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }
// The longest name of a file in the folder, and of a path.
std::size_t NameLimit(const std::string&) { return 255; }
std::size_t PathLimit() { return MAX_PATH; }
bool ReadOnly(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}
[[noreturn]] void EndQuietly() {
    temporaries::RemoveAll();
    ExitProcess(1);
}
// A name that is not a file on a disk (NUL, CON, a pipe, a device), opened
// for writing; -1 for a file on a disk, a name that does not exist or one
// that cannot be opened so (a replacement then meets the same error).
int OpenDevice(const std::string& path) {
    const HANDLE handle =
        CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    if (GetFileType(handle) == FILE_TYPE_DISK) {
        CloseHandle(handle);
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) CloseHandle(handle);
    return fd;
}
#else
long WriteSome(int fd, const char* data, std::size_t size, std::string& reason, bool& broken) {
    for (;;) {
        const ssize_t written = write(fd, data, size);
        if (written >= 0 || errno != EINTR) {
            if (written < 0) {
                broken = errno == EPIPE;
                reason = ErrnoReason(errno);
            }
            return static_cast<long>(written);
        }
    }
}
std::string SyncFile(int fd) { return fsync(fd) == 0 ? std::string() : ErrnoReason(errno); }
int CloseFile(int fd) { return close(fd); }
int CreateExclusive(const std::string& path, bool& exists, std::string& reason) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        exists = errno == EEXIST;
        reason = ErrnoReason(errno);
    }
    return fd;
}
int ProcessId() { return static_cast<int>(getpid()); }
void RemoveFile(const std::string& path) { unlink(path.c_str()); }
std::string Replace(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return {};
    return ErrnoReason(errno);
}
bool IsSeparator(char c) { return c == '/'; }
std::size_t NameLimit(const std::string& folder) {
    const long limit = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : 255;
}
std::size_t PathLimit() { return PATH_MAX; }
// The reader of a pipe went away: the program ends as if the signal had
// ended it, as cat and seq do, its outputs left as they were.
[[noreturn]] void EndQuietly() {
    temporaries::RemoveAll();
    signal(SIGPIPE, SIG_DFL);
    raise(SIGPIPE);
    _exit(128 + SIGPIPE);
}
#endif

}  // namespace torvasin::arena::files
