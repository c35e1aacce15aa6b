// How many messages a delivery run has under way at once: small ones are
// stored together and share the host's syncs, larger ones hold buffers of
// their own.
#include "tests/delivery/delivery_fixture.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "delivery/distribute.h"
#include "delivery/single_user.h"

namespace delivery_test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMessages = 40;

struct WindowCase {
    const char* name;
    size_t body_bytes; // of each spool file's message
    bool distributing;
    int under_way; // messages handed over while the first one's close waits
};

void PrintTo(const WindowCase& c, std::ostream* os) {
    *os << c.name;
}

class CloseWindow : public DeliveryTest, public ::testing::WithParamInterface<WindowCase> {};

// The first close waits while the run hands further messages over, until the
// run itself waits for room: the jobs made by then are the ones under way and
// the one it made before it waited.
TEST_P(CloseWindow, MessagesUnderWayAtOnce) {
    const WindowCase& c = GetParam();
    for (int i = 0; i < kMessages; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "P%05d.QDD", i);
        scratch.write({name, "To: alice@example.test\nMessage-ID: <" + std::to_string(i) +
                                 "@window.test>\n\n" + std::string(c.body_bytes, 'x') + "\n"});
    }
    std::atomic<int> created{0};
    host.on_job_create = [&](int) { created++; };
    std::atomic<bool> first{true};
    int seen = 0;
    host.on_job_close = [&](const FakeJob&) {
        if (!first.exchange(false))
            return;
        auto end = Clock::now() + std::chrono::seconds(10);
        while (created < c.under_way + 1 && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Time for a run that did not wait to hand more over.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        seen = created;
    };
    if (c.distributing)
        distribute_spool_files(dir().c_str(), nullptr, "", 0);
    else
        deliver_to_local_user(dir().c_str(), "alice");
    EXPECT_EQ(seen, c.under_way + 1);
    EXPECT_EQ(host.jobs.size(), static_cast<size_t>(kMessages)) << "every message delivered";
}

const WindowCase kWindowCases[] = {
    {"SmallSingleUser", 1024, false, 16},
    {"SmallDistributing", 1024, true, 16},
    {"LargeSingleUser", 100 * 1024, false, 8},
    {"LargeDistributing", 100 * 1024, true, 8},
};

INSTANTIATE_TEST_SUITE_P(Sizes, CloseWindow, ::testing::ValuesIn(kWindowCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace delivery_test
