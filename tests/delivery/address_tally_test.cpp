// Local addresses of a header value, and the per-recipient tally of a run.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "delivery/address_collector.h"
#include "delivery/recipient_tally.h"
#include "module/module_state.h"
#include "tests/fakes/fake_host.h"

namespace {

// Runs two table-driven suites. In the first, a row's header value goes to the collector together
// with a temporary file, which is then read back and compared along with the returned count. In
// the second, a row's recipients are fed in order into one linked list, whose nodes are copied out
// and compared in list order. Only names in the fake host's user list are expected as local, so
// the fixture fills that list before each test.
std::string contents(FILE* file) {
    // C requires a reposition between writing and reading the same stream, and this also returns
    // to the first byte.
    std::rewind(file);
    std::string out;
    // An int keeps EOF distinct from a 0xFF byte, which a plain char could confuse with it.
    int c;
    while ((c = std::fgetc(file)) != EOF)
        out += static_cast<char>(c);
    return out;
}

struct CollectCase {
    const char* name;
    const char* value;
    int count;
    const char* written;
};

void PrintTo(const CollectCase& c, std::ostream* os) {
    *os << c.name;
}

class CollectLocalAddresses : public ::testing::TestWithParam<CollectCase> {
  protected:
    void SetUp() override {
        fake_host_install(host);
        host.local_users = {"alice@example.test", "bob@example.test", "dave"};
    }
    FakeHost host;
};

TEST_P(CollectLocalAddresses, WritesEachLocalOccurrence) {
    const auto& c = GetParam();
    FILE* rcpts = std::tmpfile();
    ASSERT_NE(rcpts, nullptr);
    EXPECT_EQ(collect_local_addresses(rcpts, c.value), c.count);
    EXPECT_EQ(contents(rcpts), c.written);
    std::fclose(rcpts);
}

const CollectCase kCollectCases[] = {
    {"Empty", "", 0, ""},
    {"BlanksOnly", "   \t ", 0, ""},
    {"OneBare", " alice@example.test", 1, "alice@example.test\n"},
    {"NameAndAngle", " Alice <alice@example.test>", 1, "alice@example.test\n"},
    {"MixedList", " x@remote.test, \"Bob, B.\" <bob@example.test>,alice@example.test", 2,
     "bob@example.test\nalice@example.test\n"},
    {"SpellingKept", " ALICE@Example.Test", 1, "ALICE@Example.Test\n"},
    {"TwiceIsTwice", " alice@example.test, alice@example.test", 2,
     "alice@example.test\nalice@example.test\n"},
    {"EmptyElements", ",, ,alice@example.test,,", 1, "alice@example.test\n"},
    {"EmptyAngle", " <>, dave", 1, "dave\n"},
    {"TrailingBlanksStripped", " dave   ", 1, "dave\n"},
    {"NoneLocal", " x@remote.test, y@remote.test", 0, ""},
};

INSTANTIATE_TEST_SUITE_P(Values, CollectLocalAddresses, ::testing::ValuesIn(kCollectCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct TallyEntry {
    std::string address;
    int count;
    bool operator==(const TallyEntry&) const = default;
};

void PrintTo(const TallyEntry& e, std::ostream* os) {
    *os << e.address << "=" << e.count;
}

struct TallyCase {
    const char* name;
    std::vector<std::string> recipients;
    std::vector<TallyEntry> entries;
};

void PrintTo(const TallyCase& c, std::ostream* os) {
    *os << c.name;
}

class TallyRecipient : public ::testing::TestWithParam<TallyCase> {};

TEST_P(TallyRecipient, CountsPerDistinctRecipient) {
    LIST tally{};
    setup_list(&tally, sizeof(RECIPIENT_TALLY), 0, 0);
    for (const auto& r : GetParam().recipients)
        tally_recipient(&tally, r.c_str());
    std::vector<TallyEntry> got;
    for (LIST_NODE* node = tally.head; node != nullptr; node = node->next) {
        auto* entry = static_cast<RECIPIENT_TALLY*>(node->data);
        // The address is copied into a std::string here, so got stays valid after del_list.
        got.push_back({entry->address, entry->count});
        EXPECT_EQ(node->tag, 6000);
    }
    EXPECT_EQ(tally.count, static_cast<int>(got.size()));
    del_list(&tally);
    EXPECT_EQ(got, GetParam().entries);
}

// Must stay above kTallyCases: its rows copy this string during start-up, which runs in order of
// definition.
const std::string k47(47, 'a');

// In Shared47Prefix both long addresses are expected to share one entry, since their first 47
// characters match: count 2, then z with 1.
const TallyCase kTallyCases[] = {
    {"Distinct", {"alice", "bob"}, {{"alice", 1}, {"bob", 1}}},
    {"RepeatCounts", {"alice", "bob", "alice"}, {{"alice", 2}, {"bob", 1}}},
    {"CaseFolds", {"Alice@X", "alice@x", "ALICE@X"}, {{"Alice@X", 3}}},
    {"FirstSpellingKept", {"bob@x", "BOB@X"}, {{"bob@x", 2}}},
    {"CutAt47", {k47 + "tail1"}, {{k47, 1}}},
    {"Shared47Prefix", {k47 + "one@x", k47 + "two@x", "z"}, {{k47, 2}, {"z", 1}}},
    {"PrefixIsNotEqual", {"alice", "alice2"}, {{"alice", 1}, {"alice2", 1}}},
};

INSTANTIATE_TEST_SUITE_P(Sequences, TallyRecipient, ::testing::ValuesIn(kTallyCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
