/*
 * Makes the server's token once, when Access is constructed, and holds each request to three
 * checks in turn: Host, Origin, token. The first that fails writes its reason to why and ends the
 * checking. SetPort must come before Allowed, since both accepted hosts are built from the port.
 */
#include "serve/Access.h"

#include <httplib.h>

#include <random>

namespace torvasin::arena::live {
namespace {

// 32 random bytes, in hex.
std::string NewToken() {
    std::random_device device;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 32; ++i) {
        // A byte of 0x2f adds "2" then "f", so the token has 64 characters.
        const unsigned byte = device() & 0xffu;
        token += kHex[byte >> 4];
        token += kHex[byte & 15];
    }
    return token;
}

// The same text, compared in a time that does not depend on where they
// differ.
bool SameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char differ = 0;
    // There is no early return: the time taken would tell how many leading characters match.
    for (std::size_t i = 0; i < a.size(); ++i) {
        differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return differ == 0;
}

}  // namespace

Access::Access() : token_(NewToken()) {}

bool Access::Allowed(const httplib::Request& request, std::string& why) const {
    const std::string ours[] = {"127.0.0.1:" + std::to_string(port_),
                                "localhost:" + std::to_string(port_)};
    const std::string host = request.get_header_value("Host");
    if (host != ours[0] && host != ours[1]) {
        why = "this server answers requests for " + ours[0] + " only";
        return false;
    }
    // A request without an Origin goes on to the token check.
    if (request.has_header("Origin")) {
        const std::string origin = request.get_header_value("Origin");
        if (origin != "http://" + ours[0] && origin != "http://" + ours[1]) {
            why = "requests from other sites are refused";
            return false;
        }
    }
    // The query parameter wins over the header; with neither, the empty text fails on its length.
    const std::string given = request.has_param("token")
                                  ? request.get_param_value("token")
                                  : request.get_header_value("X-Torvasin-Token");
    if (!SameText(given, token_)) {
        why = "a token is needed: open the address the server printed";
        return false;
    }
    return true;
}

}  // namespace torvasin::arena::live
