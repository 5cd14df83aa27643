// Who the live server answers: requests that name it as their Host (and
// Origin, when they have one), 127.0.0.1 or localhost at its port, and that
// carry its token, so that no other site and no other user's page can drive
// it.
#ifndef TORVASIN_ARENA_SERVE_ACCESS_H
#define TORVASIN_ARENA_SERVE_ACCESS_H

#include <string>

namespace httplib {
struct Request;
}  // namespace httplib

namespace torvasin::arena::live {

class Access {
public:
    // A new token: 32 random bytes, in hex.
    Access();

    const std::string& Token() const { return token_; }
    // The port the server listens on, which the Host must name.
    void SetPort(int port) { port_ = port; }

    // Whether the request may be answered; if not, `why` says why, for the
    // one who sent it.
    bool Allowed(const httplib::Request& request, std::string& why) const;

private:
    std::string token_;
    int port_ = 0;
};

}  // namespace torvasin::arena::live

#endif  // TORVASIN_ARENA_SERVE_ACCESS_H
