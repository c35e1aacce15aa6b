// The mailbox probe: the steps of a session up to STAT, then QUIT.
#include "pop3/pop3_probe.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/baselib/secret_wipe.h"
#include "pop3/pop3_conversation.h"
#include "pop3/pop3_failure.h"

namespace {

// Holds what one probe needs and cleans up after it: the steps below return false on failure with
// the result already filled in, and the destructor ends the connection whichever step was the
// last.
struct Probe {
    TCP_CONNECTION* conn = nullptr;
    // Set once the connection is open; it decides whether the destructor closes the connection or
    // only disposes of the object.
    bool opened = false;
    // One byte longer than the kPop3LineSize given to the reading calls.
    char buffer[kPop3LineSize + 1] = "";
    Pop3ProbeResult result;

    ~Probe() {
        if (opened)
            tcp_close_connection(conn);
        else if (conn != nullptr)
            tcp_dispose(conn);
        wipe_secret(buffer, sizeof buffer);
    }

    // The server's reply line without its line end.
    std::string reply() const {
        std::string text(buffer);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        return text;
    }

    // Returns false so that a step can record its failure and leave in one statement.
    bool fail(Pop3ProbeResult::Stage stage, const std::string& why) {
        result.failed = stage;
        result.problem = why;
        return false;
    }

    // After a failed command: the server's refusal, or why no reply came.
    bool refused(Pop3ProbeResult::Stage stage, const char* what) {
        // Read before the buffer is examined, though only the no-reply text uses it. A reply
        // beginning with '-', as in -ERR, is the server's refusal; anything else counts as no
        // reply.
        int code = tcp_get_last_error(conn);
        if (buffer[0] == '-')
            return fail(stage, std::string(what) + " refused: " + reply());
        return fail(stage, std::string("no reply to ") + what + ": " + tcp_error_text(code));
    }

    bool command(Pop3ProbeResult::Stage stage, Pop3Failure code, const char* what,
                 const char* format, const char* arg = nullptr) {
        // Emptied first, so that when no reply comes refused() does not take an earlier line for
        // this command's answer.
        buffer[0] = 0;
        if (pop3_command(conn, buffer, kPop3LineSize, code, format, arg))
            return true;
        return refused(stage, what);
    }
};

bool open(Probe& p, const POP3_ACCOUNT& account, int port) {
    bool direct = (account.connection_type & ACCOUNT_TLS_DIRECT) != 0;
    int rc = direct ? tcp_open_secure_connection(account.host, port, p.conn, 0, 1024)
                    : tcp_open_connection(account.host, port, p.conn);
    if (rc != -1) {
        p.opened = true;
        return true;
    }
    // Asked without a connection, as the open failed. Codes from TCP_ERR_TLS_SETUP to
    // TCP_ERR_PIN_MISMATCH, both included, are reported as the TLS stage, the rest as CONNECT.
    int code = tcp_get_last_error(nullptr);
    bool tls = code >= TCP_ERR_TLS_SETUP && code <= TCP_ERR_PIN_MISMATCH;
    return p.fail(tls ? Pop3ProbeResult::TLS : Pop3ProbeResult::CONNECT,
                  std::string(tls ? "TLS with " : "connection to ") + account.host + ":" +
                      std::to_string(port) + " failed: " + tcp_error_text(code));
}

bool greeting_and_stls(Probe& p, const POP3_ACCOUNT& account) {
    if (!pop3_reply(p.buffer, kPop3LineSize, p.conn, POP3_FAILED_GREETING))
        return p.refused(Pop3ProbeResult::GREETING, "the greeting");
    // With both bits set the connection is already under TLS from the start, so STLS is not sent.
    bool stls = (account.connection_type & ACCOUNT_TLS_STLS) &&
                !(account.connection_type & ACCOUNT_TLS_DIRECT);
    if (!stls)
        return true;
    if (!p.command(Pop3ProbeResult::STLS, POP3_FAILED_GREETING, "STLS", "STLS\r\n"))
        return false;
    // The handshake may start only after the server has accepted STLS, and it comes before log_in
    // so that USER and PASS travel encrypted.
    if (tcp_starttls(p.conn, 0, account.host, 1024) >= 1)
        return true;
    return p.fail(Pop3ProbeResult::TLS, std::string("TLS after STLS failed: ") +
                                            tcp_error_text(tcp_get_last_error(p.conn)));
}

bool log_in(Probe& p, const POP3_ACCOUNT& account) {
    // A line break would end the USER or PASS line early and the server would read the rest as
    // another command. Either value is reported under the USER stage, before anything is sent.
    if (std::strpbrk(account.username, "\r\n") || std::strpbrk(account.password, "\r\n"))
        return p.fail(Pop3ProbeResult::USER, "the user name or password holds a line break");
    if (!p.command(Pop3ProbeResult::USER, POP3_FAILED_USER, "USER", "USER %s\r\n",
                   account.username))
        return false;
    bool ok =
        p.command(Pop3ProbeResult::PASS, POP3_FAILED_PASS, "PASS", "PASS %s\r\n", account.password);
    return ok;
}

bool stat_mailbox(Probe& p) {
    if (!p.command(Pop3ProbeResult::STAT, POP3_FAILED_STAT, "STAT", "STAT\r\n"))
        return false;
    // Parsing starts after "+OK": for "+OK 2 320" the first strtoll gives 2 and leaves end at "
    // 320", from which the second gives 320. Without digits end stays at text and the step fails;
    // a missing size alone gives 0 octets.
    char* end = nullptr;
    const char* text = p.buffer + 3;
    long long count = std::strtoll(text, &end, 10);
    long long octets = end != text ? std::strtoll(end, nullptr, 10) : 0;
    if (end == text || count < 0)
        return p.fail(Pop3ProbeResult::STAT, "STAT gave no message count: " + p.reply());
    p.result.messages = static_cast<int32_t>(count);
    p.result.octets = octets;
    return true;
}

} // namespace

const char* pop3_probe_stage_name(Pop3ProbeResult::Stage stage) {
    switch (stage) {
    case Pop3ProbeResult::OK:
        return "ok";
    case Pop3ProbeResult::CONNECT:
        return "connect";
    case Pop3ProbeResult::TLS:
        return "TLS";
    case Pop3ProbeResult::GREETING:
        return "greeting";
    case Pop3ProbeResult::STLS:
        return "STLS";
    // Both halves of the login share one word; the problem text tells USER from PASS.
    case Pop3ProbeResult::USER:
    case Pop3ProbeResult::PASS:
        return "login";
    case Pop3ProbeResult::STAT:
        return "STAT";
    case Pop3ProbeResult::QUIT:
        return "QUIT";
    }
    return "?";
}

Pop3ProbeResult pop3_probe(const POP3_ACCOUNT& account, int tcp_library, bool with_login) {
    auto p = std::make_unique<Probe>();
    int port = account.port ? account.port : 110;
    p->conn = tcp_new(tcp_library, 1, 0, account.timeout);
    if (p->conn == nullptr) {
        p->fail(Pop3ProbeResult::CONNECT, std::string("no connection object: ") +
                                              tcp_error_text(tcp_get_last_error(nullptr)));
        return p->result;
    }
    // Each step runs only if the one before it succeeded, so the first failure is the one
    // reported, and QUIT is sent only after full success. Without login the counts stay 0. If QUIT
    // itself fails, the result names that stage but keeps the counts STAT gave.
    if (open(*p, account, port) && greeting_and_stls(*p, account) &&
        (!with_login || (log_in(*p, account) && stat_mailbox(*p))))
        p->command(Pop3ProbeResult::QUIT, POP3_FAILED_QUIT, "QUIT", "QUIT\r\n");
    // The result is copied out before the Probe is destroyed, which then ends the connection and
    // wipes the buffer.
    return p->result;
}
