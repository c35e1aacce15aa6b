/*
 * Serves a POP3 mailbox from one background thread while test threads fill, inspect and steer it.
 * Each session works on its own copy of the stored messages and marks deletions beside it; a QUIT
 * after login makes the unmarked ones the new store. Notable steps go through fire(), which counts
 * them and runs the test's hook on the server thread with the lock released. One mutex guards the
 * store, counters, hook and command log. The credentials, listening socket and port are set before
 * the thread starts and stay unchanged until it is joined, so they are read without it.
 */
#include "tests/fakes/stateful_pop3_server.h"

#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

const char* pop3_event_name(Pop3Event event) {
    switch (event) {
    case Pop3Event::RETR_ASKED:
        return "retr_asked";
    case Pop3Event::RETR_HALF_SENT:
        return "retr_half_sent";
    case Pop3Event::RETR_ANSWERED:
        return "retr_answered";
    case Pop3Event::DELE_MARKED:
        return "dele_marked";
    case Pop3Event::DELE_ANSWERED:
        return "dele_answered";
    case Pop3Event::QUIT_COMMITTED:
        return "quit_committed";
    case Pop3Event::QUIT_ANSWERED:
        return "quit_answered";
    }
    // Reached only by a value outside the enumerators; with no default label, compilers can warn
    // when a new one lacks its case.
    return "?";
}

namespace {

using Clock = std::chrono::steady_clock;

// A client that says nothing for this long has gone away.
constexpr auto kClientPatience = std::chrono::seconds(30);

// The text as it goes over the wire: dot-stuffed, ended by CR LF and ".".
std::string wire_text(const std::string& text) {
    std::string out;
    // Tracks line starts so that only a leading dot is doubled: ".a\r\nb" goes out as
    // "..a\r\nb\r\n.\r\n".
    bool line_start = true;
    for (char c : text) {
        if (line_start && c == '.')
            out += '.';
        out += c;
        line_start = c == '\n';
    }
    // An empty text gets no line of its own, just the final dot.
    if (!out.empty() && !line_start)
        out += "\r\n";
    return out + ".\r\n";
}

// Splits at the first blank, so "retr 2" gives "RETR" and "2". Only the command word is
// upper-cased; the rest keeps its case and further blanks, as a password may need.
std::string upper_word(const std::string& line, std::string* rest) {
    size_t blank = line.find(' ');
    std::string word = line.substr(0, blank);
    for (char& c : word)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    *rest = blank == std::string::npos ? "" : line.substr(blank + 1);
    return word;
}

// One connection's view of the mailbox and its marks.
struct Session {
    int fd = -1;
    // Bytes received but not yet taken as lines; it may hold several commands sent at once.
    std::string input;
    // Message number n is index n - 1. Nothing is removed from the view during a session, so the
    // numbers stay put after a DELE.
    std::vector<std::string> view;
    // Runs parallel to view and must keep its size.
    std::vector<bool> deleted;
    bool user_seen = false;
    bool authorized = false;
    bool quit = false;
    bool dropped = false;
};

} // namespace

struct StatefulPop3Server::Impl {
    std::string user, password;
    int listen_fd = -1;
    int port = 0;
    // Atomic because the destructor sets it while the server thread reads it without the lock.
    std::atomic<bool> stop{false};
    std::thread thread;

    // Mutable so that the const getters and wait_idle can lock and wait.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<std::string> store;
    std::vector<std::string> commands;
    // A missing entry starts at 0, so the first event of a kind is reported as 1.
    std::map<Pop3Event, int> counts;
    Hook hook;
    bool in_session = false;
    int sessions = 0;
    int commits = 0;

    void serve();
    void run_session(int fd);
    bool read_line(Session& s, std::string* line);
    bool send_text(Session& s, const std::string& text);
    void fire(Pop3Event event);
    void handle(Session& s, const std::string& line);
    void handle_transaction(Session& s, const std::string& word, const std::string& arg);
    void retrieve(Session& s, int index);
    void commit(Session& s);
    int number_of(const Session& s, const std::string& arg) const;
};

void StatefulPop3Server::Impl::serve() {
    while (!stop) {
        // The 100 ms limit lets the loop notice stop even when no client ever connects.
        pollfd p{listen_fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        {
            // Busy before the accept, so that wait_idle never sees a taken
            // connection as neither waiting nor served.
            std::lock_guard<std::mutex> lock(mutex);
            in_session = true;
        }
        int fd = ::accept(listen_fd, nullptr, nullptr);
        // A failed accept counts as no session, yet the busy flag set above is still cleared
        // below.
        if (fd >= 0) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                sessions++;
            }
            run_session(fd);
            ::close(fd);
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            in_session = false;
        }
        changed.notify_all();
    }
}

bool StatefulPop3Server::Impl::read_line(Session& s, std::string* line) {
    // Set once per line: bytes that trickle in without completing the line do not extend it.
    auto deadline = Clock::now() + kClientPatience;
    for (;;) {
        // Buffered input comes first, so commands sent together are answered one by one without
        // waiting on the socket.
        size_t end = s.input.find("\r\n");
        if (end != std::string::npos) {
            *line = s.input.substr(0, end);
            s.input.erase(0, end + 2);
            return true;
        }
        if (stop || Clock::now() > deadline)
            return false;
        pollfd p{s.fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char buffer[4096];
        ssize_t n = ::recv(s.fd, buffer, sizeof buffer, 0);
        // Zero means the client closed its side, a negative result an error; either ends the
        // session, and an unfinished line is dropped.
        if (n <= 0)
            return false;
        s.input.append(buffer, static_cast<size_t>(n));
    }
}

bool StatefulPop3Server::Impl::send_text(Session& s, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        // send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a vanished
        // client into an error instead of a SIGPIPE that would end the test process.
        ssize_t n = ::send(s.fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            s.dropped = true;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

void StatefulPop3Server::Impl::fire(Pop3Event event) {
    Hook h;
    int nth = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        nth = ++counts[event];
        // The hook is copied under the lock and called without it, so it may itself call
        // messages() or set_hook(), which take the same mutex. Waiting for idle inside a hook can
        // only time out, as its own session is still open.
        h = hook;
    }
    if (h)
        h(event, nth);
}

void StatefulPop3Server::Impl::run_session(int fd) {
    Session s;
    s.fd = fd;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The snapshot is taken on connecting, before the greeting, so a message added later is
        // not part of this session.
        s.view = store;
    }
    s.deleted.assign(s.view.size(), false);
    if (!send_text(s, "+OK stateful POP3 ready\r\n"))
        return;
    std::string line;
    while (!s.quit && !s.dropped && read_line(s, &line))
        handle(s, line);
    // Without QUIT the marks are simply forgotten: the mailbox stays as it was.
}

void StatefulPop3Server::Impl::handle(Session& s, const std::string& line) {
    std::string arg;
    std::string word = upper_word(line, &arg);
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Logged before it is acted on, so refused and unknown commands appear too.
        commands.push_back(word == "PASS" ? "PASS" : line);
    }
    // Leaving before login touches neither the store nor the commit count.
    if (word == "QUIT" && !s.authorized) {
        s.quit = true;
        send_text(s, "+OK bye\r\n");
    } else if (word == "USER") {
        s.user_seen = arg == user;
        send_text(s, s.user_seen ? "+OK\r\n" : "-ERR no such mailbox\r\n");
    } else if (word == "PASS") {
        // The right password is not enough: the last USER must have named the mailbox. A failed
        // PASS also clears an earlier login.
        s.authorized = s.user_seen && arg == password;
        send_text(s, s.authorized ? "+OK mailbox ready\r\n" : "-ERR invalid password\r\n");
    } else if (!s.authorized) {
        send_text(s, "-ERR log in first\r\n");
    } else {
        handle_transaction(s, word, arg);
    }
}

int StatefulPop3Server::Impl::number_of(const Session& s, const std::string& arg) const {
    // The digit check keeps signs, blanks and letters away from stol, so "-1" and "2 3" are
    // refused.
    if (arg.empty() || arg.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    long n = std::stol(arg);
    // The range is tested before the index is used. A message marked deleted counts as missing, so
    // a second DELE of it gets an error.
    if (n < 1 || n > static_cast<long>(s.view.size()) || s.deleted[n - 1])
        return -1;
    return static_cast<int>(n - 1);
}

void StatefulPop3Server::Impl::handle_transaction(Session& s, const std::string& word,
                                                  const std::string& arg) {
    // Sizes are those of the stored text, without dot-stuffing. With messages of 10 and 20 octets
    // and the first marked, STAT answers "+OK 1 20".
    size_t count = 0, octets = 0;
    for (size_t i = 0; i < s.view.size(); i++)
        if (!s.deleted[i]) {
            count++;
            octets += s.view[i].size();
        }
    if (word == "STAT") {
        send_text(s, "+OK " + std::to_string(count) + " " + std::to_string(octets) + "\r\n");
    } else if (word == "LIST" && arg.empty()) {
        std::string out = "+OK " + std::to_string(count) + " messages\r\n";
        // Marked messages are skipped but the others keep their numbers: with 2 of 3 marked, the
        // list shows 1 and 3.
        for (size_t i = 0; i < s.view.size(); i++)
            if (!s.deleted[i])
                out += std::to_string(i + 1) + " " + std::to_string(s.view[i].size()) + "\r\n";
        send_text(s, out + ".\r\n");
    } else if (word == "LIST" || word == "RETR" || word == "DELE") {
        int index = number_of(s, arg);
        if (index < 0) {
            send_text(s, "-ERR no such message\r\n");
        } else if (word == "LIST") {
            send_text(s, "+OK " + arg + " " + std::to_string(s.view[index].size()) + "\r\n");
        } else if (word == "RETR") {
            retrieve(s, index);
        } else {
            // The mark is set before the event, so a hook already acts on a marked message;
            // without a later QUIT the mark is lost.
            s.deleted[index] = true;
            fire(Pop3Event::DELE_MARKED);
            // Success means the system took the bytes, not that the client has read them.
            if (send_text(s, "+OK marked\r\n"))
                fire(Pop3Event::DELE_ANSWERED);
        }
    } else if (word == "RSET") {
        // Clears every mark of this session, whatever the order in which they were made.
        s.deleted.assign(s.view.size(), false);
        send_text(s, "+OK\r\n");
    } else if (word == "NOOP") {
        send_text(s, "+OK\r\n");
    } else if (word == "QUIT") {
        commit(s);
    } else {
        send_text(s, "-ERR unknown command\r\n");
    }
}

void StatefulPop3Server::Impl::retrieve(Session& s, int index) {
    fire(Pop3Event::RETR_ASKED);
    std::string reply =
        "+OK " + std::to_string(s.view[index].size()) + " octets\r\n" + wire_text(s.view[index]);
    // Halves the complete reply, status line included: 101 bytes go out as 50 and then 51. The
    // hook between them can act while the client holds an incomplete message.
    size_t half = reply.size() / 2;
    if (!send_text(s, reply.substr(0, half)))
        return;
    fire(Pop3Event::RETR_HALF_SENT);
    if (send_text(s, reply.substr(half)))
        fire(Pop3Event::RETR_ANSWERED);
}

void StatefulPop3Server::Impl::commit(Session& s) {
    // Set first, so the session ends even if the reply cannot be sent.
    s.quit = true;
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> kept;
        for (size_t i = 0; i < s.view.size(); i++)
            if (!s.deleted[i])
                kept.push_back(s.view[i]);
        // The store changes before the event and the reply, so a client killed before it sees
        // "+OK" has still deleted its messages.
        store = std::move(kept);
        commits++;
    }
    // Must come after the lock is released, since fire() takes the same mutex and would deadlock.
    fire(Pop3Event::QUIT_COMMITTED);
    if (send_text(s, "+OK bye\r\n"))
        fire(Pop3Event::QUIT_ANSWERED);
}

StatefulPop3Server::StatefulPop3Server(std::string user, std::string password)
    : impl_(std::make_unique<Impl>()) {
    impl_->user = std::move(user);
    impl_->password = std::move(password);
    impl_->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (impl_->listen_fd < 0 ||
        ::bind(impl_->listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(impl_->listen_fd, 8) != 0 ||
        ::getsockname(impl_->listen_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("stateful POP3 server: cannot listen on 127.0.0.1");
    impl_->port = ntohs(addr.sin_port);
    // Started last: the thread uses the listening socket at once and without a lock.
    impl_->thread = std::thread([this] { impl_->serve(); });
}

StatefulPop3Server::~StatefulPop3Server() {
    // The order matters: the flag ends the loops, the join waits for the thread, and only then is
    // the socket closed, so the thread never polls a closed descriptor. A hook that does not
    // return blocks the join.
    impl_->stop = true;
    impl_->thread.join();
    ::close(impl_->listen_fd);
}

int StatefulPop3Server::port() const {
    return impl_->port;
}

void StatefulPop3Server::add_message(std::string text) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->store.push_back(std::move(text));
}

std::vector<std::string> StatefulPop3Server::messages() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->store;
}

void StatefulPop3Server::set_hook(Hook hook) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->hook = std::move(hook);
}

bool StatefulPop3Server::wait_idle(int timeout_ms) const {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(impl_->mutex);
            // Waiting releases the mutex so the server thread can go on; the 50 ms limit makes
            // sure the deadline below is looked at regularly.
            impl_->changed.wait_for(lock, std::chrono::milliseconds(50),
                                    [&] { return !impl_->in_session; });
            // Polls without waiting while the mutex is held. The server raises in_session under
            // this mutex before it accepts, so a connection shows either here or in the flag.
            pollfd p{impl_->listen_fd, POLLIN, 0};
            if (!impl_->in_session && ::poll(&p, 1, 0) == 0)
                return true;
        }
        // Checked after the attempt, so even a timeout of 0 tests the state once.
        if (Clock::now() > deadline)
            return false;
    }
}

int StatefulPop3Server::sessions() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->sessions;
}

int StatefulPop3Server::commits() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->commits;
}

std::vector<std::string> StatefulPop3Server::commands() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->commands;
}
