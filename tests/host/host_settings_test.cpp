// The host's own keys of the settings file.
#include <gtest/gtest.h>

#include "host/host_settings.h"

namespace {

using qhost::parse_host_settings;

// Hands settings text and a base directory to parse_host_settings and checks the structure that
// comes back. The tests cover how keys are found and lists are split, what stands in for missing
// keys, how the CA file's path is completed, and which names are refused. A refused list entry is
// dropped with a warning of its own, and the good entries around it are still taken.
TEST(HostSettings, ReadsItsKeysInAnyCaseFromGeneralOnly) {
    qhost::HostSettings s = parse_host_settings("; the host\n"
                                                "[general]\n"
                                                "hostname : mail.example.org\n"
                                                "MYNAME: module-name.example\n"
                                                "* LOCAL_USERS: commented\n"
                                                "Local_Users: alice, bob\n"
                                                "LOCAL_USERS: carol;ALICE\n"
                                                "LOCAL_DOMAINS: Example.ORG b.example\n"
                                                "TLS_CA_FILE: certs/ca.pem\n"
                                                "TLS_PINS: aa:bb, cc\n"
                                                "[QuorbinD]\n"
                                                "LOCAL_USERS: mallory\n"
                                                "HOSTNAME: wrong.example\n",
                                                "/srv/qb");
    // MYNAME is a different key and does not count as the host name, and the HOSTNAME under
    // [QuorbinD] does not replace this one.
    EXPECT_EQ(s.host_name, "mail.example.org");
    // Repeated LOCAL_USERS lines add up, and both comma and semicolon separate names. ALICE is
    // dropped as a repeat of alice, without a warning, and the line starting with an asterisk is a
    // comment.
    EXPECT_EQ(s.local_users, (std::vector<std::string>{"alice", "bob", "carol"}));
    // Domains are stored in lower case, and a blank separates them as well.
    EXPECT_EQ(s.local_domains, (std::vector<std::string>{"example.org", "b.example"}));
    EXPECT_EQ(s.tls_ca_file, "/srv/qb/certs/ca.pem");
    // The pins are passed on as one text, neither split nor changed here.
    EXPECT_EQ(s.tls_pins, "aa:bb, cc");
    EXPECT_TRUE(s.warnings.empty());
}

TEST(HostSettings, DefaultsWithoutTheKeys) {
    qhost::HostSettings s = parse_host_settings("[GENERAL]\nMYNAME: x\n", "/srv/qb");
    // The fallback depends on the machine, so it is compared with the function that supplies it
    // and not with a fixed name.
    EXPECT_EQ(s.host_name, qhost::system_host_name());
    EXPECT_TRUE(s.local_users.empty());
    EXPECT_TRUE(s.local_domains.empty());
    // A missing path stays empty. Joined to the base it would name the directory itself, and the
    // setting would look as if it were given.
    EXPECT_EQ(s.tls_ca_file, "");
    qhost::HostSettings absolute =
        parse_host_settings("[GENERAL]\nTLS_CA_FILE: /etc/ca.pem\n", "/b");
    EXPECT_EQ(absolute.tls_ca_file, "/etc/ca.pem");
}

// A Windows host is given Windows paths: a drive or a leading backslash is as
// absolute as a leading slash, and only a relative path is taken from the base.
TEST(HostSettings, CaFileIsTakenFromTheBaseOnlyWhenRelative) {
    // The expected paths are the same on every platform, so the form of the text decides and not
    // the system the test runs on.
    const struct {
        const char* given;
        const char* expected;
    } cases[] = {
        {"/etc/ca.pem", "/etc/ca.pem"},
        {"Z:\\tmp\\ca.pem", "Z:\\tmp\\ca.pem"},
        {"c:/certs/ca.pem", "c:/certs/ca.pem"},
        {"\\\\server\\share\\ca.pem", "\\\\server\\share\\ca.pem"},
        {"certs/ca.pem", "/b/certs/ca.pem"},
        {"ca.pem", "/b/ca.pem"},
    };
    for (const auto& c : cases) {
        qhost::HostSettings s =
            parse_host_settings(std::string("[GENERAL]\nTLS_CA_FILE: ") + c.given + "\n", "/b");
        EXPECT_EQ(s.tls_ca_file, c.expected) << c.given;
    }
}

// A user name becomes a directory under mail/: one that could leave it is refused.
TEST(HostSettings, UserNamesThatAreNoSafeDirectoryNameAreRefused) {
    // The last bad name is 71 characters long and is refused for its length. The dot in ok.user
    // shows that only a leading dot is a problem, and good-1+tag that hyphen and plus are allowed.
    qhost::HostSettings s =
        parse_host_settings("[GENERAL]\nLOCAL_USERS: ../etc, .hidden, a/b, ok.user, x" +
                                std::string(70, 'y') + ", good-1+tag\n",
                            "/b");
    EXPECT_EQ(s.local_users, (std::vector<std::string>{"ok.user", "good-1+tag"}));
    EXPECT_EQ(s.warnings.size(), 4u);
}

TEST(HostSettings, DomainsWithAtOrSlashAreRefused) {
    qhost::HostSettings s =
        parse_host_settings("[GENERAL]\nLOCAL_DOMAINS: a@b.example, c/d, ok.example\n", "/b");
    EXPECT_EQ(s.local_domains, (std::vector<std::string>{"ok.example"}));
    // One warning for the entry with the at sign and one for the entry with the slash.
    EXPECT_EQ(s.warnings.size(), 2u);
}

} // namespace
