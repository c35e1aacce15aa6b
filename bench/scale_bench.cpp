// Scale: many waiting messages in one mailbox, many mailbox definitions in
// one poll cycle, and many local users with a message naming them all.  Each
// row runs in a child process of its own, so that its peak memory is its own.
// Two sizes per row: when time and memory per unit stay about the same, the
// cost grows no faster than the work.  Prints figures and asserts nothing.
//
//   build/bin/scale_bench            every row
//   build/bin/scale_bench messages   one row: messages, mailboxes or recipients
//
// The POP3 server of the first two rows is a mailbox in memory (the network
// library's in-memory peer), so that the figures are the module's own; the
// last row runs quorbin-host against a scripted POP3 server on loopback and
// delivers into real Maildirs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "config/settings.h"
#include "delivery/single_user.h"
#include "module/console.h"
#include "module/module_state.h"
#include "module/poll_thread.h"
#include "platform/baselib/baselib.h"
#include "platform/tcpip/memory_peer.h"
#include "platform/tcpip/tcpip.h"
#include "pop3/pop3_session.h"
#include "tests/fakes/fake_host.h"
#include "tests/fakes/stateful_pop3_server.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A POP3 mailbox of `count` small messages, served anew to every connection.
class MemoryMailbox {
  public:
    explicit MemoryMailbox(int count) : count_(count) {}

    TCP_MEMORY_PEER peer() { return TCP_MEMORY_PEER{this, &accept, &take, &pending, &give}; }
    int connections() const { return connections_; }

    static std::string message(int i) {
        return "Message-ID: <" + std::to_string(i) +
               ".scale@remote.test>\r\nFrom: s@remote.test\r\nTo: alice@example.test\r\n"
               "Subject: message " +
               std::to_string(i) + "\r\n\r\nbody line one\r\nbody line two\r\n";
    }

  private:
    static MemoryMailbox& self(void* p) { return *static_cast<MemoryMailbox*>(p); }
    static int accept(void* p) {
        MemoryMailbox& m = self(p);
        m.connections_++;
        m.out_ = "+OK ready\r\n";
        m.at_ = 0;
        m.in_.clear();
        m.closed_ = false;
        return 0;
    }
    static long take(void* p, char* buffer, size_t room) {
        MemoryMailbox& m = self(p);
        size_t left = m.out_.size() - m.at_;
        if (left == 0)
            return m.closed_ ? 0 : -1;
        size_t n = left < room ? left : room;
        std::memcpy(buffer, m.out_.data() + m.at_, n);
        m.at_ += n;
        if (m.at_ == m.out_.size()) {
            m.out_.clear();
            m.at_ = 0;
        }
        return static_cast<long>(n);
    }
    static int pending(void* p) { return self(p).out_.size() > self(p).at_ ? 1 : 0; }
    static int give(void* p, const char* data, size_t length) {
        MemoryMailbox& m = self(p);
        m.in_.append(data, length);
        size_t nl;
        while ((nl = m.in_.find('\n')) != std::string::npos) {
            std::string line = m.in_.substr(0, nl);
            m.in_.erase(0, nl + 1);
            m.answer(line);
        }
        return 0;
    }
    void answer(const std::string& line) {
        if (line.rfind("STAT", 0) == 0) {
            out_ += "+OK " + std::to_string(count_) + " " + std::to_string(count_ * 150) + "\r\n";
        } else if (line.rfind("LIST", 0) == 0) {
            out_ += "+OK\r\n";
            for (int i = 1; i <= count_; i++)
                out_ += std::to_string(i) + " " + std::to_string(message(i).size()) + "\r\n";
            out_ += ".\r\n";
        } else if (line.rfind("RETR ", 0) == 0) {
            out_ += "+OK\r\n" + message(std::atoi(line.c_str() + 5)) + ".\r\n";
        } else if (line.rfind("CAPA", 0) == 0) {
            out_ += "+OK\r\nUSER\r\n.\r\n"; // no pipelining: one command at a time
        } else if (line.rfind("QUIT", 0) == 0) {
            out_ += "+OK bye\r\n";
            closed_ = true;
        } else {
            out_ += "+OK\r\n";
        }
    }

    int count_;
    int connections_ = 0;
    std::string out_;
    size_t at_ = 0;
    std::string in_;
    bool closed_ = false;
};

char g_my_name[] = "bench.example.test";

// The module in this process, over a recording host and a fresh base
// directory; the work directory is on a memory file system where there is
// one, so that disk speed does not hide the module's own cost.
struct ModuleWorld {
    FakeHost host;
    fs::path base;
    fs::path scratch;
    ModuleWorld() {
        fs::path root =
            fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        base = root / ("qb-scale-" + std::to_string(std::random_device{}()));
        scratch = base / "spool";
        fs::create_directories(scratch);
        pth_set_base_directory(base.string().c_str());
        fake_host_install(host);
        host.local_users = {"alice@example.test", "alice"};
        g_state.stats_group = &host.stats_groups;
        g_state.tcp_library = tcp_startup(0, 30);
        g_state.my_name = g_my_name;
        g_state.timeout = 30;
        settings_replace_scratch_dir(scratch.string().c_str());
        console_reset_for_tests();
    }
    ~ModuleWorld() {
        std::error_code ec;
        fs::remove_all(base, ec);
    }
};

// N messages waiting in one mailbox: one session downloads them all, then
// the single-user delivery hands each to the host.
void row_messages(int count) {
    ModuleWorld w;
    MemoryMailbox box(count);
    TCP_MEMORY_PEER peer = box.peer();
    tcp_set_memory_peer(g_state.tcp_library, &peer);
    POP3_ACCOUNT account{};
    std::snprintf(account.host, sizeof account.host, "pop.remote.test");
    std::snprintf(account.username, sizeof account.username, "box");
    std::snprintf(account.password, sizeof account.password, "pw");
    std::snprintf(account.scratch_dir, sizeof account.scratch_dir, "%s", w.scratch.c_str());
    account.delete_after_retrieval = 1;
    account.timeout = 30;
    account.port = 110;
    auto start = Clock::now();
    int got = pop3_session(&account);
    double session = seconds_since(start);
    start = Clock::now();
    deliver_to_local_user(w.scratch.c_str(), "alice");
    double delivery = seconds_since(start);
    std::printf("waiting messages %7d: session %7.2f s (%6.1f us/msg, %d stored), delivery %7.2f s "
                "(%6.1f us/msg, %zu jobs)",
                count, session, session * 1e6 / count, got, delivery, delivery * 1e6 / count,
                w.host.jobs.size());
}

// N mailbox definitions in one cycle, each with one waiting message.
void row_mailboxes(int count) {
    ModuleWorld w;
    MemoryMailbox box(1);
    TCP_MEMORY_PEER peer = box.peer();
    tcp_set_memory_peer(g_state.tcp_library, &peer);
    std::ofstream accounts(w.base / "QUORBIND.DAT");
    for (int i = 0; i < count; i++)
        accounts << "pop" << i << ".remote.test,user" << i << ",pw" << i << ",alice,-,110\n";
    accounts.close();
    auto start = Clock::now();
    poll_cycle();
    double cycle = seconds_since(start);
    std::printf("mailbox definitions %4d: cycle %7.3f s (%6.2f ms per definition, %d sessions, "
                "%zu jobs)",
                count, cycle, cycle * 1e3 / count, box.connections(), w.host.jobs.size());
}

std::string bin_dir() {
    const char* dir = std::getenv("QB_BIN_DIR");
    if (dir != nullptr)
        return dir;
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return ".";
    self[n] = '\0';
    return fs::path(self).parent_path().string();
}

// N local users and one message that names them all, through quorbin-host.
// The host's own CPU time and peak memory are what count here.
void row_recipients(int count) {
    fs::path base = fs::temp_directory_path() / ("qb-scale-host-" + std::to_string(::getpid()));
    fs::create_directories(base / "spool");
    // A hundred addresses to a To field: one field of them all would be longer
    // than a header line is read.
    std::string users, to;
    for (int i = 0; i < count; i++) {
        users += (i ? ", user" : "user") + std::to_string(i);
        to += (i % 100 == 0 ? "To: user" : ",\r\n\tuser") + std::to_string(i) + "@example.test" +
              (i % 100 == 99 || i == count - 1 ? "\r\n" : "");
    }
    StatefulPop3Server server("box", "pw");
    server.add_message("Message-ID: <many@remote.test>\r\nFrom: s@remote.test\r\n" + to +
                       "Subject: to everyone\r\n\r\nfor all of you\r\n");
    std::ofstream(base / "QUORBIN.INI") << "[GENERAL]\nMYNAME: mx.example.test\n"
                                        << "LOCAL_DOMAINS: example.test\nLOCAL_USERS: " << users
                                        << "\n[QuorbinD]\nScratch : " << (base / "spool").string()
                                        << "\nPoll : 3600\nTimeout : 30\n";
    std::ofstream(base / "QUORBIND.DAT") << "127.0.0.1,box,pw,-,-," << server.port() << "\n";
    auto start = Clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        std::string host = bin_dir() + "/quorbin-host";
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(host.c_str(), host.c_str(), "--base", base.c_str(), "--once", nullptr);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    double wall = seconds_since(start);
    double cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                 usage.ru_stime.tv_usec / 1e6;
    size_t maildirs = 0;
    for (int i = 0; i < count; i++)
        if (fs::exists(base / "mail" / ("user" + std::to_string(i)) / "new"))
            maildirs += !fs::is_empty(base / "mail" / ("user" + std::to_string(i)) / "new");
    std::printf("users and recipients %4d: host %6.2f s wall, %6.3f s CPU (%6.1f us CPU per "
                "recipient), peak %6ld KiB, %zu Maildirs got it, exit %d",
                count, wall, cpu, cpu * 1e6 / count, usage.ru_maxrss, maildirs,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    std::error_code ec;
    fs::remove_all(base, ec);
}

// Runs one row in a child; its peak memory comes from the child's usage.
void in_child(const std::function<void()>& row) {
    std::fflush(stdout);
    pid_t pid = ::fork();
    if (pid == 0) {
        row();
        std::fflush(stdout);
        ::_exit(0);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    std::printf(", peak %ld KiB\n", usage.ru_maxrss);
}

} // namespace

int main(int argc, char** argv) {
    std::string only = argc > 1 ? argv[1] : "";
    if (only.empty() || only == "messages")
        for (int n : {10000, 100000})
            in_child([n] { row_messages(n); });
    if (only.empty() || only == "mailboxes")
        for (int n : {100, 500})
            in_child([n] { row_mailboxes(n); });
    if (only.empty() || only == "recipients")
        for (int n : {250, 1000}) {
            row_recipients(n);
            std::printf("\n");
        }
    return 0;
}
