/*
 * Shares one Board between processes through a mapped file and renders its record of calls as
 * text. Create empties the file, maps it and stamps the magic word; Open maps an existing file and
 * rejects it if that word is absent. Map and Unmap hide the platform's calls, and a MappedBoard
 * owns the mapping until it is destroyed or moved from.
 */
#include "Board.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "Calls.h"
#include "SystemError.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace torvasin::validate {

const char* StatusName(Status status) {
    switch (status) {
        case Status::kPass:
            return "PASS";
        case Status::kWarn:
            return "WARN";
        case Status::kFail:
            return "FAIL";
        case Status::kCrash:
            return "CRASH";
        case Status::kSkip:
            return "SKIP";
    }
    // Reached when the value is none of the enumerators, which a raw status word cast to Status
    // can be.
    return "?";
}

#if defined(_WIN32)
std::uint32_t SteadyMs() { return static_cast<std::uint32_t>(GetTickCount64()); }

namespace {
Board* Map(const std::string& path, bool create, void*& handle) {
    HANDLE file =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    create ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("'" + path + "': " + host::WindowsReason(GetLastError()));
    }
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, sizeof(Board), nullptr);
    // The error is read before CloseHandle, which could replace it. The file's handle can go at
    // once, as the mapping keeps the file open.
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (mapping == nullptr)
        throw std::runtime_error("'" + path + "': " + host::WindowsReason(error));
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Board));
    if (view == nullptr) {
        const DWORD mapError = GetLastError();
        CloseHandle(mapping);
        throw std::runtime_error("'" + path + "': " + host::WindowsReason(mapError));
    }
    handle = mapping;
    return static_cast<Board*>(view);
}
void Unmap(Board* board, void* handle) {
    UnmapViewOfFile(board);
    CloseHandle(static_cast<HANDLE>(handle));
}
}  // namespace
#else
// The sum is made in 64 bits and cut to 32, so it wraps after about 49.7 days. Take elapsed time
// by unsigned subtraction: from 0xFFFFFFF0 to 0x10 is 32 ms.
std::uint32_t SteadyMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                      static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
}

namespace {
Board* Map(const std::string& path, bool create, void*&) {
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT | O_TRUNC : 0), 0600);
    if (fd < 0) throw std::runtime_error("'" + path + "': " + host::ErrnoReason(errno));
    // O_TRUNC leaves the file empty, and touching a mapped page past a file's end raises SIGBUS.
    // Growing it here first gives the board its full size, filled with zeros.
    if (create && ftruncate(fd, sizeof(Board)) != 0) {
        const int error = errno;
        close(fd);
        throw std::runtime_error("'" + path + "': " + host::ErrnoReason(error));
    }
    void* view = mmap(nullptr, sizeof(Board), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // Saved before close, which may change errno; it means something only if mmap failed. The
    // mapping outlives the descriptor.
    const int error = errno;
    close(fd);
    if (view == MAP_FAILED) throw std::runtime_error("'" + path + "': " + host::ErrnoReason(error));
    return static_cast<Board*>(view);
}
void Unmap(Board* board, void*) { munmap(board, sizeof(Board)); }
}  // namespace
#endif

MappedBoard MappedBoard::Create(const std::string& path) {
    MappedBoard mapped;
    mapped.board_ = Map(path, true, mapped.handle_);
    // Stamped only once the mapping has succeeded. If Map throws, board_ is still null and the
    // destructor unmaps nothing.
    mapped.board_->magic = Board::kMagic;
    return mapped;
}

MappedBoard MappedBoard::Open(const std::string& path) {
    MappedBoard mapped;
    mapped.board_ = Map(path, false, mapped.handle_);
    if (mapped.board_->magic != Board::kMagic) {
        // The throw destroys the local object, which unmaps the rejected file.
        throw std::runtime_error("'" + path + "' is not a check's board");
    }
    return mapped;
}

MappedBoard::MappedBoard(MappedBoard&& other) noexcept
    : board_(other.board_), handle_(other.handle_) {
    // Clearing the source leaves one owner, so the view is unmapped once.
    other.board_ = nullptr;
    other.handle_ = nullptr;
}

MappedBoard::~MappedBoard() {
    if (board_ != nullptr) Unmap(board_, handle_);
}

std::string LastCalls(const Board& board, std::size_t count) {
    // Read once, so that the count and every index below agree even while the other process goes
    // on making calls.
    const std::uint32_t made = Load(board.calls);
    // The bounds are the caller's wish, the ring's size, the calls ever made and those of the
    // latest turn. As shown never exceeds made, made - i can't go below zero.
    const std::size_t shown =
        std::min({count, Board::kCalls, std::size_t{made}, std::size_t{Load(board.turnCalls)}});
    std::string text;
    for (std::size_t i = shown; i > 0; --i) {
        // Counts back from the total and wraps at the ring's 16 entries: with 20 calls made and 3
        // shown, it reads entries 1, 2 and 3, oldest first.
        const std::size_t at = (made - i) % Board::kCalls;
        const auto word = [&](int k) { return static_cast<std::int32_t>(Load(board.last[at][k])); };
        const host::Call call{word(0), word(1), word(2), word(3)};
        text += (text.empty() ? "" : ", ") + host::Describe(call);
    }
    return text.empty() ? "none" : text;
}

}  // namespace torvasin::validate
