// The HTTP server of torvasin-arena serve: the live page, its data and its
// controls. It listens on 127.0.0.1 only and answers only requests that
// carry its token and name it as their Host (and Origin, when they have
// one), so that no other site and no other user's page can drive it.
#ifndef TORVASIN_ARENA_SERVE_SERVER_H
#define TORVASIN_ARENA_SERVE_SERVER_H

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "program/Options.h"

namespace torvasin::arena::live {

// What the server needs of the command: the options a form's fields give
// (argv without the program, parsed and checked as the command line is;
// throws BadInput), and a folder for the runs' files.
struct ServerSettings {
    Options options;
    std::function<Options(const std::vector<std::string>&)> parse;
    std::string folder;
    int port = 0;  // 0: one the system picks
};

class Server {
public:
    explicit Server(ServerSettings settings);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds 127.0.0.1; the port bound, or an error (throws BadInput).
    int Bind();
    // Serves until Stop(); the token is in Address().
    void Serve();
    void Stop();
    std::string Address() const;

    // A kind's library changed on disk: the run starts again with the same
    // seed, and the page says why.
    void Restart(const std::string& why);
    // The library files of the run now, to watch.
    std::vector<std::string> Libraries();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace torvasin::arena::live

#endif  // TORVASIN_ARENA_SERVE_SERVER_H
