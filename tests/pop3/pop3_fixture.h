// What the POP3 session tests share: a fake host, the TCP library started, an
// empty console, a scratch directory, an account aimed at a fake server, and
// readers for what a session leaves behind.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "module/console.h"
#include "module/module_state.h"
#include "platform/tcpip/tcpip.h"
#include "pop3/pop3_session.h"
#include "tests/fakes/fake_host.h"
#include "tests/fakes/fake_pop3_server.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/test_files.h"

namespace pop3test {

inline const char* const kUser = "bob";
inline const char* const kPassword = "s3cret-Pw";

// The label prefix of the default account's counters.
inline std::string label(const std::string& event) {
    return "bob@127.0.0.1: " + event;
}

// Greeting, USER and PASS accepted.
inline std::vector<FakeStep> login_ok() {
    return {send("+OK fake POP3 ready\r\n"), recv(), send("+OK user\r\n"), recv(),
            send("+OK logged in\r\n")};
}
inline std::vector<std::string> login_lines() {
    return {"USER bob", std::string("PASS ") + kPassword};
}

template <typename T> std::vector<T> operator+(std::vector<T> a, const std::vector<T>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A RETR answer: the positive reply, the lines (each given its CR LF and
// dot-stuffed as a server does), the terminating ".".
inline std::string retr_reply(const std::vector<std::string>& lines) {
    std::string out = "+OK message follows\r\n";
    for (auto& l : lines)
        out += (l.rfind(".", 0) == 0 ? "." : "") + l + "\r\n";
    return out + ".\r\n";
}

class SessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake_host_install(host);
        g_state.stats_group = &host.stats_groups;
        g_state.panel = nullptr;
        g_state.active = 1;
        // The scripts play lock-step servers; the pipelining tests turn it on.
        g_state.pipelining = 0;
        if (g_state.tcp_library < 1)
            g_state.tcp_library = tcp_startup(0, 30);
        ASSERT_GE(g_state.tcp_library, 1);
        console_reset_for_tests();
        last_error = -99;
        scratch_dir = std::make_unique<qbtest::TempDir>("qb-pop3-scratch");
        scratch = scratch_dir->path();
        account = make_account(server.port());
    }
    void TearDown() override {
        scratch_dir.reset();
        std::filesystem::remove_all(scratch.string() + "-pki");
    }

    POP3_ACCOUNT make_account(int port, int connection_type = 0) {
        POP3_ACCOUNT a{};
        std::snprintf(a.host, sizeof a.host, "127.0.0.1");
        std::snprintf(a.username, sizeof a.username, "%s", kUser);
        std::snprintf(a.password, sizeof a.password, "%s", kPassword);
        std::snprintf(a.scratch_dir, sizeof a.scratch_dir, "%s", scratch.string().c_str());
        a.delete_after_retrieval = 1;
        a.connection_type = connection_type;
        a.timeout = 5;
        a.port = port;
        return a;
    }

    // Contents of the spool files, sorted (their names are random).
    std::vector<std::string> spool_contents() const {
        std::vector<std::string> out;
        for (const auto& name : qbtest::list_dir(scratch.string()))
            out.push_back(qbtest::read_file((scratch / name).string()));
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> spool_names() const { return qbtest::list_dir(scratch.string()); }

    static std::vector<std::string> console_texts() {
        std::vector<std::string> out;
        console_lock();
        for (LIST_NODE* n = console_lines()->head; n != nullptr; n = n->next)
            out.emplace_back(static_cast<const char*>(n->data));
        console_unlock();
        return out;
    }

    // The session, then the server's side of it over.
    int run_session(std::size_t connection = 0) {
        int result = pop3_session(&account);
        EXPECT_TRUE(server.wait_finished(connection)) << "the fake server's script did not end";
        return result;
    }

    FakeHost host;
    FakePop3Server server;
    std::unique_ptr<qbtest::TempDir> scratch_dir;
    std::filesystem::path scratch;
    POP3_ACCOUNT account{};
};

} // namespace pop3test
