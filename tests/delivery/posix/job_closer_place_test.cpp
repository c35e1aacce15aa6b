// Where the closes of a delivery run happen: a small message's on the run's
// own processor, beside the run, a large one's wherever the run could go; the
// run is let go once it has delivered.
#include "tests/delivery/delivery_fixture.h"

#include <atomic>
#include <cstdio>

#include "delivery/distribute.h"
#include "delivery/single_user.h"
#include "tests/fakes/processors_allowed.h"

namespace delivery_test {
namespace {

#if defined(__linux__)

int processors_allowed() {
    return qbtest::allowed_now().count;
}

struct PlaceCase {
    const char* name;
    size_t body_bytes;
    bool distributing;
    bool one_processor; // where each close runs
};

void PrintTo(const PlaceCase& c, std::ostream* os) {
    *os << c.name;
}

class ClosePlace : public DeliveryTest, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(ClosePlace, ThreadOfEachClose) {
    const PlaceCase& c = GetParam();
    int before = processors_allowed();
    if (before < 2)
        GTEST_SKIP() << "one processor: nothing to keep a thread on";
    constexpr int kMessages = 24;
    for (int i = 0; i < kMessages; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "P%05d.QDD", i);
        scratch.write({name, "To: alice@example.test\nMessage-ID: <" + std::to_string(i) +
                                 "@place.test>\n\n" + std::string(c.body_bytes, 'x') + "\n"});
    }
    std::atomic<int> kept{0}, free{0};
    host.on_job_close = [&](const FakeJob&) { (processors_allowed() == 1 ? kept : free)++; };
    if (c.distributing)
        distribute_spool_files(dir().c_str(), nullptr, "", 0);
    else
        deliver_to_local_user(dir().c_str(), "alice");
    EXPECT_EQ(host.jobs.size(), static_cast<size_t>(kMessages));
    EXPECT_EQ(kept, c.one_processor ? kMessages : 0);
    EXPECT_EQ(free, c.one_processor ? 0 : kMessages);
    EXPECT_EQ(processors_allowed(), before) << "the run is let go";
}

const PlaceCase kPlaceCases[] = {
    {"SmallSingleUser", 1024, false, true},
    {"SmallDistributing", 1024, true, true},
    {"LargeSingleUser", 100 * 1024, false, false},
    {"LargeDistributing", 100 * 1024, true, false},
};

INSTANTIATE_TEST_SUITE_P(Sizes, ClosePlace, ::testing::ValuesIn(kPlaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

#endif

} // namespace
} // namespace delivery_test
