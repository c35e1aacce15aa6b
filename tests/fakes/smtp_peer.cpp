#include "tests/fakes/smtp_peer.h"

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
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char* const kPython = "/usr/bin/python3";

std::string script() {
#ifdef QB_SOURCE_ROOT
    return std::string(QB_SOURCE_ROOT) + "/tests/fakes/smtp_peer.py";
#else
    return (fs::path(__FILE__).parent_path() / "smtp_peer.py").string();
#endif
}

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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

std::string SmtpPeer::unavailable() {
    if (::access(kPython, X_OK) != 0)
        return "no /usr/bin/python3";
    if (std::system("/usr/bin/python3 -c 'import aiosmtpd' >/dev/null 2>&1") != 0)
        return "python3-aiosmtpd is not installed (the setup script installs it)";
    return "";
}

SmtpPeer::SmtpPeer() {
    std::string why = unavailable();
    if (!why.empty())
        throw std::runtime_error(why);
    std::signal(SIGPIPE, SIG_IGN);
    char tmpl[] = "/tmp/qb-smtp-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr)
        throw std::runtime_error("smtp peer: no temporary folder");
    dir_ = tmpl;
    port_ = free_port();
    start();
}

SmtpPeer::~SmtpPeer() {
    stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

void SmtpPeer::start() {
    fs::remove(fs::path(dir_) / "ready");
    pid_ = ::fork();
    if (pid_ == 0) {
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
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::string log = read_text(fs::path(dir_) / "peer.log");
    stop();
    throw std::runtime_error("smtp peer did not start: " + log);
}

void SmtpPeer::stop() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

bool SmtpPeer::running() const {
    if (pid_ <= 0)
        return false;
    int status;
    if (::waitpid(pid_, &status, WNOHANG) == 0)
        return true;
    pid_ = -1; // reaped: never signal that number again
    return false;
}

void SmtpPeer::restart() {
    stop();
    start();
}

void SmtpPeer::set_rules(const std::string& json) const {
    std::string tmp = dir_ + "/rules.json.tmp";
    std::ofstream(tmp) << json;
    fs::rename(tmp, dir_ + "/rules.json");
}

std::vector<SmtpPeer::Message> SmtpPeer::messages() const {
    std::vector<Message> out;
    for (int n = 1;; ++n) {
        fs::path base = fs::path(dir_) / "mail" / std::to_string(n);
        if (!fs::exists(base.string() + ".json"))
            return out;
        out.push_back({read_text(base.string() + ".eml"), read_text(base.string() + ".json")});
    }
}

int SmtpPeer::connections() const {
    std::string text = read_text(fs::path(dir_) / "connections");
    int n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}
