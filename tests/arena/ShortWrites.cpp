// Preloaded into a program (LD_PRELOAD), makes every write to a file or
// pipe short, as a pipe with a slow reader or a write cut by a signal may
// be: at most 1000 bytes of it, and a partial write every other time. The
// sandbox's filter program, which it writes to a file in memory of its own
// before a plug-in loads, is left whole: no kernel cuts such a write short.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>

extern "C" {

__attribute__((visibility("default"))) ssize_t write(int fd, const void* data, size_t size) {
    using Write = ssize_t (*)(int, const void*, size_t);
    static const auto next = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
    char link[64];
    char target[64] = {};
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    constexpr char kFilter[] = "/memfd:torvasin-filter";
    if (readlink(link, target, sizeof target - 1) > 0 &&
        std::strncmp(target, kFilter, sizeof kFilter - 1) == 0) {
        return next(fd, data, size);
    }
    static std::atomic<unsigned> count{0};
    // Every other write stops at an odd place, well inside the buffer.
    const std::size_t most = count++ % 2 == 0 ? 1000 : 7;
    return next(fd, data, std::min(size, most));
}
}
