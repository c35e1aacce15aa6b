// The console's line numbers in the node tags: a reader of the list tells a
// committed line (positive) from the open one (negative) and the lines it has
// seen from the new ones (larger numbers).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "module/console.h"
#include "tests/module/module_test_support.h"

namespace {

struct TaggedLine {
    std::string text;
    int tag;
};

// The list as it stands, oldest first, read under the console lock.
std::vector<TaggedLine> tagged_lines() {
    std::vector<TaggedLine> out;
    console_lock();
    for (LIST_NODE* n = console_lines()->head; n != nullptr; n = n->next)
        out.push_back({static_cast<const char*>(n->data), n->tag});
    console_unlock();
    return out;
}

// What a call should leave: each line's text, whether it is committed and its
// number counted from the first line of the case.
struct Expected {
    std::string text;
    bool committed;
    int number;
};

struct SequenceCase {
    const char* name;
    std::vector<std::string> calls;
    std::vector<Expected> lines; // the list afterwards, oldest first
};

std::string numbered_lines(int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i)
        s += "l" + std::to_string(i) + "\n";
    return s;
}

TEST(ConsoleSequence, TagsNumberTheLinesAndMarkTheOpenOne) {
    std::vector<SequenceCase> cases = {
        {"a line without its end is open", {"abc"}, {{"abc", false, 1}}},
        {"the open line keeps its number when it gets its end",
         {"abc", "def\n"},
         {{"abcdef", true, 1}}},
        {"a continued open line stays open under its number",
         {"abc", "def", "\n"},
         {{"abcdef", true, 1}}},
        {"lines of one call are numbered in order, the last one open",
         {"x\ny\nz"},
         {{"x", true, 1}, {"y", true, 2}, {"z", false, 3}}},
        {"a lone CR rewrites the open line without a new number",
         {"abc", "\rxy"},
         {{"xy", false, 1}}},
        {"the next line after a committed one takes the next number",
         {"one\n", "two\n"},
         {{"one", true, 1}, {"two", true, 2}}},
        {"empty lines are numbered too",
         {"\n\nz\n"},
         {{"", true, 1}, {"", true, 2}, {"z", true, 3}}},
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        console_reset_for_tests();
        console_printf("%s", "before\n");
        int base = tagged_lines().back().tag;
        console_reset_for_tests();
        for (const std::string& call : c.calls)
            console_printf("%s", call.c_str());
        std::vector<TaggedLine> got = tagged_lines();
        ASSERT_EQ(got.size(), c.lines.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].text, c.lines[i].text);
            int number = base + c.lines[i].number;
            EXPECT_EQ(got[i].tag, c.lines[i].committed ? number : -number);
        }
    }
    console_reset_for_tests();
}

TEST(ConsoleSequence, NumbersKeepGrowingAcrossDroppedLinesAndAReset) {
    console_reset_for_tests();
    console_printf("first\n");
    int first = tagged_lines().front().tag;
    console_printf("%s", numbered_lines(1, 150).c_str());
    std::vector<TaggedLine> got = tagged_lines();
    ASSERT_EQ(got.size(), 100u);
    // The oldest 51 lines were dropped; the kept ones carry their own numbers.
    EXPECT_EQ(got.front().text, "l51");
    EXPECT_EQ(got.front().tag, first + 51);
    EXPECT_EQ(got.back().tag, first + 150);
    for (size_t i = 1; i < got.size(); ++i)
        EXPECT_EQ(got[i].tag, got[i - 1].tag + 1) << got[i].text;
    console_reset_for_tests();
    console_printf("after the reset");
    ASSERT_EQ(tagged_lines().size(), 1u);
    EXPECT_EQ(tagged_lines().front().tag, -(first + 151))
        << "a number is never given twice, so a reader never takes a new line for a seen one";
    console_reset_for_tests();
}

} // namespace
