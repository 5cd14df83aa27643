/*
 * Answers the page's HTTP requests from one current LiveRun, which can be replaced at any time by
 * a reset, new options, a rebuilt library or a replay to an earlier tick. Handlers run on the HTTP
 * library's threads, so each takes its own shared pointer to the run through Current and works on
 * that copy; a run replaced meanwhile lives until the last handler lets go. Start makes a run with
 * a new id, while Replay keeps the id so that the page goes on as before. Bind has to come first,
 * since it fixes the port and starts the first run, then Serve blocks until Stop.
 */
#include "serve/Server.h"

#include <httplib.h>

#include <chrono>
#include <map>
#include <mutex>

#include "outputs/Encoders.h"
#include "program/Libraries.h"
#include "serve/Access.h"
#include "serve/LivePage.h"
#include "serve/LiveRun.h"
#include "serve/Messages.h"
#include "serve/ProblemPage.h"
#include "serve/TurnTrace.h"

namespace torvasin::arena::live {
namespace {

// The longest a request waits for the page's data or for a frame; a trace gets four times as long,
// 40 seconds.
constexpr auto kWait = std::chrono::milliseconds(10000);

// Gives the fallback for a parameter that is absent, does not begin with a number or does not fit
// 64 bits, so callers pick a fallback that their own checks can handle.
std::int64_t Number(const httplib::Request& request, const char* name, std::int64_t otherwise) {
    if (!request.has_param(name)) return otherwise;
    try {
        return std::stoll(request.get_param_value(name));
    } catch (const std::exception&) {
        return otherwise;
    }
}

void Json(httplib::Response& response, const std::string& json, int status = 200) {
    response.status = status;
    response.set_content(json, "application/json");
}

}  // namespace

// Held by pointer in Server, so its address stays the same for the route handlers, which capture
// it.
struct Server::State {
    ServerSettings settings;
    Access access;
    int port = 0;
    httplib::Server http;
    std::mutex mutex;
    Options options;
    std::shared_ptr<LiveRun> run;
    // Ids begin at 1, so a request without a run parameter, read as 0, matches no run.
    std::int64_t nextId = 1;
    std::string note;  // what the page says of the run's start
    std::int64_t traces = 0;

    std::shared_ptr<LiveRun> Current() {
        const std::lock_guard<std::mutex> lock(mutex);
        return run;
    }
    // A new run of `with`; the old one is stopped.
    std::int64_t Start(const Options& with, const std::string& why) {
        // Declared outside the locked block on purpose: if this was the last owner, the old run is
        // destroyed after the mutex is free, and other requests do not wait for that.
        std::shared_ptr<LiveRun> old;
        std::int64_t id = 0;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            id = nextId++;
            options = with;
            note = why;
            old = std::move(run);
            run = std::make_shared<LiveRun>(with, id, settings.folder);
        }
        return id;
    }
    // The same run played again to `tick`, with the frames held so far.
    std::shared_ptr<LiveRun> Replay(const std::shared_ptr<LiveRun>& from, std::int64_t tick) {
        const std::lock_guard<std::mutex> lock(mutex);
        // Two requests can miss a frame of the same run at once. The second finds that the run has
        // already been replaced and uses the new one, instead of starting yet another worker.
        if (run != from) return run;
        auto again =
            std::make_shared<LiveRun>(from->RunOptions(), from->Id(), settings.folder, tick);
        // Frames and the costs setting are carried over before the new run is published, so no
        // handler sees it without them.
        again->Adopt(*from);
        if (from->CostsKept()) again->KeepCosts(true);
        run = again;
        return run;
    }

    void Routes();
    void Page(httplib::Response& response);
    void Trace(const httplib::Request& request, httplib::Response& response);
    Traced TraceTurn(const Options& of, std::int64_t tick, std::int64_t organism);
};

// Serves the live page once the run has its first data. If that does not come within kWait, it
// serves the problem page, with a trace of the turn at fault when the run knows one; that trace is
// made during the request.
void Server::State::Page(httplib::Response& response) {
    const std::shared_ptr<LiveRun> current = Current();
    const std::optional<std::string> data = current->PageData(kWait);
    response.set_header("Cache-Control", "no-store");
    if (!data) {
        const std::string problem = current->Problem();
        std::string calls;
        if (const auto turn = current->BadTurn()) {
            const Traced traced = TraceTurn(current->RunOptions(), turn->first, turn->second);
            calls = traced.text + traced.problem;
        }
        response.set_content(
            ProblemPage(problem.empty() ? "The run has not started yet." : problem, calls),
            "text/html; charset=utf-8");
        return;
    }
    // The replay page fetches nothing; the live page asks its own server.
    std::string page(LivePageBefore());
    const std::string fetchesNothing = "connect-src data:";
    if (const std::size_t at = page.find(fetchesNothing); at != std::string::npos) {
        // The policy inside the page has to allow requests to this server, or the browser would
        // block every call to the /api routes.
        page.replace(at, fetchesNothing.size(), "connect-src 'self'");
    }
    // The run's data becomes the one entry of runs, and the live object tells the page which id to
    // send with its frame requests.
    page += "{\"runs\":[" + *data +
            "],\"batchRuns\":1,\"live\":{\"run\":" + std::to_string(current->Id()) +
            ",\"note\":" + JsonString(note) + "}}";
    page += LivePageAfter();
    response.set_content(page, "text/html; charset=utf-8");
}

// The mutex covers only the counter, not the trace, which may take 40 seconds and would hold up
// the other requests. Traces made at once get paths of their own, trace-1 and trace-2.
Traced Server::State::TraceTurn(const Options& of, std::int64_t tick, std::int64_t organism) {
    std::int64_t number = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        number = ++traces;
    }
    return TraceInWorker(of, tick, organism, settings.folder + "/trace-" + std::to_string(number),
                         4 * kWait);
}

void Server::State::Trace(const httplib::Request& request, httplib::Response& response) {
    const std::shared_ptr<LiveRun> current = Current();
    const std::int64_t tick = Number(request, "tick", 0);
    const std::int64_t organism = Number(request, "organism", 0);
    const Options& of = current->RunOptions();
    const std::int64_t organisms = std::int64_t{of.world.kinds} * of.world.perKind;
    // Missing parameters are read as 0 and end here too. With 4 kinds of 10 organisms, numbers 1
    // to 40 pass.
    if (tick < 1 || tick > of.ticks || organism < 1 || organism > organisms) {
        Json(response, "{\"error\":\"no such turn\"}", 400);
        return;
    }
    const Traced traced = TraceTurn(of, tick, organism);
    Json(response,
         "{\"run\":" + std::to_string(current->Id()) + ",\"tick\":" + std::to_string(tick) +
             ",\"organism\":" + std::to_string(organism) + ",\"trace\":" + JsonString(traced.text) +
             ",\"problem\":" + JsonString(traced.problem) +
             ",\"milliseconds\":" + std::to_string(traced.milliseconds) + "}");
}

void Server::State::Routes() {
    // Runs before every route, so the routes below do no access check of their own. Handled ends
    // the request with the response set here, and Unhandled lets it go on to its route.
    http.set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
            std::string why;
            response.set_header("X-Content-Type-Options", "nosniff");
            response.set_header("Referrer-Policy", "no-referrer");
            // What a browser asks for by itself, without the token: nothing.
            if (request.path == "/favicon.ico") {
                response.status = 404;
                return httplib::Server::HandlerResponse::Handled;
            }
            if (access.Allowed(request, why)) return httplib::Server::HandlerResponse::Unhandled;
            response.status = 403;
            response.set_content(why + "\n", "text/plain; charset=utf-8");
            return httplib::Server::HandlerResponse::Handled;
        });
    http.Get("/", [this](const httplib::Request&, httplib::Response& response) { Page(response); });
    // The run's state, its chart points and costs from the indices given.
    http.Get("/api/state", [this](const httplib::Request& request, httplib::Response& response) {
        const std::shared_ptr<LiveRun> current = Current();
        std::string note_;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            note_ = note;
        }
        // Negative indices are raised to 0 before the cast, which would otherwise turn -1 into a
        // huge index.
        std::string json = current->StateJson(
            static_cast<std::size_t>(std::max<std::int64_t>(0, Number(request, "chart", 0))),
            static_cast<std::size_t>(std::max<std::int64_t>(0, Number(request, "cost", 0))));
        // Drops the closing brace so that the note can be added as one more member; StateJson has
        // to end with that brace.
        json.pop_back();
        Json(response, json + ",\"note\":" + JsonString(note_) + "}");
    });
    // A frame: a line of JSON, then its bytes. 409 when the page shows a
    // run that is no longer the server's.
    const auto frame = [this](const httplib::Request& request, httplib::Response& response,
                              bool latest) {
        std::shared_ptr<LiveRun> current = Current();
        if (Number(request, "run", 0) != current->Id()) {
            Json(response, "{\"run\":" + std::to_string(current->Id()) + "}", 409);
            return;
        }
        std::shared_ptr<const Frame> got;
        LiveRun::Got outcome = LiveRun::Got::kLate;
        if (latest) {
            outcome = current->Latest(Number(request, "after", 0), got, kWait);
        } else {
            const std::int64_t tick = Number(request, "tick", 1);
            outcome = current->FrameAt(tick, got, kWait);
            // A tick that is no longer held is played again: the run is replaced by one that goes
            // to that tick, and the wait starts afresh. Ticks past the end of the run are not
            // replayed, as no run could reach them.
            if (outcome == LiveRun::Got::kNotHeld && tick <= current->RunOptions().ticks) {
                current = Replay(current, tick);
                outcome = current->FrameAt(tick, got, kWait);
            }
        }
        if (outcome != LiveRun::Got::kFrame) {
            // Status 503 covers both a stopped run and a frame that did not come in time; only the
            // stopped member tells the page which it was.
            Json(response, outcome == LiveRun::Got::kStopped ? "{\"stopped\":true}" : "{}", 503);
            return;
        }
        response.set_header("Cache-Control", "no-store");
        std::string body =
            "{\"tick\":" + std::to_string(got->tick) + "," + got->head.substr(1) + "\n";
        body += got->bytes;
        response.set_content(body, "application/octet-stream");
    };
    http.Get("/api/frame", [frame](const httplib::Request& request, httplib::Response& response) {
        frame(request, response, false);
    });
    http.Get("/api/latest", [frame](const httplib::Request& request, httplib::Response& response) {
        frame(request, response, true);
    });
    http.Post("/api/hold", [this](const httplib::Request&, httplib::Response& response) {
        Current()->Hold();
        Json(response, "{}");
    });
    http.Post("/api/costs", [this](const httplib::Request& request, httplib::Response& response) {
        // Any number but 0 turns the costs on; a missing parameter turns them off.
        Current()->KeepCosts(Number(request, "on", 0) != 0);
        Json(response, "{}");
    });
    http.Post("/api/reset", [this](const httplib::Request&, httplib::Response& response) {
        Options same;
        {
            // The lock is released before Start, which takes the same mutex; holding it across the
            // call would deadlock.
            const std::lock_guard<std::mutex> lock(mutex);
            same = options;
        }
        const std::int64_t id = Start(same, "reset: the run from its first tick again");
        Json(response, "{\"run\":" + std::to_string(id) + "}");
    });
    // New options: the form's fields as the command line's options.
    http.Post("/api/options", [this](const httplib::Request& request, httplib::Response& response) {
        std::vector<std::string> words;
        for (const char* name : {"width", "height", "kinds", "organisms", "ticks", "seed"}) {
            // An empty field is left out, so the parser's default applies: width 40 with an empty
            // seed gives just --width 40.
            if (request.has_param(name) && !request.get_param_value(name).empty()) {
                words.insert(words.end(),
                             {std::string("--") + name, request.get_param_value(name)});
            }
        }
        const std::size_t kinds = request.get_param_value_count("kind");
        for (std::size_t i = 0; i < kinds; ++i) {
            const std::string kind = request.get_param_value("kind", i);
            // A kind sent as "Amber=" has no path and is skipped, so that kind falls back to the
            // common plug-in.
            if (!kind.empty() && kind.back() != '=') words.insert(words.end(), {"--kind", kind});
        }
        {
            const std::lock_guard<std::mutex> lock(mutex);
            // The plug-in is not among the fields read above, so the current one is passed on.
            if (!options.plugin.empty()) words.insert(words.end(), {"--plugin", options.plugin});
        }
        try {
            // Parsing comes before Start, so options that are refused leave the present run
            // playing and only return the message.
            const Options chosen = settings.parse(words);
            const std::int64_t id = Start(chosen, "new options: a new run");
            Json(response, "{\"run\":" + std::to_string(id) + "}");
        } catch (const BadInput& error) {
            Json(response, "{\"error\":" + JsonString(error.what()) + "}", 400);
        }
    });
    http.Get("/api/trace", [this](const httplib::Request& request, httplib::Response& response) {
        Trace(request, response);
    });
}

Server::Server(ServerSettings settings) : state_(std::make_unique<State>()) {
    state_->settings = std::move(settings);
    // Read from the stored settings, because the parameter has just been moved from.
    state_->options = state_->settings.options;
    state_->Routes();
}

// A handler that still holds the run would keep it alive past this point, so the HTTP loop should
// have ended by now.
Server::~Server() {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    state_->run.reset();
}

int Server::Bind() {
    State& s = *state_;
    if (s.settings.port == 0) {
        s.port = s.http.bind_to_any_port("127.0.0.1");
    } else if (s.http.bind_to_port("127.0.0.1", s.settings.port)) {
        s.port = s.settings.port;
    } else {
        s.port = -1;
    }
    // The access checks are given the port as soon as it is known, before any request can be
    // served.
    s.access.SetPort(s.port);
    if (s.port <= 0) {
        throw BadInput("--port " + std::to_string(s.settings.port) +
                       ": cannot listen on 127.0.0.1 there (is it in use?)");
    }
    // Comes after the port check, so a port in use starts no run. It must also come before Serve,
    // because the handlers use the current run without testing it for null.
    s.Start(s.options, "");
    return s.port;
}

void Server::Serve() { state_->http.listen_after_bind(); }
void Server::Stop() {
    // The pointer is null when Stop is called before Bind has started a run.
    if (const std::shared_ptr<LiveRun> current = state_->Current()) current->Stop();
    state_->http.stop();
}

// Right only after Bind, since the port is 0 until then.
std::string Server::Address() const {
    return "http://127.0.0.1:" + std::to_string(state_->port) + "/?token=" + state_->access.Token();
}

// Plays the options in force now, including those set on the page, under a new id. They are copied
// out first because Start locks the mutex itself.
void Server::Restart(const std::string& why) {
    Options same;
    {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        same = state_->options;
    }
    state_->Start(same, why);
}

std::vector<std::string> Server::Libraries() {
    Options now;
    {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        now = state_->options;
    }
    std::vector<std::string> paths;
    for (const KindLibrary& kind : KindLibraries(now)) {
        // Kinds often share one library, and each path is given once. A path listed twice would be
        // looked at twice in one round of Watch, and the second look could pass a file that is
        // still being written as settled.
        if (std::find(paths.begin(), paths.end(), kind.path) == paths.end()) {
            paths.push_back(kind.path);
        }
    }
    return paths;
}

}  // namespace torvasin::arena::live
