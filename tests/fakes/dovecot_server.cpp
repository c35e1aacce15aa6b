/*
 * Runs a dovecot server as a child process for the lifetime of one object. The constructor makes a
 * temporary folder and a test PKI, then try_start picks ports, has the shell script write the
 * configuration, forks the server and waits for its greeting. Impl holds what the methods share:
 * the folder, the ports and the child's PID, where -1 means there is no child to signal or reap.
 * Mailboxes are filled and counted directly in their Maildir folders, without asking the server.
 */
#include "tests/fakes/dovecot_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/fakes/test_certs.h"
#include "tests/fakes/test_files.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// A file that cannot be opened reads as empty text, so an error report can be built from logs that
// may not exist yet.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The script that holds the configuration: beside the sources.
std::string script_path() {
    return qbtest::source_path("scripts/dovecot-private");
}

// Binding to port 0 lets the kernel choose. The port is released again before the return, so
// another process can take it before dovecot does; the constructor's repeated attempts cover that.
int free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("dovecot harness: no free port on 127.0.0.1");
    int port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

// Runs a program to its end; its exit status, or -1.
int run_program(const std::vector<std::string>& argv, const std::string& output) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        // execv needs a null-terminated array of writable pointers. They point into argv, which
        // the child has as its own copy after the fork.
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    // A child ended by a signal gives -1 and a failed execv gives 127, so a caller that tests for
    // 0 sees both as failures.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// True once the server greets on port.
bool greets(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = false;
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        pollfd p{fd, POLLIN, 0};
        // The buffer starts zeroed and recv may fill at most 63 of its 64 bytes, so the text stays
        // terminated. At least 3 bytes must arrive for "+OK" to match.
        char buf[64] = "";
        ok = ::poll(&p, 1, 2000) > 0 && ::recv(fd, buf, sizeof buf - 1, 0) >= 3 &&
             std::string(buf).rfind("+OK", 0) == 0;
        ::send(fd, "QUIT\r\n", 6, MSG_NOSIGNAL);
    }
    if (fd >= 0)
        ::close(fd);
    return ok;
}

} // namespace

// The PKI is kept here because each start attempt asks it for the certificate files again.
struct DovecotServer::Impl {
    std::string dir;
    std::string ca;
    int plain = 0;
    int tls = 0;
    pid_t pid = -1;
    std::unique_ptr<TestPki> pki;

    bool try_start(const std::string& program, std::string& why);
    void stop();
};

std::string DovecotServer::binary() {
    for (const char* p : {"/usr/sbin/dovecot", "/usr/local/sbin/dovecot", "/usr/bin/dovecot"})
        if (::access(p, X_OK) == 0)
            return p;
    return "";
}

DovecotServer::DovecotServer() : impl_(std::make_unique<Impl>()) {
    std::string program = binary();
    if (program.empty())
        throw std::runtime_error("dovecot is not installed (Debian package dovecot-pop3d); "
                                 "the setup script installs it");
    // This applies to the whole test process, not just to this object.
    std::signal(SIGPIPE, SIG_IGN);
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
    char tmpl[] = "/tmp/qb-dovecot-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr)
        throw std::runtime_error("dovecot harness: no temporary folder");
    impl_->dir = tmpl;
    ::chmod(tmpl, 0755); // dovecot's own users must reach the sockets and mailboxes
    impl_->pki = std::make_unique<TestPki>(impl_->dir + "/pki");
    impl_->ca = impl_->pki->ca_path();
    std::string why;
    // Each attempt picks new ports, which helps when one was taken in the meantime. A failed
    // attempt sets why, so the text below gives the last reason.
    for (int attempt = 0; attempt < 3; attempt++)
        if (impl_->try_start(program, why))
            return;
    // The destructor does not run when the constructor throws, so the folder and the logs named in
    // the text are left for inspection.
    std::string dir = impl_->dir;
    throw std::runtime_error("private dovecot did not start: " + why + " (see " + dir + "/log)");
}

bool DovecotServer::Impl::try_start(const std::string& program, std::string& why) {
    plain = free_port();
    tls = free_port();
    TestCertFiles cert = pki->valid();
    std::string log = dir + "/harness.log";
    if (run_program({"/bin/bash", script_path(), "config", dir, std::to_string(plain),
                     std::to_string(tls), cert.cert_path, cert.key_path},
                    log) != 0) {
        why = "scripts/dovecot-private config failed: " + read_text(log);
        return false;
    }
    // The child takes its own session, so a Ctrl-C in the terminal does not reach it directly.
    // With -F dovecot stays in the foreground, which makes this PID the one to watch and to
    // signal.
    pid = ::fork();
    if (pid == 0) {
        int fd = ::open((dir + "/log/foreground.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::setsid();
        std::string conf = dir + "/dovecot.conf";
        ::execl(program.c_str(), program.c_str(), "-F", "-c", conf.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    auto deadline = Clock::now() + std::chrono::seconds(15);
    while (Clock::now() < deadline) {
        int status;
        // The server has exited before greeting. waitpid has reaped it, so the PID is cleared to
        // keep stop() from signalling a number that may since belong to another process.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            why = read_text(dir + "/log/foreground.log") + read_text(dir + "/log/dovecot.log");
            return false;
        }
        if (greets(plain))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    why = "no greeting on 127.0.0.1:" + std::to_string(plain);
    // The child is still running here and must go before the next attempt overwrites pid.
    stop();
    return false;
}

void DovecotServer::Impl::stop() {
    // kill() with 0 or -1 would address a whole group of processes, so those values must not get
    // past this point.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    auto deadline = Clock::now() + std::chrono::seconds(10);
    int status;
    while (::waitpid(pid, &status, WNOHANG) != pid) {
        // After 10 seconds of SIGTERM being ignored the child is killed, and the blocking waitpid
        // then collects it.
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid = -1;
}

DovecotServer::~DovecotServer() {
    impl_->stop();
    // The server is stopped first so that it no longer writes into the folder. The error code
    // keeps remove_all from throwing out of a destructor.
    std::error_code ec;
    fs::remove_all(impl_->dir, ec);
}

int DovecotServer::plain_port() const {
    return impl_->plain;
}
int DovecotServer::tls_port() const {
    return impl_->tls;
}
const std::string& DovecotServer::ca_path() const {
    return impl_->ca;
}
const std::string& DovecotServer::dir() const {
    return impl_->dir;
}
int DovecotServer::pid() const {
    return impl_->pid;
}

void DovecotServer::seed(const std::string& user, const std::vector<std::string>& messages) {
    fs::path box = fs::path(impl_->dir) / "home" / user / "Maildir";
    // The mailbox must exist already. Its owner is read here so that the new files can be given to
    // the same user.
    struct stat owner {};
    if (::stat(box.c_str(), &owner) != 0)
        throw std::runtime_error("dovecot harness: no mailbox for " + user);
    // The counter is shared by all instances in the process, so names do not repeat. In process 42
    // the first two are 1700000000.M0P42.seed and 1700000001.M1P42.seed.
    static int serial = 0;
    for (const auto& text : messages) {
        std::string name = std::to_string(1700000000 + serial) + ".M" + std::to_string(serial) +
                           "P" + std::to_string(::getpid()) + ".seed";
        serial++;
        fs::path tmp = box / "tmp" / name;
        {
            std::ofstream out(tmp, std::ios::binary);
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            if (!out.flush())
                throw std::runtime_error("dovecot harness: cannot write " + tmp.string());
        }
        // A test run without root rights may not change owners; EPERM is accepted and the file
        // stays with the current user.
        if (::chown(tmp.c_str(), owner.st_uid, owner.st_gid) != 0 && errno != EPERM)
            throw std::runtime_error("dovecot harness: cannot hand over " + tmp.string());
        // Maildir delivery: the message is written and closed in tmp, then renamed into new, so a
        // reader cannot see half of it.
        fs::rename(tmp, box / "new" / name);
    }
}

std::size_t DovecotServer::message_count(const std::string& user) const {
    fs::path box = fs::path(impl_->dir) / "home" / user / "Maildir";
    std::size_t n = 0;
    // A message may move from new to cur once a client has seen it, so both are counted. Files in
    // tmp are not delivered yet. A missing folder makes directory_iterator throw.
    for (const char* sub : {"new", "cur"})
        for (auto& e : fs::directory_iterator(box / sub))
            n += e.is_regular_file() ? 1 : 0;
    return n;
}
