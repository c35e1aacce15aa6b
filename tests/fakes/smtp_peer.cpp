/*
 * Runs a private mail server in a child process, with a fresh folder under /tmp as the meeting
 * place: rules go in as files, and messages, logs and the sign of readiness come back as files.
 * The constructor checks that the kind can run here, picks a port and starts the server; a restart
 * reuses both folder and port. The Python peer is a direct child, signalled and reaped here, while
 * Postfix is driven through the subcommands of a shell script. A positive pid_ stands for a server
 * that was started, -1 for none, and stop() and running() both rely on that.
 */
#include "tests/fakes/smtp_peer.h"

#include "tests/fakes/test_files.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char* const kPython = "/usr/bin/python3";

std::string script() {
    return qbtest::source_path("tests/fakes/smtp_peer.py");
}

std::string postfix_script() {
    return qbtest::source_path("scripts/postfix-private");
}

// Runs a program to its end with its output in a file; its exit status, or -1.
int run_program(const std::vector<std::string>& argv, const std::string& output) {
    pid_t pid = ::fork();
    if (pid == 0) {
        // If the file cannot be opened, the program still runs and writes to the inherited output.
        int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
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
    // A failed exec shows up as 127 and death by a signal as -1, so comparing with 0 catches both.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Only quotes and backslashes are escaped, so a"b becomes "a\"b"; the text must hold no control
// characters, which JSON does not allow raw.
std::string json_text(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// A file that cannot be opened reads as empty text rather than as an error, which is why a peer
// without a connection log yet reports zero connections.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves the port at 0, which asks the kernel to choose one; getsockname
    // then tells which it took.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("smtp peer: no free port on 127.0.0.1");
    int port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

} // namespace

std::string SmtpPeer::unavailable(Kind kind) {
    if (kind == POSTFIX) {
        if (::access("/usr/sbin/postfix", X_OK) != 0)
            return "postfix is not installed (the setup installs it where it replaces no other "
                   "MTA)";
        if (::getuid() != 0)
            return "a private Postfix needs root";
        return "";
    }
    if (::access(kPython, X_OK) != 0)
        return "no /usr/bin/python3";
    // Only an actual import shows whether the module is there for this interpreter.
    if (std::system("/usr/bin/python3 -c 'import aiosmtpd' >/dev/null 2>&1") != 0)
        return "python3-aiosmtpd is not installed (the setup script installs it)";
    return "";
}

SmtpPeer::SmtpPeer(Kind kind) : kind_(kind) {
    std::string why = unavailable(kind);
    if (!why.empty())
        throw std::runtime_error(why);
    // Applies to the whole test process: writing to a peer that has died then fails with an error
    // instead of ending the tests.
    std::signal(SIGPIPE, SIG_IGN);
    char tmpl[] = "/tmp/qb-smtp-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr)
        throw std::runtime_error("smtp peer: no temporary folder");
    dir_ = tmpl;
    ::chmod(tmpl, 0755); // Postfix's own user works in it
    // Chosen once, outside start(), so that a restarted server is found at the same port.
    port_ = free_port();
    start();
}

SmtpPeer::~SmtpPeer() {
    stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

void SmtpPeer::start() {
    if (kind_ == POSTFIX) {
        std::string log = dir_ + "/harness.log";
        if (run_program({"/bin/bash", postfix_script(), "start", dir_, std::to_string(port_)},
                        log) != 0)
            throw std::runtime_error("private postfix did not start: " + read_text(log));
        // The script has ended by now and the server runs on apart from it, so its PID has to come
        // from the file; stoi skips leading blanks and throws if no number is there.
        pid_ = std::stoi(read_text(dir_ + "/master.pid"));
        return;
    }
    // A marker left by an earlier run would end the wait below before the new process is ready.
    fs::remove(fs::path(dir_) / "ready");
    pid_ = ::fork();
    if (pid_ == 0) {
        // Appending keeps the output of earlier runs in the same folder across restarts.
        int fd = ::open((dir_ + "/peer.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        std::string s = script(), port = std::to_string(port_);
        ::execl(kPython, kPython, s.c_str(), dir_.c_str(), port.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(fs::path(dir_) / "ready"))
            return;
        int status;
        // The child ended before it was ready. It is reaped by this call, so pid_ is cleared and
        // the stop() below does nothing.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::string log = read_text(fs::path(dir_) / "peer.log");
    // After a timeout the child may still be alive, and when the constructor throws no destructor
    // runs to kill it.
    stop();
    throw std::runtime_error("smtp peer did not start: " + log);
}

void SmtpPeer::stop() {
    if (pid_ <= 0)
        return;
    if (kind_ == POSTFIX) {
        run_program({"/bin/bash", postfix_script(), "stop", dir_}, dir_ + "/harness.log");
        pid_ = -1;
        return;
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    // The blocking wait above leaves no zombie, and a second stop() returns at once.
    pid_ = -1;
}

bool SmtpPeer::running() const {
    if (pid_ <= 0)
        return false;
    // Postfix is not a child of this process, so waitpid cannot report on it; signal 0 tests that
    // the process exists without disturbing it.
    if (kind_ == POSTFIX)
        return ::kill(pid_, 0) == 0;
    int status;
    // With WNOHANG, 0 means the child has not changed state yet.
    if (::waitpid(pid_, &status, WNOHANG) == 0)
        return true;
    pid_ = -1; // reaped: never signal that number again
    return false;
}

void SmtpPeer::restart() {
    stop();
    start();
}

void SmtpPeer::set_rules(const Rules& rules) {
    if (kind_ == POSTFIX) {
        std::string file = dir_ + "/rules.txt";
        {
            // The inner scope closes the stream, so the rules are on file before the script reads
            // them. A line looks like: bob 451 4.2.0 later
            std::ofstream out(file);
            for (const auto& [who, reply] : rules)
                out << who << " " << reply << "\n";
        }
        // The rules are handed over while the server is down; if the script refuses them, the
        // throw leaves it stopped.
        stop();
        if (run_program({"/bin/bash", postfix_script(), "rules", dir_, file},
                        dir_ + "/harness.log") != 0)
            throw std::runtime_error("private postfix: rules not taken");
        start();
        return;
    }
    std::string json = "{";
    // A size of 1 means only the brace is there, so the first pair gets no comma: {"bob": "451
    // later", "al": "die"}.
    for (const auto& [who, reply] : rules)
        json += (json.size() > 1 ? ", " : "") + json_text(who) + ": " + json_text(reply);
    std::string tmp = dir_ + "/rules.json.tmp";
    // The temporary stream is closed at the end of this statement, and the rename then swaps the
    // file in whole, so a reader never meets half-written rules.
    std::ofstream(tmp) << json << "}";
    fs::rename(tmp, dir_ + "/rules.json");
}

std::vector<SmtpPeer::Message> SmtpPeer::messages() const {
    std::vector<Message> out;
    if (kind_ == POSTFIX) {
        std::string listing = dir_ + "/messages.out";
        run_program({"/bin/bash", postfix_script(), "messages", dir_}, listing);
        std::string text = read_text(listing);
        // Each message ends with a form feed and a newline; text after the last such pair is
        // ignored.
        for (size_t start = 0, end; (end = text.find("\f\n", start)) != std::string::npos;
             start = end + 2) {
            std::string one = text.substr(start, end - start), to;
            // Takes the leading recipient lines off the message: "to: a" and "to: b" become the
            // envelope {"to": ["a", "b"]}, and the rest is the data.
            while (one.rfind("to: ", 0) == 0) {
                size_t eol = one.find('\n');
                to += (to.empty() ? "" : ", ") + json_text(one.substr(4, eol - 4));
                one.erase(0, eol + 1);
            }
            out.push_back({one, "{\"to\": [" + to + "]}"});
        }
        return out;
    }
    // Files are numbered from 1 without gaps expected: the first number lacking its .json ends the
    // list.
    for (int n = 1;; ++n) {
        fs::path base = fs::path(dir_) / "mail" / std::to_string(n);
        if (!fs::exists(base.string() + ".json"))
            return out;
        out.push_back({read_text(base.string() + ".eml"), read_text(base.string() + ".json")});
    }
}

int SmtpPeer::connections() const {
    std::string text =
        read_text(fs::path(dir_) / (kind_ == POSTFIX ? "log/postfix.log" : "connections"));
    int n = 0;
    // Postfix logs each session's commands at its end; a connection that
    // never said EHLO (a readiness probe) is not counted.
    for (size_t at = 0; kind_ == POSTFIX && (at = text.find(" ehlo=", at)) != std::string::npos;
         ++at)
        ++n;
    // One line stands for one connection, so counting newlines is enough.
    if (kind_ == AIOSMTPD)
        for (char c : text)
            n += c == '\n';
    return n;
}
