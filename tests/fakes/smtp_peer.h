// A private SMTP server for tests (tests/fakes/smtp_peer.py on Debian's
// python3-aiosmtpd) on 127.0.0.1, a free port, its own folder; stopped by its
// PID.  What it answers each recipient is set by rules (see the script).
//
//   SmtpPeer peer;                                  // throws when it cannot start
//   peer.set_rules(R"({"bob": "451 4.2.0 later"})");
//   ... deliver to 127.0.0.1:peer.port() ...
//   EXPECT_EQ(peer.messages().size(), 1u);
#pragma once

#include <string>
#include <vector>

class SmtpPeer {
  public:
    struct Message {
        std::string data;     // as received, dot-stuffing undone
        std::string envelope; // JSON: from, to
    };

    SmtpPeer();
    ~SmtpPeer();
    SmtpPeer(const SmtpPeer&) = delete;
    SmtpPeer& operator=(const SmtpPeer&) = delete;

    int port() const { return port_; }
    void set_rules(const std::string& json) const;
    std::vector<Message> messages() const;
    // Connections that got as far as EHLO.
    int connections() const;
    bool running() const;
    // Starts it again on the same port and folder (after it died).
    void restart();

    // Why a peer cannot be had here, or empty.
    static std::string unavailable();

  private:
    void start();
    void stop();

    std::string dir_;
    int port_ = 0;
    mutable int pid_ = -1;
};
