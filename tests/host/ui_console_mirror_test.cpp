// The console mirror's rule: every committed line is handed on once, in
// order, as soon as a walk of the list sees it committed; the open line waits
// for its line end (or for the host to stop).  The lists here carry the
// console's numbering in the node tags: positive committed, negative open.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "host/ui_console_mirror.h"
#include "platform/baselib/baselib.h"

namespace {

using qhost::ConsoleMirror;
using qhost::ConsoleTake;

struct Node {
    int tag;
    std::string text;
};

// A list as the console leaves it; the texts live as long as the list.
class TaggedList {
  public:
    // texts_ gets its full size before the loop because the list is given pointers into the
    // strings. Growing it with push_back could move a short string, whose characters lie inside
    // the object, and leave the list pointing at its old place.
    explicit TaggedList(const std::vector<Node>& nodes) : texts_(nodes.size()) {
        setup_list(&list_, 0, 0, 0);
        for (size_t i = 0; i < nodes.size(); ++i) {
            texts_[i] = nodes[i].text;
            add_list_item_a(&list_, texts_[i].data(), nodes[i].tag);
        }
    }
    // The body runs before the members are destroyed, so the list is taken down while its texts
    // still exist, although texts_ itself is destroyed before list_.
    ~TaggedList() { del_list(&list_); }
    TaggedList(const TaggedList&) = delete;
    TaggedList& operator=(const TaggedList&) = delete;
    const LIST* list() const { return &list_; }

  private:
    LIST list_{};
    std::vector<std::string> texts_;
};

struct Step {
    std::vector<Node> list; // the list at this walk
    bool stopping;          // the host's last walk, the open line included
    std::vector<std::string> handed_on;
    // Lines skipped since the previous walk, not a running total: with 1 handed on last and 52 the
    // lowest number now in the list, 2 to 51 are gone, which makes 50.
    int missed;
};

struct MirrorCase {
    const char* name;
    std::vector<Step> steps;
};

TEST(ConsoleMirror, HandsOnEachCommittedLineOnceInOrder) {
    // The restart after INT_MAX shows why taking only larger numbers is not enough: INT_MAX was
    // handed on last, so in the second walk 1 is new although smaller, INT_MAX - 1 and INT_MAX are
    // old, and -2 waits. The third walk hands on 2 alone.
    std::vector<MirrorCase> cases = {
        {"an open line waits for its line end and is handed on whole",
         {{{{-1, "abc"}}, false, {}, 0},
          {{{-1, "abcdef"}}, false, {}, 0},
          {{{1, "abcdef ghi"}}, false, {"abcdef ghi"}, 0}}},
        {"the committed lines before the open one go at once",
         {{{{1, "x"}, {2, "y"}, {-3, "z"}}, false, {"x", "y"}, 0},
          {{{1, "x"}, {2, "y"}, {3, "z!"}, {4, "w"}}, false, {"z!", "w"}, 0}}},
        {"lines handed on are never handed on again",
         {{{{1, "one"}}, false, {"one"}, 0},
          {{{1, "one"}}, false, {}, 0},
          {{{1, "one"}, {2, "two"}}, false, {"two"}, 0}}},
        {"numbers below the first line seen are no gap, even when it was open",
         {{{{-158, "abc"}}, false, {}, 0}, {{{158, "abcdef"}}, false, {"abcdef"}, 0}}},
        {"the first walk hands on what came before the panel, with no gap told",
         {{{{41, "a"}, {42, "b"}}, false, {"a", "b"}, 0}}},
        {"lines that left the list unseen are counted, the rest handed on",
         {{{{1, "first"}}, false, {"first"}, 0},
          {{{52, "l51"}, {53, "l52"}, {54, "l53"}}, false, {"l51", "l52", "l53"}, 50}}},
        {"dropped lines that were handed on are no gap",
         {{{{1, "a"}, {2, "b"}}, false, {"a", "b"}, 0},
          {{{2, "b"}, {3, "c"}}, false, {"c"}, 0},
          {{{3, "c"}, {4, "d"}}, false, {"d"}, 0}}},
        {"stopping hands on the open line once, and not again when committed",
         {{{{1, "done"}, {-2, "half"}}, false, {"done"}, 0},
          {{{1, "done"}, {-2, "half a line"}}, true, {"half a line"}, 0},
          {{{1, "done"}, {2, "half a line."}}, true, {}, 0}}},
        {"an empty line is a line", {{{{1, ""}, {2, ""}, {-3, "text"}}, false, {"", ""}, 0}}},
        {"the count starting again after INT_MAX goes on with the new lines",
         {{{{INT_MAX - 1, "old 1"}, {INT_MAX, "old 2"}}, false, {"old 1", "old 2"}, 0},
          {{{INT_MAX - 1, "old 1"}, {INT_MAX, "old 2"}, {1, "new 1"}, {-2, "new 2"}},
           false,
           {"new 1"},
           0},
          {{{INT_MAX, "old 2"}, {1, "new 1"}, {2, "new 2"}}, false, {"new 2"}, 0}}},
        {"an unnumbered list hands on nothing", {{{{0, "a"}, {0, "b"}}, false, {}, 0}}},
        {"an empty list hands on nothing", {{{}, false, {}, 0}, {{}, true, {}, 0}}},
    };
    for (const MirrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> emitted;
        int missed = 0;
        // A new mirror for each case starts without a last line. Its callbacks write to emitted
        // and missed by reference, so both are declared before it and outlive it.
        ConsoleMirror mirror([&](const std::string& line) { emitted.push_back(line); },
                             [&](int count) { missed += count; });
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            const Step& step = c.steps[i];
            // Each step builds a new list while the mirror stays, so lines seen before have to be
            // recognised by their numbers, not by node addresses.
            TaggedList list(step.list);
            emitted.clear();
            missed = 0;
            ConsoleTake take = mirror.take(list.list(), step.stopping);
            EXPECT_EQ(take.lines, step.handed_on);
            EXPECT_EQ(take.missed, step.missed);
            // take returns the lines and pass_on gives them to the callbacks. If take called them
            // too, emitted would hold every line twice and the next check would fail.
            mirror.pass_on(take);
            EXPECT_EQ(emitted, step.handed_on) << "passed on as taken";
            EXPECT_EQ(missed, step.missed);
        }
    }
}

// stopping is true here, so even the last walk must cope with a null list. last_handed_on stays 0
// while nothing has been handed on.
TEST(ConsoleMirror, NoListIsNothingToHandOn) {
    ConsoleMirror mirror([](const std::string&) { FAIL() << "nothing to hand on"; });
    ConsoleTake take = mirror.take(nullptr, true);
    EXPECT_TRUE(take.lines.empty());
    EXPECT_EQ(take.missed, 0);
    EXPECT_EQ(mirror.last_handed_on(), 0);
}

} // namespace
