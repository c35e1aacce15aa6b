// A private SMTP server for tests on 127.0.0.1, a free port, its own folder;
// stopped by its PID.  Two kinds: Python's aiosmtpd from Debian
// (tests/fakes/smtp_peer.py), or a private Postfix instance
// (scripts/postfix-private; root and Debian's postfix needed).  Either keeps
// what it accepted for the test to read, and answers the recipients the rules
// name with the reply given.
//
//   SmtpPeer peer(SmtpPeer::AIOSMTPD);              // throws when it cannot start
//   peer.set_rules({{"bob", "451 4.2.0 later"}});
//   ... deliver to 127.0.0.1:peer.port() ...
//   EXPECT_EQ(peer.messages().size(), 1u);
#pragma once

#include <string>
#include <utility>
#include <vector>

class SmtpPeer {
  public:
    enum Kind { AIOSMTPD, POSTFIX };
    struct Message {
        std::string data;     // as received, dot-stuffing undone (Postfix adds its trace line)
        std::string envelope; // {"from": ..., "to": [...]}: at least the "to" list, as JSON
    };
    // Local part of a recipient, and the reply it gets ("451 4.2.0 ..."); for
    // aiosmtpd also "die": the server ends abruptly during the data.
    using Rules = std::vector<std::pair<std::string, std::string>>;

    explicit SmtpPeer(Kind kind);
    ~SmtpPeer();
    SmtpPeer(const SmtpPeer&) = delete;
    SmtpPeer& operator=(const SmtpPeer&) = delete;

    int port() const { return port_; }
    // Takes effect for the next connection (Postfix is restarted for it).
    void set_rules(const Rules& rules);
    std::vector<Message> messages() const;
    // Connections that got as far as EHLO.
    int connections() const;
    bool running() const;
    // Starts it again on the same port and folder (after it died).
    void restart();

    // Why a peer of that kind cannot be had here, or empty.
    static std::string unavailable(Kind kind);

  private:
    void start();
    void stop();

    Kind kind_;
    std::string dir_;
    int port_ = 0;
    mutable int pid_ = -1;
};
