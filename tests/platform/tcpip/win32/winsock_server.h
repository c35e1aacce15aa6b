// A scripted plain server for the Windows tests: one connection on 127.0.0.1,
// an optional greeting, then each line the client sends handed to a replier,
// and every byte received recorded.
#pragma once

#include <functional>
#include <string>
#include <thread>
#include <winsock2.h>
#include <ws2tcpip.h>

namespace qbtest {

// Answers one received line (CR LF included) on s; false ends the session.
using Replier = std::function<bool(SOCKET s, const std::string& line)>;

inline void send_text(SOCKET s, const std::string& text) {
    send(s, text.data(), static_cast<int>(text.size()), 0);
}

// "+OK got LINE" for each line, until QUIT.
inline bool echo_lines(SOCKET s, const std::string& line) {
    send_text(s, "+OK got " + line);
    return line != "QUIT\r\n";
}

class LoopbackServer {
  public:
    // Without a replier the server only records what it receives.
    LoopbackServer(std::string greeting, Replier replier)
        : greeting_(std::move(greeting)), replier_(std::move(replier)) {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int len = sizeof addr;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(listener_, 1) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackServer() {
        closesocket(listener_);
        if (thread_.joinable())
            thread_.join();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    // Everything the client sent, once it has closed.
    std::string received() {
        if (thread_.joinable())
            thread_.join();
        return received_;
    }

  private:
    void serve() {
        SOCKET s = accept(listener_, nullptr, nullptr);
        if (s == INVALID_SOCKET)
            return;
        if (!greeting_.empty())
            send_text(s, greeting_);
        std::string line;
        char c;
        while (recv(s, &c, 1, 0) == 1) {
            received_ += c;
            line += c;
            if (c == '\n' && replier_) {
                if (!replier_(s, line))
                    break;
                line.clear();
            }
        }
        closesocket(s);
    }

    std::string greeting_;
    Replier replier_;
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::thread thread_;
    std::string received_;
};

} // namespace qbtest
