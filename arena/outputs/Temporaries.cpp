/*
 * Keeps the paths of temporary files in a fixed array of slots. Register copies a path into a free
 * slot and returns its index, which Unregister takes to free it again; RemoveAll deletes the files
 * still registered, and the first Register also hooks it to the program's exit.
 */
#include "outputs/Temporaries.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace torvasin::arena::temporaries {
namespace {

// The path stays in the slot, so that a handler on another thread (the
// console's, on Windows) never reads freed memory.
constexpr std::size_t kSlots = 16;
constexpr std::size_t kMaxPath = 4096;
struct Slot {
    std::atomic<bool> used{false};
    char path[kMaxPath] = {};
};
Slot slots[kSlots];
std::atomic<bool> taking{false};  // one registration at a time
std::atomic<bool> hooked{false};

void RemoveAtExit() { RemoveAll(); }

}  // namespace

int Register(const char* path) {
    if (!hooked.exchange(true)) std::atexit(&RemoveAtExit);
    const std::size_t length = std::strlen(path);
    if (length >= kMaxPath) return -1;
    while (taking.exchange(true, std::memory_order_acquire)) {
    }
    int found = -1;
    for (std::size_t i = 0; i < kSlots && found < 0; ++i) {
        if (slots[i].used.load()) continue;
        std::memcpy(slots[i].path, path, length + 1);
        // Set only once the path is whole, since RemoveAll may run at any moment and reads the
        // path of each used slot.
        slots[i].used.store(true);
        found = static_cast<int>(i);
    }
    taking.store(false, std::memory_order_release);
    return found;
}

void Unregister(int slot) {
    if (slot >= 0 && static_cast<std::size_t>(slot) < kSlots) {
        slots[static_cast<std::size_t>(slot)].used.store(false);
    }
}

namespace {
std::atomic<bool> disowned{false};
}  // namespace

void Disown() {
    disowned.store(true);
    for (Slot& slot : slots) slot.used.store(false);
}

bool Owned() { return !disowned.load(); }

void RemoveAll() {
    for (Slot& slot : slots) {
        // The exchange claims the slot, so that of two overlapping calls only one removes the
        // file.
        if (!slot.used.exchange(false)) continue;
#if defined(_WIN32)
        DeleteFileA(slot.path);
#else
        unlink(slot.path);
#endif
    }
}

}  // namespace torvasin::arena::temporaries
