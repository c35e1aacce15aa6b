// Which addresses the host takes as its own users'.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/host/host_fixture.h"

namespace {

using hosttest::HostFixture;

// user is expected in the spelling of LOCAL_USERS, domain in the spelling of the address; a
// refused address leaves both empty.
struct LocalCase {
    const char* address;
    int local;
    const char* user;
    const char* domain;
};

class IsLocalAddress : public HostFixture {
  protected:
    // Mixed case in the configuration lets the table tell which spelling is returned: "bob" comes
    // back as "Bob".
    void SetUp() override {
        open_host("[GENERAL]\nLOCAL_USERS: alice, Bob\nLOCAL_DOMAINS: example.org, "
                  "Mail.Example.NET\n");
    }
};

TEST_F(IsLocalAddress, Table) {
    // A final dot on the domain still matches and stays in the output, while a subdomain of a
    // local domain does not match.
    const LocalCase cases[] = {
        {"alice", 1, "alice", ""},
        {"ALICE", 1, "alice", ""},
        {"bob", 1, "Bob", ""},
        {"alice@example.org", 1, "alice", "example.org"},
        {"Bob@EXAMPLE.ORG", 1, "Bob", "EXAMPLE.ORG"},
        {"alice@mail.example.net", 1, "alice", "mail.example.net"},
        {"Alice Liddell <alice@example.org>", 1, "alice", "example.org"},
        {"\"alice\"@example.org", 1, "alice", "example.org"},
        {"alice@example.org.", 1, "alice", "example.org."},
        {"alice@other.example", 0, "", ""},
        {"alice@sub.example.org", 0, "", ""},
        {"carol@example.org", 0, "", ""},
        {"carol", 0, "", ""},
        {"alice@", 0, "", ""},
        {"@example.org", 0, "", ""},
        {"alic", 0, "", ""},
        {"alice2", 0, "", ""},
        {"", 0, "", ""},
    };
    auto is_local = slot<host_is_local_address_fn>(HOST_SLOT_IS_LOCAL_ADDRESS);
    for (const LocalCase& c : cases) {
        char user[132], domain[128];
        // Filled with a non-zero byte, so that the empty strings expected for a refused address
        // must have been written by the call.
        std::memset(user, '#', sizeof user);
        std::memset(domain, '#', sizeof domain);
        EXPECT_EQ(is_local(c.address, user, domain), c.local) << c.address;
        EXPECT_STREQ(user, c.user) << c.address;
        EXPECT_STREQ(domain, c.domain) << c.address;
    }
    EXPECT_EQ(is_local(nullptr, nullptr, nullptr), 0);
}

class IsLocalAddressLongDomain : public HostFixture {
  protected:
    void SetUp() override {
        // 200 + 8 = 208 characters, more than the 127 and a NUL that the domain buffer holds.
        domain = std::string(200, 'd') + ".example";
        open_host("[GENERAL]\nLOCAL_USERS: alice\nLOCAL_DOMAINS: " + domain + "\n");
    }
    std::string domain;
};

TEST_F(IsLocalAddressLongDomain, OutputsStayWithinTheirSizes) {
    // One block laid out as 132 bytes for the user, 128 for the domain and 140 guard bytes behind
    // them.
    char area[400];
    std::memset(area, '#', sizeof area);
    char* user = area;
    char* domain_out = area + 132;
    auto is_local = slot<host_is_local_address_fn>(HOST_SLOT_IS_LOCAL_ADDRESS);
    ASSERT_EQ(is_local(("alice@" + domain).c_str(), user, domain_out), 1);
    EXPECT_STREQ(user, "alice");
    // The address matches on its full domain; only the copy handed out is cut, to 127 characters
    // and the NUL.
    EXPECT_EQ(std::string(domain_out), domain.substr(0, 127));
    for (size_t i = 132 + 128; i < sizeof area; ++i)
        ASSERT_EQ(area[i], '#') << "byte " << i;
}

} // namespace
