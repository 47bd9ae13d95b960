/*
 * Serves the page files, two JSON queries and a live event stream, all read from the board. The
 * constructor sets up the routes, then bind() must succeed before run() is called, and stop() ends
 * both the server and the open streams. Each stream keeps one pool thread for as long as it lasts,
 * so the stream limit and the pool size belong together. The board is held by reference and must
 * outlive the server.
 */
#include "lumiro-lab/LabServer.h"

#include <httplib.h>

#include <chrono>
#include <thread>

#include "lumiro-web/PageFiles.h"
#include "webguard/GuardedRoutes.h"
#include "webguard/ListenPort.h"

using nlohmann::json;

namespace {

// Station text may hold bytes that are not UTF-8; they are replaced, where a plain dump() would
// throw.
void reply(httplib::Response &res, int status, const json &body) {
    res.status = status;
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

const char *contentType(const std::string &path) {
    if (path.size() >= 3 && path.compare(path.size() - 3, 3, ".js") == 0)
        return "text/javascript; charset=utf-8";
    if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".css") == 0) return "text/css; charset=utf-8";
    return "text/html; charset=utf-8";
}

// Wall time, not steady time, so that the page can set "now" against the last-seen times.
int64_t wallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

LabServer::LabServer(const LabBoard &board, RequestGuard guard)
    : board(board), guard(std::move(guard)), server(std::make_unique<httplib::Server>()) {
    routes();
}

LabServer::~LabServer() {
    stop();
}

bool LabServer::bind(const std::string &address, int port, std::string &problem) {
    boundPort = webguard::listenOn(*server, address, port, problem);
    return boundPort > 0;
}

void LabServer::run() {
    server->listen_after_bind();
}

void LabServer::stop() {
    // Set before the server is stopped: a stream's loop ends only when it sees this flag or a
    // failed write, and until then it holds its thread.
    stopping = true;
    server->stop();
}

void LabServer::routes() {
    // 32 streams and 8 more make 40 threads, so ordinary requests are still answered when every
    // stream is taken.
    server->new_task_queue = [] { return new httplib::ThreadPool(maxStreams + 8); };
    // These go with every answer: no-store keeps readings out of caches, and the policy lets the
    // page load only from this server and bars framing, so inline scripts will not run.
    server->set_default_headers({{"X-Content-Type-Options", "nosniff"},
                                 {"Cache-Control", "no-store"},
                                 {"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'"}});
    guardRoutes(*server, guard, [](httplib::Response &res, int status, const std::string &reason) {
        reply(res, status, json{{"error", reason}});
    });
    server->set_error_handler([](const httplib::Request &, httplib::Response &res) {
        // An answer that already has a body keeps it, such as the 404 for an unknown station.
        if (res.body.empty())
            reply(res, res.status, json{{"error", res.status == 404 ? "no such page" : "bad request"}});
    });

    for (std::size_t i = 0; i < pageFileCount; ++i) {
        const PageFile &f = pageFiles[i];
        const std::string path = f.path;
        auto serve = [f, path](const httplib::Request &, httplib::Response &res) {
            res.set_content(f.data, f.size, contentType(path));
        };
        server->Get(path, serve);
        if (path == "/index.html") server->Get("/", serve);
    }

    server->Get("/api/stations", [this](const httplib::Request &, httplib::Response &res) {
        reply(res, 200, json{{"now", wallMs()}, {"stations", board.stations()}});
    });

    server->Get("/api/station", [this](const httplib::Request &req, httplib::Response &res) {
        const json d = board.detail(req.get_param_value("name"));
        if (d.is_null()) {
            reply(res, 404, json{{"error", "no such station"}});
        } else {
            reply(res, 200, d);
        }
    });

    server->Get("/api/events", [this](const httplib::Request &req, httplib::Response &res) {
        // fetch_add returns the count before this one: the 33rd stream sees 32, takes its own
        // count back and is refused.
        if (streams.fetch_add(1) >= maxStreams) {
            streams.fetch_sub(1);
            reply(res, 503, json{{"error", "too many live pages open"}});
            return;
        }
        const std::string station = req.get_param_value("station");
        // Shared because the provider is called once per event and must find the deadline that its
        // last call left.
        auto next = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
        res.set_header("X-Accel-Buffering", "no");
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, station, next](std::size_t, httplib::DataSink &sink) {
                if (stopping) return false;
                json e{{"now", wallMs()}, {"stations", board.stations()}};
                // The board is locked anew here, so the detail may be slightly newer than the
                // list. An unknown station gives null.
                if (!station.empty()) e["detail"] = board.detail(station);
                // The blank line ends the event; the JSON is dumped without indentation so that it
                // stays on one data line.
                const std::string text =
                    "data: " + e.dump(-1, ' ', false, json::error_handler_t::replace) + "\n\n";
                if (!sink.write(text.data(), text.size())) return false;
                // A steady beat, however long the last event took to make and send.
                *next += std::chrono::milliseconds(1000 / eventsPerSecond);
                const auto now = std::chrono::steady_clock::now();
                // At 250 ms a beat, an event that took 30 ms is followed by a sleep of 220. One
                // that took 400 sets the deadline to now, so missed beats are not sent in a burst.
                if (*next < now) *next = now;
                std::this_thread::sleep_until(*next);
                return !stopping.load();
            },
            [this](bool) { streams.fetch_sub(1); });
    });
}
