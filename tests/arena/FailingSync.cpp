// Preloaded into a program (LD_PRELOAD), makes every fsync and fdatasync
// fail as a disk that loses a write does, with EIO.
#include <cerrno>

extern "C" {

__attribute__((visibility("default"))) int fsync(int) {
    errno = EIO;
    return -1;
}

__attribute__((visibility("default"))) int fdatasync(int) {
    errno = EIO;
    return -1;
}
}
