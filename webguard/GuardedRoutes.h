#pragma once

#include <httplib.h>

#include <functional>
#include <string>

#include "webguard/RequestGuard.h"

// Puts the guard before every route of a server: a request it refuses is answered by refuse
// (status, reason) and goes no further. Header-only, so the room itself needs no HTTP library;
// the servers that include it link cpp-httplib.
inline void guardRoutes(httplib::Server &server, const RequestGuard &guard,
                        std::function<void(httplib::Response &, int, const std::string &)> refuse) {
    server.set_pre_routing_handler(
        [&guard, refuse = std::move(refuse)](const httplib::Request &req, httplib::Response &res) {
            const std::string host = req.get_header_value("Host");
            const RequestGuard::Verdict v =
                guard.check({req.method, req.path, host, req.get_header_value(RequestGuard::tokenHeader),
                             req.get_param_value("token"), req.get_header_value("Cookie")});
            if (v.setCookie) res.set_header("Set-Cookie", guard.cookie(host));
            if (v.status == 0) return httplib::Server::HandlerResponse::Unhandled;
            refuse(res, v.status, v.reason);
            return httplib::Server::HandlerResponse::Handled;
        });
}
