// The front end under clients that are slow or take many connections: none of
// them stops the answers to others for long, and none delays the host's end.
#ifdef QB_HAVE_HOST_WEB

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "tests/host/web_fixture.h"

namespace webtest {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDeadlineMs = 400;
constexpr int kPerClient = 3;

// A raw connection from a loopback address of its own choosing, so that a test
// can be several clients at once.
class RawClient {
  public:
    RawClient(int port, const char* from = "127.0.0.1") {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        connected_ = fd_ >= 0 &&
                     ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                     ::connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
    }
    ~RawClient() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }
    // A connection the server holds hears nothing; one it refused has an
    // answer or its end waiting.
    bool answered() const {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }
    bool send(const std::string& text) {
        return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(text.size());
    }
    // What arrives until the server closes or timeout_ms pass; closed tells which.
    std::string read_until_closed(int timeout_ms, bool* closed) {
        std::string got;
        auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        *closed = false;
        while (Clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char buf[4096];
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) {
                *closed = true;
                break;
            }
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
};

class WebServerLimits : public WebServerTest {
  protected:
    void adjust(qweb::WebOptions& o) override {
        o.request_deadline_ms = kDeadlineMs;
        o.connections_per_client = kPerClient;
    }
    std::string request(const std::string& path) const {
        return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
               "\r\n" + qweb::kTokenHeader + ": " + server.token() + "\r\n\r\n";
    }
    // The status of one whole request from the address from; 0 without an
    // answer.  closing: the server is asked to close after its answer and the
    // close is waited for, so that it no longer counts the connection.
    int status_from(const char* from, const std::string& path = "/api/statistics",
                    bool closing = false) {
        RawClient c(server.port(), from);
        std::string head = request(path);
        if (closing)
            head.insert(head.size() - 2, "Connection: close\r\n");
        if (!c.connected() || !c.send(head))
            return 0;
        bool closed = false;
        std::string got;
        auto deadline = Clock::now() + std::chrono::seconds(5);
        while (!closed && Clock::now() < deadline &&
               (closing || got.find("\r\n\r\n") == std::string::npos))
            got += c.read_until_closed(100, &closed);
        return got.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(got.c_str() + 9) : 0;
    }
};

// A head sent a byte at a time used to hold a worker for as long as the bytes
// kept coming.
TEST_F(WebServerLimits, RequestHeadSentSlowlyIsCutAtItsDeadline) {
    RawClient slow(server.port());
    ASSERT_TRUE(slow.connected());
    std::string head = request("/api/statistics");
    auto start = Clock::now();
    bool closed = false;
    for (size_t i = 0; i < head.size() - 1 && !closed; ++i) {
        slow.send(head.substr(i, 1));
        slow.read_until_closed(100, &closed);
        if (Clock::now() - start > std::chrono::seconds(10))
            break;
    }
    EXPECT_TRUE(closed) << "the slow head was still being read after 10 s";
    EXPECT_EQ(status_from("127.0.0.1"), 200);
}

// The share is tested with a deadline long enough that the idle connections
// outlive any slowness of the machine.
class WebServerShare : public WebServerLimits {
  protected:
    void adjust(qweb::WebOptions& o) override {
        WebServerLimits::adjust(o);
        o.request_deadline_ms = 20000;
    }
    std::unique_ptr<RawClient> idle_from(const char* from) {
        auto c = std::make_unique<RawClient>(server.port(), from);
        c->send("G"); // a request begun, never finished
        return c;
    }
};

// Each connection is taken on a thread of its own, so a probe may be held
// before the last idle connection and that one refused instead: a refused idle
// connection is replaced until the server holds the whole share.
TEST_F(WebServerShare, ConnectionsBeyondTheClientsShareAreRefusedOthersStillServed) {
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < kPerClient; ++i) {
        idle.push_back(idle_from("127.0.0.2"));
        ASSERT_TRUE(idle.back()->connected());
    }
    int status = 0;
    auto start = Clock::now();
    while (status != 503 && Clock::now() - start < std::chrono::seconds(10)) {
        for (auto& c : idle)
            if (c->answered())
                c = idle_from("127.0.0.2");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        status = status_from("127.0.0.2", "/api/statistics", true);
    }
    EXPECT_EQ(status, 503) << "a client beyond its share is refused";
    EXPECT_EQ(status_from("127.0.0.3", "/api/statistics", true), 200)
        << "another client is still served";
}

// Event streams hold a worker each for as long as they stay open; a flood of
// them, or of any connections, got queued behind the workers and no request
// was answered any more.
TEST_F(WebServerLimits, AFloodOfEventStreamsLeavesOtherClientsServed) {
    std::vector<std::unique_ptr<RawClient>> flood;
    for (int i = 0; i < 150; ++i) {
        std::string from = "127.0.1." + std::to_string(1 + i % 50);
        flood.push_back(std::make_unique<RawClient>(server.port(), from.c_str()));
        if (flood.back()->connected())
            flood.back()->send(request("/api/events"));
    }
    // While the flood is being answered the front end may say it is busy; it
    // serves again once the flood has had its answers, not once it ends.
    auto start = Clock::now();
    int status = 0;
    while ((status = status_from("127.0.0.4", "/api/snapshot")) != 200 &&
           Clock::now() - start < std::chrono::seconds(4))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(status, 200);
    EXPECT_EQ(status_from("127.0.0.5", "/api/events"), 503) << "event streams are bounded in all";
}

TEST_F(WebServerLimits, SlowClientsAndOpenStreamsDoNotDelayTheEnd) {
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 12; ++i) {
        std::string from = "127.0.2." + std::to_string(1 + i);
        clients.push_back(std::make_unique<RawClient>(server.port(), from.c_str()));
        clients.back()->send(i < 4 ? request("/api/events") : std::string("GET / HT"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto start = Clock::now();
    server.stop();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
}

} // namespace
} // namespace webtest

#endif
