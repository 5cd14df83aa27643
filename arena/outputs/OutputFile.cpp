#include "outputs/OutputFile.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "SystemError.h"
#include "outputs/FileCalls.h"
#include "outputs/Temporaries.h"

#if defined(_WIN32)
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace torvasin::arena {

using host::ErrnoReason;
using namespace files;
namespace {

constexpr std::size_t kBufferSize = 1 << 16;

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// Where the name of the file begins in the path.
std::size_t NameStart(const std::string& path) {
    std::size_t start = path.size();
    while (start > 0 && !IsSeparator(path[start - 1])) --start;
    return start;
}

// The folder of a path, as a message names it: "." for a bare name.
std::string FolderOf(const std::string& path) {
    const std::size_t start = NameStart(path);
    if (start == 0) return ".";
    return start == 1 ? path.substr(0, 1) : path.substr(0, start - 1);
}

// ".NAME.PID-N.tmp" in the folder of the target, NAME cut short (at a
// character's start) where the name or the path would grow past what the
// folder takes.
std::string TemporaryName(const std::string& target, unsigned serial) {
    const std::size_t start = NameStart(target);
    std::string suffix = ".";
    suffix += std::to_string(ProcessId());
    suffix += '-';
    suffix += std::to_string(serial);
    suffix += ".tmp";
    const std::size_t fixed = 1 + suffix.size();
    const std::size_t names = NameLimit(target.substr(0, start));
    const std::size_t paths = PathLimit() - 1 - start;
    std::size_t keep = target.size() - start;
    keep = std::min(keep, names > fixed ? names - fixed : 0);
    keep = std::min(keep, paths > fixed ? paths - fixed : 0);
    while (keep > 0 && keep < target.size() - start &&
           (static_cast<unsigned char>(target[start + keep]) & 0xC0) == 0x80) {
        --keep;
    }
    std::string name(target, 0, start);
    name += '.';
    name.append(target, start, keep);
    name += suffix;
    return name;
}

}  // namespace

DescriptorBuffer::DescriptorBuffer(int descriptor, BrokenPipe brokenPipe)
    : descriptor_(descriptor), brokenPipe_(brokenPipe) {
    buffer_.resize(kBufferSize);
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

bool DescriptorBuffer::Write(const char* data, std::size_t size) {
    while (error_.empty() && size > 0) {
        bool broken = false;
        const long written = WriteSome(descriptor_, data, size, error_, broken);
        if (broken && brokenPipe_ == BrokenPipe::kEndsQuietly) EndQuietly();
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

#if !defined(_WIN32)
namespace {

bool Same(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Standard output or standard error when the path names the file it goes
// to (/dev/stdout, /dev/fd/2, or that file's own name): a descriptor of
// its own onto it, which writes where that stream writes; else -1.
int StandardStreamNamed(const std::string& path) {
    struct stat named {};
    if (stat(path.c_str(), &named) != 0) return -1;
    for (const int stream : {1, 2}) {
        struct stat open {};
        if (fstat(stream, &open) == 0 && Same(named, open))
            return fcntl(stream, F_DUPFD_CLOEXEC, 3);
    }
    return -1;
}

}  // namespace
#endif

OutputFile::OutputFile(std::string target) : target_(std::move(target)), stream_(nullptr) {
    std::error_code ignored;
    if (std::filesystem::is_directory(target_, ignored)) {
        throw OutputError("cannot write " + Quoted(target_) + ": it is a folder");
    }
    replaced_ = target_;
    Decide();
    buffer_ = std::make_unique<DescriptorBuffer>(
        descriptor_, standard_ ? BrokenPipe::kEndsQuietly : BrokenPipe::kFails);
    stream_.rdbuf(buffer_.get());
}

OutputFile::OutputFile(std::string target, InPlace)
    : target_(std::move(target)), through_(true), stream_(nullptr) {
    replaced_ = target_;
#if defined(_WIN32)
    descriptor_ =
        _open(target_.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    descriptor_ = open(target_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
#endif
    if (descriptor_ < 0) {
        throw OutputError("cannot write " + Quoted(target_) + ": " + ErrnoReason(errno));
    }
    buffer_ = std::make_unique<DescriptorBuffer>(descriptor_);
    stream_.rdbuf(buffer_.get());
}

#if defined(_WIN32)
namespace {

// The file a path leads to, links followed (Z:\work\x.svg); empty when
// the system cannot tell.
std::string FinalPath(const std::string& path) {
    const HANDLE handle =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {};
    char final[4096];
    const DWORD length = GetFinalPathNameByHandleA(handle, final, sizeof(final), 0);
    CloseHandle(handle);
    if (length == 0 || length >= sizeof(final)) return {};
    const std::string text(final, length);
    if (text.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + text.substr(8);
    if (text.rfind("\\\\?\\", 0) == 0) return text.substr(4);
    return text;
}

}  // namespace

void OutputFile::Decide() {
    descriptor_ = OpenDevice(target_);
    if (descriptor_ >= 0) {
        through_ = true;
        return;
    }
    // A link is followed to its file. (Wine shows no link to a missing file:
    // such a name is taken for a new file.)
    if (std::string final = FinalPath(target_); !final.empty()) replaced_ = std::move(final);
    if (ReadOnly(replaced_)) {
        throw OutputError("cannot write " + Quoted(target_) + ": " + ErrnoReason(EACCES));
    }
    CreateTemporary();
}
#else
void OutputFile::Decide() {
    descriptor_ = StandardStreamNamed(target_);
    if (descriptor_ >= 0) {
        through_ = standard_ = true;
        return;
    }
    struct stat found {};
    if (lstat(target_.c_str(), &found) != 0) {
        if (errno != ENOENT) {
            throw OutputError("cannot write " + Quoted(target_) + ": " + ErrnoReason(errno));
        }
        CreateTemporary();
        return;
    }
    if (S_ISLNK(found.st_mode)) {
        // The link stays; where it leads is replaced.
        char* const resolved = realpath(target_.c_str(), nullptr);
        if (resolved == nullptr) {
            if (errno == ENOENT) {
                throw OutputError("cannot write " + Quoted(target_) +
                                  ": it is a symbolic link to a file that does not exist");
            }
            throw OutputError("cannot write " + Quoted(target_) + ": " + ErrnoReason(errno));
        }
        replaced_ = resolved;
        std::free(resolved);
        if (stat(replaced_.c_str(), &found) != 0) {
            throw OutputError("cannot write " + Quoted(target_) + ": " + ErrnoReason(errno));
        }
    }
    if (S_ISREG(found.st_mode)) {
        // Refused as a shell's redirection would refuse it, before the run.
        if (faccessat(AT_FDCWD, replaced_.c_str(), W_OK, AT_EACCESS) != 0 &&
            (errno == EACCES || errno == EPERM || errno == EROFS)) {
            throw OutputError("cannot write " + Quoted(target_) + ": " + ErrnoReason(errno));
        }
        CreateTemporary();
        // The owner and group where this user may set them (else the group
        // alone, where this user belongs to it), and the mode; the
        // set-user and set-group bits only with both owner and group.
        if (fchown(descriptor_, found.st_uid, found.st_gid) != 0) {
            const int groupOnly = fchown(descriptor_, static_cast<uid_t>(-1), found.st_gid);
            static_cast<void>(groupOnly);
        }
        struct stat made {};
        const bool same = fstat(descriptor_, &made) == 0 && made.st_uid == found.st_uid &&
                          made.st_gid == found.st_gid;
        const mode_t mode = found.st_mode & (same ? 07777 : 0777);
        if (fchmod(descriptor_, mode) != 0) {
            throw OutputError("cannot create " + Quoted(target_) + ": " + ErrnoReason(errno));
        }
        return;
    }
    // A device, a FIFO (which waits here for a reader) or a socket: written
    // straight through, as a shell's redirection does.
    for (;;) {
        descriptor_ = open(replaced_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (descriptor_ >= 0) break;
        if (errno != EINTR) {
            throw OutputError("cannot write " + Quoted(target_) + ": " + ErrnoReason(errno));
        }
    }
    through_ = true;
}
#endif

void OutputFile::CreateTemporary() {
    static std::atomic<unsigned> serial{0};
    for (;;) {
        temporary_ = TemporaryName(replaced_, serial++);
        bool exists = false;
        std::string reason;
        descriptor_ = CreateExclusive(temporary_, exists, reason);
        if (descriptor_ >= 0) break;
        if (exists) continue;
        // A missing folder is the target's; anything else is the folder's,
        // where the temporary file could not be made.
        if (reason == ErrnoReason(ENOENT)) {
            throw OutputError("cannot create " + Quoted(target_) + ": " + reason);
        }
        throw OutputError("cannot create a temporary file in " + Quoted(FolderOf(replaced_)) +
                          " for " + Quoted(target_) + ": " + reason);
    }
    slot_ = temporaries::Register(temporary_.c_str());
}

OutputFile::~OutputFile() {
    Close();
    // (A child that plays for its parent leaves them to the parent.)
    if (!temporary_.empty() && !committed_ && temporaries::Owned()) RemoveFile(temporary_);
    temporaries::Unregister(slot_);
}

void OutputFile::Close() {
    if (descriptor_ >= 0) CloseFile(descriptor_);
    descriptor_ = -1;
}

void OutputFile::Finish() {
    std::string error = buffer_->Flush() ? std::string() : buffer_->Error();
    // What goes straight to a device or a pipe has nothing to sync.
    if (error.empty() && !through_) error = SyncFile(descriptor_);
    const int fd = descriptor_;
    descriptor_ = -1;
    if (CloseFile(fd) != 0 && error.empty()) error = ErrnoReason(errno);
    if (!error.empty()) throw OutputError("cannot write " + Quoted(target_) + ": " + error);
}

void OutputFile::Commit() {
    if (through_) return;
    const std::string reason = Replace(temporary_, replaced_);
    if (!reason.empty()) throw OutputError("cannot replace " + Quoted(target_) + ": " + reason);
    committed_ = true;
    temporaries::Unregister(slot_);
    slot_ = -1;
}

bool SameFile(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (fs::exists(a, error) && fs::exists(b, error)) {
        const bool equivalent = fs::equivalent(a, b, error);
        if (!error) return equivalent;
    }
    // Else the same path, its links followed as far as they can be looked
    // up: a path that cannot be looked up at all (in a folder that may not
    // be entered) is compared as written, so that two such paths are not
    // taken for one.
    const auto normal = [](const std::string& path) {
        std::error_code failed;
        const fs::path absolute = fs::absolute(path, failed);
        if (failed) return fs::path(path).lexically_normal();
        const fs::path resolved = fs::weakly_canonical(absolute, failed);
        return (failed ? absolute : resolved).lexically_normal();
    };
    return normal(a) == normal(b);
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
