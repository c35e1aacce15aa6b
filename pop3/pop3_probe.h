// A look at one mailbox without touching its mail: connect (and secure the
// connection as the definition asks), log in, STAT, QUIT.  Nothing is fetched
// or deleted, and nothing goes to the console or the statistics: the result
// says what failed, with the server's own text.
#pragma once

#include <cstdint>
#include <string>

#include "config/account.h"

struct Pop3ProbeResult {
    enum Stage { OK, CONNECT, TLS, GREETING, STLS, USER, PASS, STAT, QUIT };
    Stage failed = OK;
    int32_t messages = 0;
    int64_t octets = 0;
    // Our explanation, then the server's reply or the network library's reason.
    std::string problem;
};

// The word for a stage in a check's line ("connect", "login"...).
const char* pop3_probe_stage_name(Pop3ProbeResult::Stage stage);

// Runs the probe on a connection of tcp_library.  The password is wiped from
// every buffer that held it.  Without log_in it quits after the greeting (and
// STLS): for mailboxes whose login method the probe does not speak.
Pop3ProbeResult pop3_probe(const POP3_ACCOUNT& account, int tcp_library, bool log_in = true);
