// The host program as an administrator runs it: start, statistics, stop.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/e2e/host_process.h"

namespace {

using e2e::BaseDir;
using e2e::HostProcess;

// The parameter is the signal number, so the body below runs once for SIGTERM and once for SIGINT.
class StopSignal : public ::testing::TestWithParam<int> {};

TEST_P(StopSignal, RunsRegistersStatisticsAndStopsCleanly) {
    BaseDir base;
    base.write_ini("MYNAME: mx.example.org\nLOCAL_USERS: alice\n", "Poll : 3600\n");
    // Declared after base, so it is destroyed first: when an ASSERT leaves the test early, the
    // child is killed and reaped before its directory is removed. Without --once the host keeps
    // running until it is signalled.
    HostProcess host(base, {});
    ASSERT_TRUE(host.started());
    // The awaited label is also the last one checked below. Waiting for it, rather than for the
    // file to exist, keeps the single read that follows from coming too early.
    ASSERT_TRUE(
        e2e::wait_for_text(base.file("statistics.json"), "Poll cycles since startup", 20000))
        << host.output();
    std::string stats = base.stats();
    for (const char* piece :
         {"\"title\": \"QuorbinD POP3 Client\"",
          "{\"id\": 3500, \"label\": \"Messages downloaded since startup\"",
          "{\"id\": 3501, \"label\": \"Suppressed due to duplicate message ID\"",
          "{\"id\": 3502, \"label\": \"Poll cycles since startup\""})
        EXPECT_NE(stats.find(piece), std::string::npos) << piece << "\n" << stats;
    EXPECT_NE(base.log().find("module QuorbinD (QuorbinD POP3 Client) initialised"),
              std::string::npos)
        << base.log();
    host.signal(GetParam());
    // Status 0 shows that the host handled the signal and exited by itself. Death by an unhandled
    // SIGTERM (15) would give -1000 - 15 = -1015, and a timeout -1.
    EXPECT_EQ(host.wait(20000), 0) << host.output();
    // The log is read only after wait() has seen the process end, so its closing lines can be
    // expected there.
    EXPECT_NE(base.log().find("stopping on"), std::string::npos) << base.log();
    EXPECT_NE(base.log().find("ends with status 0"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) {
                             return info.param == SIGTERM ? "SIGTERM" : "SIGINT";
                         });

// One way to make the module refuse its settings. The name becomes the suffix of the test name, so
// it must be unique and hold only letters, digits and underscores.
struct InitFailure {
    const char* name;
    const char* ini;    // nullptr: no settings file at all
    const char* reason; // the module's console line that says why
};

class ModuleInitFailure : public ::testing::TestWithParam<InitFailure> {};

TEST_P(ModuleInitFailure, ExitsWithStatusOneAndSaysSo) {
    BaseDir base;
    // The null check keeps "no file" apart from "a file without a section"; building a std::string
    // from nullptr would be undefined behaviour.
    if (GetParam().ini)
        e2e::write_file(base.file("QUORBIN.INI"), GetParam().ini);
    HostProcess host(base, {"--once"});
    ASSERT_TRUE(host.started());
    EXPECT_EQ(host.wait(20000), 1) << host.output();
    EXPECT_NE(base.log().find("failed to initialise (_qpmi_init returned 0)"), std::string::npos)
        << base.log();
    // The failure line says "failed to initialise (", which this text does not match; only a line
    // ending in "initialised" would.
    EXPECT_EQ(base.log().find("initialised\n"), std::string::npos) << base.log();
}

// The module says why on its console before any panel exists: the line
// reaches the host's output and its log all the same.
TEST_P(ModuleInitFailure, ModuleReasonForRefusingToStartIsLost) {
    BaseDir base;
    if (GetParam().ini)
        e2e::write_file(base.file("QUORBIN.INI"), GetParam().ini);
    HostProcess host(base, {"--once"});
    ASSERT_TRUE(host.started());
    EXPECT_EQ(host.wait(20000), 1) << host.output();
    // The log carries the line behind a "console: " prefix, while the host's output must hold it
    // bare, as a whole line between two newlines.
    const std::string line = std::string("console: ") + GetParam().reason;
    EXPECT_NE(base.log().find(line), std::string::npos) << base.log();
    EXPECT_NE(host.output().find(std::string("\n") + GetParam().reason + "\n"), std::string::npos)
        << host.output();
}

// The settings are raw text because write_ini() puts in both sections every time, and two of these
// cases need one of them left out.
INSTANTIATE_TEST_SUITE_P(
    Settings, ModuleInitFailure,
    ::testing::Values(InitFailure{"no_settings_file", nullptr,
                                  "Fatal error: unable to open QUORBIN.INI"},
                      InitFailure{"no_module_section", "[GENERAL]\nMYNAME: mx.example.org\n",
                                  "Fatal error: no QUORBIND section in QUORBIN.INI"},
                      InitFailure{"no_general_section", "[QuorbinD]\nPoll : 30\n",
                                  "Fatal error: no GENERAL section in QUORBIN.INI."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostProgram, MissingModuleFileIsAnInitFailure) {
    BaseDir base;
    base.write_ini("", "");
    // The settings are complete and the path lies in the fresh base directory, so the absent
    // module is what stops the start.
    HostProcess host(base, {"--module", base.file("no-such-module.so")});
    EXPECT_EQ(host.wait(20000), 1);
    EXPECT_NE(base.log().find("cannot load"), std::string::npos) << base.log();
}

TEST(HostProgram, HttpFrontEndWithAnUnusableAddressIsRefusedClearly) {
    struct Case {
        const char* listen;
        const char* reason;
    };
    // The cases fail at successive parts of ADDRESS:PORT: no colon, a host name instead of an
    // address, and a port above 65535.
    for (const Case& c : {Case{"127.0.0.1", "expected ADDRESS:PORT"},
                          Case{"localhost:8080", "\"localhost\" is not a numeric IP address"},
                          Case{"127.0.0.1:70000", "\"70000\" is not a port number"}}) {
        SCOPED_TRACE(c.listen);
        // A new directory for each case, so a token file found at the end could only come from
        // this run.
        BaseDir base;
        base.write_ini("", "");
        HostProcess host(base, {"--http", c.listen});
        EXPECT_EQ(host.wait(20000), 64);
        EXPECT_NE(host.output().find(c.reason), std::string::npos) << host.output();
        EXPECT_NE(host.output().find("usage: quorbin-host"), std::string::npos);
        EXPECT_EQ(::access(base.file("http.token").c_str(), F_OK), -1) << "nothing was started";
    }
}

// One request over a fresh connection; the whole answer, head and body.
std::string http_get(int port, const std::string& target) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        // "Connection: close" asks the server to close after its answer, which is what ends the
        // recv loop below; that loop has no timeout of its own.
        std::string request = "GET " + target +
                              " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nConnection: close\r\n\r\n";
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would kill the test program. A failed or short send leaves the answer empty, as a
        // failed connect does, and the callers' status line checks then fail.
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            ssize_t n;
            while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                answer.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return answer;
}

// The search resumes one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
size_t count_of(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

TEST(HostProgram, HttpFrontEndServesThePageOnlyWithItsToken) {
    BaseDir base;
    base.write_ini("MYNAME: mx.example.org\nLOCAL_USERS: alice\n", "Poll : 3600\n");
    HostProcess host(base, {"--http", "127.0.0.1:0"}); // any free port
    ASSERT_TRUE(host.started());
    // The address line is awaited first because the port, chosen at run time, can be learnt only
    // from it.
    ASSERT_TRUE(e2e::wait_for_text(base.file("host.out"), "/?token=", 20000)) << host.output();
    std::string token = e2e::read_file(base.file("http.token"));
    // The token is later put into a URL and searched for in other texts, where a trailing newline
    // would spoil the match.
    while (!token.empty() && token.back() == '\n')
        token.pop_back();
    ASSERT_GE(token.size(), 32u);
    struct stat st {};
    ASSERT_EQ(::stat(base.file("http.token").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the token file is the owner's only";

    std::string out = host.output();
    std::string prefix = "http://127.0.0.1:";
    size_t at = out.find(prefix);
    ASSERT_NE(at, std::string::npos) << out;
    // atoi stops at the first non-digit, so "40123/?token=..." gives 40123; with no digits it
    // gives 0, which the next check rejects.
    int port = std::atoi(out.c_str() + at + prefix.size());
    ASSERT_GT(port, 0) << out;
    EXPECT_NE(out.find(prefix + std::to_string(port) + "/?token=" + token + "\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(count_of(out, token), 1u) << "the address with the token is printed once\n" << out;
    EXPECT_EQ(base.log().find(token), std::string::npos) << "the token never goes to the log";

    std::string refused = http_get(port, "/");
    // rfind with position 0 can match only at the very start, so this is a prefix test on the
    // status line.
    EXPECT_EQ(refused.rfind("HTTP/1.1 401", 0), 0u) << refused;
    std::string page = http_get(port, "/?token=" + token);
    EXPECT_EQ(page.rfind("HTTP/1.1 200", 0), 0u) << page.substr(0, 300);
    EXPECT_NE(page.find("<title>Quorbin/32 host</title>"), std::string::npos);

    host.signal(SIGTERM);
    EXPECT_EQ(host.wait(20000), 0) << host.output();
    EXPECT_EQ(::access(base.file("http.token").c_str(), F_OK), -1)
        << "the token file goes with the front end";
}

TEST(HostProgram, OnceWithNothingToPollEndsWithStatusZero) {
    BaseDir base; // no account file: the cycle runs and ends at once
    base.write_ini("", "Poll : 3600\n");
    HostProcess host(base, {"--once"});
    // Poll is set to 3600, yet --once must end the host after a single cycle, without any signal.
    EXPECT_EQ(host.wait(60000), 0) << host.output();
    // Read after the exit, so the statistics file must outlive the process and already count the
    // cycle just run.
    EXPECT_NE(
        base.stats().find("\"label\": \"Poll cycles since startup\", \"kind\": 1, \"value\": 1"),
        std::string::npos)
        << base.stats();
    EXPECT_NE(base.log().find("the poll and its deliveries have ended"), std::string::npos);
}

} // namespace
