// The system calls that the output files make (OutputFile.cpp), one set for
// each platform: writes and syncs that say why they failed, a file created
// only when it does not exist yet, a file replaced by another, devices
// opened for writing, and the limits of a folder's names. Each failure is
// told by the system's reason.
#ifndef TORVASIN_ARENA_FILE_CALLS_H
#define TORVASIN_ARENA_FILE_CALLS_H

#include <cstddef>
#include <string>

namespace torvasin::arena::files {

// Writes what it can of data; -1 with the reason on failure, and broken set
// when the reader of a pipe went away.
long WriteSome(int fd, const char* data, std::size_t size, std::string& reason, bool& broken);
// Empty, or the reason the sync failed.
std::string SyncFile(int fd);
int CloseFile(int fd);
// A new file at path, for writing; -1 with the reason, and exists set when
// a file of that name is there already. On Windows it is shared for
// deletion, so that the emergency paths can remove it while it is open.
int CreateExclusive(const std::string& path, bool& exists, std::string& reason);
int ProcessId();
void RemoveFile(const std::string& path);
// Moves from over to; empty, or the reason it failed.
std::string Replace(const std::string& from, const std::string& to);
bool IsSeparator(char c);
// The longest name of a file in the folder, and of a path.
std::size_t NameLimit(const std::string& folder);
std::size_t PathLimit();
// The reader of standard output went away: the program ends as if the
// signal had ended it (natively, as cat and seq do), its outputs left as
// they were.
[[noreturn]] void EndQuietly();
#if defined(_WIN32)
// Whether the file is marked read-only.
bool ReadOnly(const std::string& path);
// A name that is not a file on a disk (NUL, CON, a pipe, a device), opened
// for writing; -1 for a file on a disk, a name that does not exist or one
// that cannot be opened so (a replacement then meets the same error).
int OpenDevice(const std::string& path);
#endif

}  // namespace torvasin::arena::files

#endif  // TORVASIN_ARENA_FILE_CALLS_H
