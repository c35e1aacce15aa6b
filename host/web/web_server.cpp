/*
 * Starts and stops the HTTP front end around one heap-held Impl, which the routes, the listening
 * thread and the change feed all work on. start() goes from token to limits, routes and bound
 * socket, then writes the token file, starts the feed and hands the socket to a thread that serves
 * until stop(). stop() acts only after a start() that succeeded, so a start() that fails has to do
 * its own cleaning up. render_view() supplies the feed with the window tree as JSON text.
 */
#include "host/web/web_server.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

#include "host/web/web_listen.h"
#include "host/web/web_server_impl.h"
#include "host/web/web_task_queue.h"
#include "host/web/web_token.h"
#include "host/web/web_view.h"
#include "platform/ui/frontend.h"

namespace qweb {

namespace {

constexpr auto kFeedPeriod = std::chrono::milliseconds(250);

// Turns the listening address into one a browser can open: a wildcard becomes loopback, and an
// IPv6 address gets brackets so that its colons are not read as the port's, as in "::1" to
// "[::1]".
std::string url_host_for(const std::string& host) {
    if (host == "0.0.0.0")
        return "127.0.0.1";
    if (host == "::")
        return "[::1]";
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

std::string join_path(const std::string& dir, const std::string& name) {
    if (dir.empty())
        return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

} // namespace

std::string render_view(const WebOptions& options) {
    uint64_t main = options.main_window ? options.main_window() : 0;
    return browser_view(qui::snapshot(), main).dump();
}

WebServer::WebServer() : impl_(std::make_unique<Impl>()) {}

WebServer::~WebServer() {
    stop();
}

bool WebServer::start(const WebOptions& options, std::string* error) {
    if (impl_->running) {
        *error = "the web front end is already running";
        return false;
    }
    Impl& s = *impl_;
    s.options = options;
    s.guard.token = make_token();
    if (s.guard.token.empty()) {
        *error = "no random bytes for the web front end's token";
        return false;
    }
    s.server.set_payload_max_length(options.max_body);
    ConnectionLimits limits;
    limits.request_deadline = std::chrono::milliseconds(options.request_deadline_ms);
    limits.per_client = options.connections_per_client;
    s.server.set_limits(limits);
    // httplib makes the queue when it begins to listen and deletes it afterwards, hence the bare
    // new.
    s.server.new_task_queue = [] { return new BoundedTaskQueue(kWorkers); };
    s.feed = std::make_unique<ChangeFeed>([&s] { return render_view(s.options); }, kFeedPeriod);
    install_routes(s);
    // Port 0 lets the system choose, and the result is the real port; a failed bind gives -1
    // either way.
    s.port = options.port == 0
                 ? s.server.bind_to_any_port(options.host)
                 : (s.server.bind_to_port(options.host, options.port) ? options.port : -1);
    if (s.port <= 0) {
        *error = "cannot listen on " + options.host + ":" + std::to_string(options.port);
        return false;
    }
    // The accepted hosts depend on the bound port, which option 0 leaves open until now.
    s.guard.hosts = host_header_values(options.host, s.port);
    s.url_host = url_host_for(options.host);
    s.token_path = join_path(options.base_dir, "http.token");
    // Written after the bind, so that a start that fails for a port in use leaves an earlier token
    // file alone.
    if (!write_token_file(s.token_path, s.guard.token, error)) {
        s.server.stop();
        return false;
    }
    s.feed->start();
    s.listen_ended = false;
    s.thread = std::thread([&s] {
        s.server.listen_after_bind();
        s.listen_ended = true;
    });
    // The server's stop() does nothing before its loop has begun, and a loop
    // begun after it would never end: start() returns once the loop runs.
    while (!s.server.is_running() && !s.listen_ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (s.listen_ended) {
        s.thread.join();
        s.feed->stop();
        ::unlink(s.token_path.c_str());
        *error = "the web front end stopped listening at once on " + options.host + ":" +
                 std::to_string(s.port);
        return false;
    }
    s.running = true;
    if (!is_loopback_address(options.host))
        std::fprintf(stderr,
                     "quorbin-host: warning: the web front end listens on %s, "
                     "not only on this machine\n",
                     options.host.c_str());
    if (options.print_url) {
        std::printf("%s\n", url().c_str());
        std::fflush(stdout);
    }
    return true;
}

void WebServer::stop() {
    Impl& s = *impl_;
    if (!s.running)
        return;
    s.stopping = true;
    s.feed->stop();
    // No client, however slow, keeps the host from ending.
    s.server.cut_connections();
    // Ends the accept loop; without this the join below would wait for ever.
    s.server.stop();
    if (s.thread.joinable())
        s.thread.join();
    ::unlink(s.token_path.c_str());
    s.running = false;
}

int WebServer::port() const {
    return impl_->port;
}

const std::string& WebServer::token() const {
    return impl_->guard.token;
}

std::string WebServer::url() const {
    return "http://" + impl_->url_host + ":" + std::to_string(impl_->port) +
           "/?token=" + impl_->guard.token;
}

} // namespace qweb
