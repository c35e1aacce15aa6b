// _qpmi_init: the host record, the settings file's fatal errors, the name of
// the mail system and the module information written back.
#include <gtest/gtest.h>

#include <cstring>

#include "module/exports.h"
#include "module/module_init.h"
#include "module/module_state.h"
#include "platform/tcpip/tcpip.h"
#include "tests/fakes/fake_host.h"
#include "tests/module/module_test_support.h"

namespace {

// Calls _qpmi_init with a fake host record and a temporary base directory, then checks its result,
// the console lines and what it left in g_state and the module information. A test writes
// QUORBIN.INI before the call, because init reads it from the base directory. Since g_state and
// the console outlive a test, the fixture resets them on both sides and ends the TCP/IP library's
// use if init started it. The information record is filled with 0xAA beforehand, so bytes that
// init leaves alone can be recognised.
class InitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FakeHost::current = &fake_;
        fake_module_state_reset();
        console_reset_for_tests();
        std::memset(&info_, 0xAA, sizeof info_);
    }
    void TearDown() override {
        // A handle of 1 or more is a started library. Setting the field to 0 after the shutdown
        // keeps the handle from being shut down a second time.
        if (g_state.tcp_library >= 1) {
            tcp_shutdown(g_state.tcp_library);
            g_state.tcp_library = 0;
        }
        fake_module_state_reset();
        console_reset_for_tests();
    }
    int init() { return _qpmi_init("", &fake_.record, &info_); }

    TempBase base_;
    FakeHost fake_;
    MODULE_INFO info_;
};

// An empty ini text still makes a file, so it fails on the missing GENERAL section, while null
// fails on opening the file.
struct FatalCase {
    const char* name;
    const char* ini; // null: no QUORBIN.INI at all
    std::vector<std::string> console;
};

void PrintTo(const FatalCase& c, std::ostream* os) {
    *os << c.name;
}

// The empty strings are part of the expected output: the messages start with line ends, two for
// the first three cases and one for the missing module section.
const FatalCase kFatalCases[] = {
    {"no_settings_file", nullptr, {"", "", "Fatal error: unable to open QUORBIN.INI"}},
    {"no_general_section",
     "[QuorbinD]\nPOLL:5\n",
     {"", "", "Fatal error: no GENERAL section in QUORBIN.INI."}},
    {"empty_file", "", {"", "", "Fatal error: no GENERAL section in QUORBIN.INI."}},
    {"no_module_section",
     "[GENERAL]\nMYNAME:mail.example\n[Other]\nPOLL:5\n",
     {"", "Fatal error: no QUORBIND section in QUORBIN.INI"}},
};

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second
// ::testing::Test base beside the one from InitTest.
class InitFatal : public InitTest, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(InitFatal, FailsWithTheMessage) {
    if (GetParam().ini != nullptr) {
        base_.write("QUORBIN.INI", GetParam().ini);
    }
    EXPECT_EQ(init(), 0);
    EXPECT_EQ(console_texts(), GetParam().console);
    // A fatal error in the settings must come before the host is asked for a name.
    EXPECT_TRUE(fake_.get_value_requests.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, InitFatal, ::testing::ValuesIn(kFatalCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InitTest, SettingsReadBeforeAFatalErrorStay) {
    // GENERAL is there but the module's own section is not, so init fails after MYNAME has been
    // read.
    base_.write("QUORBIN.INI", "[GENERAL]\nMYNAME:mail.example\n");
    EXPECT_EQ(init(), 0);
    ASSERT_NE(g_state.my_name, nullptr);
    EXPECT_STREQ(g_state.my_name, "mail.example");
}

TEST_F(InitTest, NameFromTheSettingsFileWithoutAskingTheHost) {
    base_.write("QUORBIN.INI", "[GENERAL]\nMYNAME:mail.example\n[QuorbinD]\nPOLL:45\n");
    ASSERT_EQ(init(), 1);
    EXPECT_STREQ(g_state.my_name, "mail.example");
    EXPECT_TRUE(fake_.get_value_requests.empty());
    EXPECT_EQ(g_state.poll_interval, 45);
}

TEST_F(InitTest, NameFromTheHostWhenTheSettingsHaveNone) {
    base_.write("QUORBIN.INI", "[GENERAL]\nOTHER:x\n[QuorbinD]\n");
    // The GENERAL section exists but has no MYNAME, which is what makes init turn to the host.
    fake_.my_name = "host.given.name";
    ASSERT_EQ(init(), 1);
    ASSERT_NE(g_state.my_name, nullptr);
    EXPECT_STREQ(g_state.my_name, "host.given.name");
    EXPECT_EQ(fake_.get_value_requests, (std::vector<int>{HOST_VALUE_MY_NAME}));
    // A copy: the host's text may change or go away.
    EXPECT_NE(g_state.my_name, fake_.my_name.c_str());
}

TEST_F(InitTest, WritesShortNameAndTitleAndNothingElseOfTheInfo) {
    base_.write("QUORBIN.INI", "[GENERAL]\n[QuorbinD]\n");
    ASSERT_EQ(init(), 1);
    EXPECT_STREQ(info_.short_name, "QuorbinD");
    EXPECT_STREQ(info_.title, "QuorbinD POP3 Client");
    // The 0xAA from SetUp must still stand in both areas; another value means init wrote beyond
    // the short name and the title.
    for (unsigned char byte : info_.host_area) {
        ASSERT_EQ(byte, 0xAA);
    }
    for (unsigned char byte : info_.host_area2) {
        ASSERT_EQ(byte, 0xAA);
    }
}

TEST_F(InitTest, CopiesTheHostRecordWhole) {
    base_.write("QUORBIN.INI", "[GENERAL]\n[QuorbinD]\n");
    ASSERT_EQ(init(), 1);
    ASSERT_NE(g_state.host, nullptr);
    // Different address, same bytes: the module works on its own copy, not on the record the
    // caller handed in.
    EXPECT_NE(g_state.host, &fake_.record);
    EXPECT_EQ(std::memcmp(g_state.host, &fake_.record, sizeof(HOST_INTERFACE)), 0);
    EXPECT_NE(g_state.settings_lock, nullptr);
    EXPECT_GE(g_state.tcp_library, 1);
}

TEST_F(InitTest, RefusesARecordWithoutAnOperationItUses) {
    base_.write("QUORBIN.INI", "[GENERAL]\n[QuorbinD]\n");
    // The value itself does not matter; it is kept to show that a refused record leaves the
    // pointer as it was.
    HOST_INTERFACE* before = g_state.host;
    for (int i = 0; i < kUsedHostSlotCount; ++i) {
        int slot = kUsedHostSlots[i];
        SCOPED_TRACE("slot " + std::to_string(slot));
        // Each round starts from a complete copy and clears one slot, so that slot is the sole
        // reason for the refusal.
        HOST_INTERFACE record = fake_.record;
        record.slots[slot] = nullptr;
        fake_.log_lines.clear();
        console_reset_for_tests();
        EXPECT_EQ(_qpmi_init("", &record, &info_), 0);
        EXPECT_EQ(g_state.host, before); // nothing copied
        std::string expected = "QuorbinD: the host interface lacks operation " +
                               std::to_string(slot) + " (slot at byte " +
                               std::to_string(HOST_INTERFACE_SLOT_OFFSET(slot)) +
                               "); module not started.";
        EXPECT_EQ(console_texts(), (std::vector<std::string>{expected}));
        // When the log operation is the missing one, the message can reach the console only. For
        // the other slots the same text also goes to the host log, behind 9100 and 15.
        if (slot == HOST_SLOT_LOG_MESSAGE) {
            EXPECT_TRUE(fake_.log_lines.empty());
        } else {
            EXPECT_EQ(fake_.log_lines, (std::vector<std::string>{"9100 15 " + expected}));
        }
    }
}

TEST_F(InitTest, RefusesMissingRecords) {
    EXPECT_EQ(_qpmi_init("", nullptr, &info_), 0);
    EXPECT_EQ(_qpmi_init("", &fake_.record, nullptr), 0);
    // The console is not reset between the two calls, so two lines mean one message for each
    // refusal.
    EXPECT_EQ(console_texts().size(), 2u);
}

TEST_F(InitTest, StatisticsGroupAndItsThreeCounters) {
    base_.write("QUORBIN.INI", "[GENERAL]\n[QuorbinD]\n");
    ASSERT_EQ(init(), 1);
    // The record is passed on as init filled it; the expected group name is the same text as its
    // title.
    register_statistics(&info_);
    EXPECT_EQ(fake_.stats_groups, (std::vector<std::string>{"QuorbinD POP3 Client"}));
    EXPECT_NE(g_state.stats_group, nullptr);
    for (const char* label :
         {"Messages downloaded since startup", "Suppressed due to duplicate message ID",
          "Poll cycles since startup"}) {
        EXPECT_EQ(fake_.counters.count(label), 1u) << label;
    }
}

} // namespace
