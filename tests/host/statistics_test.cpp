// The statistics the module registers, and the file they are written to.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "host/json_text.h"
#include "host/stats_flusher.h"
#include "tests/host/host_fixture.h"

namespace {

// Drives the statistics slots the way a module would, then checks the counters in memory and in
// the JSON file a StatsFlusher writes from them. A group handle comes from registering a title,
// and a counter handle from defining a label within that group; counts are added either by group
// and id or straight through the counter handle. The file tests use the flusher in two ways, by a
// direct write_now() or by a background run between start() and stop(). The last test checks the
// string escaping by itself.
class StatisticsTest : public hosttest::HostFixture {
  protected:
    void SetUp() override { open_host("[GENERAL]\n"); }
    void* group(const char* title) {
        return slot<host_stats_register_fn>(HOST_SLOT_STATS_REGISTER)(title);
    }
    void* define(void* g, const char* label, int id, int kind = 1) {
        return slot<host_stats_define_fn>(HOST_SLOT_STATS_DEFINE)(g, label, id, 0, 4, kind);
    }
    void add(void* g, int id, int n) { slot<host_stats_add_fn>(HOST_SLOT_STATS_ADD)(g, id, n); }
    void bump(void* c, int n) { slot<host_stats_bump_fn>(HOST_SLOT_STATS_BUMP)(c, n); }
};

// The label within its group decides which counter is meant, not the id: bob's counter has the
// same id 3600 as alice's and is still a separate one. Defining a label again returns the existing
// counter with its value kept, so the bumps of 1 and 2 add up to 3.
TEST_F(StatisticsTest, SameGroupAndLabelGiveTheSameCounter) {
    void* g = group("QuorbinD POP3 Client");
    EXPECT_EQ(group("QuorbinD POP3 Client"), g);
    void* other = group("Other");
    EXPECT_NE(other, g);
    void* a = define(g, "alice@pop.example: retrievals", 3600, 5);
    EXPECT_EQ(define(g, "alice@pop.example: retrievals", 3600, 5), a);
    EXPECT_NE(define(g, "bob@pop.example: retrievals", 3600, 5), a);
    EXPECT_NE(define(other, "alice@pop.example: retrievals", 3600, 5), a);
    bump(a, 1);
    bump(define(g, "alice@pop.example: retrievals", 3600, 5), 2);
    // The opaque handle is the address of the StatCounter itself, which is what makes this cast
    // valid.
    EXPECT_EQ(static_cast<qhost::StatCounter*>(a)->value, 3);
}

TEST_F(StatisticsTest, AddFindsTheCounterByIdAndKeepsUnknownIds) {
    void* g = group("QuorbinD POP3 Client");
    define(g, "Messages downloaded since startup", 3500);
    define(g, "Poll cycles since startup", 3502);
    add(g, 3500, 4);
    add(g, 3500, 3);
    add(g, 3502, 1);
    add(g, 4242, 9); // never defined: counted all the same
    // Two additions to one id accumulate, 4 + 3 = 7, and leave the neighbouring id 3502 at its own
    // 1.
    EXPECT_EQ(host->stats.value_of("QuorbinD POP3 Client", 3500), 7);
    EXPECT_EQ(host->stats.value_of("QuorbinD POP3 Client", 3502), 1);
    EXPECT_EQ(host->stats.value_of("QuorbinD POP3 Client", 4242), 9);
}

// A handle the host did not give out must be neither written to nor counted. The zeroed array
// shows a stray write in its first element, and value_of() gives 0 for id 1, which was never
// defined in the group.
TEST_F(StatisticsTest, ForeignHandlesAreIgnored) {
    void* g = group("G");
    int junk[8] = {};
    EXPECT_EQ(define(junk, "x", 1), nullptr);
    add(junk, 1, 5);
    bump(junk, 5);
    bump(nullptr, 5);
    add(nullptr, 1, 5);
    EXPECT_EQ(junk[0], 0);
    EXPECT_EQ(host->stats.value_of("G", 1), 0);
    EXPECT_NE(g, nullptr);
}

TEST_F(StatisticsTest, FileListsGroupsCountersAndValues) {
    void* g = group("QuorbinD POP3 Client");
    define(g, "Messages downloaded since startup", 3500);
    define(g, "Suppressed due to duplicate message ID", 3501);
    define(g, "Poll cycles since startup", 3502);
    add(g, 3502, 2);
    // The quotes, line break and tab in these names must come out as escapes, or the file would
    // not be valid JSON.
    define(group("Odd \"title\"\n"), "label\twith tab", 7, 5);
    qhost::StatsFlusher flusher(host->stats, base + "/statistics.json", &host->log);
    // A direct write works without start(), so no background thread is involved and the file can
    // be read at once.
    ASSERT_TRUE(flusher.write_now());
    std::string json = hosttest::read_file(base + "/statistics.json");
    for (const char* piece :
         {"\"title\": \"QuorbinD POP3 Client\"",
          "{\"id\": 3500, \"label\": \"Messages downloaded since startup\", \"kind\": 1, "
          "\"value\": 0}",
          "{\"id\": 3501, \"label\": \"Suppressed due to duplicate message ID\", \"kind\": 1, "
          "\"value\": 0}",
          "{\"id\": 3502, \"label\": \"Poll cycles since startup\", \"kind\": 1, \"value\": 2}",
          "\"title\": \"Odd \\\"title\\\"\\n\"", "\"label\": \"label\\twith tab\""})
        EXPECT_NE(json.find(piece), std::string::npos) << piece << "\nin\n" << json;
}

// The labels name each mailbox by its user name (often a mail address) and
// server: the file was written readable by every user (0644).
TEST_F(StatisticsTest, FileWithMailboxNamesWasReadableByOtherUsers) {
    define(group("QuorbinD POP3 Client"), "alice@example.net@pop.example.net: retrievals", 9);
    qhost::StatsFlusher flusher(host->stats, base + "/statistics.json", &host->log);
    ASSERT_TRUE(flusher.write_now());
    struct stat st {};
    ASSERT_EQ(::stat((base + "/statistics.json").c_str(), &st), 0);
    // The mask 07777 takes in the set-id and sticky bits too, so the mode must be exactly 0600.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(StatisticsTest, FlusherWritesChangesInTheBackgroundAndAtStop) {
    std::string path = base + "/statistics.json";
    auto flusher = std::make_unique<qhost::StatsFlusher>(host->stats, path, &host->log);
    flusher->start();
    // The counter is made after start() and nothing here calls write_now(), so its label can reach
    // the file only through the background run.
    void* g = group("QuorbinD POP3 Client");
    define(g, "Poll cycles since startup", 3502);
    bool seen = false;
    for (int i = 0; i < 100 && !seen; ++i) { // up to 10 s on a loaded machine
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        seen = hosttest::read_file(path).find("Poll cycles since startup") != std::string::npos;
    }
    EXPECT_TRUE(seen) << "the background flusher never wrote the change";
    // The loop above has already seen the label on disk, so the value 5 is a new change that
    // stop() has to write out.
    add(g, 3502, 5);
    flusher->stop(); // the last change must be on disk now, not a second later
    EXPECT_NE(hosttest::read_file(path).find("\"value\": 5"), std::string::npos);
    // No temporary file may remain beside the finished one.
    for (const auto& name : hosttest::list_dir(base))
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

struct JsonCase {
    std::string text;
    std::string json;
};

// Valid UTF-8 passes through unchanged, as in the two bytes c3 a9, and control characters become
// escapes. A byte that is not part of a valid sequence is replaced by U+FFFD, which is ef bf bd in
// UTF-8. The replacement goes byte by byte: the overlong pair c0 af gives two of them, the cut-off
// c3 gives one.
TEST(JsonString, EscapesAndRepairsText) {
    // The literal with \xff is split before "end" because a hex escape takes in every hex digit
    // that follows, and e is one.
    for (const JsonCase& c : {
             JsonCase{"plain", "\"plain\""},
             JsonCase{"q\"b\\", "\"q\\\"b\\\\\""},
             JsonCase{"a\r\n\t\x01", "\"a\\r\\n\\t\\u0001\""},
             JsonCase{"caf\xc3\xa9", "\"caf\xc3\xa9\""},
             JsonCase{"bad\xff"
                      "end",
                      "\"bad\xef\xbf\xbd"
                      "end\""},
             JsonCase{"cut\xc3", "\"cut\xef\xbf\xbd\""},
             JsonCase{"overlong\xc0\xaf", "\"overlong\xef\xbf\xbd\xef\xbf\xbd\""},
         })
        EXPECT_EQ(qhost::json_string(c.text), c.json) << c.text;
}

} // namespace
