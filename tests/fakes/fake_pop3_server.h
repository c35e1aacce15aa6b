// A scripted line server on 127.0.0.1 for tests of POP3 clients (and of any
// line protocol): every accepted connection plays one script of sends, reads,
// TLS starts, hang-ups and silences, and records every line the client sent.
//
//   FakePop3Server server;                     // bound to a free port
//   server.add_connection(FakeScript{{send("+OK hi\r\n"), recv(), send("+OK\r\n")}});
//   ... connect a client to server.port() ...
//   server.wait_finished(0);
//   EXPECT_EQ(server.lines(0), (std::vector<std::string>{"USER bob"}));
//
// After its last step a script reads on without answering until the client
// closes, so the transcript holds everything the client sent.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct FakeStep {
    enum Kind { SEND, RECV, START_TLS, HANG_UP, RESET, GO_SILENT, RUN, PAUSE, REPLY };
    Kind kind = SEND;
    std::string data;                // SEND: the bytes
    std::vector<std::string> pieces; // SEND: written one by one (overrides the chunk size)
    int count = 1;                   // RECV: lines to read
    int delay_ms = -1;               // SEND: pause between pieces; -1: the script's
    std::function<void()> action;    // RUN: called on the server thread
    // REPLY: the bytes to send, made from the client's last line (without CR LF).
    std::function<std::string(const std::string&)> make;
};

// Sends bytes, cut into the script's chunks.
FakeStep send(std::string bytes);
// Sends the pieces one by one with a pause between them (separate packets).
FakeStep send_pieces(std::vector<std::string> pieces, int delay_ms = 20);
// Reads lines from the client (recorded in the transcript).
FakeStep recv(int lines = 1);
// Server side of a TLS handshake on the connection (STLS).
FakeStep start_tls();
// Closes the connection (FIN); RESET closes it with a reset (RST).
FakeStep hang_up();
FakeStep reset_connection();
// Never answers again; reads and records until the client closes.
FakeStep go_silent();
// Runs a test's action at this point of the dialogue.
FakeStep run(std::function<void()> action);
FakeStep pause_ms(int ms);
// Sends what make returns for the client's last line (a challenge that must
// answer what the client chose, such as its nonce).
FakeStep reply(std::function<std::string(const std::string& last_line)> make);

struct FakeScript {
    FakeScript() = default;
    explicit FakeScript(std::vector<FakeStep> s) : steps(std::move(s)) {}

    std::vector<FakeStep> steps;
    std::size_t chunk_size = 0;     // > 0: every send is cut into pieces of this size
    int chunk_delay_ms = 0;         // pause between those pieces
    bool tls_from_start = false;    // handshake right after accept (direct TLS)
    int client_patience_ms = 30000; // a read that waits longer ends the connection
    // As some servers do: an AUTH line that carries its initial response gets
    // "-ERR Protocol error..." and the connection is closed (error() says so).
    bool refuse_one_line_auth = false;
    std::string cert_path = ""; // PEM certificate and key for the TLS steps
    std::string key_path = "";
};

struct ClientLine {
    std::string text; // the line without a final "\r\n" (a lone "\n" stays in it)
    bool tls = false; // arrived inside TLS
};

class FakePop3Server {
  public:
    FakePop3Server();
    ~FakePop3Server();
    FakePop3Server(const FakePop3Server&) = delete;
    FakePop3Server& operator=(const FakePop3Server&) = delete;

    // The bound port on 127.0.0.1.
    int port() const;
    // The script of the next connection not yet scripted.  A connection that
    // finds no script is closed at once.
    void add_connection(FakeScript script);
    // Waits until connection i is over (script played and client gone, or hung
    // up).  False when that did not happen within timeout_ms.
    bool wait_finished(std::size_t i, int timeout_ms = 15000);
    std::size_t connections() const;
    // What connection i received, in order.
    std::vector<ClientLine> transcript(std::size_t i) const;
    std::vector<std::string> lines(std::size_t i) const;
    // The server side's own trouble on connection i (TLS handshake failed, the
    // client left early...), empty when none.
    std::string error(std::size_t i) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
