/*
 * Plays scripted POP3 conversations on a loopback port so that a client can be tested against
 * exact bytes, delays and breaks. A test builds steps with the small functions below and queues
 * scripts; one server thread accepts clients in turn and plays the next script on a Peer, which
 * hides whether the connection is plain or TLS. What the client sends goes into a Record per
 * connection, and finish wakes tests in wait_finished. The mutex guards scripts and records. A
 * script must be queued before its client is accepted, or that client is hung up on.
 */
#include "tests/fakes/fake_pop3_server.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <stdexcept>
#include <strings.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// An overload beside the socket function of the same name, told apart by its arguments. The bytes
// may still be cut up by the script's chunk_size.
FakeStep send(std::string bytes) {
    FakeStep s;
    s.kind = FakeStep::SEND;
    s.data = std::move(bytes);
    return s;
}
// These pieces go out exactly as given; chunk_size does not apply to them.
FakeStep send_pieces(std::vector<std::string> pieces, int delay_ms) {
    FakeStep s;
    s.kind = FakeStep::SEND;
    s.pieces = std::move(pieces);
    s.delay_ms = delay_ms;
    return s;
}
FakeStep recv(int lines) {
    FakeStep s;
    s.kind = FakeStep::RECV;
    s.count = lines;
    return s;
}
static FakeStep of_kind(FakeStep::Kind k) {
    FakeStep s;
    s.kind = k;
    return s;
}
FakeStep start_tls() {
    return of_kind(FakeStep::START_TLS);
}
FakeStep hang_up() {
    return of_kind(FakeStep::HANG_UP);
}
FakeStep reset_connection() {
    return of_kind(FakeStep::RESET);
}
FakeStep go_silent() {
    return of_kind(FakeStep::GO_SILENT);
}
// The action runs on the server thread, so the connection stands still until it returns.
FakeStep run(std::function<void()> action) {
    FakeStep s = of_kind(FakeStep::RUN);
    s.action = std::move(action);
    return s;
}
FakeStep pause_ms(int ms) {
    FakeStep s = of_kind(FakeStep::PAUSE);
    s.delay_ms = ms;
    return s;
}

// make receives the client's last line without its CRLF, or an empty string when no line has been
// read.
FakeStep reply(std::function<std::string(const std::string&)> make) {
    FakeStep s = of_kind(FakeStep::REPLY);
    s.make = std::move(make);
    return s;
}

namespace {

using Clock = std::chrono::steady_clock;

// One per accepted connection, in order of acceptance. The error is settled once finished is true.
struct Record {
    std::vector<ClientLine> lines;
    std::string error;
    bool finished = false;
};

// STOPPED stands both for the server shutting down and for the client's time running out.
enum class ReadResult { LINE, CLOSED, STOPPED };

} // namespace

struct FakePop3Server::Impl {
    int listen_fd = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    // The descriptor of the open connection, or -1. It lets the destructor, on another thread,
    // interrupt a blocked read or handshake.
    std::atomic<int> client_fd{-1};
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<FakeScript> scripts;
    std::vector<Record> records;
    std::thread thread;

    void serve();
    void play(int fd, FakeScript script, std::size_t index);
    void finish(std::size_t index, const std::string& error);
};

namespace {

// One accepted connection, plain or inside TLS.
class Peer {
  public:
    Peer(int fd, std::atomic<bool>& stopping, std::atomic<int>& published, int patience_ms)
        : fd_(fd), stopping_(stopping), published_(published), patience_(patience_ms) {
        published_ = fd;
    }
    // SSL_free leaves a descriptor set with SSL_set_fd open, so close_fd still has to close it,
    // and does nothing if hang_up already has.
    ~Peer() {
        if (ssl_ != nullptr)
            SSL_free(ssl_);
        if (ctx_ != nullptr)
            SSL_CTX_free(ctx_);
        close_fd();
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool tls() const { return ssl_ != nullptr; }

    // Used for TLS from the start and for STLS alike. It does just the handshake, so a script for
    // STLS must send its own reply first.
    bool start_tls(const FakeScript& script, std::string& error) {
        ctx_ = SSL_CTX_new(TLS_server_method());
        if (ctx_ == nullptr ||
            SSL_CTX_use_certificate_chain_file(ctx_, script.cert_path.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx_, script.key_path.c_str(), SSL_FILETYPE_PEM) != 1) {
            error = "server certificate not usable: " + script.cert_path;
            return false;
        }
        ssl_ = SSL_new(ctx_);
        SSL_set_fd(ssl_, fd_);
        if (SSL_accept(ssl_) != 1) {
            error = "TLS handshake failed on the server side";
            // Going back to null makes tls() report a plain connection and keeps the destructor
            // from freeing the object twice. The context is left for the destructor.
            SSL_free(ssl_);
            ssl_ = nullptr;
            return false;
        }
        return true;
    }

    bool write_all(const std::string& data) {
        std::size_t done = 0;
        while (done < data.size()) {
            // A call may take just part of the data, so the loop goes on from done. Zero or a
            // negative result counts as a client that has left.
            int n = ssl_ ? SSL_write(ssl_, data.data() + done, int(data.size() - done))
                         : int(::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL));
            if (n <= 0)
                return false;
            done += std::size_t(n);
        }
        return true;
    }

    ReadResult read_line(std::string& line) {
        // One deadline covers the whole line, so a client sending single bytes slowly does not
        // extend it.
        auto deadline = Clock::now() + patience_;
        for (;;) {
            auto eol = in_.find('\n');
            if (eol != std::string::npos) {
                // The line keeps its line end, and bytes behind it wait for the next call: from
                // "USER a\r\nPA" this returns "USER a\r\n" and leaves "PA".
                line = in_.substr(0, eol + 1);
                in_.erase(0, eol + 1);
                return ReadResult::LINE;
            }
            ReadResult r = fill(deadline);
            if (r == ReadResult::LINE)
                continue;
            // The same happens when time runs out: the partial text is returned once as a line,
            // and the next call reports the reason with in_ empty.
            if (!in_.empty()) { // the client left in the middle of a line
                line.swap(in_);
                in_.clear();
                return ReadResult::LINE;
            }
            return r;
        }
    }

    void hang_up(bool reset) {
        if (reset) {
            // Lingering for zero seconds makes close() send a TCP reset instead of an orderly end.
            linger l{1, 0};
            setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        } else if (ssl_ != nullptr) {
            // Sends the TLS close notice, so that the client can tell a proper end from a cut
            // connection.
            SSL_shutdown(ssl_);
        }
        close_fd();
    }

  private:
    void close_fd() {
        if (fd_ < 0)
            return;
        published_ = -1; // the number may be reused once closed
        ::close(fd_);
        fd_ = -1;
    }

    // More bytes into in_; LINE means "got some".
    ReadResult fill(Clock::time_point deadline) {
        // Bytes that OpenSSL has already decrypted do not show up in poll, so they are read
        // without waiting. Otherwise the wait goes in 50 ms slices to notice stopping and the
        // deadline.
        while (!(ssl_ && SSL_pending(ssl_) > 0)) {
            if (stopping_ || Clock::now() > deadline)
                return ReadResult::STOPPED;
            pollfd p{fd_, POLLIN, 0};
            int r = ::poll(&p, 1, 50);
            if (r > 0)
                break;
            if (r < 0)
                return ReadResult::CLOSED;
        }
        char buf[16384];
        int n = ssl_ ? SSL_read(ssl_, buf, sizeof buf) : int(::recv(fd_, buf, sizeof buf, 0));
        if (n <= 0)
            return ReadResult::CLOSED;
        in_.append(buf, std::size_t(n));
        return ReadResult::LINE;
    }

    int fd_;
    std::atomic<bool>& stopping_;
    std::atomic<int>& published_;
    std::chrono::milliseconds patience_;
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    // Bytes received but not yet handed out as lines.
    std::string in_;
};

// Explicit pieces win over chunk_size, and a chunk_size of 0 means one piece. With 4, "+OK hi\r\n"
// becomes "+OK " and "hi\r\n".
std::vector<std::string> pieces_of(const FakeStep& step, const FakeScript& script) {
    if (!step.pieces.empty())
        return step.pieces;
    if (script.chunk_size == 0)
        return {step.data};
    std::vector<std::string> out;
    for (std::size_t i = 0; i < step.data.size(); i += script.chunk_size)
        out.push_back(step.data.substr(i, script.chunk_size));
    return out;
}

// "AUTH MECH RESPONSE": three words or more.
bool is_one_line_auth(const std::string& line) {
    if (line.size() < 5 || strncasecmp(line.c_str(), "AUTH ", 5) != 0)
        return false;
    // The search starts behind "AUTH ". "AUTH PLAIN\r\n" has no second space and "AUTH PLAIN \r\n"
    // has nothing but blanks after it, so both are false; "AUTH PLAIN abc\r\n" is true.
    std::size_t mech_end = line.find(' ', 5);
    return mech_end != std::string::npos && mech_end + 1 < line.size() &&
           line.find_first_not_of(" \r\n", mech_end) != std::string::npos;
}

void sleep_ms(int ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

FakePop3Server::FakePop3Server() : impl_(std::make_unique<Impl>()) {
    std::signal(SIGPIPE, SIG_IGN); // a client that left must not end the test program
    impl_->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free one, which getsockname reads back below.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (impl_->listen_fd < 0 ||
        ::bind(impl_->listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(impl_->listen_fd, 16) != 0 ||
        ::getsockname(impl_->listen_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("fake POP3 server: cannot listen on 127.0.0.1");
    impl_->port = ntohs(addr.sin_port);
    // Started last, because serve uses the listening socket at once. A client may connect as soon
    // as the constructor returns, since the socket already listens.
    impl_->thread = std::thread([this] { impl_->serve(); });
}

FakePop3Server::~FakePop3Server() {
    // The flag is set before the shutdown so that the woken thread finds it and ends. The
    // listening socket is closed after the join because serve still polls it. A running action or
    // pause has to end before the join returns.
    impl_->stopping = true;
    int fd = impl_->client_fd.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR); // wakes a handshake or read that waits for the client
    impl_->thread.join();
    ::close(impl_->listen_fd);
}

int FakePop3Server::port() const {
    return impl_->port;
}

void FakePop3Server::add_connection(FakeScript script) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->scripts.push_back(std::move(script));
}

bool FakePop3Server::wait_finished(std::size_t i, int timeout_ms) {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    // The connection need not exist yet: an index beyond the records just keeps waiting. False
    // means that the time ran out.
    return impl_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        return i < impl_->records.size() && impl_->records[i].finished;
    });
}

std::size_t FakePop3Server::connections() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->records.size();
}

std::vector<ClientLine> FakePop3Server::transcript(std::size_t i) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // A copy is returned because the server thread may still be adding lines. An unknown index
    // gives an empty list.
    return i < impl_->records.size() ? impl_->records[i].lines : std::vector<ClientLine>{};
}

std::vector<std::string> FakePop3Server::lines(std::size_t i) const {
    std::vector<std::string> out;
    // transcript takes the mutex itself, so it must not be held here.
    for (auto& l : transcript(i))
        out.push_back(l.text);
    return out;
}

std::string FakePop3Server::error(std::size_t i) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Also empty while the connection is still being played.
    return i < impl_->records.size() ? impl_->records[i].error : std::string{};
}

void FakePop3Server::Impl::serve() {
    while (!stopping) {
        pollfd p{listen_fd, POLLIN, 0};
        // The short timeout lets the loop see stopping even when no client comes.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Without this the kernel could hold back small pieces and join them, and the client would
        // not see the splits the script asks for.
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        FakeScript script;
        std::size_t index;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The record is added and the script taken under one lock. A connection without a
            // script gets a record too, so connections() counts it.
            index = records.size();
            records.emplace_back();
            if (!scripts.empty()) {
                script = std::move(scripts.front());
                scripts.pop_front();
            } else {
                script.steps.push_back(hang_up());
            }
        }
        // Called without the lock, which play takes itself for each line. Further clients wait in
        // the listen queue until it returns.
        play(fd, std::move(script), index);
    }
}

void FakePop3Server::Impl::finish(std::size_t index, const std::string& error) {
    std::lock_guard<std::mutex> lock(mutex);
    // Error and flag change under one lock, so a waiter that sees finished also sees the error.
    // Peer closes a still open socket just after this.
    records[index].error = error;
    records[index].finished = true;
    changed.notify_all();
}

void FakePop3Server::Impl::play(int fd, FakeScript script, std::size_t index) {
    Peer peer(fd, stopping, client_fd, script.client_patience_ms);
    std::string error;
    std::string last_line;
    auto record_line = [&](std::string line) {
        // Just a full CRLF is removed; a bare "\n" stays visible to the test.
        if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
            line.resize(line.size() - 2);
        std::lock_guard<std::mutex> lock(mutex);
        last_line = line;
        records[index].lines.push_back(ClientLine{std::move(line), peer.tls()});
    };
    bool refused_auth = false;
    // Reads until the client goes; false when it went before count lines.
    auto read_lines = [&](int count) {
        // A negative count has no limit, so there the client's leaving is the expected end and
        // gives true. A refused AUTH gives false in both cases, after its line has been recorded.
        std::string line;
        for (int k = 0; count < 0 || k < count; k++) {
            if (peer.read_line(line) != ReadResult::LINE)
                return count < 0;
            record_line(line);
            if (script.refuse_one_line_auth && is_one_line_auth(line)) {
                peer.write_all("-ERR Protocol error. Connection is closed. 10\r\n");
                peer.hang_up(false);
                refused_auth = true;
                return false;
            }
        }
        return true;
    };
    if (script.tls_from_start && !peer.start_tls(script, error)) {
        finish(index, error);
        return;
    }
    bool open = true;
    for (auto& step : script.steps) {
        if (!open)
            break;
        switch (step.kind) {
        case FakeStep::SEND: {
            auto pieces = pieces_of(step, script);
            // A negative delay in the step means that the script's own delay applies. The pause
            // comes between pieces, not before the first.
            int delay = step.delay_ms >= 0 ? step.delay_ms : script.chunk_delay_ms;
            for (std::size_t k = 0; k < pieces.size() && open; k++) {
                if (k > 0)
                    sleep_ms(delay);
                open = peer.write_all(pieces[k]);
            }
            if (!open)
                error = "the client left while the server was sending";
            break;
        }
        case FakeStep::RECV:
            open = read_lines(step.count);
            if (!open)
                error = refused_auth ? "one-line AUTH refused"
                                     : "the client left before sending what the script waits for";
            break;
        case FakeStep::START_TLS:
            open = peer.start_tls(script, error);
            break;
        case FakeStep::HANG_UP:
        case FakeStep::RESET:
            peer.hang_up(step.kind == FakeStep::RESET);
            open = false;
            break;
        case FakeStep::GO_SILENT:
            // Lines are still recorded but get no answer, until the client leaves or its time runs
            // out. Neither counts as an error.
            read_lines(-1);
            open = false;
            break;
        case FakeStep::RUN:
            // The mutex is not held, so the action may call the server's own methods, such as
            // add_connection.
            step.action();
            break;
        case FakeStep::PAUSE:
            sleep_ms(step.delay_ms);
            break;
        case FakeStep::REPLY:
            open = peer.write_all(step.make(last_line));
            if (!open)
                error = "the client left while the server was sending";
            break;
        }
    }
    // After the last step the client is still listened to, so a late line such as QUIT reaches the
    // transcript. Its leaving now is no error.
    if (open && !read_lines(-1) && refused_auth)
        error = "one-line AUTH refused";
    finish(index, error);
}
