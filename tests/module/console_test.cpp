// The console: line splitting, the open line, line bounds and the line limit.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "module/console.h"
#include "tests/fakes/fake_host.h"
#include "tests/module/module_test_support.h"

namespace {

// Feeds text to console_printf and compares the stored lines with the expected ones. A table of
// cases drives one parameterised test, which plays a case's calls in order and then checks the
// texts and whether the last line is still open. The other tests look at the commit hook, log
// output, held output, the messages sent to the list control and a second thread walking the list
// during writes. The console is shared by the whole program, so both fixtures reset it before and
// after a test.
struct ConsoleCase {
    const char* name;
    std::vector<std::string> calls; // each one console_printf("%s", call)
    std::vector<std::string> lines; // the console afterwards, oldest first
    bool open;                      // line_open afterwards
};

void PrintTo(const ConsoleCase& c, std::ostream* os) {
    *os << c.name;
}

// Both ends are included, so 51 to 150 gives 100 texts. The format must take exactly one int, and
// snprintf cuts a result at 63 characters.
std::vector<std::string> numbered(const char* format, int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) {
        char buf[64];
        std::snprintf(buf, sizeof buf, format, i);
        out.emplace_back(buf);
    }
    return out;
}

// Nothing is put between the parts; they bring their own line ends. That way many lines reach the
// console in a single call.
std::string joined(const std::vector<std::string>& parts) {
    std::string s;
    for (const auto& p : parts) {
        s += p;
    }
    return s;
}

std::vector<ConsoleCase> console_cases() {
    return {
        {"text_without_end_is_shown_open", {"abc"}, {"abc"}, true},
        {"open_line_continued_by_next_call", {"abc", "def\n"}, {"abcdef"}, false},
        {"two_line_ends_first_give_two_empty_lines",
         {"\n\nFatal error: x\n"},
         {"", "", "Fatal error: x"},
         false},
        {"cr_lf_ends_a_line_like_lf", {"one\r\ntwo\n"}, {"one", "two"}, false},
        {"lone_cr_overwrites_from_start", {"abc\rxy\n"}, {"xy"}, false},
        {"lone_cr_then_longer_text", {"ab\rwxyz\n"}, {"wxyz"}, false},
        {"text_ending_in_lone_cr_commits_nothing", {"abc\r"}, {}, false},
        {"lone_cr_leaves_open_line_open", {"abc", "\r"}, {"abc"}, true},
        {"leading_line_end_closes_open_line_unchanged",
         {"abc", "\nnext\n"},
         {"abc", "next"},
         false},
        {"open_line_overwritten_after_cr", {"abc", "\rxy\n"}, {"xy"}, false},
        {"empty_call_changes_nothing", {"abc", ""}, {"abc"}, true},
        {"line_cut_to_255", {std::string(300, 'a') + "\nb\n"}, {std::string(255, 'a'), "b"}, false},
        {"long_continuation_keeps_its_line_end",
         {std::string(200, 'a'), std::string(100, 'b') + "\nnext\n"},
         {std::string(200, 'a') + std::string(55, 'b'), "next"},
         false},
        {"the_101st_line_removes_the_first", numbered("line %d\n", 1, 101),
         numbered("line %d", 2, 101), false},
        {"one_call_of_150_lines_keeps_the_newest_100",
         {joined(numbered("l%d\n", 1, 150))},
         numbered("l%d", 51, 150),
         false},
        {"open_line_counts_against_the_limit",
         {joined(numbered("l%d\n", 1, 100)) + "open"},
         [] {
             // Lines l1 to l100 fill the console, so the open text can only enter by pushing out
             // l1. What is left is l2 to l100, 99 lines, plus "open", which makes 100 again.
             auto v = numbered("l%d", 2, 100);
             v.push_back("open");
             return v;
         }(),
         true},
    };
}

class ConsoleSplitting : public ::testing::TestWithParam<ConsoleCase> {
  protected:
    void SetUp() override { console_reset_for_tests(); }
    void TearDown() override { console_reset_for_tests(); }
};

TEST_P(ConsoleSplitting, GivesTheExpectedLines) {
    const ConsoleCase& c = GetParam();
    for (const auto& call : c.calls) {
        // Passing the text through "%s" keeps a percent sign in a case from being read as a
        // conversion.
        console_printf("%s", call.c_str());
    }
    EXPECT_EQ(console_texts(), c.lines);
    // The texts alone cannot tell an open "abc" from a finished one, so the flag is compared
    // separately.
    EXPECT_EQ(console_line_is_open(), c.open);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConsoleSplitting, ::testing::ValuesIn(console_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

class ConsoleTest : public ::testing::Test {
  protected:
    void SetUp() override { console_reset_for_tests(); }
    void TearDown() override {
        // The hook's context may point to a local of the test body, which is gone by now, so the
        // hook is removed before the console is touched again.
        console_set_commit_hook(nullptr, nullptr);
        console_reset_for_tests();
    }
};

TEST_F(ConsoleTest, ReturnsTheFormattedLengthAndFormatsArguments) {
    // The result counts the line end although the stored line lacks it: "3 messages" has 10
    // characters, plus one for the line end gives 11.
    EXPECT_EQ(console_printf("%d message%s\n", 3, "s"), 11);
    EXPECT_EQ(console_texts(), (std::vector<std::string>{"3 messages"}));
}

TEST_F(ConsoleTest, CommitHookSeesEachFinishedLineOnce) {
    std::vector<std::string> seen;
    // The lambda captures nothing so that it converts to a plain function pointer; the vector
    // travels through the context argument instead.
    console_set_commit_hook(
        [](const char* line, void* context) {
            static_cast<std::vector<std::string>*>(context)->emplace_back(line);
        },
        &seen);
    console_printf("abc");
    console_printf("def\n");
    // Two lines end here: "x" by CR LF and then an empty one by the second LF. The text printed
    // next has no end, so the hook must not see it.
    console_printf("x\r\n\n");
    console_printf("still open");
    EXPECT_EQ(seen, (std::vector<std::string>{"abcdef", "x", ""}));
}

TEST_F(ConsoleTest, LogPrintfHandsTheTextToTheHostLog) {
    FakeHost fake;
    fake_host_install(fake);
    log_printf(9100, 15, "QuorbinD: failed creating queue job - %s.", "aborting run");
    ASSERT_EQ(fake.log_lines.size(), 1u);
    EXPECT_EQ(fake.log_lines[0], "9100 15 QuorbinD: failed creating queue job - aborting run.");
}

// Work done ahead of its turn prints nothing until its turn comes; then its
// lines come as if printed there, continuing an open line, and its log lines
// too.  Lines of other threads are not held.
TEST_F(ConsoleTest, HeldLinesShowInTheirTurn) {
    FakeHost fake;
    fake_host_install(fake);
    console_printf("session: ");
    HeldConsoleLines held;
    // The callable runs inside keep_back, not at show: the other thread's text is expected on the
    // console before show is called.
    held.keep_back([] {
        console_printf("delivered\n");
        log_printf(9101, 10, "QuorbinD: %d NUL bytes removed.", 2);
        // Joining here fixes the order, so the text is on the console before keep_back returns. It
        // is not held and therefore continues the open "session: ".
        std::thread([] { console_printf("other thread "); }).join();
        console_printf("two\n");
    });
    // Holding is over, so this prints at once and ends the open line. The result is the usual
    // length, 7 letters and the line end.
    EXPECT_EQ(console_printf("refused\n"), 8);
    EXPECT_EQ(console_texts(), (std::vector<std::string>{"session: other thread refused"}));
    EXPECT_TRUE(fake.log_lines.empty());
    held.show();
    // "session: " was ended by "refused" in the meantime, so the held "delivered" starts a line of
    // its own.
    EXPECT_EQ(console_texts(),
              (std::vector<std::string>{"session: other thread refused", "delivered", "two"}));
    EXPECT_EQ(fake.log_lines, (std::vector<std::string>{"9101 10 QuorbinD: 2 NUL bytes removed."}));
    held.show(); // shown once
    EXPECT_EQ(console_texts().size(), 3u);
    console_printf("after\n");
    EXPECT_EQ(console_texts().back(), "after");
}

TEST_F(ConsoleTest, ListControlLetsGoOfOldLinesBeforeTheNewestIsShown) {
    TestPanel panel;
    for (int i = 1; i <= 100; ++i) {
        console_printf("line %d\n", i);
        // Taking the messages also empties the record, so each round sees just what its own print
        // has sent.
        auto messages = panel.take_list_messages();
        ASSERT_EQ(messages.size(), 1u) << "call " << i;
        EXPECT_EQ(messages[0].message, static_cast<unsigned>(UI_MSG_LIST_SET_CURRENT));
        EXPECT_EQ(messages[0].wparam, 1u);
        EXPECT_EQ(messages[0].lparam, reinterpret_cast<UI_LPARAM>(console_lines()->tail));
    }
    // One line over the limit of 100 means an old node has to go. The release message must come
    // first, so that the control has let go of old nodes before it is told of the new tail.
    console_printf("line 101\n");
    auto messages = panel.take_list_messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].message, static_cast<unsigned>(UI_MSG_LIST_RELEASE));
    EXPECT_EQ(messages[0].wparam, 0u);
    EXPECT_EQ(messages[0].lparam, 0);
    EXPECT_EQ(messages[1].message, static_cast<unsigned>(UI_MSG_LIST_SET_CURRENT));
    EXPECT_EQ(messages[1].lparam, reinterpret_cast<UI_LPARAM>(console_lines()->tail));
}

TEST_F(ConsoleTest, WithoutAPanelNothingIsSentAndTheLinesWait) {
    // Printed while no panel exists, the line is kept in the list, and creating the panel
    // afterwards does not send a message for it.
    console_printf("before the panel\n");
    TestPanel panel;
    EXPECT_TRUE(panel.take_list_messages().empty());
    EXPECT_EQ(console_texts(), (std::vector<std::string>{"before the panel"}));
}

// The list control walks the lines under the console lock while the worker
// writes; run under ThreadSanitizer this shows any change outside the lock.
TEST_F(ConsoleTest, WalkerHoldingTheLockNeverSeesAHalfChangedList) {
    std::atomic<bool> done{false};
    std::atomic<int> bad_walks{0};
    std::atomic<int> walks{0};
    std::thread walker([&] {
        while (!done) {
            // The lock covers the whole walk and the comparison with the list's own count, so both
            // belong to the same state of the list.
            console_lock();
            int count = 0;
            for (LIST_NODE* n = console_lines()->head; n != nullptr; n = n->next) {
                const char* text = static_cast<const char*>(n->data);
                if (text == nullptr || std::strlen(text) > 255) {
                    bad_walks++;
                }
                ++count;
            }
            if (count != console_lines()->count || count > 100) {
                bad_walks++;
            }
            console_unlock();
            walks++;
        }
    });
    for (int i = 0; i < 3000; ++i) {
        if (i % 3 == 0) {
            console_printf("part %d ", i);
        } else {
            console_printf("line %d\n", i);
        }
    }
    // Without this wait the writer could be finished before the walker has had a turn, and the
    // test would show nothing.
    while (walks < 10) {
        std::this_thread::yield();
    }
    done = true;
    // The join has to come before the counters are read and before the thread object is destroyed,
    // since destroying a joinable thread ends the program.
    walker.join();
    EXPECT_EQ(bad_walks, 0);
    EXPECT_EQ(console_texts().size(), 100u);
}

} // namespace
