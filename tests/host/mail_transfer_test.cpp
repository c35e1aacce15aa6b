// The SMTP/LMTP dialogue against a scripted server: what the client sends,
// and which recipients count as delivered, held for later, or refused.
#include <gtest/gtest.h>

#include <deque>

#include "host/mail_transfer.h"

namespace {

using qhost::MailTransfer;
using qhost::RecipientFate;
using qhost::WireEncoder;
using V = std::vector<std::string>;

// Replies in order; sends are recorded.  When the replies run out (or at
// send number fail_at_send) the connection is gone.
class ScriptChannel : public qhost::LineChannel {
  public:
    // Sends are counted from 0, so the default of -1 matches none of them.
    explicit ScriptChannel(V replies, int fail_at_send = -1)
        : replies_(replies.begin(), replies.end()), fail_at_send_(fail_at_send) {}
    bool send(std::string_view data) override {
        // The count moves on for a failing send too, but its data is not recorded, so lines()
        // shows only what went out before the break.
        if (sends_++ == fail_at_send_) {
            error_ = "connection reset";
            return false;
        }
        sent_.append(data);
        return true;
    }
    bool read_line(std::string* line) override {
        // A script that is too short therefore looks to the client like a server that hung up, not
        // like a test error.
        if (replies_.empty()) {
            error_ = "the server closed the connection";
            return false;
        }
        *line = replies_.front();
        replies_.pop_front();
        return true;
    }
    std::string error() const override { return error_; }
    // What was sent, split into its CR LF lines.
    V lines() const {
        // Works on all the sent bytes joined together, so it does not matter how the client
        // divides its sends. Text after the last CR LF is left out.
        V out;
        size_t start = 0;
        for (size_t at; (at = sent_.find("\r\n", start)) != std::string::npos; start = at + 2)
            out.push_back(sent_.substr(start, at - start));
        return out;
    }

  private:
    std::deque<std::string> replies_;
    int fail_at_send_;
    int sends_ = 0;
    std::string sent_;
    std::string error_;
};

// Hands out the whole text as one chunk with result 1, then 0 for the end. The flag is behind a
// shared pointer because the lambda's own captures are const, and because copies of the source
// must agree on whether the text was already given.
qhost::DataSource text_source(std::string text) {
    auto done = std::make_shared<bool>(false);
    return [text, done](std::string* chunk) {
        if (*done)
            return 0;
        *done = true;
        *chunk = text;
        return 1;
    };
}

// The greeting and the answer to the hello, as one entry for each reply line; "250-" means that
// more lines follow. This server offers 8BITMIME and the SMTP one below does not, which decides
// whether MAIL FROM carries a BODY parameter.
const V kLmtpHello = {"220 lmtp ready", "250-mx", "250-8BITMIME", "250 PIPELINING"};
const V kSmtpHello = {"220 smtp ready", "250-mx", "250 SIZE 1000"};

// Lets a case be written as hello + replies, or as MAIL line + commands + body. The left side is
// taken by value, so the shared constants stay unchanged.
V operator+(V a, const V& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// fates and in_replies run parallel to recipients: entry i of each belongs to recipient i,
// including recipients that were refused before DATA.
struct TransferCase {
    const char* name;
    bool lmtp;
    V replies;
    int fail_at_send; // -1: never
    V recipients;
    V sent;                              // the client's lines after the greeting's answer
    std::vector<RecipientFate> fates;    // per recipient
    std::vector<std::string> in_replies; // text each outcome's reply must hold
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of a dump
// of the object's bytes.
void PrintTo(const TransferCase& c, std::ostream* os) {
    *os << c.name;
}

class Transfer : public ::testing::TestWithParam<TransferCase> {};

constexpr auto kOk = RecipientFate::ACCEPTED;
constexpr auto kTemp = RecipientFate::TEMPORARY;
constexpr auto kPerm = RecipientFate::PERMANENT;
// The wire form of the text that the test below sends: LF has become CR LF, ".a dot line" has
// gained a second dot, and "end" has got the line end it lacked. The closing "." is listed by each
// case itself.
const V kBody = {"Subject: hi", "", "..a dot line", "end"};

TEST_P(Transfer, OutcomesFollowTheServersReplies) {
    const TransferCase& c = GetParam();
    ScriptChannel channel(c.replies, c.fail_at_send);
    MailTransfer session(channel, c.lmtp, "mx.example.org");
    std::string error;
    // open() uses up the greeting and hello replies at the front of the script, so what is left
    // answers MAIL, RCPT, DATA and the text, in that order.
    ASSERT_TRUE(session.open(&error)) << error;
    auto out = session.send_mail("s@remote.example", c.recipients,
                                 text_source("Subject: hi\n\n.a dot line\nend"));
    V sent = channel.lines();
    ASSERT_FALSE(sent.empty());
    // The hello differs between the two protocols and is not part of c.sent; the ASSERT before it
    // keeps erase() off an empty list.
    sent.erase(sent.begin()); // the EHLO or LHLO
    EXPECT_EQ(sent, c.sent);
    // Stops the test on a wrong count, since the loop indexes fates and in_replies by the position
    // in out.
    ASSERT_EQ(out.size(), c.fates.size());
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].fate, c.fates[i]) << i << ": " << out[i].reply;
        EXPECT_NE(out[i].reply.find(c.in_replies[i]), std::string::npos) << out[i].reply;
    }
}

const V kLmtpMail = {"MAIL FROM:<s@remote.example> BODY=8BITMIME"};
const V kSmtpMail = {"MAIL FROM:<s@remote.example>"};

// A 2xx reply gives ACCEPTED, 4xx TEMPORARY and 5xx PERMANENT. After the text, LMTP answers once
// for each recipient accepted at RCPT, so with dave refused the single final reply belongs to bob,
// the second in the list; SMTP answers once and all accepted recipients share it. A lost
// connection is TEMPORARY for those still without an answer, while alice keeps the 250 she already
// has. RSET is expected when no recipient was accepted or DATA was refused, and the lines of a
// multi-line reply are joined with a blank.
INSTANTIATE_TEST_SUITE_P(
    Cases, Transfer,
    ::testing::Values(
        TransferCase{"LmtpAnswersForEachRecipient",
                     true,
                     kLmtpHello + V{"250 ok", "250 ok", "250 ok", "354 go",
                                    "250 2.0.0 <alice> Saved", "250 2.0.0 <bob> Saved"},
                     -1,
                     {"alice", "bob"},
                     kLmtpMail + V{"RCPT TO:<alice>", "RCPT TO:<bob>", "DATA"} + kBody + V{"."},
                     {kOk, kOk},
                     {"<alice> Saved", "<bob> Saved"}},
        TransferCase{"LmtpQuotaFullForOneIsTemporaryForThatOne",
                     true,
                     kLmtpHello + V{"250 ok", "250 ok", "250 ok", "354 go", "250 2.0.0 saved",
                                    "452 4.2.2 Mailbox is full"},
                     -1,
                     {"alice", "bob"},
                     kLmtpMail + V{"RCPT TO:<alice>", "RCPT TO:<bob>", "DATA"} + kBody + V{"."},
                     {kOk, kTemp},
                     {"saved", "452 4.2.2 Mailbox is full"}},
        TransferCase{"UnknownUserIsRefusedAndTheRestStillDelivered",
                     true,
                     kLmtpHello + V{"250 ok", "550 5.1.1 <dave> User doesn't exist", "250 ok",
                                    "354 go", "250 2.0.0 <bob> Saved"},
                     -1,
                     {"dave", "bob"},
                     kLmtpMail + V{"RCPT TO:<dave>", "RCPT TO:<bob>", "DATA"} + kBody + V{"."},
                     {kPerm, kOk},
                     {"550 5.1.1 <dave> User doesn't exist", "Saved"}},
        TransferCase{"NobodyAcceptedSendsNoData",
                     true,
                     kLmtpHello + V{"250 ok", "550 5.1.1 no", "250 reset"},
                     -1,
                     {"dave"},
                     kLmtpMail + V{"RCPT TO:<dave>", "RSET"},
                     {kPerm},
                     {"550 5.1.1 no"}},
        TransferCase{
            "SmtpOneAnswerForAll",
            false,
            kSmtpHello +
                V{"250 ok", "250 ok", "250 ok", "354 go", "451 4.3.0 queue file write error"},
            -1,
            {"alice@mx", "bob@mx"},
            kSmtpMail + V{"RCPT TO:<alice@mx>", "RCPT TO:<bob@mx>", "DATA"} + kBody + V{"."},
            {kTemp, kTemp},
            {"451 4.3.0", "451 4.3.0"}},
        TransferCase{"SmtpMultiLineRefusal",
                     false,
                     kSmtpHello + V{"250 ok", "550-5.7.1 policy", "550 5.7.1 says no", "250 reset"},
                     -1,
                     {"alice@mx"},
                     kSmtpMail + V{"RCPT TO:<alice@mx>", "RSET"},
                     {kPerm},
                     {"550-5.7.1 policy 550 5.7.1 says no"}},
        TransferCase{"SenderRefusedForNowHoldsEveryRecipient",
                     false,
                     kSmtpHello + V{"421 4.3.2 shutting down"},
                     -1,
                     {"alice@mx", "bob@mx"},
                     kSmtpMail,
                     {kTemp, kTemp},
                     {"421 4.3.2", "421 4.3.2"}},
        TransferCase{"DataRefusedIsTheAcceptedRecipientsFate",
                     false,
                     kSmtpHello + V{"250 ok", "250 ok", "554 5.3.4 no data today", "250 reset"},
                     -1,
                     {"alice@mx"},
                     kSmtpMail + V{"RCPT TO:<alice@mx>", "DATA", "RSET"},
                     {kPerm},
                     {"554 5.3.4"}},
        TransferCase{"ServerGoneBeforeTheFinalAnswerLosesNothing",
                     true,
                     kLmtpHello + V{"250 ok", "250 ok", "250 ok", "354 go", "250 2.0.0 saved"},
                     -1,
                     {"alice", "bob"},
                     kLmtpMail + V{"RCPT TO:<alice>", "RCPT TO:<bob>", "DATA"} + kBody + V{"."},
                     {kOk, kTemp},
                     {"saved", "no answer from the server: the server closed the connection"}},
        TransferCase{"ConnectionResetDuringTheDataLosesNothing",
                     false,
                     kSmtpHello + V{"250 ok", "250 ok", "354 go"},
                     4, // EHLO, MAIL, RCPT, DATA went out; the text does not
                     {"alice@mx"},
                     kSmtpMail + V{"RCPT TO:<alice@mx>", "DATA"},
                     {kTemp},
                     {"connection reset"}},
        TransferCase{"AnAddressThatWouldBreakTheCommandIsNeverSent",
                     true,
                     kLmtpHello + V{"250 ok", "250 reset"},
                     -1,
                     {"eve>\r\nRCPT TO:<root"},
                     kLmtpMail + V{"RSET"},
                     {kPerm},
                     {"not an address"}}),
    [](const auto& info) { return std::string(info.param.name); });

// LHLO has no older form to fall back on, so one 500 ends it. After a refused EHLO the client
// tries HELO, and the error then carries the reply to HELO, 501, under the name EHLO.
TEST(TransferOpen, RefusedGreetingOrHelloFails) {
    struct Case {
        bool lmtp;
        V replies;
        std::string error;
    };
    for (const Case& c : {
             Case{true, {"554 5.3.2 go away"}, "the server refused us: 554 5.3.2 go away"},
             Case{true, {"220 hi", "500 what"}, "LHLO refused: 500 what"},
             Case{false, {"220 hi", "502 no EHLO", "501 no HELO"}, "EHLO refused: 501 no HELO"},
             Case{false, {"hello there"}, "not SMTP: hello there"},
             Case{false, {}, "the server closed the connection"},
         }) {
        ScriptChannel channel(c.replies);
        MailTransfer session(channel, c.lmtp, "mx");
        std::string error;
        EXPECT_FALSE(session.open(&error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        // A session whose open() failed must report itself broken, whether the server refused,
        // spoke something else or closed the connection.
        EXPECT_TRUE(session.broken());
    }
}

// With HELO the server has announced no extensions, so MAIL FROM goes out without BODY. The empty
// sender must become "<>", the null reverse path that bounces use.
TEST(TransferOpen, SmtpFallsBackToHeloAndSendsNoBodyParameter) {
    ScriptChannel channel(
        {"220 old server", "502 unknown", "250 hello", "250 ok", "250 ok", "354 go", "250 queued"});
    MailTransfer session(channel, false, "mx");
    std::string error;
    ASSERT_TRUE(session.open(&error)) << error;
    auto out = session.send_mail("", {"a@mx"}, text_source("x\n"));
    EXPECT_EQ(channel.lines(),
              (V{"EHLO mx", "HELO mx", "MAIL FROM:<>", "RCPT TO:<a@mx>", "DATA", "x", "."}));
    EXPECT_EQ(out.at(0).fate, kOk);
}

// Whatever line ends the data has and wherever its chunks are cut, the wire
// form is the same: CR LF ends, leading dots doubled, one final ".".
TEST(WireEncoderTest, SameWireFormAtEverySplit) {
    struct Case {
        std::string data, wire;
    };
    // A CR without LF also ends a line, so "x\r\r\n.y" is three lines: "x", an empty one and ".y",
    // whose dot is doubled. Data without a final line end gets one before the closing ".", but
    // empty data gives only ".\r\n", with no blank line added.
    for (const Case& c : {
             Case{"a\nb\n", "a\r\nb\r\n.\r\n"},
             Case{"a\r\nb\r\n", "a\r\nb\r\n.\r\n"},
             Case{".\n..x\r\n.", "..\r\n...x\r\n..\r\n.\r\n"},
             Case{"no end", "no end\r\n.\r\n"},
             Case{"lone\rcr\r", "lone\r\ncr\r\n.\r\n"},
             Case{"x\r\r\n.y", "x\r\n\r\n..y\r\n.\r\n"},
             Case{"", ".\r\n"},
         }) {
        // Every pair a <= b cuts the data into three chunks, any of which may be empty. This
        // covers cuts between CR and LF and just before a leading dot, where the encoder must
        // remember how the previous chunk ended.
        for (size_t a = 0; a <= c.data.size(); ++a)
            for (size_t b = a; b <= c.data.size(); ++b) {
                // A fresh encoder for each split, since it carries line state from one encode() to
                // the next and finish() closes the message.
                WireEncoder e;
                std::string out;
                e.encode(std::string_view(c.data).substr(0, a), &out);
                e.encode(std::string_view(c.data).substr(a, b - a), &out);
                e.encode(std::string_view(c.data).substr(b), &out);
                // Only here is it known that no LF follows a last CR and that an unfinished line
                // has ended, so the missing line end and the final "." are written now.
                e.finish(&out);
                EXPECT_EQ(out, c.wire) << "split at " << a << ", " << b;
            }
    }
}

TEST(EnvelopeAddress, ControlsBlanksAndBracketsAreRefused) {
    // The empty address has to pass because it is the null sender.
    for (const char* good : {"alice", "a.b+c@example.org", ""})
        EXPECT_TRUE(qhost::usable_envelope_address(good)) << good;
    // A blank, a bracket or a line end inside the address could end the <...> early or start
    // another command, as with the "eve" recipient above.
    for (const char* bad : {"a b", "a>b", "<a", "a\r\n", "a\tb", "\x7f"})
        EXPECT_FALSE(qhost::usable_envelope_address(bad)) << bad;
    // Each character here is allowed, so it is the length of 255 alone that gets the address
    // refused.
    EXPECT_FALSE(qhost::usable_envelope_address(std::string(255, 'a')));
}

} // namespace
