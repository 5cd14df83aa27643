// Preloaded into a program (LD_PRELOAD), makes every write to a file or
// pipe short, as a pipe with a slow reader or a write cut by a signal may
// be: at most 1000 bytes of it, and a partial write every other time.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>

extern "C" {

__attribute__((visibility("default"))) ssize_t write(int fd, const void* data, size_t size) {
    using Write = ssize_t (*)(int, const void*, size_t);
    static const auto next = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
    static std::atomic<unsigned> count{0};
    // Every other write stops at an odd place, well inside the buffer.
    const std::size_t most = count++ % 2 == 0 ? 1000 : 7;
    return next(fd, data, std::min(size, most));
}
}
