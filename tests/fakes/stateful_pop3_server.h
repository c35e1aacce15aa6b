// A POP3 mailbox on 127.0.0.1 that keeps its messages across connections, for
// tests that kill a client part-way and poll again.  RFC 1939 without UIDL:
// USER, PASS, STAT, LIST, RETR, DELE, RSET, NOOP, QUIT.  DELE only marks; QUIT
// removes the marked messages (on receipt, before its reply, as the UPDATE
// state does); a connection that ends without QUIT leaves the mailbox as it was.
//
//   StatefulPop3Server server("bob", "secret");
//   server.add_message("Subject: one\r\n\r\nbody\r\n");
//   server.set_hook([&](Pop3Event e, int nth) { if (e == Pop3Event::DELE_MARKED && nth == 3) ...
//   });
//   ... poll server.port() ...
//   server.wait_idle();
//   EXPECT_TRUE(server.messages().empty());
//
// Connections are served one at a time, in order of arrival.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Named steps of a session at which a test may act (kill the client, say).
// The hook runs on the server thread; the session goes on when it returns.
enum class Pop3Event {
    RETR_ASKED,     // a RETR of an existing message arrived; nothing answered yet
    RETR_HALF_SENT, // the reply and the first half of the message text are out
    RETR_ANSWERED,  // the whole text and its final "." are out
    DELE_MARKED,    // a DELE arrived and marked its message; nothing answered yet
    DELE_ANSWERED,  // its "+OK" is out
    QUIT_COMMITTED, // a QUIT arrived and the marked messages are gone; nothing answered yet
    QUIT_ANSWERED,  // its "+OK" is out
};

const char* pop3_event_name(Pop3Event event);

class StatefulPop3Server {
  public:
    // nth counts the event over the server's life, from 1.
    using Hook = std::function<void(Pop3Event event, int nth)>;

    StatefulPop3Server(std::string user, std::string password);
    ~StatefulPop3Server();
    StatefulPop3Server(const StatefulPop3Server&) = delete;
    StatefulPop3Server& operator=(const StatefulPop3Server&) = delete;

    int port() const;
    // Appends a message: its text with CR LF line ends, not dot-stuffed.
    void add_message(std::string text);
    // The mailbox as the last committed QUIT left it.
    std::vector<std::string> messages() const;
    void set_hook(Hook hook);
    // Waits until no connection is open and none is waiting; false after timeout_ms.
    bool wait_idle(int timeout_ms = 15000) const;
    // Connections served so far, and how many of them ended with QUIT.
    int sessions() const;
    int commits() const;
    // Every command line received over the server's life ("PASS" lines without the password).
    std::vector<std::string> commands() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
