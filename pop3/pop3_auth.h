// One SASL exchange over POP3 (RFC 5034).
#pragma once

#include <string>

#include "platform/sasl/sasl.h"
#include "pop3/pop3_conversation.h"

enum class AuthResult {
    OK,
    REFUSED,   // the server said -ERR: detail holds its text (or a token server's reason)
    ABANDONED, // we cancelled: the server's side was wrong; detail says how
    BROKEN,    // the connection failed; last_error holds the library's code
};

// Longest AUTH command line (CR LF included) that carries its initial
// response; beyond it the response goes on a line of its own after "+".
constexpr std::size_t kMaxAuthLine = 255;

AuthResult pop3_auth(Pop3Conversation& c, qsasl::Mech mech, const qsasl::Login& login,
                     std::string& detail);
