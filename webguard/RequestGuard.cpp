/*
 * Judges a request by its Host first, then by its token, as method and path require; a status left
 * at 0 lets it through. The cookie decision is made before the token refusals, so a refused
 * request can still be given the cookie.
 */
#include "webguard/RequestGuard.h"

#include "webguard/Token.h"

RequestGuard::RequestGuard(std::string program, std::string token, HostCheck hosts)
    : program(std::move(program)), token(std::move(token)), hosts(std::move(hosts)) {}

RequestGuard::Verdict RequestGuard::check(const Request &r) const {
    Verdict v;
    if (!hosts.allows(r.host)) {
        v.status = 421;
        v.reason = "this server is not opened by that name; " + program + " --host NAME allows one";
        return v;
    }
    const bool headerToken = token::matches(token, r.headerToken);
    // The address's token counts for "/" alone: "/api/x?token=..." is still refused.
    const bool pageToken = r.path == "/" && token::matches(token, r.pageToken);
    v.setCookie = headerToken || pageToken;
    // A cookie is not enough here, since browsers attach cookies unasked.
    if (r.method != "GET" && r.method != "HEAD") {
        if (!headerToken) {
            v.status = 403;
            v.reason = "a request that changes anything needs the token (X-Lumiro-Token)";
        }
        return v;
    }
    if (r.path.rfind("/api/", 0) == 0 && !headerToken &&
        !token::matches(token, token::fromCookies(r.cookies, token::cookieName(r.host)))) {
        v.status = 403;
        v.reason = "reading needs the token: open the address " + program + " printed, with its ?token=";
    }
    return v;
}

std::string RequestGuard::cookie(const std::string &host) const {
    return token::cookieName(host) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict";
}
