/*
 * Turns the facts of one request into a Verdict, where the first test that fails decides the
 * answer. check_request looks at the method, then the Host, then the token, and hands a POST on to
 * check_post for its origin and content type. No state is kept between calls, so a verdict depends
 * just on the configuration and facts passed in.
 */
#include "host/web/web_guard.h"

#include <algorithm>

#include "host/web/web_token.h"

namespace qweb {

namespace {

bool listed(const std::vector<std::string>& values, const std::string& value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

Verdict refuse(int status, std::string message) {
    return Verdict{status, std::move(message)};
}

// A token in the header wins; the query counts just for GET / without that header, because a page
// opened from the address bar cannot add one. An empty ?token= still counts as given and goes on
// to the comparison instead of the 401.
Verdict check_token(const GuardConfig& config, const RequestFacts& r) {
    bool page = r.method == "GET" && r.path == "/";
    std::string given = r.token_header;
    bool present = !given.empty();
    if (!present && page && r.has_token_query) {
        given = r.token_query;
        present = true;
    }
    if (!present)
        return refuse(401, page ? "open the address with ?token= that the host printed at start-up"
                                : std::string("missing ") + kTokenHeader + " header");
    if (!token_equals(config.token, given))
        return refuse(403, "wrong token");
    return {};
}

Verdict check_post(const GuardConfig& config, const RequestFacts& r) {
    if (!r.origin.empty()) {
        bool own = false;
        for (const std::string& host : config.hosts)
            own = own || r.origin == "http://" + host;
        if (!own)
            return refuse(403, "cross-site request refused (Origin " + r.origin + ")");
    }
    std::string site = lower(r.sec_fetch_site);
    if (!site.empty() && site != "same-origin" && site != "none")
        return refuse(403, "cross-site request refused (Sec-Fetch-Site " + r.sec_fetch_site + ")");
    std::string type = lower(r.content_type);
    // A prefix test, so "application/json; charset=utf-8" passes too. A plain HTML form cannot
    // send this type.
    if (type.rfind("application/json", 0) != 0)
        return refuse(415, "requests that change something must be application/json");
    return {};
}

} // namespace

Verdict check_request(const GuardConfig& config, const RequestFacts& r) {
    if (r.method != "GET" && r.method != "POST")
        return refuse(405, "only GET and POST are served");
    // A name that is not ours means a page that rebound some other name to this
    // address: nothing of ours is shown to it.
    if (!listed(config.hosts, r.host))
        return refuse(403, "unknown Host \"" + r.host + "\"");
    if (r.method == "POST" && r.token_header.empty())
        return refuse(401, std::string("missing ") + kTokenHeader + " header");
    Verdict token = check_token(config, r);
    if (token.status != 0)
        return token;
    return r.method == "POST" ? check_post(config, r) : Verdict{};
}

} // namespace qweb
