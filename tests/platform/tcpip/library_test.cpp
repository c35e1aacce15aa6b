// The library-wide calls: handles, availability, logging settings per tag,
// poll-cycle brackets, the instance count and the error texts.
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "tests/platform/tcpip/loopback_server.h"
#include "tests/platform/tcpip/tcpip_fixture.h"

using namespace tcpip_test;

namespace {

// Checks the calls that act on the library as a whole: starting and shutting down handles, logging
// settings, poll-cycle ends, the instance count and the error texts. Handles gate the making and
// opening of objects, while logging settings belong to a tag that several handles may share.
// Instance counts are compared with a base taken at the start of the test, not with fixed numbers.
// Extra handles and objects made by a test are released in it, since the state they touch is
// shared.
class LibraryTest : public TcpipTest {};

} // namespace

TEST_F(LibraryTest, StartupGivesDistinctHandlesFromManyThreads) {
    std::vector<int> handles(16, 0);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < handles.size(); ++i) {
        // Each thread writes only its own element of a vector that is already at full size, so the
        // writes need no lock. The index is captured by value because the loop goes on changing
        // it.
        threads.emplace_back([&handles, i] { handles[i] = tcp_startup(0, 30); });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    std::set<int> distinct(handles.begin(), handles.end());
    EXPECT_EQ(distinct.size(), handles.size());
    // The set is ordered, so checking its smallest element covers all sixteen handles.
    EXPECT_GE(*distinct.begin(), 1);
    EXPECT_EQ(distinct.count(handle_), 0u);
    for (int h : handles) {
        tcp_shutdown(h);
    }
    EXPECT_EQ(tcp_is_available(), 1);
}

TEST_F(LibraryTest, ShutDownHandleIsRefused) {
    int h = tcp_startup(0, 30);
    ASSERT_GE(h, 1);
    tcp_set_global_logging(h, "/tmp", "QD", 1);
    tcp_shutdown(h);
    EXPECT_EQ(tcp_new(h, 1, 0, 5), nullptr);
    EXPECT_EQ(tcp_get_last_error(nullptr), TCP_ERR_NOT_STARTED);
    // Starts non-empty, so that the empty string below proves the refused call wrote to the
    // buffer.
    char buffer[128] = "x";
    EXPECT_EQ(tcp_get_global_logging(h, buffer), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(tcp_get_global_logging(handle_, buffer), 1) << "the settings belong to the tag";
}

TEST_F(LibraryTest, ObjectOfAShutDownHandleCannotBeOpened) {
    LoopbackServer server([](ServerConn& s) { s.send("+OK\r\n"); });
    int h = tcp_startup(0, 30);
    TCP_CONNECTION* conn = tcp_new(h, 1, 0, 5);
    ASSERT_NE(conn, nullptr);
    tcp_shutdown(h);
    // The server is listening, so a refused connection cannot be the cause: the handle is checked
    // again at opening, not only when the object is made.
    EXPECT_EQ(tcp_open_connection("127.0.0.1", server.port(), conn), -1);
    EXPECT_EQ(tcp_get_last_error(nullptr), TCP_ERR_NOT_STARTED);
    tcp_dispose(conn);
}

TEST_F(LibraryTest, UnknownKindIsRefused) {
    EXPECT_EQ(tcp_new(handle_, 2, 0, 5), nullptr);
    EXPECT_EQ(tcp_get_last_error(nullptr), TCP_ERR_BAD_ARGUMENT);
}

TEST_F(LibraryTest, LoggingSettingsFollowTheRulesOfNullAndMinusOne) {
    struct Step {
        const char* path;
        int mode;
        const char* expected_path;
        int expected_mode;
    };
    const Step steps[] = {
        {"/var/log/qd", -1, "/var/log/qd", 0}, // the path alone, mode kept
        {nullptr, 1, "/var/log/qd", 1},        // the mode alone, path kept
        {nullptr, -1, "/var/log/qd", 1},       // nothing changes
        {"/other", 0, "/other", 0},            // both, as the dialog does
        {"", -1, "", 0},                       // an empty path clears it
        {nullptr, -7, "", 0},                  // a stray negative mode changes nothing
    };
    // The steps build on each other and must stay in this order. The second, for example, passes
    // no path and expects the one set by the first, and the first expects the mode to be 0
    // already.
    for (const Step& s : steps) {
        tcp_set_global_logging(handle_, s.path, "QD", s.mode);
        char buffer[128];
        // With no zero byte in the buffer beforehand, the string comparison also proves that the
        // call wrote the terminator.
        std::memset(buffer, 'Z', sizeof buffer);
        EXPECT_EQ(tcp_get_global_logging(handle_, buffer), s.expected_mode);
        EXPECT_STREQ(buffer, s.expected_path);
    }
}

TEST_F(LibraryTest, LoggingSettingsAreKeptPerTag) {
    int other = tcp_startup(0, 30);
    ASSERT_GE(other, 1);
    tcp_set_global_logging(handle_, "/logs/qd", "QD", 1);
    tcp_set_global_logging(other, "/logs/xx", "XX", 2);
    char buffer[128];
    EXPECT_EQ(tcp_get_global_logging(handle_, buffer), 1);
    EXPECT_STREQ(buffer, "/logs/qd");
    EXPECT_EQ(tcp_get_global_logging(other, buffer), 2);
    EXPECT_STREQ(buffer, "/logs/xx");

    // A handle that names no tag keeps its own and changes only that one.
    tcp_set_global_logging(other, nullptr, nullptr, 0);
    EXPECT_EQ(tcp_get_global_logging(other, buffer), 0);
    EXPECT_EQ(tcp_get_global_logging(handle_, buffer), 1);

    // A second handle on the same tag sees the same settings.
    int same = tcp_startup(0, 30);
    // Null and -1 change nothing, so this call only ties the handle to the tag; the values read
    // next were set through handle_.
    tcp_set_global_logging(same, nullptr, "QD", -1);
    EXPECT_EQ(tcp_get_global_logging(same, buffer), 1);
    EXPECT_STREQ(buffer, "/logs/qd");
    tcp_shutdown(same);
    // Settings stay with the tag after a handle is shut down, so they are cleared while a live
    // handle is still at hand.
    tcp_set_global_logging(other, "", "XX", 0);
    tcp_shutdown(other);
}

TEST_F(LibraryTest, LongLogPathFillsNoMoreThan128Bytes) {
    std::string long_path = "/" + std::string(300, 'p');
    tcp_set_global_logging(handle_, long_path.c_str(), "QD", 1);
    // Much larger than the 128 bytes the library may fill, so that a longer copy would show up in
    // the filler and not damage memory.
    char buffer[400];
    std::memset(buffer, 'Z', sizeof buffer);
    EXPECT_EQ(tcp_get_global_logging(handle_, buffer), 1);
    // The path has 301 characters; 127 of them and the terminator make up the 128 bytes.
    EXPECT_EQ(std::strlen(buffer), 127u);
    EXPECT_EQ(std::string(buffer), long_path.substr(0, 127));
    for (std::size_t i = 128; i < sizeof buffer; ++i) {
        ASSERT_EQ(buffer[i], 'Z') << "byte " << i << " written";
    }
    EXPECT_EQ(tcp_get_global_logging(handle_, nullptr), 1) << "a null buffer is not written";
}

TEST_F(LibraryTest, FinalAfterRefusesNewConnectionsUntilTheNextStartup) {
    LoopbackServer server([](ServerConn& s) { s.send("+OK\r\n"); });
    // Made while new connections are still allowed, to show that the final call also blocks the
    // opening of objects that exist already.
    TCP_CONNECTION* made_before = tcp_new(handle_, 1, 0, 5);
    ASSERT_NE(made_before, nullptr);
    tcp_before();
    tcp_after(0);
    TCP_CONNECTION* after_cycle = tcp_new(handle_, 1, 0, 5);
    EXPECT_NE(after_cycle, nullptr) << "an ordinary cycle end changes nothing";
    tcp_dispose(after_cycle);

    tcp_after(1);
    EXPECT_EQ(tcp_new(handle_, 1, 0, 5), nullptr);
    EXPECT_EQ(tcp_get_last_error(nullptr), TCP_ERR_NOT_STARTED);
    EXPECT_EQ(tcp_open_connection("127.0.0.1", server.port(), made_before), -1);
    EXPECT_EQ(tcp_get_last_error(nullptr), TCP_ERR_NOT_STARTED);
    tcp_dispose(made_before);

    // Any new startup lifts the block for the whole library: the object below is made with the old
    // handle_, not with this one.
    int again = tcp_startup(0, 30);
    TCP_CONNECTION* conn = tcp_new(handle_, 1, 0, 5);
    EXPECT_NE(conn, nullptr);
    tcp_dispose(conn);
    tcp_shutdown(again);
}

TEST_F(LibraryTest, InstanceCountFollowsEveryWayOfReleasing) {
    LoopbackServer server([](ServerConn& s) { s.send("+OK\r\n"); });
    const int base = tcp_count_instances();

    TCP_CONNECTION* unopened = tcp_new(handle_, 1, 0, 5);
    TCP_CONNECTION* failed = tcp_new(handle_, 1, 0, 5);
    TCP_CONNECTION* opened = tcp_new(handle_, 1, 0, 5);
    EXPECT_EQ(tcp_count_instances(), base + 3);

    EXPECT_EQ(tcp_open_connection("127.0.0.1", closed_port(), failed), -1);
    // Must succeed for the rest to make sense, as the last step releases an opened object. The
    // failed open before it leaves its object counted until it is disposed of.
    ASSERT_EQ(tcp_open_connection("127.0.0.1", server.port(), opened), 0);
    EXPECT_EQ(tcp_count_instances(), base + 3) << "opening makes no new object";

    tcp_dispose(unopened);
    EXPECT_EQ(tcp_count_instances(), base + 2);
    tcp_dispose(failed);
    EXPECT_EQ(tcp_count_instances(), base + 1);
    tcp_close_connection(opened);
    EXPECT_EQ(tcp_count_instances(), base);
}

TEST_F(LibraryTest, SecondReleaseOfAnObjectDoesNotCountTwice) {
    const int base = tcp_count_instances();
    // Stays alive during the repeated releases. If each of them counted, the total would drop
    // below base + 1.
    TCP_CONNECTION* keep = tcp_new(handle_, 1, 0, 5);
    TCP_CONNECTION* twice = tcp_new(handle_, 1, 0, 5);
    tcp_dispose(twice);
    // The old pointer is passed again on purpose. No object is made in between, because a new one
    // could be given the same address and be released in its place.
    tcp_dispose(twice);
    tcp_close_connection(twice);
    EXPECT_EQ(tcp_count_instances(), base + 1);
    tcp_dispose(keep);
    tcp_dispose(nullptr);
    tcp_close_connection(nullptr);
    EXPECT_EQ(tcp_count_instances(), base);
}

TEST(ErrorTexts, EveryCodeHasItsOwnText) {
    std::set<std::string> texts;
    // Relies on the codes being consecutive, from TCP_OK up to TCP_ERR_NO_MEMORY; a code added
    // after the last one needs a new upper bound here.
    for (int code = TCP_OK; code <= TCP_ERR_NO_MEMORY; ++code) {
        const char* text = tcp_error_text(code);
        ASSERT_NE(text, nullptr);
        EXPECT_GT(std::strlen(text), 5u) << code;
        // The text for -1 serves as the one for unknown codes, so a known code without its own
        // text fails here.
        EXPECT_NE(std::string(text), tcp_error_text(-1)) << code;
        texts.insert(text);
    }
    // A text used for two codes is stored once in the set and makes the count fall short.
    EXPECT_EQ(texts.size(), static_cast<std::size_t>(TCP_ERR_NO_MEMORY + 1));
    EXPECT_STREQ(tcp_error_text(127), tcp_error_text(1000));
}
