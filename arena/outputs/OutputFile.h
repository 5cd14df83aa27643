// Writing the programs' outputs without ever leaving a file half-written:
// each output file goes to a temporary file beside its target and is renamed
// over the target only once it is complete, so that an existing file is
// either replaced whole or left as it was; devices, FIFOs and the like are
// written straight through. Standard output and standard error go
// through the same kind of buffer, which remembers why a write failed.
#ifndef TORVASIN_ARENA_OUTPUT_FILE_H
#define TORVASIN_ARENA_OUTPUT_FILE_H

#include <memory>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

namespace torvasin::arena {

// A file that cannot be created or written; what() is one line naming the
// file and the system's reason.
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a write into a pipe whose reader went away does: fail like any
// write, or end the program at once and quietly, as cat and seq do (a
// standard stream), removing the temporary files (Temporaries.h).
enum class BrokenPipe { kFails, kEndsQuietly };

// A buffered stream buffer over an open file descriptor. After the first
// failed write it drops everything and keeps the system's reason for it.
class DescriptorBuffer final : public std::streambuf {
public:
    explicit DescriptorBuffer(int descriptor, BrokenPipe brokenPipe = BrokenPipe::kFails);
    DescriptorBuffer(const DescriptorBuffer&) = delete;
    DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;

    // Writes out what is buffered; false when this or an earlier write
    // failed.
    bool Flush();
    // Why the first failed write failed; empty while none failed.
    const std::string& Error() const { return error_; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize size) override;
    int sync() override;

private:
    bool Write(const char* data, std::size_t size);

    int descriptor_;
    BrokenPipe brokenPipe_;
    std::string error_;
    std::vector<char> buffer_;
};

// One output of a run, decided when it is made, before the run starts:
// - a regular file (or a name that does not exist yet) goes to a temporary
//   file beside it, which replaces it once complete; a replaced file keeps
//   its mode, and its owner and group where this user may set them;
// - a symbolic link is followed: the file it leads to is replaced and the
//   link stays; a link to a file that does not exist is refused;
// - anything else (a device, a FIFO, the console, NUL on Windows, standard
//   output or error by another name) is opened and written straight
//   through, and its write errors are the output's.
// The constructor throws OutputError when the output cannot be made (a
// missing folder, no permission, a folder, a dangling link). Finish writes
// and closes it; Commit renames the temporary file over the target. A file
// not committed is removed when the object goes, and by the emergency paths
// (Temporaries.h) when the program cannot end the ordinary way.
class OutputFile {
public:
    explicit OutputFile(std::string target);
    // A file of the program's own (a worker's, in its folder) created or
    // truncated and written in place: nothing is renamed at the end, so a
    // sandboxed process that may no longer open or rename can finish it.
    struct InPlace {};
    OutputFile(std::string target, InPlace);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::ostream& Stream() { return stream_; }
    const std::string& Target() const { return target_; }
    // Whether the output is written straight through rather than replaced.
    bool WrittenThrough() const { return through_; }
    // The temporary file; empty when written through.
    const std::string& TemporaryPath() const { return temporary_; }

    // Flushes, syncs (a replaced file) and closes; throws OutputError when
    // any of it failed.
    void Finish();
    // Replaces the target with the finished file (nothing to do for an
    // output written through); throws OutputError.
    void Commit();

private:
    void Decide();
    void CreateTemporary();
    void Close();

    std::string target_;    // as given, for the messages
    std::string replaced_;  // the file replaced: the target, or where its link leads
    std::string temporary_;
    int descriptor_ = -1;
    int slot_ = -1;  // the emergency paths' registration of the temporary file
    bool through_ = false;
    bool standard_ = false;  // standard output or error by another name
    bool committed_ = false;
    std::unique_ptr<DescriptorBuffer> buffer_;
    std::ostream stream_;
};

// A file the program reads or writes, with the option that names it.
struct NamedFile {
    std::string option;  // "--svg"
    std::string path;
    bool output = true;
};

// Whether two paths name the same file: the same file on disk when both
// exist, else the same absolute path once normalised.
bool SameFile(const std::string& a, const std::string& b);

// Throws OutputError ("--svg and --summary name the same file 'x'") when an
// output names the same file as another output or as an input: the same
// path, or another path to the same file.
void RefuseSharedFiles(const std::vector<NamedFile>& files);

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_OUTPUT_FILE_H
