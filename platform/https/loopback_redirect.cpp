// The browser flow's redirect target (RFC 8252: a loopback address, any port).
#include <chrono>
#include <condition_variable>
#include <httplib.h>
#include <mutex>
#include <thread>

#include "platform/https/https.h"

namespace qhttps {

// The server's thread writes done and query and wait() reads them, both under lock.
struct LoopbackRedirect::Impl {
    httplib::Server server;
    std::thread thread;
    std::mutex lock;
    std::condition_variable arrived;
    bool done = false;
    std::map<std::string, std::string> query;
};

LoopbackRedirect::LoopbackRedirect() : impl_(new Impl) {
    // The first request wins: later ones get the same page but leave query alone. A parameter that
    // is repeated keeps its last value.
    impl_->server.Get("/", [this](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard<std::mutex> g(impl_->lock);
            if (!impl_->done) {
                for (const auto& [k, v] : req.params)
                    impl_->query[k] = v;
                impl_->done = true;
            }
        }
        impl_->arrived.notify_all();
        res.set_content("Sign-in complete: you may close this window.\n", "text/plain");
    });
    // Binding comes before the thread starts, so port() is final when the constructor returns.
    port_ = impl_->server.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        port_ = 0;
        return;
    }
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
}

LoopbackRedirect::~LoopbackRedirect() {
    // stop() ends listen_after_bind, which lets join return; impl_ must outlive the thread that
    // uses it.
    impl_->server.stop();
    if (impl_->thread.joinable())
        impl_->thread.join();
    delete impl_;
}

bool LoopbackRedirect::wait(int timeout_seconds, std::map<std::string, std::string>& query) {
    std::unique_lock<std::mutex> g(impl_->lock);
    // The predicate also covers a redirect that arrived before wait() was called. On a timeout the
    // caller's query is untouched.
    if (!impl_->arrived.wait_for(g, std::chrono::seconds(timeout_seconds),
                                 [this] { return impl_->done; }))
        return false;
    query = impl_->query;
    return true;
}

} // namespace qhttps
