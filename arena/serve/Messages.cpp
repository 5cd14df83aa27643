/*
 * Sends one message as a header line and its raw payload, so type "tick", tick 7 and payload "ab"
 * go out as "tick 7 2", a newline, then "ab".
 */
#include "serve/Messages.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace torvasin::arena::live {

bool WriteMessage(int fd, std::string_view type, std::int64_t tick, std::string_view payload) {
    std::string message = std::string(type) + ' ' + std::to_string(tick) + ' ' +
                          std::to_string(payload.size()) + '\n';
    message.append(payload);
    const char* data = message.data();
    std::size_t left = message.size();
    // A pipe may take only part of the bytes, so the loop goes on from where the last write ended.
    while (left > 0) {
        const ssize_t written = write(fd, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace torvasin::arena::live
