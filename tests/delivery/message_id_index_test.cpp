// The Message-ID memory of a run: its working file and its cost.
#include "tests/delivery/delivery_fixture.h"

#include <cstdio>
#include <sys/stat.h>

#include "delivery/distribute.h"

namespace delivery_test {
namespace {

class MessageIds : public DeliveryTest {};

std::string message(int id, const char* to = "alice@example.test") {
    char text[160];
    std::snprintf(text, sizeof text, "To: %s\nMessage-ID: <%d@remote.test>\n\nbody %d\n", to, id,
                  id);
    return text;
}

// When each job is made the file holds the ids of the jobs attempted so far,
// its own the last, in their order, one a line; messages without an id,
// duplicates and non-local messages add nothing.
TEST_F(MessageIds, FileListsAttemptedIdsInOrder) {
    write_all({{"P00010.QDD", message(1)},
               {"P00020.QDD", message(2)},
               {"P00030.QDD", message(3)},
               {"P00040.QDD", message(1)},
               {"P00050.QDD", message(9, "x@remote.test")},
               {"P00060.QDD", "To: bob@example.test\n\n"}});
    std::vector<std::string> at_create;
    host.on_job_create = [&](int) { at_create.push_back(scratch.read("MSGIDS.QDX")); };
    distribute_spool_files(dir().c_str(), nullptr, "", 0);
    ASSERT_EQ(host.jobs.size(), 4u);
    ASSERT_EQ(at_create.size(), 4u);
    std::string expected;
    for (size_t k = 0; k < host.jobs.size(); k++) {
        const std::string& data = host.jobs[k].data;
        size_t at = data.find("Message-ID: ");
        if (at != std::string::npos)
            expected += data.substr(at + 12, data.find("\r\n", at) - at - 12) + "\n";
        EXPECT_EQ(at_create[k], expected) << "at job " << k;
    }
    EXPECT_EQ(expected.size(), 3 * std::string("<1@remote.test>\n").size());
    EXPECT_FALSE(scratch.exists("MSGIDS.QDX"));
    EXPECT_EQ(host.group_counters[3501], 1);
}

TEST_F(MessageIds, SameIdInTwoRunsDeliveredTwice) {
    scratch.write({"P00010.QDD", message(7)});
    distribute_spool_files(dir().c_str(), nullptr, "", 0);
    scratch.write({"P00020.QDD", message(7)});
    distribute_spool_files(dir().c_str(), nullptr, "", 0);
    EXPECT_EQ(host.jobs.size(), 2u);
    EXPECT_EQ(host.group_counters[3501], 0);
}

TEST_F(MessageIds, IdsAreComparedWhole) {
    write_all({{"P00010.QDD", "To: dave\nMessage-ID: <ab@x>\n\n"},
               {"P00020.QDD", "To: dave\nMessage-ID: <ab@x>z\n\n"},
               {"P00030.QDD", "To: dave\nMessage-ID: <ab@x\n\n"}});
    distribute_spool_files(dir().c_str(), nullptr, "", 0);
    EXPECT_EQ(host.jobs.size(), 3u);
}

struct LongIdCase {
    const char* name;
    std::string first_id;
    std::string second_id;
    size_t jobs;
};

void PrintTo(const LongIdCase& c, std::ostream* os) {
    *os << c.name;
}

class TwoMessagesTakenForDuplicates : public DeliveryTest,
                                      public ::testing::WithParamInterface<LongIdCase> {};

// Ids are compared whole, however long, ignoring case; the working file keeps
// each whole id on its line.
TEST_P(TwoMessagesTakenForDuplicates, LongIdsComparedWhole) {
    const auto& c = GetParam();
    write_all({{"P00010.QDD", "To: dave\nMessage-ID: " + c.first_id + "\n\nfirst\n"},
               {"P00020.QDD", "To: dave\nMessage-ID: " + c.second_id + "\n\nsecond\n"}});
    std::string ids_at_last_close;
    host.on_job_close = [&](const FakeJob&) { ids_at_last_close = scratch.read("MSGIDS.QDX"); };
    distribute_spool_files(dir().c_str(), nullptr, "", 0);
    EXPECT_EQ(host.jobs.size(), c.jobs);
    EXPECT_EQ(host.group_counters[3501], c.jobs == 1 ? 1 : 0);
    EXPECT_TRUE(scratch.names().empty());
    if (c.jobs == 2) {
        EXPECT_EQ(ids_at_last_close, c.first_id + "\n" + c.second_id + "\n");
    }
}

const std::string kId256(256, 'i');
const std::string kId9000 = "<" + std::string(9000, 'j') + "@remote.test>";

const LongIdCase kLongIdCases[] = {
    {"DifferAfter256Characters", kId256 + "one", kId256 + "two", 2},
    {"DifferAfterTheLineBuffer", kId9000 + "a", kId9000 + "b", 2},
    {"SameLongIdAnyCase", kId256 + "Same", kId256 + "sAME", 1},
};

INSTANTIATE_TEST_SUITE_P(Ids, TwoMessagesTakenForDuplicates, ::testing::ValuesIn(kLongIdCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A large run with every id twice: every first copy delivered, every second
// one suppressed.  The duplicate test consults the index, not a rescan of the
// file per message, so this completes in linear time (timings: the bench).
TEST_F(MessageIds, DuplicateIndexIsLinear) {
    const int distinct = 10000;
    for (int i = 0; i < distinct; i++) {
        char name[32];
        std::snprintf(name, sizeof name, "P%04X0.QDD", i);
        scratch.write({name, message(i)});
        std::snprintf(name, sizeof name, "P%04X1.QDD", i);
        scratch.write({name, message(i)});
    }
    distribute_spool_files(dir().c_str(), nullptr, "", 0);
    EXPECT_EQ(host.jobs.size(), static_cast<size_t>(distinct));
    EXPECT_EQ(host.group_counters[3501], distinct);
    EXPECT_EQ(console_text(),
              (std::vector<std::string>{"  - 10000 messages delivered to 'alice@example.test'.",
                                        "  - 10000 duplicate messages suppressed."}));
    EXPECT_TRUE(scratch.names().empty());
}

// The working files hold addresses and Message-IDs of private mail: they were
// created with the umask's mode (world-readable under umask 0), not owner-only.
TEST_F(MessageIds, WorkingFilesWereReadableByOtherUsers) {
    write_all({{"P00010.QDD", message(1)}});
    struct Seen {
        const char* name;
        mode_t mode;
    };
    std::vector<Seen> seen = {{"MSGIDS.QDX", 0}, {"RCPTS.QDX", 0}};
    host.on_job_close = [&](const FakeJob&) {
        for (Seen& s : seen) {
            struct stat st {};
            if (::stat((dir() + "/" + s.name).c_str(), &st) == 0)
                s.mode = st.st_mode & 07777;
        }
    };
    mode_t old = ::umask(0);
    distribute_spool_files(dir().c_str(), nullptr, "", 0);
    ::umask(old);
    ASSERT_EQ(host.jobs.size(), 1u);
    for (const Seen& s : seen)
        EXPECT_EQ(s.mode, 0600u) << s.name;
}

} // namespace
} // namespace delivery_test
