// The host program as an administrator runs it: start, statistics, stop.
#include <gtest/gtest.h>

#include <csignal>

#include "tests/e2e/host_process.h"

namespace {

using e2e::BaseDir;
using e2e::HostProcess;

class StopSignal : public ::testing::TestWithParam<int> {};

TEST_P(StopSignal, RunsRegistersStatisticsAndStopsCleanly) {
    BaseDir base;
    base.write_ini("MYNAME: mx.example.org\nLOCAL_USERS: alice\n", "Poll : 3600\n");
    HostProcess host(base, {});
    ASSERT_TRUE(host.started());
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
    EXPECT_EQ(host.wait(20000), 0) << host.output();
    EXPECT_NE(base.log().find("stopping on"), std::string::npos) << base.log();
    EXPECT_NE(base.log().find("ends with status 0"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) {
                             return info.param == SIGTERM ? "SIGTERM" : "SIGINT";
                         });

struct InitFailure {
    const char* name;
    const char* ini; // nullptr: no settings file at all
};

class ModuleInitFailure : public ::testing::TestWithParam<InitFailure> {};

TEST_P(ModuleInitFailure, ExitsWithStatusOneAndSaysSo) {
    BaseDir base;
    if (GetParam().ini)
        e2e::write_file(base.file("QUORBIN.INI"), GetParam().ini);
    HostProcess host(base, {"--once"});
    ASSERT_TRUE(host.started());
    EXPECT_EQ(host.wait(20000), 1) << host.output();
    EXPECT_NE(base.log().find("failed to initialise (_qpmi_init returned 0)"), std::string::npos)
        << base.log();
    EXPECT_EQ(base.log().find("initialised\n"), std::string::npos) << base.log();
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ModuleInitFailure,
    ::testing::Values(InitFailure{"no_settings_file", nullptr},
                      InitFailure{"no_module_section", "[GENERAL]\nMYNAME: mx.example.org\n"},
                      InitFailure{"no_general_section", "[QuorbinD]\nPoll : 30\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostProgram, MissingModuleFileIsAnInitFailure) {
    BaseDir base;
    base.write_ini("", "");
    HostProcess host(base, {"--module", base.file("no-such-module.so")});
    EXPECT_EQ(host.wait(20000), 1);
    EXPECT_NE(base.log().find("cannot load"), std::string::npos) << base.log();
}

TEST(HostProgram, HttpFrontEndIsRefusedClearly) {
    BaseDir base;
    base.write_ini("", "");
    HostProcess host(base, {"--http", "127.0.0.1:8080"});
    EXPECT_EQ(host.wait(20000), 64);
    EXPECT_NE(host.output().find("not built yet"), std::string::npos) << host.output();
}

TEST(HostProgram, OnceWithNothingToPollEndsWithStatusZero) {
    BaseDir base; // no account file: the cycle runs and ends at once
    base.write_ini("", "Poll : 3600\n");
    HostProcess host(base, {"--once"});
    EXPECT_EQ(host.wait(60000), 0) << host.output();
    EXPECT_NE(
        base.stats().find("\"label\": \"Poll cycles since startup\", \"kind\": 1, \"value\": 1"),
        std::string::npos)
        << base.stats();
    EXPECT_NE(base.log().find("the poll and its deliveries have ended"), std::string::npos);
}

} // namespace
