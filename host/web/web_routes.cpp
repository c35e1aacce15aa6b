// The front end's requests: the page, the window tree and its changes, the
// user's input, the configuration, and the host's statistics and queue log.
#include <string>

#include "host/web/web_assets.h"
#include "host/web/web_files.h"
#include "host/web/web_input.h"
#include "host/web/web_server_impl.h"
#include "host/web/web_token.h"

namespace qweb {

namespace {

using nlohmann::json;

constexpr size_t kQueueEntriesDefault = 50;
// The refusal text in route_reads spells this number out, so both must change together.
constexpr size_t kQueueEntriesMax = 1000;
// The longest one wait of an event stream lasts; after it a comment line is sent, or the stream
// ends if the server is stopping.
constexpr auto kKeepAlive = std::chrono::seconds(5);

// An empty directory gives the bare name, which is relative to the working directory. "data" and
// "data/" both give "data/queue.log".
std::string join_path(const std::string& dir, const std::string& name) {
    if (dir.empty())
        return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

RequestFacts facts_of(const httplib::Request& req) {
    RequestFacts f;
    f.method = req.method;
    f.path = req.path;
    f.host = req.get_header_value("Host");
    f.origin = req.get_header_value("Origin");
    f.sec_fetch_site = req.get_header_value("Sec-Fetch-Site");
    f.content_type = req.get_header_value("Content-Type");
    f.token_header = req.get_header_value(kTokenHeader);
    // A missing parameter and an empty one both read as an empty string, so whether it was there
    // is recorded apart from its value.
    f.has_token_query = req.has_param("token");
    f.token_query = req.get_param_value("token");
    return f;
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again. The searched text must not be empty, or the loop would not end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The page with its style and script inline, allowed by a nonce of this answer
// only, so that nothing else can run in it.
void serve_page(httplib::Response& res) {
    std::string page(find_asset("index.html"));
    std::string nonce = make_token().substr(0, 32);
    replace_all(page, "{{STYLE}}", std::string(find_asset("style.css")));
    replace_all(page, "{{SCRIPT}}", std::string(find_asset("app.js")));
    // Comes last so that a placeholder inside the inserted style or script is filled in too.
    replace_all(page, "{{NONCE}}", nonce);
    // default-src 'none' forbids what no later directive opens; connect-src 'self' is what lets
    // the script call this server's /api paths. The nonce here must equal the one in the page, or
    // the browser runs neither script nor style.
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; script-src 'nonce-" + nonce + "'; style-src 'nonce-" +
                       nonce +
                       "'; connect-src 'self'; img-src data:; base-uri 'none'; "
                       "form-action 'none'; frame-ancestors 'none'");
    res.set_content(page, "text/html; charset=utf-8");
}

bool parse_body(const httplib::Request& req, httplib::Response& res, json* body) {
    *body = json::parse(req.body, nullptr, false);
    // With exceptions turned off, broken JSON comes back as a discarded value and is answered with
    // 400 instead of ending in the exception handler's 500. When this returns false the answer is
    // already set, so callers just return.
    if (body->is_discarded() || !body->is_object()) {
        send_error(res, 400, "the body must be a JSON object");
        return false;
    }
    return true;
}

void send_reply(httplib::Response& res, const WebReply& reply) {
    if (reply.status >= 400)
        send_error(res, reply.status, reply.message);
    else
        send_json(res, reply.status, {{"status", "ok"}, {"message", reply.message}});
}

void serve_events(WebServer::Impl& s, httplib::Response& res) {
    // Takes a place first and tests after: fetch_add gives the count before this stream, so two
    // requests arriving together cannot both get the last place. A refused one gives its place
    // back.
    if (s.streams.fetch_add(1) >= kMaxEventStreams) {
        s.streams.fetch_sub(1);
        send_error(res, 503, "too many event streams open; close another page first");
        // The connection goes too, so that refused streams do not hold workers.
        res.set_header("Connection", "close");
        GuardedServer::close_after_answer();
        return;
    }
    // From here on the stream holds a listener and a place in the count; the last callback below
    // gives both back when the library ends the stream, whether or not it went well.
    s.feed->add_listener();
    // Shared because the provider runs after this function has returned, and each call must go on
    // from the value the last one left.
    auto seen = std::make_shared<uint64_t>(0);
    res.set_chunked_content_provider(
        "text/event-stream",
        [&s, seen](size_t, httplib::DataSink& sink) {
            std::string view;
            std::string frame;
            // A blank line ends an event, and a line break inside the view would break up its data
            // line, so the view must be a single line.
            if (s.feed->wait_next(seen.get(), &view, kKeepAlive))
                frame = "event: snapshot\ndata: " + view + "\n\n";
            else if (s.stopping) {
                // Ends the chunked body properly; returning false would count as a failed stream.
                sink.done();
                return true;
            } else
                frame = ": still here\n\n";
            // A failed write returns false and the library drops the stream. The comment line sent
            // in quiet times, which browsers ignore, thus also finds clients that have gone.
            return sink.write(frame.data(), frame.size());
        },
        [&s](bool) {
            s.feed->remove_listener();
            s.streams.fetch_sub(1);
        });
}

void route_reads(WebServer::Impl& s) {
    s.server.Get("/", [](const httplib::Request&, httplib::Response& res) { serve_page(res); });
    s.server.Get("/api/snapshot", [&s](const httplib::Request&, httplib::Response& res) {
        res.set_content(render_view(s.options), "application/json");
    });
    s.server.Get("/api/events",
                 [&s](const httplib::Request&, httplib::Response& res) { serve_events(s, res); });
    s.server.Get("/api/statistics", [&s](const httplib::Request&, httplib::Response& res) {
        send_json(res, 200, read_statistics(join_path(s.options.base_dir, "statistics.json")));
    });
    s.server.Get("/api/queue", [&s](const httplib::Request& req, httplib::Response& res) {
        size_t limit = kQueueEntriesDefault;
        if (req.has_param("limit")) {
            std::string text = req.get_param_value("limit");
            char* end = nullptr;
            unsigned long value = std::strtoul(text.c_str(), &end, 10);
            // "12x" fails because parsing stops at the x. "-1" and numbers too large for the type
            // turn into the largest unsigned long and fail the maximum.
            if (text.empty() || *end != '\0' || value > kQueueEntriesMax)
                return send_error(res, 400, "limit must be a number from 0 to 1000");
            limit = value;
        }
        send_json(res, 200, read_queue_log(join_path(s.options.base_dir, "queue.log"), limit));
    });
}

// The pre-routing handler has checked token, origin and content type before any of these run, so
// just the body is left to check.
void route_changes(WebServer::Impl& s) {
    s.server.Post("/api/input", [](const httplib::Request& req, httplib::Response& res) {
        json body;
        if (!parse_body(req, res, &body))
            return;
        InputOutcome outcome = apply_input(body);
        send_reply(res, WebReply{outcome.status, outcome.message});
    });
    s.server.Post("/api/config", [&s](const httplib::Request& req, httplib::Response& res) {
        json body;
        if (!parse_body(req, res, &body))
            return;
        // The callback may be unset, so it is tested before the call; the resize route does the
        // same.
        if (!s.options.open_config)
            return send_error(res, 503, "this host has no configuration to open");
        send_reply(res, s.options.open_config());
    });
    s.server.Post("/api/resize", [&s](const httplib::Request& req, httplib::Response& res) {
        json body;
        if (!parse_body(req, res, &body))
            return;
        auto w = body.find("width"), h = body.find("height");
        // The order matters: presence before the iterators are read, type before the values are
        // compared. The range is tested on the JSON number itself, so 4294967297 is refused before
        // get could narrow it to 1.
        if (w == body.end() || h == body.end() || !w->is_number_integer() ||
            !h->is_number_integer() || *w < 1 || *w > 32767 || *h < 1 || *h > 32767)
            return send_error(res, 400, "width and height must be numbers from 1 to 32767");
        if (!s.options.resize_window)
            return send_error(res, 503, "this host has no window to resize");
        send_reply(res, s.options.resize_window(w->get<int>(), h->get<int>()));
    });
}

} // namespace

void secure_headers(httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    // The page may be opened with the token in its address, which a Referer header would pass on
    // to other sites.
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("X-Frame-Options", "DENY");
}

void send_json(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void send_error(httplib::Response& res, int status, const std::string& message) {
    send_json(res, status, {{"status", "error"}, {"error", message}});
}

// Handlers keep a reference to s, so it must outlive the server. The guard is read anew for each
// request, not copied here.
void install_routes(WebServer::Impl& s) {
    s.server.set_pre_routing_handler([&s](const httplib::Request& req, httplib::Response& res) {
        // Set before the verdict so that refusals carry these headers too.
        secure_headers(res);
        Verdict verdict = check_request(s.guard, facts_of(req));
        // Unhandled lets the library go on to the routes.
        if (verdict.status == 0)
            return httplib::Server::HandlerResponse::Unhandled;
        send_error(res, verdict.status, verdict.message);
        // A refused request's body is never read: the connection cannot go on.
        res.set_header("Connection", "close");
        GuardedServer::close_after_answer();
        return httplib::Server::HandlerResponse::Handled;
    });
    s.server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // The library also calls this for errors that a route has answered itself; the test keeps
        // their message from being overwritten.
        if (res.body.empty())
            send_error(res, res.status,
                       res.status == 413 ? "the request body is too large" : "not found");
    });
    s.server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            // The text of the exception is not passed on to the client.
            send_error(res, 500, "internal error");
        });
    route_reads(s);
    route_changes(s);
}

} // namespace qweb
