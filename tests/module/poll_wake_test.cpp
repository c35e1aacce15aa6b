// The worker's wait between two passes of its loop ends when the host asks for
// something, so that a poll request is not held back to the next step.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "module/clock.h"
#include "module/exports.h"
#include "module/module_state.h"
#include "tests/fakes/fake_host.h"

namespace {

struct WakeCase {
    const char* name;
    unsigned request;
};

class PollWakeTest : public ::testing::TestWithParam<WakeCase> {
  protected:
    void SetUp() override {
        fake_host_install(fake_);
        fake_module_state_reset();
        g_clock.sleep_ms(1); // a wake left by an earlier test must not end this one's wait
    }
    void TearDown() override { fake_module_state_reset(); }
    FakeHost fake_;
};

TEST_P(PollWakeTest, RequestEndsTheWorkersWait) {
    // Far longer than the test may take: only the request can end it in time.
    constexpr unsigned kWaitMs = 120000;
    auto waiting = std::async(std::launch::async, [] { g_clock.sleep_ms(kWaitMs); });
    // A request that comes before the wait has begun ends it just the same.
    _qpmi_state(1, GetParam().request);
    EXPECT_EQ(waiting.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the wait ran on after the request";
}

INSTANTIATE_TEST_SUITE_P(Requests, PollWakeTest,
                         ::testing::Values(WakeCase{"poll_now", QPMI_STATE_POLL_NOW},
                                           WakeCase{"pause_ends", QPMI_STATE_RUNNING},
                                           WakeCase{"made_active", QPMI_STATE_ACTIVE}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
