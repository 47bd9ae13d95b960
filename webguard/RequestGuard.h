#pragma once

#include <string>

#include "webguard/HostCheck.h"

// What a request must show before one of our servers answers it: a Host header that names the
// server (421 otherwise), and the token for anything that changes state (in the X-Lumiro-Token
// header) or reads personal data under /api/ (in that header, or in the HTTP-only cookie the
// server sets when it sees the token: a live-event stream can send no header of its own). The
// page itself, which holds no data, is served to anyone who names the server.
class RequestGuard {
public:
    static constexpr const char *tokenHeader = "X-Lumiro-Token";

    // What the guard looks at, as the request brought it.
    struct Request {
        std::string method;
        std::string path;
        std::string host;         // the Host header
        std::string headerToken;  // the X-Lumiro-Token header
        std::string pageToken;    // ?token= of the page's address
        std::string cookies;      // the Cookie header
    };
    struct Verdict {
        int status = 0;  // 0: serve it; else refuse it with this status and reason
        std::string reason;
        bool setCookie = false;  // the answer sets cookie()
    };

    // program names the server in the reasons ("lumiro-web --host NAME allows one").
    RequestGuard(std::string program, std::string token, HostCheck hosts);

    Verdict check(const Request &request) const;
    // The Set-Cookie header's value for a request of this Host: the token, for this server alone
    // (its cookie is named after the port, as token::cookieName says) and no other site's requests.
    std::string cookie(const std::string &host) const;

private:
    std::string program;
    std::string token;
    HostCheck hosts;
};
