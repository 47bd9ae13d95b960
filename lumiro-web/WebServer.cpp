/*
 * Serves the page, its JSON requests and its live events over HTTP. The constructor registers
 * headers, guard and handlers through routes(); after that bind() has to succeed before run()
 * serves, and stop() ends it. A POST passes through bodyObject() and the field helpers, which set
 * the refusal themselves when they return false, then goes to FrontEnd, whose Answer becomes the
 * status and the JSON reply. A live stream keeps its own StreamPosition, so clients advance
 * independently, while the counts of open streams are shared under streamsMutex.
 */
#include "lumiro-web/WebServer.h"

#include <fcntl.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "lumiro-web/BoundedServer.h"
#include "lumiro-web/PageFiles.h"
#include "lumiro-web/RequestCheck.h"
#include "webguard/GuardedRoutes.h"
#include "webguard/ListenPort.h"

using nlohmann::json;

namespace {

constexpr std::size_t firstReadings = 2000;  // 10 s of stressmon's ticks for a fresh chart
constexpr std::size_t firstSamples = 1200;
constexpr std::size_t firstBeats = 200;
// The cap on each list in the events after the first. readingsAfter() gives the latest ones, so a
// stream more than 1000 readings behind skips the oldest and catches up.
constexpr std::size_t maxPerEvent = 1000;
// The count starts at 0, so events 0, 6, 12 and so on carry the users, and a new page has them at
// once.
constexpr int summaryEvery = 6;  // events; the users and their event counts twice a second

// The return after the switch answers a value outside the listed kinds as a 500.
int statusOf(Answer::Kind kind) {
    switch (kind) {
        case Answer::Kind::done:
            return 200;
        case Answer::Kind::invalid:
            return 400;
        case Answer::Kind::missing:
            return 404;
        case Answer::Kind::conflict:
            return 409;
        case Answer::Kind::failed:
            return 500;
    }
    return 500;
}

// Names and lines come from files and programs the server does not write; bytes in them that
// are not UTF-8 are shown as U+FFFD, never thrown on.
std::string jsonText(const json &value) {
    // The -1 asks for no indentation, so the text is a single line. nextEvent() depends on that: a
    // raw line break would end its "data:" line early. Line breaks inside strings are escaped by
    // dump().
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void reply(httplib::Response &res, int status, const json &body) {
    res.status = status;
    res.set_content(jsonText(body), "application/json");
}

// The body set here also marks the response as answered: the error handler in routes() leaves a
// response that has one alone.
void refuse(httplib::Response &res, int status, const std::string &message) {
    reply(res, status, json{{"error", message}});
}

// The client can tell the outcome by the key as well as by the status: "ok" holds the message of a
// done answer, "error" that of the other kinds.
void answer(httplib::Response &res, const Answer &a) {
    if (a.done()) {
        reply(res, 200, json{{"ok", a.message}});
    } else {
        refuse(res, statusOf(a.kind), a.message);
    }
}

// The type follows the path's ending, and a path with neither ending is taken as HTML. The size
// tests come first because size() - 3 would wrap around for a shorter path.
const char *contentType(const std::string &path) {
    if (path.size() >= 3 && path.compare(path.size() - 3, 3, ".js") == 0)
        return "text/javascript; charset=utf-8";
    if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".css") == 0) return "text/css; charset=utf-8";
    return "text/html; charset=utf-8";
}

json stressJson(const StressProtocol::Status &s) {
    return json{{"running", s.running},     {"activity", StressProtocol::activityName(s.activity)},
                {"user", s.user},           {"phase", s.phase},
                {"recording", s.recording}, {"problem", s.problem}};
}

// "relative" goes out as null while hasRelative is false, so that a reader can tell a missing
// figure from a real 0.
json stressFigureJson(const PulseMonitor::Stress &s) {
    return json{{"user", s.user},         {"resting", s.resting},
                {"baseline", s.baseline}, {"shown", s.shown},
                {"withheld", s.withheld}, {"relative", s.hasRelative ? json(s.relative) : json(nullptr)},
                {"rmssd", s.rmssdMs},     {"lnRmssd", s.lnRmssd},
                {"si", s.stressIndex},    {"rate", s.rateBpm},
                {"quality", s.quality},   {"intervals", s.intervals},
                {"time", s.timeS},        {"session", s.session}};
}

json pulseJson(const PulseMonitor::Status &s) {
    return json{{"running", s.running},   {"finger", s.finger},
                {"known", s.known},       {"bpm", s.bpm},
                {"sdnn", s.sdnnMs},       {"rmssd", s.rmssdMs},
                {"hrvBeats", s.hrvBeats}, {"beats", s.beats},
                {"problem", s.problem},   {"stress", stressFigureJson(s.stress)}};
}

// A page of the users, with how many there are in all.
void addUsers(json &e, const UserDirectory::Page &page) {
    // Made as an array from the start, so that a page without users goes out as [] and not as
    // null.
    json list = json::array();
    for (const auto &u : page.users) {
        json one{{"name", u.name},
                 {"record", u.record},
                 {"events", u.events},
                 {"first", u.first},
                 {"last", u.last}};
        // Someone with events but no record has only the default zeros in these three, so the keys
        // are left out and not shown as measured values.
        if (u.record) {
            one["rest"] = u.rest;
            one["run"] = u.run;
            one["stress"] = u.stress;
        }
        list.push_back(std::move(one));
    }
    e["users"] = std::move(list);
    // This is the offset page() really used, which is smaller than the one asked for when that lay
    // past the end.
    e["userOffset"] = page.offset;
    e["userCount"] = page.total;
}

// A whole decimal number of a query, or the default when it has none or it is no number.
std::size_t queryNumber(const httplib::Request &req, const char *key, std::size_t otherwise) {
    const std::string text = req.get_param_value(key);
    // Nine digits at most keep the value within 999999999, which fits even a 32-bit unsigned long,
    // so stoul cannot throw. The digit test refuses signs and spaces that stoul itself would
    // accept: "-5" gives the default.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
        return otherwise;
    }
    return static_cast<std::size_t>(std::stoul(text));
}

enum class BeatsFile { read, missing, notRegular, tooLarge };

// The pulse meter's beats.csv whole, as the programs read files others write: a regular file
// only, never blocking, and bounded (a beat a second for a month is some 80 MB; a day, 3 MB).
BeatsFile readBeatsFile(const std::string &path, std::string &text) {
    constexpr off_t maxBytes = off_t{64} * 1024 * 1024;
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, O_NOCTTY keeps
    // a terminal from becoming the controlling one, and O_CLOEXEC keeps the descriptor out of
    // programs this process starts.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno == ENOENT ? BeatsFile::missing : BeatsFile::notRegular;
    struct stat st {};
    BeatsFile got = BeatsFile::read;
    // Asked of the open descriptor and not of the path, so the file checked is the file read even
    // if the path is replaced in between.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        got = BeatsFile::notRegular;
    } else if (st.st_size > maxBytes) {
        got = BeatsFile::tooLarge;
    } else {
        text.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        // Reads up to the size fstat saw, so rows appended meanwhile are left for the next
        // download. pread may give less than asked, hence the loop; 0 means the file has become
        // shorter.
        while (done < text.size()) {
            const ssize_t n = ::pread(fd, &text[done], text.size() - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        // Cuts off the zero bytes the first resize() put in place of data that did not arrive.
        text.resize(done);
    }
    ::close(fd);
    return got;
}

// What one live-event stream has sent so far.
struct StreamPosition {
    // The sequence number of the last item sent of each kind. Readings are numbered from 1, so 0
    // asks for them from the oldest kept.
    uint64_t reading = 0, sample = 0, beat = 0, stressPoint = 0;
    int sent = 0;
    bool first = true;
    std::chrono::steady_clock::time_point next;  // when the next event is due
};

// Makes one server-sent event, a "data: " line closed by an empty line, and moves the position
// past what it holds. The position moves before anything is sent, so the stream has to end if the
// event cannot be delivered.
std::string nextEvent(FrontEnd &front, UserDirectory &users, StreamPosition &at) {
    json e;
    e["stress"] = stressJson(front.stress().status());
    e["pulse"] = pulseJson(front.pulse().status());
    json readings = json::array();
    // The list is fetched once, before the loop, so moving at.reading inside it is harmless. If
    // the last event ended at 120 and readings 121 to 170 have come since, 50 are sent and the
    // next call asks for those after 170.
    for (const auto &r : front.stress().readingsAfter(at.reading, at.first ? firstReadings : maxPerEvent)) {
        readings.push_back({r.als, r.white});
        at.reading = r.seq;
    }
    e["readings"] = std::move(readings);
    json samples = json::array();
    for (const auto &s : front.pulse().samplesAfter(at.sample, at.first ? firstSamples : maxPerEvent)) {
        samples.push_back({s.timeS, s.count});
        at.sample = s.seq;
    }
    e["samples"] = std::move(samples);
    json beats = json::array();
    for (const auto &b : front.pulse().beatsAfter(at.beat, at.first ? firstBeats : maxPerEvent)) {
        beats.push_back({b.timeS, b.ibiMs, b.bpm});
        at.beat = b.seq;
    }
    e["beats"] = std::move(beats);
    json trend = json::array();
    for (const auto &p :
         front.pulse().stressAfter(at.stressPoint, at.first ? PulseMonitor::keptStressPoints : maxPerEvent)) {
        // JSON has no NaN, so a figure missing from a trend point goes out as null while the point
        // keeps its time and quality.
        const auto orNull = [](double v) { return std::isnan(v) ? json(nullptr) : json(v); };
        trend.push_back({p.timeS, orNull(p.relative), p.quality, orNull(p.rmssdMs)});
        at.stressPoint = p.seq;
    }
    e["stressTrend"] = std::move(trend);
    // True in a stream's first event, whose lists begin a history; the lists of later events
    // continue it.
    e["fresh"] = at.first;
    // Streams carry just the first page of users; further pages are asked for through /api/state.
    if (at.sent % summaryEvery == 0) addUsers(e, users.page(0));
    at.first = false;
    ++at.sent;
    return "data: " + jsonText(e) + "\n\n";
}

// The request's JSON object, or false with the 4xx already set. The body is read here, so its
// bound holds whatever its encoding: chunked or compressed, only maxBody bytes are ever kept.
bool bodyObject(const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader,
                json &body) {
    // rfind with position 0 tests the beginning alone, so "application/json; charset=utf-8" passes
    // too. The type is checked before anything of the body is read.
    if (req.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
        refuse(res, 415, "the body must be JSON (Content-Type: application/json)");
        // The body is still unread, and on a connection kept open its bytes would be taken for the
        // next request.
        BoundedServer::closeAfterThisRequest();
        return false;
    }
    // A body announced too long is read away by the library (within the connection's bounds),
    // so the client, still sending, reads the refusal.
    std::string text;
    // Without a Content-Length, as in a chunked request, this gives 0 and the count kept while
    // receiving decides.
    bool tooLong = req.get_header_value<uint64_t>("Content-Length") > WebServer::maxBody;
    // The sum is tested before the append, so text never grows beyond maxBody. Returning false
    // makes the library stop reading.
    const bool whole = reader([&](const char *data, std::size_t length) {
        tooLong = tooLong || text.size() + length > WebServer::maxBody;
        if (!tooLong) text.append(data, length);
        return !tooLong;
    });
    // Stopping the reader for length also makes whole false, so tooLong is asked first to tell a
    // 413 from a body that broke off.
    if (!whole || tooLong) {
        if (tooLong) {
            refuse(res, 413, "the body is too long");
        } else {
            refuse(res, 400, "the body did not arrive whole");
        }
        BoundedServer::closeAfterThisRequest();
        return false;
    }
    // With exceptions turned off, bad JSON gives a discarded value. An empty body is bad JSON too,
    // so requests that need no fields must still send {}.
    body = json::parse(text, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        refuse(res, 400, "the body must be a JSON object");
        return false;
    }
    return true;
}

// Like the two helpers below, it sets the 400 itself and leaves out untouched when it returns
// false. Handlers can therefore chain the checks with || and simply return. An empty text passes
// here.
bool stringField(const json &body, const char *key, std::string &out, httplib::Response &res) {
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string()) {
        refuse(res, 400, std::string("\"") + key + "\" must be a text");
        return false;
    }
    out = it->get<std::string>();
    return true;
}

// Whole numbers and fractions both pass; a number in quotes, such as "60", is refused.
bool numberField(const json &body, const char *key, double &out, httplib::Response &res) {
    const auto it = body.find(key);
    if (it == body.end() || !it->is_number()) {
        refuse(res, 400, std::string("\"") + key + "\" must be a number");
        return false;
    }
    out = it->get<double>();
    return true;
}

// Just true and false pass; 0 and 1 are numbers in JSON and are refused.
bool boolField(const json &body, const char *key, bool &out, httplib::Response &res) {
    const auto it = body.find(key);
    if (it == body.end() || !it->is_boolean()) {
        refuse(res, 400, std::string("\"") + key + "\" must be true or false");
        return false;
    }
    out = it->get<bool>();
    return true;
}

}  // namespace

WebServer::WebServer(FrontEnd &front, std::string token, HostCheck hosts, ConnectionLimits limits)
    : front(front),
      guard("lumiro-web", std::move(token), std::move(hosts)),
      users(front.stress()),
      server(std::make_unique<BoundedServer>(limits)) {
    // Comes last because it uses the server and registers handlers that capture this. They read
    // front and users on later requests, so front has to outlive this object.
    routes();
}

WebServer::~WebServer() {
    stop();
}

// Tests and counts under one lock, so two requests cannot both take the last place. Each true has
// to be matched by one releaseStream() for the same client, or the place stays taken.
bool WebServer::takeStream(const std::string &client) {
    std::lock_guard<std::mutex> lock(streamsMutex);
    int &mine = streamsByClient[client];
    if (streams >= maxStreams || mine >= server->connectionLimits().streamsPerClient) {
        // The lookup above creates an entry of 0 for a client not seen before. Removing it on
        // refusal keeps the map from growing with clients that hold no stream.
        if (mine == 0) streamsByClient.erase(client);
        return false;
    }
    ++mine;
    ++streams;
    return true;
}

void WebServer::releaseStream(const std::string &client) {
    std::lock_guard<std::mutex> lock(streamsMutex);
    --streams;
    const auto it = streamsByClient.find(client);
    // The entry goes with the client's last stream, so the map holds just the clients with streams
    // open.
    if (it != streamsByClient.end() && --it->second <= 0) streamsByClient.erase(it);
}

bool WebServer::bind(const std::string &address, int port, std::string &problem) {
    // The port is kept as listenOn() returns it, and a value not above 0 counts as failure.
    boundPort = webguard::listenOn(*server, address, port, problem);
    return boundPort > 0;
}

void WebServer::run() {
    // Blocks the calling thread until the server is stopped, so stop() has to come from elsewhere.
    server->listen_after_bind();
}

void WebServer::stop() {
    // Set first, so that a stream waking from its sleep sees it and ends without starting another
    // event.
    stopping = true;
    server->stopConnections();
    server->stop();
}

void WebServer::routes() {
    server->set_payload_max_length(maxBody);
    // Each live-event stream holds a thread: room for all of them and the requests besides.
    server->new_task_queue = [] { return new httplib::ThreadPool(std::size_t{2} * maxStreams); };
    // Covers what a handler throws. The client gets a fixed text and not the exception's own. The
    // live stream has its own catch, since its events are made after the handler has returned.
    server->set_exception_handler(
        [](const httplib::Request &, httplib::Response &res, const std::exception_ptr &) {
            refuse(res, 500, "the server could not answer this request");
        });

    // default-src 'self' also bars inline scripts and styles, so the page has to keep them in
    // files of its own; images may also be data: URLs. frame-ancestors 'none' keeps other pages
    // from embedding this one, and no-store makes browsers ask again for state that changes.
    server->set_default_headers(
        {{"X-Content-Type-Options", "nosniff"},
         {"Cache-Control", "no-store"},
         {"Content-Security-Policy", "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'"}});

    // The guard is handed refuse() so that its refusals have the same JSON form as the handlers'.
    guardRoutes(*server, guard, refuse);
    server->set_error_handler([](const httplib::Request &, httplib::Response &res) {
        // The library calls this for error statuses set by handlers too. A body already there is
        // the more exact message and stays; the texts below are for errors the library found
        // itself.
        if (!res.body.empty()) return;
        const char *what = res.status == 404   ? "no such page"
                           : res.status == 413 ? "the body is too long"
                                               : "bad request";
        refuse(res, res.status, what);
    });

    for (std::size_t i = 0; i < pageFileCount; ++i) {
        const PageFile &f = pageFiles[i];
        const std::string path = f.path;
        // f and path are captured by copy because the loop's own variables are gone when a request
        // arrives.
        auto serve = [f, path](const httplib::Request &, httplib::Response &res) {
            res.set_content(f.data, f.size, contentType(path));
        };
        server->Get(path, serve);
        // "/" shares the handler, and the path it captured still ends in .html, which decides the
        // content type.
        if (path == "/index.html") server->Get("/", serve);
    }

    // The users come a page at a time: ?offset=N&limit=M (at most 500; 100 unless said).
    server->Get("/api/state", [this](const httplib::Request &req, httplib::Response &res) {
        json state{{"stress", stressJson(front.stress().status())},
                   {"pulse", pulseJson(front.pulse().status())}};
        // page() brings both numbers into range: with 180 users, offset=250 gives an empty page at
        // offset 180, and limit=9000 gives 500 at most.
        addUsers(state, users.page(queryNumber(req, "offset", 0),
                                   queryNumber(req, "limit", UserDirectory::pageSize)));
        reply(res, 200, state);
    });

    server->Get("/api/events", [this](const httplib::Request &req, httplib::Response &res) {
        // The place taken here is given back by the releaser passed with the provider below, which
        // the library calls when the response is over, however it ended. Code added between the
        // two must not return without releasing it.
        if (!takeStream(req.remote_addr)) {
            refuse(res, 503, "too many live pages open");
            return;
        }
        // Shared, because this handler returns before the first event is made and the provider
        // needs the same position on each call.
        auto at = std::make_shared<StreamPosition>();
        at->next = std::chrono::steady_clock::now();
        // Tells a reverse proxy such as nginx to pass events on as they come and not collect them
        // in a buffer.
        res.set_header("X-Accel-Buffering", "no");
        // The library calls the provider again for as long as it returns true. One call sends one
        // event and then sleeps, holding its pool thread meanwhile.
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, at](std::size_t, httplib::DataSink &sink) {
                if (stopping) return false;
                std::string event;
                try {
                    event = nextEvent(front, users, *at);
                } catch (const std::exception &e) {
                    // Ends this stream, never the server; the page connects again.
                    std::fprintf(stderr, "lumiro-web: live events: %s\n", e.what());
                    return false;
                }
                if (!sink.write(event.data(), event.size())) return false;
                // Each event on its own beat, however long the last one took to make and send.
                at->next += std::chrono::milliseconds(1000 / eventsPerSecond);
                // With a beat of 80 ms, an event that took 30 ms is followed by a sleep of 50 ms.
                // One that took longer than the beat moves next up to now, so missed beats are
                // dropped and not made up in a burst.
                const auto now = std::chrono::steady_clock::now();
                if (at->next < now) at->next = now;
                std::this_thread::sleep_until(at->next);
                return !stopping.load();
            },
            [this, client = req.remote_addr](bool) { releaseStream(client); });
    });

    server->Get("/api/beats.csv", [this](const httplib::Request &, httplib::Response &res) {
        std::string text;
        const BeatsFile got = readBeatsFile(front.pulse().beatsCsvPath(), text);
        if (got == BeatsFile::missing) {
            refuse(res, 404, "no beats yet: run the live pulse first");
            return;
        }
        if (got != BeatsFile::read) {
            refuse(res, 500,
                   got == BeatsFile::tooLarge ? "beats.csv is larger than the server sends"
                                              : "beats.csv is not a regular file");
            return;
        }
        // "attachment" makes the browser save the file under this name instead of showing it.
        res.set_header("Content-Disposition", "attachment; filename=\"beats.csv\"");
        res.set_content(text, "text/csv");
    });

    // The last stress session's two files, under the names the user would give them.
    const auto sendFile = [](httplib::Response &res, const std::string &path, const char *type) {
        std::ifstream in(path, std::ios::binary);
        // An empty path and a file that cannot be opened get the same answer.
        if (path.empty() || !in) {
            refuse(res, 404, "no stress session yet: start the pulse with a user's stress figure first");
            return;
        }
        std::ostringstream text;
        text << in.rdbuf();
        // Keeps the part after the last slash: "/data/a.csv" gives "a.csv". Without a slash, npos
        // + 1 is 0 and the whole path is the name.
        const std::string name = path.substr(path.rfind('/') + 1);
        res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
        res.set_content(text.str(), type);
    };
    // sendFile is local to routes(), so the handler keeps a copy of it.
    server->Get("/api/stress.csv", [this, sendFile](const httplib::Request &, httplib::Response &res) {
        sendFile(res, front.pulse().stressCsvPath(), "text/csv");
    });
    server->Get("/api/stress-rr.txt", [this, sendFile](const httplib::Request &, httplib::Response &res) {
        sendFile(res, front.pulse().stressRrPath(), "text/plain");
    });

    server->Post("/api/users", [this](const httplib::Request &req, httplib::Response &res,
                                      const httplib::ContentReader &reader) {
        json body;
        std::string name;
        double rest = 0, run = 0;
        // The body has to be read first, and the first check that fails has set the reply. Just
        // the types are checked here; the name and the seconds go to configure() as they came.
        if (!bodyObject(req, res, reader, body) || !stringField(body, "name", name, res) ||
            !numberField(body, "rest_s", rest, res) || !numberField(body, "run_s", run, res)) {
            return;
        }
        answer(res, front.configure(name, rest, run));
    });

    server->Post("/api/session", [this](const httplib::Request &req, httplib::Response &res,
                                        const httplib::ContentReader &reader) {
        json body;
        std::string name;
        if (!bodyObject(req, res, reader, body) || !stringField(body, "name", name, res)) return;
        answer(res, front.startSession(name));
    });

    server->Post("/api/session/record", [this](const httplib::Request &req, httplib::Response &res,
                                               const httplib::ContentReader &reader) {
        json body;
        bool on = false;
        if (!bodyObject(req, res, reader, body) || !boolField(body, "on", on, res)) return;
        answer(res, front.setRecording(on));
    });

    server->Post("/api/session/end", [this](const httplib::Request &req, httplib::Response &res,
                                            const httplib::ContentReader &reader) {
        json body;
        // Nothing in the body is used, but it must still be a JSON object, so {} is the least a
        // client can send.
        if (!bodyObject(req, res, reader, body)) return;
        answer(res, front.endSession());
    });

    // {} for the pulse alone; {"user": NAME, "figure": "stress" | "baseline"} for a user's stress
    // figure, or the rest that keeps their baseline, of "rest_s" seconds when given (90 to 3600,
    // the meter's range; 120 otherwise).
    server->Post("/api/pulse/start", [this](const httplib::Request &req, httplib::Response &res,
                                            const httplib::ContentReader &reader) {
        json body;
        if (!bodyObject(req, res, reader, body)) return;
        PulseMonitor::Run run;
        // Without "user" the run keeps its defaults and "figure" and "rest_s" are not looked at.
        if (body.contains("user")) {
            std::string figure;
            if (!stringField(body, "user", run.user, res) || !stringField(body, "figure", figure, res))
                return;
            const std::string problem = request_check::userNameProblem(run.user);
            if (!problem.empty()) {
                refuse(res, 400, problem);
                return;
            }
            if (figure != "stress" && figure != "baseline") {
                refuse(res, 400, "\"figure\" is \"stress\" or \"baseline\"");
                return;
            }
            run.baseline = figure == "baseline";
            // "rest_s" counts for a baseline alone; with "stress" it is ignored. When it is left
            // out, baselineS keeps its default.
            if (run.baseline && body.contains("rest_s")) {
                if (!numberField(body, "rest_s", run.baselineS, res)) return;
                using protocol::StressLine;
                // Both ends are allowed: 90 and 3600 pass, 89.9 does not. Written as "not within",
                // the test would also refuse a NaN, which fails every comparison.
                if (!(run.baselineS >= StressLine::minBaselineS &&
                      run.baselineS <= StressLine::maxBaselineS)) {
                    refuse(res, 400, "\"rest_s\" is 90 to 3600 (seconds)");
                    return;
                }
            }
        }
        answer(res, front.startPulse(run));
    });

    server->Post("/api/pulse/stop", [this](const httplib::Request &req, httplib::Response &res,
                                           const httplib::ContentReader &reader) {
        json body;
        if (!bodyObject(req, res, reader, body)) return;
        answer(res, front.stopPulse());
    });
}
