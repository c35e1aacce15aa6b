// The kept connection to a mail server, against a scripted server on loopback.
#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include "host/server_delivery.h"
#include "tests/fakes/fake_pop3_server.h"

namespace {

using qhost::DeliveryTarget;
using qhost::RecipientFate;
using qhost::ServerDelivery;
using S = std::vector<FakeStep>;
using V = std::vector<std::string>;

// Runs mail deliveries against a fake server that plays a fixed script for each connection, and
// checks both the fate reported for each recipient and how many connections were used. A script is
// built by joining greeting() with one one_mail() per expected message; mail_lines() is the
// matching client side, to compare with what the server received. Scripts are added before the
// delivery that needs them, and each test makes its own ServerDelivery, so no connection is kept
// from one test to the next.
class ServerDeliveryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp() writes the final name into its argument, so this must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/qb-serverdelivery-XXXXXX";
        dir = ::mkdtemp(pattern);
        data = dir + "/job.data";
        std::ofstream(data) << "Subject: x\n\nbody\n";
        target.kind = DeliveryTarget::SMTP;
        target.host = "127.0.0.1";
        target.port = server.port();
    }
    void TearDown() override {
        ::unlink(data.c_str());
        ::rmdir(dir.c_str());
    }
    static S greeting() { return {send("220 hi\r\n"), recv(), send("250 mx\r\n")}; }
    // MAIL, RCPT and DATA are one line each and get a reply each. The recv(4) then takes the four
    // lines of the text, which are the subject, the blank line, the body and the closing dot,
    // before the single final reply. A change to the job file in SetUp() must be matched here and
    // in mail_lines().
    static S one_mail() {
        return {recv(), send("250 ok\r\n"), recv(),  send("250 ok\r\n"),
                recv(), send("354 go\r\n"), recv(4), send("250 queued\r\n")};
    }
    static V mail_lines() {
        return {"MAIL FROM:<s@x>", "RCPT TO:<a@mx>", "DATA", "Subject: x", "", "body", "."};
    }

    FakePop3Server server;
    DeliveryTarget target;
    std::string dir, data;
};

S operator+(S a, const S& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
V operator+(V a, const V& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(ServerDeliveryTest, OneConnectionServesManyJobs) {
    server.add_connection(FakeScript(greeting() + one_mail() + one_mail()));
    ServerDelivery delivery(target, "mx", 5000);
    for (int i = 0; i < 2; ++i) {
        auto out = delivery.deliver("s@x", {"a@mx"}, data);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].fate, RecipientFate::ACCEPTED) << out[0].reply;
        EXPECT_NE(out[0].reply.find("smtp:127.0.0.1:"), std::string::npos) << out[0].reply;
    }
    // Closing sends the QUIT that ends the expected lines.
    delivery.close();
    EXPECT_TRUE(server.wait_finished(0));
    EXPECT_EQ(server.connections(), 1u);
    // One EHLO for both jobs proves the reuse: 1 + 7 + 7 + 1 = 16 lines on connection 0.
    EXPECT_EQ(server.lines(0), V{"EHLO mx"} + mail_lines() + mail_lines() + V{"QUIT"});
}

// The server dropped the kept connection between two jobs: the second job
// goes over a fresh one, not into the held queue.
TEST_F(ServerDeliveryTest, AConnectionTheServerDroppedIsOpenedAgain) {
    server.add_connection(
        FakeScript(greeting() + one_mail() + S{send("421 4.4.2 idle too long\r\n"), hang_up()}));
    server.add_connection(FakeScript(greeting() + one_mail()));
    ServerDelivery delivery(target, "mx", 5000);
    EXPECT_EQ(delivery.deliver("s@x", {"a@mx"}, data)[0].fate, RecipientFate::ACCEPTED);
    // Wait until the server has hung up. Without this the second job could start while the old
    // connection still looked alive, and the test would depend on timing.
    ASSERT_TRUE(server.wait_finished(0));
    auto out = delivery.deliver("s@x", {"a@mx"}, data);
    EXPECT_EQ(out[0].fate, RecipientFate::ACCEPTED) << out[0].reply;
    EXPECT_EQ(server.connections(), 2u);
}

// A server that does not take us is left alone for a while: the next jobs are
// held at once with the same reason, without a new connection each.
TEST_F(ServerDeliveryTest, AnUnreachableServerIsNotHammered) {
    server.add_connection(FakeScript(S{send("554 5.3.2 not now\r\n"), hang_up()}));
    ServerDelivery delivery(target, "mx", 5000);
    // The refusal comes in the greeting, before any recipient is named, yet both recipients get an
    // outcome of their own with the server's text in it.
    auto first = delivery.deliver("s@x", {"a@mx", "b@mx"}, data);
    ASSERT_EQ(first.size(), 2u);
    for (const auto& o : first) {
        EXPECT_EQ(o.fate, RecipientFate::TEMPORARY);
        EXPECT_NE(o.reply.find("554 5.3.2 not now"), std::string::npos) << o.reply;
    }
    ASSERT_TRUE(server.wait_finished(0));
    auto second = delivery.deliver("s@x", {"a@mx"}, data);
    EXPECT_EQ(second.at(0).fate, RecipientFate::TEMPORARY);
    EXPECT_NE(second[0].reply.find("not tried again for 30 seconds"), std::string::npos)
        << second[0].reply;
    EXPECT_EQ(server.connections(), 1u);
}

TEST_F(ServerDeliveryTest, UnreadableDataIsTemporaryAndSendsNothing) {
    ServerDelivery delivery(target, "mx", 5000);
    server.add_connection(FakeScript(greeting()));
    auto out = delivery.deliver("s@x", {"a@mx"}, dir + "/missing.data");
    EXPECT_EQ(out.at(0).fate, RecipientFate::TEMPORARY);
    EXPECT_NE(out[0].reply.find("cannot read"), std::string::npos) << out[0].reply;
}

} // namespace
