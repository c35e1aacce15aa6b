// When a --once run counts as over.
#include <gtest/gtest.h>

#include "host/once_watch.h"

namespace {

struct OnceCase {
    const char* name;
    int64_t cycles;
    bool no_connections;
    int64_t last_activity;
    int64_t now;
    bool over;
};

TEST(OnceWatch, Table) {
    qhost::OnceWatch watch(4, 2000); // 4 cycles before the request, 2 s settle time
    for (const OnceCase& c : {
             OnceCase{"no_new_cycle_yet", 4, true, 0, 100000, false},
             OnceCase{"session_running", 5, false, 0, 100000, false},
             OnceCase{"just_delivered", 5, true, 99000, 100000, false},
             OnceCase{"settled", 5, true, 98000, 100000, true},
             OnceCase{"two_cycles_settled", 6, true, 10, 100000, true},
         })
        EXPECT_EQ(watch.over(c.cycles, c.no_connections, c.last_activity, c.now), c.over) << c.name;
}

} // namespace
