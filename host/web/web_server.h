// The web front end: one page that shows the host's window and the module's
// dialogs and passes a user's input to them, with the host's statistics and
// queue log beside.  It listens on the address it is given (loopback unless the
// administrator says otherwise) and answers only requests with the token it
// makes at start-up.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qweb {

struct WebReply {
    int status = 200;
    std::string message;
};

struct WebOptions {
    std::string host = "127.0.0.1";
    int port = 0;         // 0: any free port
    std::string base_dir; // statistics.json, queue.log; http.token is written here
    size_t max_body = 64 * 1024;
    // Limits for clients that are slow or take many connections: a request
    // must arrive whole within the deadline, and one address may hold only so
    // many connections at once; beyond that, and when every worker is busy,
    // the answer is 503.
    int request_deadline_ms = 5000;
    int connections_per_client = 16;
    bool print_url = true; // the page's address once on standard output
    // The host's parts; each may be empty, and is then answered with 503.
    std::function<WebReply()> open_config;           // runs the module's configuration
    std::function<WebReply(int, int)> resize_window; // the host's window, in pixels
    std::function<uint64_t()> main_window;           // the host's window handle
};

class WebServer {
  public:
    WebServer();
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Makes the token, writes http.token, binds and serves on a thread of its
    // own.  False with a reason when any step fails; nothing is left running.
    bool start(const WebOptions& options, std::string* error);
    void stop();

    int port() const;
    const std::string& token() const;
    // http://ADDRESS:PORT/?token=TOKEN
    std::string url() const;

    // The routes' share of the server (web_server_impl.h).
    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

} // namespace qweb
