// How STAT and LIST decide which messages are fetched: only what LIST named,
// each once, within the count that STAT announced.
#include "tests/pop3/pop3_fixture.h"

using namespace pop3test;

namespace {

using V = std::vector<std::string>;
using S = std::vector<FakeStep>;

// One pair of STAT and LIST answers, with the message numbers the client must then ask for, in the
// order it must ask.
struct ListCase {
    const char* name;
    std::string stat;      // the STAT reply
    std::string list_text; // the LIST text after its "+OK" line
    std::vector<int> retrieved;
    // At 0 no limit applies.
    int max_message_size = 0;
};

std::ostream& operator<<(std::ostream& os, const ListCase& c) {
    return os << c.name;
}

// In the size rows the limit is 100: sizes 100 and 99 are fetched and 101 is left on the server. A
// size that is missing or negative does not count as too large, so those messages are fetched as
// well.
std::vector<ListCase> list_rows() {
    return {
        {"AsAnnounced", "+OK 2 20", "1 10\r\n2 10\r\n", {1, 2}},
        {"MoreLinesThanStatIgnored", "+OK 1 10", "1 10\r\n2 10\r\n3 10\r\n", {1}},
        // An entry that no LIST line filled is not asked for as message 0.
        {"FewerLinesThanStat", "+OK 3 30", "1 10\r\n3 10\r\n", {1, 3}},
        {"NoLines", "+OK 2 20", "", {}},
        {"NumberZeroNotTouched", "+OK 2 20", "0 10\r\n2 10\r\n", {2}},
        {"NumberBeyondStatNotTouched", "+OK 2 20", "1 10\r\n7 10\r\n", {1}},
        {"NegativeNumberNotTouched", "+OK 2 20", "-1 10\r\n2 10\r\n", {2}},
        {"HugeNumberNotTouched", "+OK 2 20", "99999999999 10\r\n2 10\r\n", {2}},
        {"NotANumberNotTouched", "+OK 2 20", "one 10\r\n2 10\r\n", {2}},
        {"RepeatedNumberFetchedOnce", "+OK 2 20", "1 10\r\n1 10\r\n", {1}},
        {"ServerOrderKept", "+OK 2 20", "2 10\r\n1 10\r\n", {2, 1}},
        {"LineWithoutSize", "+OK 1 10", "1\r\n", {1}},
        {"OverlongLineIsOneLine",
         "+OK 2 20",
         "1 10 " + std::string(20000, 'z') + "\r\n2 10\r\n",
         {1, 2}},
        {"MaxSizeEqualFetched", "+OK 3 300", "1 100\r\n2 101\r\n3 99\r\n", {1, 3}, 100},
        {"MaxSizeWithUnknownSizes", "+OK 2 20", "1\r\n2 -5\r\n", {1, 2}, 100},
    };
}

class MessageList : public SessionTest, public ::testing::WithParamInterface<ListCase> {};

// Script and expected transcript grow together, one RETR and one DELE per number, so a message too
// many, too few or out of order shows up as a difference between the lists.
TEST_P(MessageList, RetrievesOnlyWhatListNamed) {
    const ListCase& c = GetParam();
    S steps = login_ok() + S{recv(), send(c.stat + "\r\n"), recv(),
                             send("+OK listing\r\n" + c.list_text + ".\r\n")};
    V expected = login_lines() + V{"STAT", "LIST"};
    V files;
    for (int k : c.retrieved) {
        std::string body = "message " + std::to_string(k);
        // The DELE step is there because make_account() turns on deletion after retrieval.
        steps = steps + S{recv(), send(retr_reply({body})), recv(), send("+OK\r\n")};
        expected = expected + V{"RETR " + std::to_string(k), "DELE " + std::to_string(k)};
        // The spool file ends its lines with a bare LF, not the CR LF sent by the server.
        files.push_back(body + "\n");
    }
    server.add_connection(FakeScript(steps + S{recv(), send("+OK bye\r\n")}));
    account.max_message_size = c.max_message_size;
    // A session that succeeds returns the number of messages fetched, which is 0 for the row
    // without LIST lines.
    EXPECT_EQ(run_session(), static_cast<int>(c.retrieved.size()));
    EXPECT_EQ(last_error, 0);
    EXPECT_EQ(server.lines(0), expected + V{"QUIT"});
    // spool_contents() is sorted too, so the order of retrieval is proved by the transcript and
    // not by the files.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(spool_contents(), files);
    // The whole map is compared: no other counter may exist, and the retrievals counter must be
    // present even when it is 0.
    EXPECT_EQ(host.counters, (std::map<std::string, int>{
                                 {label("retrievals"), static_cast<int>(c.retrieved.size())}}));
}

INSTANTIATE_TEST_SUITE_P(Pop3Session, MessageList, ::testing::ValuesIn(list_rows()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
