// The console mirror's rule: a line is handed on once, when a newer line
// follows it or the host stops, with its text as it then stands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/ui_console_mirror.h"
#include "host/ui_console_tap.h"
#include "platform/baselib/baselib.h"

namespace {

using qhost::ConsoleLine;
using qhost::ConsoleMirror;

// Node identities for the cases; only compared, never followed.
const int kNodes[8] = {};
const void* node(int i) {
    return &kNodes[i];
}

struct Step {
    std::vector<ConsoleLine> lines; // empty: the host stops (flush)
    std::vector<std::string> emitted;
};

struct MirrorCase {
    const char* name;
    std::vector<Step> steps;
};

TEST(ConsoleMirror, HandsOnEachLineOnceItIsComplete) {
    std::vector<MirrorCase> cases = {
        {"the newest line waits for a newer one",
         {{{{node(0), "one"}}, {}},
          {{{node(0), "one"}, {node(1), "two"}}, {"one"}},
          {{}, {"two"}}}},
        {"an open line continued is handed on whole",
         {{{{node(0), "Connecting..."}}, {}},
          {{{node(0), "Connecting... failed"}}, {}},
          {{{node(0), "Connecting... failed: refused."}, {node(1), "next"}},
           {"Connecting... failed: refused."}}}},
        {"several lines in one change come in order",
         {{{{node(0), "a"}, {node(1), "b"}, {node(2), "c"}}, {"a", "b"}},
          {{{node(2), "c"}, {node(3), "d"}}, {"c"}}}},
        {"the line seen last dropped from the list is still handed on",
         {{{{node(0), "old"}}, {}}, {{{node(4), "new 1"}, {node(5), "new 2"}}, {"old", "new 1"}}}},
        {"stopping twice hands on the newest line once",
         {{{{node(0), "last"}}, {}}, {{}, {"last"}}, {{}, {}}}},
        {"a change that only repeats the newest line hands on nothing",
         {{{{node(0), "x"}, {node(1), "y"}}, {"x"}}, {{{node(1), "y"}}, {}}, {{}, {"y"}}}},
        {"an empty line is a line",
         {{{{node(0), ""}, {node(1), ""}, {node(2), "text"}}, {"", ""}}}},
    };
    for (const MirrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> got;
        ConsoleMirror mirror([&](const std::string& line) { got.push_back(line); });
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            got.clear();
            if (c.steps[i].lines.empty())
                mirror.flush();
            else
                mirror.changed(c.steps[i].lines);
            EXPECT_EQ(got, c.steps[i].emitted);
        }
    }
}

TEST(ConsoleTap, WalksBackToTheLineSeenLastOrTheHead) {
    LIST list{};
    setup_list(&list, 0, 0, 0);
    static char t0[] = "zero", t1[] = "one", t2[] = "two", t3[] = "three";
    LIST_NODE* n0 = add_list_item_a(&list, t0, 0);
    LIST_NODE* n1 = add_list_item_a(&list, t1, 0);
    add_list_item_a(&list, t2, 0);
    LIST_NODE* n3 = add_list_item_a(&list, t3, 0);
    auto texts = [](const std::vector<ConsoleLine>& lines) {
        std::vector<std::string> out;
        for (const ConsoleLine& l : lines)
            out.push_back(l.text);
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(texts(qhost::console_lines_back_to(n3, n1, 100)), (V{"one", "two", "three"}));
    EXPECT_EQ(texts(qhost::console_lines_back_to(n3, nullptr, 100)),
              (V{"zero", "one", "two", "three"}));
    EXPECT_EQ(texts(qhost::console_lines_back_to(n3, n3, 100)), (V{"three"}));
    EXPECT_EQ(texts(qhost::console_lines_back_to(n3, nullptr, 2)), (V{"two", "three"}));
    // A line seen last that is gone: the walk runs to the head.
    int gone = 0;
    EXPECT_EQ(qhost::console_lines_back_to(n3, &gone, 100).size(), 4u);
    EXPECT_EQ(qhost::console_lines_back_to(n3, n1, 100).front().node, n1);
    EXPECT_EQ(qhost::console_lines_back_to(n0, nullptr, 100).size(), 1u);
    del_list(&list);
}

} // namespace
