// Header lines and the distributing run over arbitrary spool-file bytes.
// Every run must end with the message either queued whole (NUL bytes aside,
// which a text job cannot carry) or counted as non-local; never lost, never
// left behind, and no header line holding a line end.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "config/account.h"
#include "delivery/distribute.h"
#include "delivery/header_reader.h"
#include "fuzz/fuzz_scratch.h"
#include "module/console.h"
#include "module/module_state.h"
#include "tests/delivery/job_text.h"
#include "tests/fakes/fake_host.h"
#include "tests/fakes/test_files.h"

namespace {

// Static storage, because g_state.my_name goes on pointing here from one input to the next.
char g_my_name[] = "fuzz.example.test";

// One directory and one fake host serve every input. Two random numbers in the directory name keep
// targets running side by side apart.
struct Scratch {
    Scratch() {
        std::random_device random;
        dir = fuzz_scratch_root() /
              ("qb_fuzz_headers_" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(dir);
        fake_host_install(host);
        host.local_users = {"alice@example.test", "bob@example.test", "dave"};
        g_state.my_name = g_my_name;
    }
    ~Scratch() {
        // The overload taking an error code reports a failure there; an exception leaving a
        // destructor would end the process.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::filesystem::path dir;
    FakeHost host;
};

// Built at the first call and kept until exit, so whatever one input leaves in the host is still
// there for the next; distribute() therefore clears it first.
Scratch& scratch() {
    static Scratch s;
    return s;
}

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "read_header_line_fuzz: %s\n", what);
        std::abort();
    }
}

// Header lines free of line ends and NUL bytes, together never longer than
// the input.
void read_lines_directly(const uint8_t* data, size_t size) {
    FILE* file = std::tmpfile();
    check(file != nullptr, "no temporary file");
    if (size > 0)
        std::fwrite(data, 1, size, file);
    // A stream that was just written has to be repositioned before it may be read, and the reading
    // has to start at the first byte.
    std::rewind(file);
    std::string line;
    size_t total = 0;
    // The bound allows one call more than there are bytes. With 3 bytes, four non-empty lines
    // would bring total to at least 4 and fail the first check, so the loop ends at an empty line
    // or aborts.
    for (size_t lines = 0; lines <= size; lines++) {
        read_header_line(file, &line);
        total += line.size();
        check(total <= size, "header lines longer than the input");
        check(line.find('\n') == std::string::npos, "line feed in a header line");
        check(line.find('\r') == std::string::npos, "carriage return kept");
        check(line.find('\0') == std::string::npos, "NUL byte kept");
        if (line.empty())
            break;
    }
    std::fclose(file);
}

// Copies the text while the lock is held, since the node belongs to the console's list. With no
// lines the result is empty, which fails the caller's comparison.
std::string last_console_line() {
    std::string out;
    console_lock();
    if (LIST_NODE* tail = console_lines()->tail)
        out = static_cast<const char*>(tail->data);
    console_unlock();
    return out;
}

// Runs one message through the distribution and accepts two outcomes: exactly one job holding the
// whole text, or no job and a console line that counts the message as non-local. The second is
// allowed only without a default user.
void distribute(const std::string& bytes, const char* default_user, int flags) {
    Scratch& s = scratch();
    s.host.jobs.clear();
    console_reset_for_tests();
    const auto spool = s.dir / "P00000.QDD";
    {
        std::ofstream out(spool, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    distribute_spool_files(s.dir.string().c_str(), default_user, "X-Envelope-To;X-Rcpt", flags);
    check(!std::filesystem::exists(spool), "spool file left behind");
    // The spool file's own file may stay, emptied for the next message.
    check(qbtest::list_dir(s.dir.string()).empty(), "working file left behind");
    if (s.host.jobs.empty()) {
        check(default_user == nullptr, "default user given no job");
        check(last_console_line() == "  - 1 non-local message ignored.", "message lost silently");
        return;
    }
    check(s.host.jobs.size() == 1, "more than one job for one message");
    const std::string expected = delivery_test::job_text(bytes);
    const std::string& data = s.host.jobs[0].data;
    // The first CR LF ends the trace line put before the message. In "Received: x\r\nabc" it is
    // found at 11, and the text from 13 on, "abc", is what must equal the expected job text.
    size_t trace_end = data.find("\r\n");
    check(trace_end != std::string::npos && data.compare(0, 9, "Received:") == 0, "no trace line");
    check(data.substr(trace_end + 2) == expected, "job data differs from the spool file");
    check(!s.host.jobs[0].recipients.empty(), "job without recipients");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    read_lines_directly(data, size);
    std::string bytes = size > 0 ? std::string(reinterpret_cast<const char*>(data), size) : "";
    distribute(bytes, nullptr, 0);
    // With a default user a message may no longer end as non-local, so this run must produce a
    // job, and the headers-only flag does not relax the comparison of its text.
    distribute(bytes, "postmaster", ACCOUNT_HEADERS_ONLY);
    return 0;
}
