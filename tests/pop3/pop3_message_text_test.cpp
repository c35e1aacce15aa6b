// What a spool file holds for the text a server sends after RETR, however the
// text is cut into packets.
#include "tests/pop3/pop3_fixture.h"

using namespace pop3test;

namespace {

using V = std::vector<std::string>;
using S = std::vector<FakeStep>;

struct TextCase {
    const char* name;
    std::vector<std::string> pieces; // the RETR answer as the server writes it
    std::string file;                // the spool file's bytes
    std::size_t chunk_size = 0;      // > 0: every send of the dialogue cut this small
    int chunk_delay_ms = 0;
};

std::ostream& operator<<(std::ostream& os, const TextCase& c) {
    return os << c.name;
}

const std::string kMegabyte(1024 * 1024, 'x');
// A line that fills one read of 8190 characters exactly, and one that leaves
// its CR at the end of a read and its LF for the next.
const std::string kFullRead(8190, 'f');
const std::string kCrAtReadEnd(8189, 'c');

std::vector<TextCase> text_rows() {
    return {
        {"PlainLines", {"+OK\r\nSubject: a\r\n\r\nbody\r\n.\r\n"}, "Subject: a\n\nbody\n"},
        {"FirstLineFromDropped",
         {"+OK\r\nFrom alice@example.test Tue Dec 22 18:00:00 2026\r\nSubject: a\r\n\r\nFrom "
          "here on\r\n.\r\n"},
         "Subject: a\n\nFrom here on\n"},
        {"FirstLineFromInAnyCaseDropped", {"+OK\r\nfROM x\r\nb\r\n.\r\n"}, "b\n"},
        {"FromWithoutBlankKept", {"+OK\r\nFrom:alice\r\nb\r\n.\r\n"}, "From:alice\nb\n"},
        {"FromOnLaterLineKept", {"+OK\r\nSubject: a\r\nFrom b\r\n.\r\n"}, "Subject: a\nFrom b\n"},
        {"DotsUnstuffed", {"+OK\r\n..\r\n.x\r\n...\r\n.\r\n"}, ".\nx\n..\n"},
        {"EmptyMessage", {"+OK\r\n.\r\n"}, ""},
        {"EmptyLinesKept", {"+OK\r\n\r\n\r\na\r\n.\r\n"}, "\n\na\n"},
        {"BareLineFeeds", {"+OK\na\nb\n.\n"}, "a\nb\n"},
        {"CarriageReturnInsideLineKept", {"+OK\r\na\rb\r\n.\r\n"}, "a\rb\n"},
        {"NulByteInsideLineKept",
         {std::string("+OK\r\na\0b\r\n.\r\n", 13)},
         std::string("a\0b\n", 4)},
        {"LineFillingOneRead", {"+OK\r\n" + kFullRead + "\r\nend\r\n.\r\n"}, kFullRead + "\nend\n"},
        {"LineEndSplitBetweenReads",
         {"+OK\r\n" + kCrAtReadEnd + "\r\nend\r\n.\r\n"},
         kCrAtReadEnd + "\nend\n"},
        {"CarriageReturnAtReadEndIsText",
         {"+OK\r\n" + kCrAtReadEnd + "\rz\r\n.\r\n"},
         kCrAtReadEnd + "\rz\n"},
        {"MegabyteLineStoredWhole", {"+OK\r\n" + kMegabyte + "\r\n.\r\n"}, kMegabyte + "\n"},
        {"MegabyteLineWithoutLineEndBeforeTheEnd",
         {"+OK\r\na\r\n" + kMegabyte, "\r\n.\r\n"},
         "a\n" + kMegabyte + "\n"},
        {"MegabyteFromLineDroppedWhole", {"+OK\r\nFrom " + kMegabyte + "\r\nb\r\n.\r\n"}, "b\n"},
        {"MegabyteStuffedLineUnstuffedOnce",
         {"+OK\r\n.." + kMegabyte + "\r\n.\r\n"},
         "." + kMegabyte + "\n"},
        {"DotOfLongLineContinuationKept",
         {"+OK\r\n" + kFullRead + ".x\r\n.\r\n"},
         kFullRead + ".x\n"},
        {"TerminatorSplitAcrossPackets", {"+OK\r\nbody\r\n", ".", "\r\n"}, "body\n"},
        {"TerminatorLineEndSplit", {"+OK\r\nbody\r\n.\r", "\n"}, "body\n"},
        {"StuffedDotSplit", {"+OK\r\n.", ".\r\n.\r\n"}, ".\n"},
        {"DialogueByteByByte",
         {"+OK\r\nFrom x\r\nSubject: bytes\r\n..\r\n.\r\n"},
         "Subject: bytes\n.\n",
         1,
         1},
    };
}

class MessageText : public SessionTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(MessageText, IsStoredAsTheServerHoldsIt) {
    const TextCase& c = GetParam();
    // With a chunk size the whole answer is cut by it, not by its given pieces.
    FakeStep answer = c.chunk_size > 0 ? send(c.pieces[0]) : send_pieces(c.pieces);
    FakeScript script(login_ok() + S{recv(), send("+OK 1 10\r\n"), recv(),
                                     send("+OK\r\n1 10\r\n.\r\n"), recv(), answer, recv(),
                                     send("+OK\r\n"), recv(), send("+OK bye\r\n")});
    script.chunk_size = c.chunk_size;
    script.chunk_delay_ms = c.chunk_delay_ms;
    server.add_connection(std::move(script));
    EXPECT_EQ(run_session(), 1);
    EXPECT_EQ(last_error, 0);
    EXPECT_EQ(server.lines(0), (login_lines() + V{"STAT", "LIST", "RETR 1", "DELE 1", "QUIT"}));
    auto files = spool_contents();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0] == c.file) << "stored " << files[0].size() << " bytes, expected "
                                    << c.file.size() << ": " << files[0].substr(0, 80);
    EXPECT_EQ(host.counters, (std::map<std::string, int>{{label("retrievals"), 1}}));
}

INSTANTIATE_TEST_SUITE_P(Pop3Session, MessageText, ::testing::ValuesIn(text_rows()),
                         [](const auto& info) { return std::string(info.param.name); });

// The text of a message that never ends is not kept in part, and the message
// is not deleted.
TEST_F(SessionTest, MegabyteLineCutOffByTheServerIsNotKept) {
    server.add_connection(FakeScript(
        login_ok() + S{recv(), send("+OK 1 10\r\n"), recv(), send("+OK\r\n1 10\r\n.\r\n"), recv(),
                       send("+OK\r\nSubject: a\r\n" + kMegabyte), hang_up()}));
    EXPECT_EQ(run_session(), -1);
    EXPECT_EQ(last_error, POP3_FAILED_RETR);
    EXPECT_EQ(server.lines(0), (login_lines() + V{"STAT", "LIST", "RETR 1"}));
    EXPECT_TRUE(spool_contents().empty());
    EXPECT_EQ(console_texts(), V{"TCP/IP communication error."});
}

} // namespace
