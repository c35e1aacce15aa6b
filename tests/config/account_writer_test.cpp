/*
 * Saves lists of mailbox definitions to a temporary base directory and checks both the bytes on
 * disk and what a fresh reader makes of them. Most tests follow one path: fill an EntryList, call
 * save_account_list, then compare the result of read_all_accounts field by field. Others start
 * from a prepared old file, because a save carries its comments over and moves it to a backup.
 * Refused saves are checked for leaving the old file in place and no temporary file behind. The
 * base directory is shared by the whole process, so a test must build its TempBaseDir before it
 * saves or loads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "config/account_file.h"
#include "tests/config/account_test_support.h"
#include "tests/fakes/test_files.h"

namespace {

namespace fs = std::filesystem;

// The fixture account_known_answer.dat holds exactly these entries in enciphered form, so a change
// here needs a matching fixture. The same list also serves as a set of definitions that must be
// accepted, with semicolons, spaces and a tilde in passwords.
std::vector<ACCOUNT_ENTRY> known_list() {
    return {
        make_entry("pop.example.test", "alice", "s3cret!", "alice", "", 110),
        make_entry("mail.example.test", "shared", "", "", "postmaster", 995, "X-Original-To;X-For",
                   ACCOUNT_TLS_DIRECT),
        make_entry("pop3.example.test", "bob", "p;w x", "", "", 110),
        make_entry("10.0.0.1", "carol", "x~y", "carol", "", 1110, "Delivered-To", 0),
        make_entry("off.example.test", "dave", "pw", "", "", 110, "", ACCOUNT_DISABLED),
    };
}

fs::path fixture(const char* name) {
    return fs::path(qbtest::source_path("tests/config/data")) / name;
}

// A fixture that cannot be opened reads as an empty string, which the caller has to check for.
std::string read_fixture(const char* name) {
    std::ifstream in(fixture(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void expect_same_entries(const std::vector<ACCOUNT_ENTRY>& got,
                         const std::vector<ACCOUNT_ENTRY>& want) {
    // The sizes must agree before the loop indexes both vectors. A failed ASSERT leaves just this
    // helper; the calling test goes on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++)
        EXPECT_TRUE(same_entry(got[i], want[i]))
            << "entry " << i << ": " << describe(got[i]) << " != " << describe(want[i]);
}

TEST(AccountLineFormat, SixSevenOrEightFields) {
    // Headers and flags are left off the end when empty and zero. Flags without headers still need
    // the seventh place filled, so headers "" with flags 2 ends in "110,-,2". An empty password or
    // user field in the middle is also written as a dash, and negative numbers keep their sign.
    struct Case {
        ACCOUNT_ENTRY entry;
        const char* line;
    } cases[] = {
        {make_entry("h", "u", "p", "l", "d", 110), "h,u,p,l,d,110"},
        {make_entry("h", "u", "", "", "", 0), "h,u,-,-,-,0"},
        {make_entry("h", "u", "p", "", "", 110, "X-A;X-B"), "h,u,p,-,-,110,X-A;X-B"},
        {make_entry("h", "u", "p", "", "", 110, "", 2), "h,u,p,-,-,110,-,2"},
        {make_entry("h", "u", "p", "", "", 110, "X-A", 5), "h,u,p,-,-,110,X-A,5"},
        {make_entry("h", "u", "p", "", "", -1, "", -8), "h,u,p,-,-,-1,-,-8"},
    };
    for (const Case& c : cases) {
        // One byte more than the longest line, for the terminator.
        char line[kAccountLineMax + 1];
        format_account_line(&c.entry, line);
        EXPECT_STREQ(line, c.line);
    }
}

TEST(AccountWriter, PlainFileComesBackEncipheredWithCommentsFirst) {
    TempBaseDir base;
    // Commas and tabs both separate fields in a plain file. The first definition stops after five
    // fields, so it has neither port, headers nor flags; the second uses all eight.
    base.write("QUORBIND.DAT", "; accounts\n"
                               "pop.a.test,alice,topsecret,alice,-\n"
                               "\n"
                               "* second comment\n"
                               "pop.b.test\tbob\t-\t-\tpm\t995\tX-To\t4\n");
    EntryList list;
    ASSERT_EQ(load_account_list(&list.list), 2);
    auto before = list.entries();
    std::string why;
    ASSERT_EQ(save_account_list(&list.list, &why), 1) << why;

    std::string text = base.read("QUORBIND.DAT");
    // rfind with position 0 tests for a prefix. Comments and the blank line between them come
    // first in their old order, then the marker, then the first enciphered line, which starts with
    // a dollar sign.
    EXPECT_EQ(text.rfind("; accounts\n\n* second comment\n[Encrypted]\n$", 0), 0u) << text;
    EXPECT_EQ(text.find("topsecret"), std::string::npos);
    EXPECT_EQ(text.find("alice"), std::string::npos);
    EXPECT_FALSE(base.exists("QD_TEMP.$$$"));
    expect_same_entries(read_all_accounts(), before);
    EXPECT_EQ(before[1].flags, ACCOUNT_TLS_STLS);
}

TEST(AccountWriter, RoundTripOfLongestLinesAndEveryOrder) {
    TempBaseDir base;
    // INT_MIN has the longest decimal form of a 32-bit int, the 11 characters of -2147483648, so
    // with the texts at full length this gives the longest line. It appears twice in the list
    // because duplicates must be kept and order must not change.
    ACCOUNT_ENTRY longest =
        make_entry(std::string(127, 'H').c_str(), std::string(47, 'U').c_str(),
                   std::string(47, 'P').c_str(), std::string(47, 'L').c_str(),
                   std::string(47, 'D').c_str(), INT_MIN, std::string(127, 'X').c_str(), INT_MIN);
    std::vector<ACCOUNT_ENTRY> want = {make_entry("a.test", "u1", "p"), longest,
                                       make_entry("b.test", "u2", "q", "", "", 1, "", 8), longest};
    EntryList list(want);
    std::string why;
    ASSERT_EQ(save_account_list(&list.list, &why), 1) << why;
    expect_same_entries(read_all_accounts(), want);

    // A second save of what was read gives the same file.
    std::string first = base.read("QUORBIND.DAT");
    // Equal bytes also mean that enciphering is repeatable: the same list under the same key must
    // not depend on a random part or on the time.
    EntryList again;
    ASSERT_EQ(load_account_list(&again.list), 4);
    ASSERT_EQ(save_account_list(&again.list, &why), 1) << why;
    EXPECT_EQ(base.read("QUORBIND.DAT"), first);
}

TEST(AccountWriter, SaveWithoutFileCreatesIt) {
    TempBaseDir base;
    EntryList list({make_entry("pop.a.test", "alice", "pw")});
    ASSERT_EQ(save_account_list(&list.list), 1);
    ASSERT_TRUE(base.exists("QUORBIND.DAT"));
    // There was no old file to move, so no backup may appear.
    EXPECT_FALSE(base.exists("QUORBIND.BAK"));
    expect_same_entries(read_all_accounts(), list.entries());
}

TEST(AccountWriter, EmptyListLeavesCommentsAndTheMarker) {
    TempBaseDir base;
    // Everything that is a definition goes, whether enciphered, damaged or plain. The blank line
    // after them is kept but moves ahead of the marker, and CR LF becomes LF, which gives ";
    // keep", an empty line and the marker.
    base.write("QUORBIND.DAT", "; keep\r\n[Encrypted]\r\n$garbage\r\nplain,u,p,l,d\r\n\r\n");
    EntryList list;
    ASSERT_EQ(save_account_list(&list.list), 1);
    EXPECT_EQ(base.read("QUORBIND.DAT"), "; keep\n\n[Encrypted]\n");
}

TEST(AccountWriter, KnownAnswerFileWithTheDefaultKey) {
    TempBaseDir base;
    // The writer keeps these two lines, so they must equal the start of the fixture for the
    // comparison of whole files to hold.
    base.write("QUORBIND.DAT", "; Mailbox definitions\n\n");
    EntryList list(known_list());
    std::string why;
    ASSERT_EQ(save_account_list(&list.list, &why), 1) << why;
    std::string expected = read_fixture("account_known_answer.dat");
    ASSERT_FALSE(expected.empty()) << fixture("account_known_answer.dat");
    EXPECT_EQ(base.read("QUORBIND.DAT"), expected);

    // And the fixture reads as the list, whoever wrote it.
    base.write("QUORBIND.DAT", expected);
    expect_same_entries(read_all_accounts(), known_list());
}

TEST(AccountWriter, DatAndBakAreOwnerOnly) {
    TempBaseDir base;
    base.write("QUORBIND.DAT", "; old\nold.test,u,p,-,-\n");
    // The old file and the stale temporary file both start with wider permissions than allowed, so
    // a save that merely inherited their modes would fail the checks below.
    fs::permissions(base.path("QUORBIND.DAT"), fs::perms(0644));
    base.write("QD_TEMP.$$$", "stale");
    fs::permissions(base.path("QD_TEMP.$$$"), fs::perms(0666));
    std::string old_text = base.read("QUORBIND.DAT");

    EntryList list({make_entry("new.test", "u", "secret")});
    ASSERT_EQ(save_account_list(&list.list), 1);
    const auto owner_only = fs::perms::owner_read | fs::perms::owner_write;
    EXPECT_EQ(fs::status(base.path("QUORBIND.DAT")).permissions(), owner_only);
    EXPECT_EQ(fs::status(base.path("QUORBIND.BAK")).permissions(), owner_only);
    EXPECT_EQ(base.read("QUORBIND.BAK"), old_text);
    EXPECT_FALSE(base.exists("QD_TEMP.$$$"));

    // The second save moves the first save's file into the backup.
    std::string first_save = base.read("QUORBIND.DAT");
    // The backup now exists already, so this save also shows that an older backup is replaced and
    // the mode stays narrow.
    ASSERT_EQ(save_account_list(&list.list), 1);
    EXPECT_EQ(base.read("QUORBIND.BAK"), first_save);
    EXPECT_EQ(fs::status(base.path("QUORBIND.BAK")).permissions(), owner_only);
}

// Commas, tabs and line ends would split a field or a line, and a lone dash would read back as an
// empty field. An empty host or user is refused too.
TEST(AccountWriter, RefusesDefinitionsThatWouldNotReadBack) {
    struct Case {
        ACCOUNT_ENTRY entry;
        const char* what;
    } cases[] = {
        {make_entry("", "u", "p"), "empty host"},
        {make_entry("h", "", "p"), "empty user"},
        {make_entry("h,x", "u", "p"), "comma in host"},
        {make_entry("h", "u\tx", "p"), "tab in user"},
        {make_entry("h", "u", "p,w"), "comma in password"},
        {make_entry("h", "u", "p\nx"), "line end in password"},
        {make_entry("h", "u", "p", "l,x"), "comma in local user"},
        {make_entry("h", "u", "p", "", "d\r"), "CR in default user"},
        {make_entry("h", "u", "p", "", "", 110, "X-A,X-B"), "comma in headers"},
        {make_entry("h", "u", "-"), "password dash"},
        {make_entry("h", "u", "p", "-"), "local user dash"},
        {make_entry("h", "u", "p", "", "-"), "default user dash"},
        {make_entry("h", "u", "p", "", "", 110, "-", 1), "headers dash"},
    };
    for (const Case& c : cases) {
        TempBaseDir base;
        base.write("QUORBIND.DAT", "; old\n");
        EXPECT_NE(account_entry_problem(c.entry), nullptr) << c.what;
        // The good entry comes first to show that the message counts from 1 and that one bad
        // definition stops the whole save: neither a file with the good one nor a backup may
        // result.
        EntryList list({make_entry("good.test", "u", "p"), c.entry});
        std::string why;
        EXPECT_EQ(save_account_list(&list.list, &why), 0) << c.what;
        EXPECT_NE(why.find("Definition 2"), std::string::npos) << c.what << ": " << why;
        EXPECT_EQ(base.read("QUORBIND.DAT"), "; old\n") << c.what;
        EXPECT_FALSE(base.exists("QD_TEMP.$$$")) << c.what;
        EXPECT_FALSE(base.exists("QUORBIND.BAK")) << c.what;
    }
    // The opposite check: unusual but harmless values must not be refused.
    for (const auto& e : known_list()) {
        EXPECT_EQ(account_entry_problem(e), nullptr) << describe(e);
    }
}

TEST(AccountWriter, UnreadableOldFileIsNotReplaced) {
    // A directory in the file's place fails to read for any user; a file without
    // read permission does so only for users without the rights to read anything.
    TempBaseDir base;
    fs::create_directory(base.path("QUORBIND.DAT"));
    base.write("QUORBIND.DAT/inside", "x");
    EntryList list({make_entry("a.test", "u", "p")});
    std::string why;
    EXPECT_EQ(save_account_list(&list.list, &why), 0);
    EXPECT_FALSE(why.empty());
    EXPECT_TRUE(fs::is_directory(base.path("QUORBIND.DAT")));
    EXPECT_FALSE(base.exists("QD_TEMP.$$$"));
    EntryList loaded;
    // A failed read gives -1, while a missing file gives 0 and an empty list. Callers need the
    // difference so that they do not take an unreadable file for an empty one.
    EXPECT_EQ(load_account_list(&loaded.list), -1);

    // Building this object also moves the base directory, so the saves and loads below work on
    // base2.
    TempBaseDir base2;
    base2.write("QUORBIND.DAT", "; precious\n");
    fs::permissions(base2.path("QUORBIND.DAT"), fs::perms::none);
    // Opening the file shows whether permissions bind this user at all. Root can read it even with
    // no permission bits set, and then the refusal cannot be tested.
    FILE* probe = std::fopen(base2.path("QUORBIND.DAT").c_str(), "r");
    if (probe)
        std::fclose(probe);
    else {
        EXPECT_EQ(save_account_list(&list.list, &why), 0);
        EXPECT_EQ(load_account_list(&loaded.list), -1);
    }
    // Read permission has to come back before the content can be compared.
    fs::permissions(base2.path("QUORBIND.DAT"), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(base2.read("QUORBIND.DAT"), "; precious\n");
}

// A reader running beside repeated saves sees one whole list or the other.
TEST(AccountWriter, ReaderNeverSeesHalfAFileDuringSaves) {
    TempBaseDir base;
    std::vector<ACCOUNT_ENTRY> a, b;
    for (int i = 0; i < 30; i++) {
        a.push_back(make_entry(("a" + std::to_string(i) + ".test").c_str(), "ua", "pa"));
        b.push_back(make_entry(("b" + std::to_string(i) + ".test").c_str(), "ub", "pb"));
    }
    // With 30 entries in one list and 17 in the other, the size alone tells which list a read
    // should equal. A mixture or a cut file then fails on the size or on a host name.
    b.resize(17);
    EntryList la(a), lb(b);
    // Saved before the thread starts so that the first read already finds a file.
    ASSERT_EQ(save_account_list(&la.list), 1);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // Even rounds save the short list and odd rounds the long one, so each save changes the
        // content.
        for (int i = 0; i < 60; i++)
            save_account_list(i % 2 ? &la.list : &lb.list);
        stop = true;
    });
    int reads = 0;
    // The second condition guarantees one read even if the writer has finished before the loop
    // begins.
    while (!stop || reads == 0) {
        auto got = read_all_accounts();
        ASSERT_TRUE(got.size() == a.size() || got.size() == b.size()) << got.size();
        const auto& want = got.size() == a.size() ? a : b;
        for (size_t i = 0; i < got.size(); i++)
            ASSERT_TRUE(same_entry(got[i], want[i])) << describe(got[i]);
        reads++;
    }
    writer.join();
}

TEST(AccountList, LoadGivesFileOrderAndTagsAndSetsUpTheList) {
    TempBaseDir base;
    base.write("QUORBIND.DAT", "c.test,u,p,-,-\na.test,u,p,-,-\nb.test,u,p,-,-\n");
    // The list starts with an entry that is not in the file; a count of 3 shows that loading
    // replaces the content and does not append to it.
    EntryList list({make_entry("stale.test", "u", "p")});
    ASSERT_EQ(load_account_list(&list.list), 3);
    EXPECT_EQ(list.list.item_size, static_cast<int>(sizeof(ACCOUNT_ENTRY)));
    std::vector<std::string> hosts;
    for (LIST_NODE* n = list.list.head; n; n = n->next) {
        EXPECT_EQ(n->tag, kAccountListTag);
        hosts.push_back(static_cast<ACCOUNT_ENTRY*>(n->data)->host);
    }
    EXPECT_EQ(hosts, (std::vector<std::string>{"c.test", "a.test", "b.test"}));

    // Without a file the load succeeds with no definitions, and the three entries from before must
    // be gone.
    fs::remove(base.path("QUORBIND.DAT"));
    EXPECT_EQ(load_account_list(&list.list), 0);
    EXPECT_EQ(list.list.count, 0);
}

} // namespace
