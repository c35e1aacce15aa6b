// The whole way of a message: a private dovecot holds N messages of S bytes,
// `quorbin-host --once` runs on a fresh base directory and brings them into
// the local Maildirs.  Printed per case: messages/s and MiB/s up to the last
// Maildir file (split into the download, up to the first Maildir file, and the
// delivery after it), the host's wall time (including the settling wait of
// --once) and its CPU seconds (user + system, from wait4).
//
//   whole_path_bench [N [S]]      (default 1000 messages of 4096 bytes)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/e2e/host_process.h"
#include "tests/fakes/dovecot_server.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each case differs in two settings of the account line: distributing puts "-" in place of the
// local user, and tls selects both the port and the connection flag.
struct Case {
    const char* name;
    bool distributing;
    bool tls;
};

// A message of exactly size bytes (LF lines), addressed to alice.
std::string message(int i, size_t size) {
    // These headers take 143 bytes plus the digits of i twice. For i = 0 and size 4096 that is
    // 145; 54 lines of 72 bring it to 4033, and 62 'y' with a line feed complete it. Nothing is
    // cut here, so size must be at least the header length, which main ensures.
    std::string text = "Message-ID: <bench" + std::to_string(i) +
                       "@remote.example>\nFrom: Sender <s@remote.example>\n"
                       "To: Alice <alice@example.org>, someone@far.example\n"
                       "Subject: bench message " +
                       std::to_string(i) + "\n\n";
    std::string line = std::string(71, 'x') + "\n";
    while (text.size() + line.size() <= size)
        text += line;
    // With one byte missing, the run of 'y' is empty and the line feed alone is added.
    if (text.size() < size)
        text += std::string(size - text.size() - 1, 'y') + "\n";
    return text;
}

// QB_BIN_DIR takes precedence; without it the host is expected beside this executable.
std::string host_program() {
    if (const char* dir = std::getenv("QB_BIN_DIR"))
        return std::string(dir) + "/quorbin-host";
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    // readlink writes no terminating null, so the length comes from n. If it fails, the path is
    // empty, rfind gives npos, npos + 1 wraps to 0, and the bare program name remains, which execv
    // looks up in the current directory.
    std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
    return path.substr(0, path.rfind('/') + 1) + "quorbin-host";
}

pid_t start_host(const e2e::BaseDir& base) {
    std::vector<std::string> args = {host_program(), "--base",         base.path,
                                     "--once",       "--once-timeout", "600"};
    pid_t pid = ::fork();
    // The child sends both output streams to host.out, which run_case prints when the case fails.
    // If execv returns, _exit(127) ends the child without flushing stdio buffers copied from the
    // parent, and run_case sees a nonzero status.
    if (pid == 0) {
        int fd = ::open(base.file("host.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        // The pointers refer to the strings in args, which must stay unchanged until execv; the
        // list has to end with a null pointer.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double cpu_seconds(const rusage& ru) {
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void write_settings(const e2e::BaseDir& base, const DovecotServer& dovecot, const Case& c) {
    base.write_ini("MYNAME: mx.example.org\nLOCAL_USERS: alice\nLOCAL_DOMAINS: example.org\n"
                   "TLS_CA_FILE: " +
                       dovecot.ca_path() + "\n",
                   "Poll : 3600\nTimeout : 60\n");
    // Port and flag must agree, so both follow c.tls. The "8" written below is ACCOUNT_TLS_DIRECT;
    // a single-user TLS line reads host, user, password, alice, "-", port, "-", 8.
    int port = c.tls ? dovecot.tls_port() : dovecot.plain_port();
    e2e::write_file(base.file("QUORBIND.DAT"), std::string("127.0.0.1,alice,alice-secret,") +
                                                   (c.distributing ? "-" : "alice") + ",-," +
                                                   std::to_string(port) + ",-," +
                                                   (c.tls ? "8" : "0") + "\n");
}

// One case; false when not every message arrived.
bool run_case(DovecotServer& dovecot, const Case& c, int count, size_t size) {
    std::vector<std::string> mail;
    for (int i = 0; i < count; i++)
        mail.push_back(message(i, size));
    dovecot.seed("alice", mail);
    // A new base directory for each case keeps Maildir files of an earlier case out of the counts.
    e2e::BaseDir base;
    write_settings(base, dovecot, c);
    std::string new_dir = base.file("mail/alice/new");

    auto start = Clock::now();
    pid_t pid = start_host(base);
    // A default time point means "not seen yet"; the loop sets each mark once.
    Clock::time_point first_file{}, last_file{};
    int status = 0;
    rusage ru{};
    for (;;) {
        // Once the last file has been seen the directory is no longer listed. files is then 0, so
        // neither mark can move while the host finishes.
        size_t files = last_file == Clock::time_point{} ? e2e::list_dir(new_dir).size() : 0;
        if (files > 0 && first_file == Clock::time_point{})
            first_file = Clock::now();
        // When all messages turn up in one pass, both marks fall together and the delivery time
        // comes out near zero. The polling interval of 5 ms limits how finely the two phases can
        // be told apart.
        if (files >= static_cast<size_t>(count))
            last_file = Clock::now();
        // WNOHANG returns 0 while the host runs, so polling continues. When it has ended, this
        // call reaps it and fills in its status and usage.
        if (::wait4(pid, &status, WNOHANG, &ru) == pid)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    double wall = seconds(Clock::now() - start);
    size_t delivered = e2e::list_dir(new_dir).size();
    // A case counts when the host exited by itself with 0, the Maildir holds exactly count files
    // and the server's mailbox is empty. The last condition also gives the next case an empty
    // mailbox to seed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || delivered != static_cast<size_t>(count) ||
        dovecot.message_count("alice") != 0) {
        std::fprintf(stderr, "%s: host status %d, %zu of %d delivered, %zu left on the server\n%s",
                     c.name, status, delivered, count, dovecot.message_count("alice"),
                     e2e::read_file(base.file("host.out")).c_str());
        return false;
    }
    double to_last = seconds(last_file - start);
    // This is the nominal volume, not the size on disk: 1000 messages of 4096 bytes are 3.91 MiB,
    // so 2 s to the last file gives 500 msg/s and 1.95 MiB/s.
    double mib = static_cast<double>(count) * static_cast<double>(size) / (1024.0 * 1024.0);
    std::printf("%-20s %7.1f msg/s %6.2f MiB/s | to last file %6.3f s (download %6.3f, "
                "delivery %6.3f) | host wall %6.3f s, CPU %6.3f s (user %6.3f, sys %6.3f)\n",
                c.name, count / to_last, mib / to_last, to_last, seconds(first_file - start),
                seconds(last_file - first_file), wall, cpu_seconds(ru),
                static_cast<double>(ru.ru_utime.tv_sec) + ru.ru_utime.tv_usec / 1e6,
                static_cast<double>(ru.ru_stime.tv_sec) + ru.ru_stime.tv_usec / 1e6);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    long size = argc > 2 ? std::atol(argv[2]) : 4096;
    // Text that is no number converts to 0 and is refused too. Headers reach at most 163 bytes
    // with a ten-digit index, so 256 leaves message() room to hit the exact size.
    if (count <= 0 || size < 256) {
        std::fprintf(stderr, "usage: whole_path_bench [MESSAGES [BYTES >= 256]]\n");
        return 64;
    }
    if (DovecotServer::binary().empty()) {
        std::fprintf(stderr, "dovecot is not installed (Debian package dovecot-pop3d)\n");
        return 1;
    }
    try {
        // One server serves all cases in turn; starting it inside the try turns an exception into
        // exit status 1.
        DovecotServer dovecot;
        std::printf("%d messages of %ld bytes, dovecot -> quorbin-host --once -> Maildir\n", count,
                    size);
        const Case cases[] = {{"single-user, plain", false, false},
                              {"distributing, plain", true, false},
                              {"single-user, TLS", false, true}};
        for (const auto& c : cases)
            if (!run_case(dovecot, c, count, static_cast<size_t>(size)))
                return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
