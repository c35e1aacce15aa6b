// The state word of _qpmi_state: the bits reported and the requests applied.
#include <gtest/gtest.h>

#include "module/exports.h"
#include "module/module_state.h"
#include "platform/tcpip/tcpip.h"
#include "tests/fakes/fake_host.h"
#include "tests/module/module_test_support.h"

namespace {

// One row is one call of _qpmi_state: the flags before it, its two arguments, the word it returns
// and the flags it leaves behind.
struct StateCase {
    const char* name;
    uint8_t active, paused; // before the call
    int apply;
    unsigned request;
    unsigned bits; // returned, without the no-connection bit
    uint8_t active_after, paused_after, poll_now_after;
};

void PrintTo(const StateCase& c, std::ostream* os) {
    *os << c.name;
}

// Each state has its own bit, so a row expects one of kA and kI together with one of kP and kR,
// never a missing bit as the sign of the opposite.
constexpr unsigned kA = QPMI_STATE_ACTIVE, kI = QPMI_STATE_INACTIVE, kP = QPMI_STATE_PAUSED,
                   kR = QPMI_STATE_RUNNING;

// Requests act in the order set, clear, invert. From active 0, 0x1 | 0x4 goes to 1 and back to 0;
// from active 1, 0x2 | 0x4 goes to 0 and back to 1; 0x1 | 0x2 ends at 0. Paused follows the same
// order with 0x40, 0x80 and 0x100. The returned bits describe the state before the request, so 0x2
// on an active module still reports kA.
const StateCase kStateCases[] = {
    {"report_only_active_running", 1, 0, 0, 0, kA | kR, 1, 0, 0},
    {"report_only_inactive_paused", 0, 1, 0, 0, kI | kP, 0, 1, 0},
    {"apply_zero_ignores_every_request", 1, 0, 0, 0x7FF, kA | kR, 1, 0, 0},
    {"apply_without_request_changes_no_flag", 0, 1, 1, 0, kI | kP, 0, 1, 0},
    {"bits_are_taken_before_the_request", 1, 0, 1, 0x2, kA | kR, 0, 0, 0},
    {"set_active", 0, 0, 1, 0x1, kI | kR, 1, 0, 0},
    {"set_then_invert_leaves_active_clear", 0, 0, 1, 0x1 | 0x4, kI | kR, 0, 0, 0},
    {"clear_then_invert_leaves_active_set", 1, 0, 1, 0x2 | 0x4, kA | kR, 1, 0, 0},
    {"set_and_clear_active_clear_wins", 0, 0, 1, 0x1 | 0x2, kI | kR, 0, 0, 0},
    {"invert_active", 1, 0, 1, 0x4, kA | kR, 0, 0, 0},
    {"set_paused", 1, 0, 1, 0x40, kA | kR, 1, 1, 0},
    {"clear_paused", 1, 1, 1, 0x80, kA | kP, 1, 0, 0},
    {"set_then_invert_leaves_paused_clear", 1, 0, 1, 0x40 | 0x100, kA | kR, 1, 0, 0},
    {"clear_then_invert_leaves_paused_set", 1, 1, 1, 0x80 | 0x100, kA | kP, 1, 1, 0},
    {"poll_request", 1, 0, 1, 0x400, kA | kR, 1, 0, 1},
    {"poll_request_while_paused_is_kept", 1, 1, 1, 0x400, kA | kP, 1, 1, 1},
    {"unknown_bits_are_ignored", 1, 0, 1, 0x8 | 0x10 | 0x20 | 0x200 | 0x800, kA | kR, 1, 0, 0},
};

class StateBits : public ::testing::TestWithParam<StateCase> {
  protected:
    void SetUp() override {
        fake_host_install(fake_);
        fake_module_state_reset();
    }
    void TearDown() override { fake_module_state_reset(); }
    FakeHost fake_;
};

TEST_P(StateBits, ReportsAndApplies) {
    const StateCase& c = GetParam();
    // Written straight into the global state after SetUp has reset it; poll_now is left as the
    // reset made it, which the rows expecting 0 depend on.
    g_state.active = c.active;
    g_state.paused = c.paused;
    unsigned bits = _qpmi_state(c.apply, c.request);
    // The connection bit follows the TCP library and not the flags of the row, so it is masked out
    // here and has its own test below.
    EXPECT_EQ(bits & ~static_cast<unsigned>(QPMI_STATE_NO_CONNECTIONS), c.bits);
    EXPECT_EQ(g_state.active, c.active_after);
    EXPECT_EQ(g_state.paused, c.paused_after);
    EXPECT_EQ(g_state.poll_now, c.poll_now_after);
}

INSTANTIATE_TEST_SUITE_P(Cases, StateBits, ::testing::ValuesIn(kStateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Uses the fixture without a parameter, so GetParam must not be called here. Setting paused
// directly leaves the box alone; the first applied call brings it in line, and 0x100 then inverts
// 1 to 0 and unchecks it.
TEST_F(StateBits, PauseBoxFollowsPausedOnEveryAppliedCall) {
    TestPanel panel;
    g_state.paused = 1;
    _qpmi_state(0, 0x40);
    EXPECT_FALSE(panel.pause_checked()) << "apply 0 touches nothing";
    _qpmi_state(1, 0);
    EXPECT_TRUE(panel.pause_checked()) << "apply 1 with request 0 still sets the box";
    _qpmi_state(1, 0x100);
    EXPECT_FALSE(panel.pause_checked());
    EXPECT_EQ(g_state.paused, 0);
}

// The bit is set while the library is started but holds no connection, so it reflects connection
// objects and not startup. It must return as soon as the connection is disposed of, before the
// shutdown.
TEST(StateBitsConnections, NoConnectionBitFollowsTheLibrarysObjects) {
    int handle = tcp_startup(0, 30);
    ASSERT_GE(handle, 1);
    EXPECT_NE(_qpmi_state(0, 0) & QPMI_STATE_NO_CONNECTIONS, 0u);
    TCP_CONNECTION* conn = tcp_new(handle, 1, 0, 5);
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(_qpmi_state(0, 0) & QPMI_STATE_NO_CONNECTIONS, 0u);
    tcp_dispose(conn);
    EXPECT_NE(_qpmi_state(0, 0) & QPMI_STATE_NO_CONNECTIONS, 0u);
    tcp_shutdown(handle);
}

TEST(SmallExports, CanProcessIsZeroAndShutdownAlwaysOne) {
    EXPECT_EQ(_qpmi_can_process(), 0);
    EXPECT_EQ(_qpmi_shutdown(1), 1);
    // A second argument shows that the 1 is a fixed answer and not the argument handed back.
    EXPECT_EQ(_qpmi_shutdown(7), 1);
}

} // namespace
