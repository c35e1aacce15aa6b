// The server's inner parts, shared by its start-up and its routes.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "host/web/web_change_feed.h"
#include "host/web/web_guard.h"
#include "host/web/web_guarded_server.h"
#include "host/web/web_server.h"

namespace qweb {

// Event streams at once, from all clients together; each holds a worker.
constexpr int kMaxEventStreams = 4;
// Workers: the streams, and room for a few browsers, each of which keeps up
// to six connections open between its requests.
constexpr int kWorkers = kMaxEventStreams + 28;

struct WebServer::Impl {
    WebOptions options;
    GuardConfig guard;
    std::string url_host;
    int port = 0;
    GuardedServer server;
    std::unique_ptr<ChangeFeed> feed;
    std::thread thread;
    std::atomic<bool> listen_ended{false};
    std::atomic<int> streams{0};
    std::atomic<bool> stopping{false};
    bool running = false;
    std::string token_path;
};

std::string render_view(const WebOptions& options);
void install_routes(WebServer::Impl& impl);
// The headers every answer carries, and a JSON body.
void secure_headers(httplib::Response& res);
void send_json(httplib::Response& res, int status, const nlohmann::json& body);
void send_error(httplib::Response& res, int status, const std::string& message);

} // namespace qweb
