// What a task server and the process it serves say to each other (natively,
// Tasks.h), over a socket of packets (SOCK_SEQPACKET), one message a packet:
//   to the server:   a task, its arguments each ended by a zero byte, with
//                    the descriptors of its standard input, output and error;
//   to this process: "S" once the task's process is started, with a
//                    descriptor of it (a pidfd, where the system gives one),
//                    and then its exit status, as an int. This process does
//                    not wait for the first: it reads both as they come.
#ifndef TORVASIN_ARENA_TASK_MESSAGES_H
#define TORVASIN_ARENA_TASK_MESSAGES_H

#if !defined(_WIN32)
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace torvasin::arena::task {

// The server's descriptors: its end of the socket, and the write end of the
// pipe whose end tells that nothing of it is left (Tasks.cpp).
inline constexpr int kSocket = 3;
inline constexpr int kAlive = 4;
// close_range(2)'s flag that marks the descriptors closed on exec instead.
inline constexpr unsigned kCloseRangeCloexec = 1U << 2;
// The longest task: its arguments, with their zero bytes.
inline constexpr std::size_t kLongestTask = 128 * 1024;

// A descriptor closed when it goes out of scope.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int from = -1) : fd(from) {}
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    void Close() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
};

inline std::string Words(const std::vector<std::string>& words) {
    std::string message;
    for (const std::string& word : words) {
        message += word;
        message.push_back('\0');
    }
    return message;
}

// Sends `text` with the descriptors `fds` (none when count is 0); returns 0
// or the error number.
inline int Send(int socket, const std::string& text, const int* fds, std::size_t count) {
    iovec part = {const_cast<char*>(text.data()), text.size()};
    msghdr message = {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(3 * sizeof(int))] = {};
    if (count > 0) {
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(count * sizeof(int));
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(count * sizeof(int));
        std::memcpy(CMSG_DATA(header), fds, count * sizeof(int));
    }
    if (text.size() > kLongestTask) return EMSGSIZE;
    for (;;) {
        if (sendmsg(socket, &message, MSG_NOSIGNAL) >= 0) return 0;
        if (errno != EINTR) return errno;
    }
}

// Receives one message of at most `longest` bytes into `text` and its
// descriptors into `fds` (closed on exec; -1 where none came); the message's
// size, 0 at the end of the socket, or -1 with errno (EAGAIN: none waits,
// with MSG_DONTWAIT in `flags`; EMSGSIZE: a longer one).
inline ssize_t Receive(int socket, std::string& text, std::array<int, 3>& fds, int flags = 0,
                       std::size_t longest = kLongestTask) {
    fds.fill(-1);
    text.resize(longest);
    iovec part = {text.data(), text.size()};
    msghdr message = {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(3 * sizeof(int))] = {};
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got = 0;
    while ((got = recvmsg(socket, &message, MSG_CMSG_CLOEXEC | flags)) < 0 && errno == EINTR) {
    }
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t at = 0; at < count; ++at) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(header) + at * sizeof(int), sizeof fd);
            if (at < fds.size()) {
                fds[at] = fd;
            } else {
                close(fd);
            }
        }
    }
    if (got >= 0 && (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) {
        errno = EMSGSIZE;
        return -1;
    }
    return got;
}

}  // namespace torvasin::arena::task

#endif

#endif  // TORVASIN_ARENA_TASK_MESSAGES_H
