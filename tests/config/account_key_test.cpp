/*
 * Checks where the account cipher's key comes from and what depends on it. The key file and the
 * account file live in a temporary base directory, where the functions under test find them
 * without being given a path. A missing key file means the built-in default key, whereas one that
 * is present but unusable blocks both reading and saving.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "config/account_file.h"
#include "config/account_key.h"
#include "tests/config/account_test_support.h"

namespace {

namespace fs = std::filesystem;

bool same_machine(const CIPHER_CONTEXT& a, const CIPHER_CONTEXT& b) {
    return std::memcmp(a.rotors, b.rotors, sizeof a.rotors) == 0 &&
           std::memcmp(a.rotors_inverse, b.rotors_inverse, sizeof a.rotors_inverse) == 0 &&
           std::memcmp(a.reflector, b.reflector, sizeof a.reflector) == 0 &&
           std::memcmp(a.positions, b.positions, sizeof a.positions) == 0;
}

TEST(AccountKey, DefaultKeyIsEightPrintableCharacters) {
    EXPECT_EQ(std::strlen(kDefaultAccountKey), 8u);
    EXPECT_EQ(account_key_valid(kDefaultAccountKey), 1);
    EXPECT_LT(kCipherGeneratorStart, 32768u);
}

TEST(AccountKey, KeyFileGivesTheKeyAndCipherKeyUsesIt) {
    // The first eight characters are the key and the rest of the file is ignored, line ends
    // included. Leading spaces count: "  spaced" is two spaces and six letters, a full key.
    struct Case {
        const char* file; // null: no key file
        const char* key;
    } cases[] = {
        {nullptr, kDefaultAccountKey},
        {"Abc!1234\n", "Abc!1234"},
        {"Abc!1234\r\n", "Abc!1234"},
        {"Abc!1234", "Abc!1234"},
        {"Abc!1234 and more\nsecond line\n", "Abc!1234"},
        {"  spaced\n", "  spaced"},
    };
    for (const Case& c : cases) {
        TempBaseDir base;
        if (c.file)
            base.write("QUORBIND.KEY", c.file);
        char key[kAccountKeyLength + 1];
        EXPECT_EQ(load_account_key(key), 1) << (c.file ? c.file : "(none)");
        EXPECT_STREQ(key, c.key);
        CIPHER_CONTEXT from_file, direct;
        cipher_key(&from_file);
        cipher_key_with(&direct, c.key);
        EXPECT_TRUE(same_machine(from_file, direct)) << c.key;
    }
}

TEST(AccountKey, UnusableKeyFileStopsReadersAndWriters) {
    // "tab\there" has the right length of eight and is refused for its tab, as the last one is for
    // its control characters; the others are too short.
    for (const char* bad :
         {"", "\n", "short\n", "tab\there\n", "\x01\x02\x03\x04\x05\x06\x07\x08"}) {
        TempBaseDir base;
        base.write("QUORBIND.KEY", bad);
        base.write("QUORBIND.DAT", "a.test,u,p,-,-\n");
        char key[kAccountKeyLength + 1];
        std::string why;
        EXPECT_EQ(load_account_key(key, &why), 0) << "key file '" << bad << "'";
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(open_account_file(), nullptr);
        EntryList list;
        EXPECT_EQ(load_account_list(&list.list), -1);
        EntryList one({make_entry("b.test", "u", "p")});
        EXPECT_EQ(save_account_list(&one.list, &why), 0);
        // A refused save must leave the existing accounts exactly as they were.
        EXPECT_EQ(base.read("QUORBIND.DAT"), "a.test,u,p,-,-\n");
    }
}

TEST(AccountKey, StoredKeyFileIsOwnerOnlyAndReadsBack) {
    TempBaseDir base;
    base.write("QUORBIND.KEY", "Old!Key1\n");
    // Starts from wider permissions, so the check below shows that storing a key narrows them even
    // when the file already exists.
    fs::permissions(base.path("QUORBIND.KEY"), fs::perms(0644));
    ASSERT_EQ(store_account_key("New!Key2"), 1);
    EXPECT_EQ(base.read("QUORBIND.KEY"), "New!Key2\n");
    EXPECT_EQ(fs::status(base.path("QUORBIND.KEY")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    char key[kAccountKeyLength + 1];
    ASSERT_EQ(load_account_key(key), 1);
    EXPECT_STREQ(key, "New!Key2");
    EXPECT_EQ(store_account_key("short"), 0);
    EXPECT_EQ(base.read("QUORBIND.KEY"), "New!Key2\n");
}

TEST(AccountKey, FileWrittenWithOneKeyReadsOnlyWithThatKey) {
    TempBaseDir base;
    base.write("QUORBIND.KEY", "Site!Key\n");
    EntryList list({make_entry("a.test", "alice", "pw"), make_entry("b.test", "bob", "pw2")});
    ASSERT_EQ(save_account_list(&list.list), 1);
    auto got = read_all_accounts();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(same_entry(got[1], list.entries()[1]));

    fs::remove(base.path("QUORBIND.KEY"));
    int unreadable = 0;
    EntryList with_default;
    int n = load_account_list(&with_default.list, &unreadable);
    // Under the wrong key a line may still come out as a definition by chance, so the test does
    // not ask for two unreadable lines, just that each of the two is either returned or counted.
    EXPECT_EQ(n + unreadable, 2);
    for (const auto& e : with_default.entries())
        EXPECT_NE(std::string(e.username), "alice");
}

TEST(AccountKey, SaveWithAnExplicitKey) {
    TempBaseDir base;
    EntryList list({make_entry("a.test", "alice", "pw")});
    std::string why;
    EXPECT_EQ(save_account_list(&list.list, &why, "bad"), 0);
    ASSERT_EQ(save_account_list(&list.list, &why, "Explicit"), 1) << why;
    // The save ran without a key file, so reading back under this one proves that the explicit key
    // was used and not the default.
    base.write("QUORBIND.KEY", "Explicit\n");
    auto got = read_all_accounts();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(same_entry(got[0], list.entries()[0]));
}

} // namespace
