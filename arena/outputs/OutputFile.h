// Writing the programs' outputs without ever leaving a file half-written:
// each output goes to a temporary file beside its target and is renamed over
// the target only once it is complete, so that an existing file is either
// replaced whole or left as it was. Standard output and standard error go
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

// A buffered stream buffer over an open file descriptor. After the first
// failed write it drops everything and keeps the system's reason for it.
class DescriptorBuffer final : public std::streambuf {
public:
    explicit DescriptorBuffer(int descriptor);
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
    std::string error_;
    std::vector<char> buffer_;
};

// One output of a run. The constructor creates the temporary file (and
// throws OutputError when it cannot: a missing folder, no permission, a
// target that is a folder); Finish writes and closes it; Commit renames it
// over the target. A file not committed is removed when the object goes.
class OutputFile {
public:
    explicit OutputFile(std::string target);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::ostream& Stream() { return stream_; }
    const std::string& Target() const { return target_; }
    const std::string& TemporaryPath() const { return temporary_; }

    // Flushes, syncs and closes the temporary file; throws OutputError when
    // any of it failed.
    void Finish();
    // Replaces the target with the finished file; throws OutputError.
    void Commit();

private:
    void Close();

    std::string target_;
    std::string temporary_;
    int descriptor_ = -1;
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
