// A private dovecot POP3 server for tests and benchmarks: its own configuration
// (written by scripts/dovecot-private) in a temporary folder, listening only on
// 127.0.0.1 on two free ports (plain + STLS, and TLS from the start) with a
// TestPki certificate, a passwd-file of known test users and Maildir
// mailboxes.  The server runs in the foreground as a child process and is
// stopped by its PID when the object goes.
//
//   DovecotServer dovecot;                  // throws with a clear text on trouble
//   dovecot.seed("alice", {"Subject: a\n\nbody\n"});
//   tcp_set_tls_trust(dovecot.ca_path().c_str(), nullptr);
//   ... POP3 to 127.0.0.1:dovecot.plain_port() as alice / alice-secret ...
//   EXPECT_EQ(dovecot.message_count("alice"), 0u);
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct DovecotUser {
    const char* name;
    const char* password;
};

// The users every instance knows.
inline constexpr DovecotUser kDovecotUsers[] = {
    {"alice", "alice-secret"}, {"bob", "bob-secret"}, {"carol", "carol-secret"}};
// Beside them, "dave" / "dave-secret" is stored as a SCRAM-SHA-256 hash, and
// XOAUTH2 and OAUTHBEARER take tokens signed with dovecot_token_key (jwt_token.h).

class DovecotServer {
  public:
    // Starts the instance; std::runtime_error when dovecot is not installed or
    // does not come up (the text says why and where its log is).
    DovecotServer();
    ~DovecotServer();
    DovecotServer(const DovecotServer&) = delete;
    DovecotServer& operator=(const DovecotServer&) = delete;

    int plain_port() const;
    int tls_port() const;
    // The CA that signed the server's certificate (for tcp_set_tls_trust).
    const std::string& ca_path() const;
    const std::string& dir() const;
    int pid() const;

    // Each text becomes one message of user's mailbox, byte for byte.
    void seed(const std::string& user, const std::vector<std::string>& messages);
    // Messages in user's mailbox now.
    std::size_t message_count(const std::string& user) const;

    // The dovecot program, or empty when none is installed.
    static std::string binary();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
