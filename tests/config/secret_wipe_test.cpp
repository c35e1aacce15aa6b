// Passwords and the account key do not stay behind in memory the account
// reader gives back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/account_file.h"
#include "config/login_file.h"
#include "platform/baselib/secret_wipe.h"
#include "tests/config/account_test_support.h"
#include "tests/fakes/freed_memory_watch.h"

using freed_memory_watch::FreedMemoryWatch;

namespace {

TEST(SecretWipe, ZeroesExactlyTheGivenBytes) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{7}, size_t{48}, size_t{200}}) {
        std::vector<unsigned char> buffer(size + 2, 0xAB);
        wipe_secret(buffer.data() + 1, size);
        EXPECT_EQ(buffer.front(), 0xAB) << size;
        EXPECT_EQ(buffer.back(), 0xAB) << size;
        for (size_t i = 1; i <= size; ++i)
            ASSERT_EQ(buffer[i], 0) << size << " at " << i;
    }
}

TEST(SecretWipe, StringLosesTheTailOfALongerTextToo) {
    std::string text(100, 's');
    text.assign("short");
    size_t capacity = text.capacity();
    wipe_secret(text);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(text.capacity(), capacity);
    text.resize(capacity);
    EXPECT_EQ(text, std::string(capacity, '\0'));
}

// The reader deciphered each definition into a heap line and freed it as it
// was, password in the clear; the key and the cipher state went back to the
// heap with the reader.  Hand-written plain lines carry the password too.
TEST(SecretWipe, AccountReaderLeftPasswordsAndKeyInFreedMemory) {
    const char* kKey = "Kx7#pQ2w";
    const char* kEnciphered = "enciphered-Pw-9f3kq7zLm";
    const char* kPlain = "plain-Pw-4hT8vR1cXe";
    struct Case {
        const char* what;
        bool enciphered;
    };
    for (const Case& c : {Case{"enciphered file", true}, Case{"hand-written file", false}}) {
        TempBaseDir base;
        base.write("QUORBIND.KEY", std::string(kKey) + "\n");
        if (c.enciphered) {
            EntryList list({make_entry("pop.a.test", "alice", kEnciphered, "alice")});
            std::string why;
            ASSERT_EQ(save_account_list(&list.list, &why, nullptr), 1) << why;
        } else {
            base.write("QUORBIND.DAT", std::string("pop.b.test,bob,") + kPlain + ",bob,-\n");
        }
        int entries = 0;
        FreedMemoryWatch watch({kKey, c.enciphered ? kEnciphered : kPlain});
        {
            std::string why;
            AccountReaderPtr reader(open_account_file(&why));
            ASSERT_TRUE(reader) << why;
            ACCOUNT_ENTRY entry;
            while (read_next_account(reader.get(), &entry)) {
                entries++;
                EXPECT_STREQ(entry.password, c.enciphered ? kEnciphered : kPlain) << c.what;
            }
            wipe_secret(&entry, sizeof entry);
        }
        EXPECT_EQ(entries, 1) << c.what;
        EXPECT_EQ(watch.found(0), 0) << c.what << ": the account key";
        EXPECT_EQ(watch.found(1), 0) << c.what << ": the password";
    }
}

// The login file's JSON left the tokens and the client secret in the
// parser's and the writer's freed buffers.
TEST(SecretWipe, LoginFileLeftTokensInFreedMemory) {
    TempBaseDir base;
    auto fill = [](LoginFile& f) {
        LoginRecord& r = f.find_or_add("pop.example", 995, "ann");
        parse_login_method("oauth2", r.login);
        r.login.access_token = "at-Qv7-unique-access";
        r.refresh_token = "rt-Qv7-unique-refresh";
        r.provider.client_secret = "cs-Qv7-unique-secret";
        return true;
    };
    {
        FreedMemoryWatch watch({"Qv7-unique-access", "Qv7-unique-refresh", "Qv7-unique-secret"});
        ASSERT_TRUE(update_login_file(fill));
        LoginFile f;
        ASSERT_TRUE(load_login_file(f));
        ASSERT_EQ(f.records.size(), 1u);
        EXPECT_EQ(f.records[0].refresh_token, "rt-Qv7-unique-refresh");
        f.records.clear();
        EXPECT_EQ(watch.found(0), 0) << "the access token";
        EXPECT_EQ(watch.found(1), 0) << "the refresh token";
        EXPECT_EQ(watch.found(2), 0) << "the client secret";
    }
}

} // namespace
