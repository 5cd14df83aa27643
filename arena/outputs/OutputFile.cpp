#include "OutputFile.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "SystemError.h"

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace torvasin::arena {

using host::ErrnoReason;
#if defined(_WIN32)
using host::WindowsReason;
#endif
namespace {

constexpr std::size_t kBufferSize = 1 << 16;

#if defined(_WIN32)
// Through the system's handle, whose error code says why a write failed (the
// C library's errno does not always: a full disk can read EINVAL).
long WriteSome(int fd, const char* data, std::size_t size, std::string& reason) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        reason = ErrnoReason(EBADF);
        return -1;
    }
    DWORD written = 0;
    if (!WriteFile(handle, data, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)),
                   &written, nullptr)) {
        reason = WindowsReason(GetLastError());
        return -1;
    }
    return static_cast<long>(written);
}
std::string SyncFile(int fd) {
    if (FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(fd)))) return {};
    return WindowsReason(GetLastError());
}
int CloseFile(int fd) { return _close(fd); }
int CreateExclusive(const std::string& path) {
    return _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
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
#else
long WriteSome(int fd, const char* data, std::size_t size, std::string& reason) {
    for (;;) {
        const ssize_t written = write(fd, data, size);
        if (written >= 0 || errno != EINTR) {
            if (written < 0) reason = ErrnoReason(errno);
            return static_cast<long>(written);
        }
    }
}
std::string SyncFile(int fd) { return fsync(fd) == 0 ? std::string() : ErrnoReason(errno); }
int CloseFile(int fd) { return close(fd); }
int CreateExclusive(const std::string& path) {
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}
int ProcessId() { return static_cast<int>(getpid()); }
void RemoveFile(const std::string& path) { unlink(path.c_str()); }
std::string Replace(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return {};
    return ErrnoReason(errno);
}
bool IsSeparator(char c) { return c == '/'; }
#endif

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// ".NAME.PID-N.tmp" in the folder of the target.
std::string TemporaryName(const std::string& target, unsigned serial) {
    std::size_t folder = target.size();
    while (folder > 0 && !IsSeparator(target[folder - 1])) --folder;
    return target.substr(0, folder) + "." + target.substr(folder) + "." +
           std::to_string(ProcessId()) + "-" + std::to_string(serial) + ".tmp";
}

}  // namespace

DescriptorBuffer::DescriptorBuffer(int descriptor) : descriptor_(descriptor) {
    buffer_.resize(kBufferSize);
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

bool DescriptorBuffer::Write(const char* data, std::size_t size) {
    while (error_.empty() && size > 0) {
        const long written = WriteSome(descriptor_, data, size, error_);
        if (written < 0) break;
        if (written == 0) {
            error_ = ErrnoReason(EIO);
            break;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return error_.empty();
}

bool DescriptorBuffer::Flush() {
    const std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return Write(buffer_.data(), pending);
}

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type c) {
    if (!Flush()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

std::streamsize DescriptorBuffer::xsputn(const char* data, std::streamsize size) {
    const auto length = static_cast<std::size_t>(size);
    if (length <= static_cast<std::size_t>(epptr() - pptr())) {
        traits_type::copy(pptr(), data, length);
        pbump(static_cast<int>(length));
        return size;
    }
    if (!Flush() || !Write(data, length)) return 0;
    return size;
}

int DescriptorBuffer::sync() { return Flush() ? 0 : -1; }

OutputFile::OutputFile(std::string target) : target_(std::move(target)), stream_(nullptr) {
    std::error_code ignored;
    if (std::filesystem::is_directory(target_, ignored)) {
        throw OutputError("cannot write " + Quoted(target_) + ": it is a folder");
    }
    static std::atomic<unsigned> serial{0};
    for (;;) {
        temporary_ = TemporaryName(target_, serial++);
        descriptor_ = CreateExclusive(temporary_);
        if (descriptor_ >= 0) break;
        if (errno != EEXIST) {
            throw OutputError("cannot create " + Quoted(target_) + ": " + ErrnoReason(errno));
        }
    }
    buffer_ = std::make_unique<DescriptorBuffer>(descriptor_);
    stream_.rdbuf(buffer_.get());
}

OutputFile::~OutputFile() {
    Close();
    if (!committed_) RemoveFile(temporary_);
}

void OutputFile::Close() {
    if (descriptor_ >= 0) CloseFile(descriptor_);
    descriptor_ = -1;
}

void OutputFile::Finish() {
    std::string error = buffer_->Flush() ? std::string() : buffer_->Error();
    if (error.empty()) error = SyncFile(descriptor_);
    const int fd = descriptor_;
    descriptor_ = -1;
    if (CloseFile(fd) != 0 && error.empty()) error = ErrnoReason(errno);
    if (!error.empty()) throw OutputError("cannot write " + Quoted(target_) + ": " + error);
}

void OutputFile::Commit() {
    const std::string reason = Replace(temporary_, target_);
    if (!reason.empty()) throw OutputError("cannot replace " + Quoted(target_) + ": " + reason);
    committed_ = true;
}

bool SameFile(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (fs::exists(a, error) && fs::exists(b, error)) {
        const bool equivalent = fs::equivalent(a, b, error);
        if (!error) return equivalent;
    }
    const fs::path first = fs::weakly_canonical(fs::absolute(a, error), error);
    const fs::path second = fs::weakly_canonical(fs::absolute(b, error), error);
    return first.lexically_normal() == second.lexically_normal();
}

void RefuseSharedFiles(const std::vector<NamedFile>& files) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        for (std::size_t j = i + 1; j < files.size(); ++j) {
            if (!files[i].output && !files[j].output) continue;
            if (SameFile(files[i].path, files[j].path)) {
                throw OutputError(files[i].option + " and " + files[j].option +
                                  " name the same file " + Quoted(files[j].path));
            }
        }
    }
}

}  // namespace torvasin::arena
