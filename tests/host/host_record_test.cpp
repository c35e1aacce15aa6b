// The host record: every slot callable, the named ones doing their work.
#include <gtest/gtest.h>

#include "tests/host/host_fixture.h"

namespace {

// Calls the host's operations through the slots of the record, cast to their function types, and
// checks what they return and what they leave in the log. The fixture opens the host and fills the
// record before each test, so a slot can be used at once. The settings hold only a host name,
// which the value test reads back.
class HostRecordTest : public hosttest::HostFixture {
  protected:
    void SetUp() override { open_host("[GENERAL]\nHOSTNAME: mx.example.org\n"); }
};

TEST_F(HostRecordTest, EverySlotHoldsAFunction) {
    // The slots are packed, so each is copied out before it is compared.
    for (int k = 0; k < HOST_SLOT_COUNT; ++k) {
        // EXPECT_NE binds its arguments by reference, which a packed and perhaps unaligned member
        // does not allow.
        void* fn = record.slots[k];
        EXPECT_NE(fn, nullptr) << "slot " << k;
    }
    void* create = record.slots[HOST_SLOT_JOB_CREATE];
    void* log = record.slots[HOST_SLOT_LOG_MESSAGE];
    EXPECT_EQ(create, reinterpret_cast<void*>(&qhost::op_job_create));
    EXPECT_EQ(log, reinterpret_cast<void*>(&qhost::op_log_message));
}

TEST_F(HostRecordTest, UnnamedSlotsLogTheirNumberAndReturnZero) {
    // The log must name the very slot that was called, so one shared function that does not know
    // its number would fail here.
    for (int k : {2, 5, 100, 230}) {
        EXPECT_EQ(slot<host_generic_fn>(k)(), 0) << "slot " << k;
        EXPECT_NE(log_text().find("slot " + std::to_string(k) + " called"), std::string::npos)
            << "slot " << k;
    }
}

TEST_F(HostRecordTest, Values) {
    auto get_value = slot<host_get_value_fn>(HOST_SLOT_GET_VALUE);
    EXPECT_STREQ(static_cast<const char*>(get_value(HOST_VALUE_MY_NAME)), "mx.example.org");
    EXPECT_NE(get_value(HOST_VALUE_LIST_HANDLE), nullptr);
    EXPECT_EQ(get_value(HOST_VALUE_OWNER_WINDOW), nullptr);
}

TEST_F(HostRecordTest, LogMessageWritesOneLineWithCodeAndLevel) {
    // The carriage return and the line feed each become a blank, hence the two blanks before
    // "second part". A message with line breaks thus still takes one line of the log.
    slot<host_log_message_fn>(HOST_SLOT_LOG_MESSAGE)(
        9100, 15, "QuorbinD: failed creating queue job - aborting run.\r\nsecond part");
    std::string log = log_text();
    EXPECT_NE(
        log.find("[9100/15] QuorbinD: failed creating queue job - aborting run.  second part\n"),
        std::string::npos)
        << log;
}

TEST_F(HostRecordTest, ShowHelpSaysWhereTheHelpIs) {
    EXPECT_EQ(slot<host_show_help_fn>(HOST_SLOT_SHOW_HELP)(512, 71, 0), 1);
    EXPECT_NE(log_text().find("README"), std::string::npos);
}

TEST_F(HostRecordTest, EveryOperationCountsAsActivity) {
    // Set to zero first, so a positive value afterwards can only come from the call.
    host->last_activity_ms = 0;
    HOST_DATE_TIME t{};
    slot<host_get_date_time_fn>(HOST_SLOT_GET_DATE_TIME)(&t);
    EXPECT_GT(host->last_activity_ms.load(), 0);
    // The record started as zeros, so a month of at least 1 shows that it was filled.
    EXPECT_GE(t.month, 1);
}

} // namespace
