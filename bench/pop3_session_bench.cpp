// Downloads N messages of S bytes from a private dovecot through pop3_session
// and prints messages/s, MiB/s and the CPU seconds of this process (the
// client: session, TCP library, spool files).
//
//   pop3_session_bench                 1000 x 4 KiB and 20 x 10 MiB, plain
//   pop3_session_bench N S [plain|stls|tls]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "module/console.h"
#include "module/module_state.h"
#include "platform/tcpip/tcpip.h"
#include "pop3/pop3_session.h"
#include "tests/fakes/dovecot_server.h"
#include "tests/fakes/fake_host.h"

namespace {

// A message of exactly size bytes: a few headers, then lines of 76 characters.
std::string make_message(std::size_t size, int serial) {
    // Whole lines go in while they fit, then one partial line closes the gap. For size 4096 and
    // serial 0 the headers take 74 bytes, 52 lines of 76 bring that to 4026, and 69 'x' plus a
    // line feed fill the rest.
    std::string m = "From: bench@example.test\nTo: alice@example.test\nSubject: bench message " +
                    std::to_string(serial) + "\n\n";
    static const std::string kLine =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-0123456789.:\n";
    while (m.size() + kLine.size() <= size)
        m += kLine;
    while (m.size() + 1 < size)
        m += 'x';
    if (m.size() < size)
        m += '\n';
    // Cuts the text when size is smaller than the headers; otherwise the length is already exact.
    return m.substr(0, size);
}

double cpu_seconds() {
    // RUSAGE_SELF covers every thread of this process but no child process, so user and system
    // time here is client work.
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// Any other word gives 0, the plain connection.
int mode_bits(const std::string& mode) {
    return mode == "stls" ? ACCOUNT_TLS_STLS : mode == "tls" ? ACCOUNT_TLS_DIRECT : 0;
}

int run(int count, std::size_t size, const std::string& mode) {
    DovecotServer dovecot;
    tcp_set_tls_trust(dovecot.ca_path().c_str(), nullptr);
    std::vector<std::string> messages;
    for (int i = 0; i < count; i++)
        messages.push_back(make_message(size, i));
    dovecot.seed("alice", messages);
    // The large case holds 200 MiB of text at this point; it is released before the measured part
    // begins.
    messages.clear();

    auto scratch =
        std::filesystem::temp_directory_path() / ("qb-pop3-bench-" + std::to_string(::getpid()));
    // The directory is named by process id, so both default runs use the same one. A file left in
    // it would be counted in the stored bytes below.
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch);
    POP3_ACCOUNT account{};
    std::snprintf(account.host, sizeof account.host, "127.0.0.1");
    std::snprintf(account.username, sizeof account.username, "alice");
    std::snprintf(account.password, sizeof account.password, "alice-secret");
    std::snprintf(account.scratch_dir, sizeof account.scratch_dir, "%s", scratch.c_str());
    account.delete_after_retrieval = 1;
    account.connection_type = mode_bits(mode);
    account.timeout = 60;
    // Direct TLS has a port of its own. STLS starts on the plain port, because the upgrade happens
    // inside the session.
    account.port = mode == "tls" ? dovecot.tls_port() : dovecot.plain_port();

    // The CPU readings enclose the wall-clock readings, so the cost of getrusage stays out of the
    // wall time.
    double cpu0 = cpu_seconds();
    auto t0 = std::chrono::steady_clock::now();
    int got = pop3_session(&account);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double cpu = cpu_seconds() - cpu0;

    // Throughput is based on what the session stored, so the files must be summed before the
    // directory goes.
    std::uintmax_t bytes = 0;
    for (auto& e : std::filesystem::directory_iterator(scratch))
        bytes += e.file_size();
    // Cleaning up before the count is checked leaves no directory or trust setting behind on a
    // short download either.
    std::filesystem::remove_all(scratch);
    tcp_set_tls_trust(nullptr, nullptr);
    if (got != count) {
        std::fprintf(stderr, "pop3_session_bench: %d of %d messages (last_error %d)\n", got, count,
                     last_error);
        return 1;
    }
    double mib = double(bytes) / (1024.0 * 1024.0);
    std::printf("%-5s %6d x %9zu B: %8.3f s wall, %9.1f messages/s, %8.2f MiB/s, %7.3f s CPU "
                "(client), %.1f MiB stored\n",
                mode.c_str(), count, size, wall, count / wall, mib / wall, cpu, mib);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    FakeHost host;
    fake_host_install(host);
    g_state.tcp_library = tcp_startup(0, 30);
    g_state.panel = nullptr;
    try {
        if (argc >= 3)
            return run(std::atoi(argv[1]), std::strtoull(argv[2], nullptr, 10),
                       argc >= 4 ? argv[3] : "plain");
        int rc = run(1000, 4 * 1024, "plain");
        // The large case runs when the small one returned 0; otherwise its failure becomes the
        // exit status.
        return rc != 0 ? rc : run(20, 10 * 1024 * 1024, "plain");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pop3_session_bench: %s\n", e.what());
        return 1;
    }
}
