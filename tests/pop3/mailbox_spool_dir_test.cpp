// The names of the mailboxes' spool directories.
#include <gtest/gtest.h>

#include <string>

#include "pop3/mailbox_spool_dir.h"

namespace {

// Uses EXPECT because an ASSERT cannot return from a function with a result. The buffer starts
// empty, so a failed call still yields a valid string.
std::string dir_of(const char* work, const char* host, int port, const char* user) {
    char out[80] = "";
    EXPECT_TRUE(mailbox_spool_dir(work, host, port, user, out, sizeof out));
    return out;
}

// Mailboxes that differ in host, port or user get directories of their own;
// the host's letter case does not make another mailbox.
TEST(MailboxSpoolDir, OneDirectoryPerMailbox) {
    const std::string base = dir_of("/w", "pop.example.test", 110, "bob");
    // The 2 is the length of "/w". The suffix after it is "/M" followed by upper-case hexadecimal
    // digits, which therefore start at index 4.
    ASSERT_EQ(base.size(), 2 + kMailboxDirSuffixLength);
    EXPECT_EQ(base.substr(0, 4), "/w/M");
    EXPECT_EQ(base.find_first_not_of("0123456789ABCDEF", 4), std::string::npos) << base;
    // Host pop.example.test1 with port 10 and the base mailbox both read pop.example.test110 when
    // host and port are simply joined, so this row fails if the two are not kept apart.
    struct Case {
        const char* host;
        int port;
        const char* user;
        bool same;
    } cases[] = {
        {"POP.Example.TEST", 110, "bob", true},  {"pop.example.test", 995, "bob", false},
        {"pop.example.test", 110, "Bob", false}, {"pop2.example.test", 110, "bob", false},
        {"pop.example.test1", 10, "bob", false}, {"pop.example.test", 110, "bob2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + ":" + std::to_string(c.port) + " " + c.user);
        EXPECT_EQ(dir_of("/w", c.host, c.port, c.user) == base, c.same);
    }
    EXPECT_EQ(dir_of("/w/", "pop.example.test", 110, "bob"), base) << "trailing separator";
}

TEST(MailboxSpoolDir, LongestWorkDirectoryStillFitsTheRecord) {
    // The slash and kWorkDirMax - 1 letters make exactly kWorkDirMax characters. The path is then
    // 79 characters long, which with its terminator fills the 80 bytes.
    const std::string work = "/" + std::string(kWorkDirMax - 1, 'w');
    char out[80];
    EXPECT_TRUE(mailbox_spool_dir(work.c_str(), "h", 110, "u", out, sizeof out));
    EXPECT_EQ(std::string(out).size(), 79u);
    // One character more is refused rather than cut short.
    const std::string longer = work + "w";
    EXPECT_FALSE(mailbox_spool_dir(longer.c_str(), "h", 110, "u", out, sizeof out));
}

} // namespace
