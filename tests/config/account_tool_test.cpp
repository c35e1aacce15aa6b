// Runs the quorbind-accounts program as an administrator would, password on
// standard input.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "config/account_file.h"
#include "config/login_file.h"
#include "tests/config/account_test_support.h"

namespace {

namespace fs = std::filesystem;

// An exit_code of -1 means that the command could not be started or did not end by a normal exit.
// out holds standard output and standard error together, in the order they reached the pipe.
struct ToolRun {
    int exit_code;
    std::string out;
};

std::string tool_path() {
    // Beside the test program unless the test run names the directory.
    const char* bin = std::getenv("QB_BIN_DIR");
    // On Linux /proc/self/exe links to the running program, so its parent is the directory the
    // test was started from as a binary, whatever the current directory is.
    fs::path dir = bin ? fs::path(bin) : fs::read_symlink("/proc/self/exe").parent_path();
    return (dir / "quorbind-accounts").string();
}

// Nothing is special to the shell between single quotes except the quote itself. That one is
// written by closing the quotes, adding an escaped quote and opening them again: it's becomes
// 'it'\''s'.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// args are passed through the shell as given; stdin_text is fed to the tool.
ToolRun run_tool(const TempBaseDir& base, const std::string& args, const std::string& stdin_text) {
    fs::path input = base.dir() / "stdin.txt";
    {
        // The inner block closes the stream, which flushes the text to disk before the shell opens
        // the file as the tool's input.
        std::ofstream in(input, std::ios::binary);
        in << stdin_text;
    }
    // Paths are quoted here but args is not, so a test must quote its own special characters, as
    // in --headers 'X-To;X-For'; a bare semicolon would end the command.
    std::string cmd = quoted(tool_path()) + " --base " + quoted(base.dir().string()) + " " + args +
                      " < " + quoted(input.string()) + " 2>&1";
    ToolRun r{-1, ""};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char buf[512];
    size_t n;
    // The pipe is read to its end before pclose waits, so a tool with much output is not left
    // blocked on a full pipe.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    int status = pclose(p);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Takes the input away again so that the base directory holds just what the test and the tool
    // put there.
    fs::remove(input);
    return r;
}

TEST(AccountsTool, AddWritesADefinitionThatReadsBackAsEntered) {
    // Checked first because a missing program would otherwise show up merely as the shell's own
    // exit code for a command not found.
    ASSERT_TRUE(fs::exists(tool_path())) << tool_path();
    TempBaseDir base;
    auto r = run_tool(base,
                      "add pop.a.test alice --local-user al --default-user pm --port 995 "
                      "--headers 'X-To;X-For' --tls --headers-only --disabled",
                      "pa ss;word\n");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    // The line ends in CR LF, yet the password must come back as "second": both characters belong
    // to the line end. In the first call the space and the semicolon inside the password must
    // survive.
    r = run_tool(base, "add pop.b.test bob --stls", "second\r\n");
    ASSERT_EQ(r.exit_code, 0) << r.out;

    auto got = read_all_accounts();
    ASSERT_EQ(got.size(), 2u);
    // The flags value 11 is 1011 in binary, three bits for the three switches given. The second
    // definition gets 4 from --stls and port 110 without a --port.
    EXPECT_EQ(describe(got[0]), "pop.a.test|alice|pa ss;word|al|pm|995|X-To;X-For|11");
    EXPECT_EQ(describe(got[1]), "pop.b.test|bob|second|||110||4");
    EXPECT_EQ(base.read("QUORBIND.DAT").find("ss;word"), std::string::npos);
    EXPECT_EQ(fs::status(base.path("QUORBIND.DAT")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);

    r = run_tool(base, "list", "");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("pop.a.test:995"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("pop.b.test:110"), std::string::npos) << r.out;
    // "word" ends the first password, but this search also fails if the listing prints a label
    // such as "password".
    EXPECT_EQ(r.out.find("word"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("second"), std::string::npos) << r.out;
}

TEST(AccountsTool, RemoveAndSetPasswordByIndexOrHostAndUser) {
    ASSERT_TRUE(fs::exists(tool_path())) << tool_path();
    TempBaseDir base;
    EntryList list({make_entry("a.test", "u1", "p1"), make_entry("b.test", "u2", "p2"),
                    make_entry("c.test", "u3", "p3")});
    ASSERT_EQ(save_account_list(&list.list), 1);

    // Indexes count from 1 in file order, so 3 means c.test. The removal by index comes last of
    // the three because it moves the later definitions up: after it c.test would be number 2.
    EXPECT_EQ(run_tool(base, "set-password b.test u2", "fresh\n").exit_code, 0);
    EXPECT_EQ(run_tool(base, "set-password 3", "third\n").exit_code, 0);
    EXPECT_EQ(run_tool(base, "remove 1", "").exit_code, 0);
    auto got = read_all_accounts();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(describe(got[0]), "b.test|u2|fresh|||110||0");
    EXPECT_EQ(describe(got[1]), "c.test|u3|third|||110||0");
    EXPECT_EQ(run_tool(base, "remove c.test u3", "").exit_code, 0);
    ASSERT_EQ(read_all_accounts().size(), 1u);
}

// A removed mailbox takes its login and tokens with it; the others keep theirs.
TEST(AccountsTool, RemoveDropsTheMailboxsLogin) {
    TempBaseDir base;
    EntryList list({make_entry("a.test", "u1", "p1"), make_entry("b.test", "u2", "p2")});
    ASSERT_EQ(save_account_list(&list.list), 1);
    ASSERT_TRUE(update_login_file([](LoginFile& f) {
        for (const char* host : {"a.test", "b.test"}) {
            // A login is found by host, port and user together, so these must equal the fields of
            // the saved definitions; 110 is the default port of make_entry.
            LoginRecord& r = f.find_or_add(host, 110, host[0] == 'a' ? "u1" : "u2");
            parse_login_method("oauth2", r.login);
            r.refresh_token = std::string("rt-") + host;
        }
        return true;
    }));
    ToolRun listed = run_tool(base, "list", "");
    // The listing separates its columns with tabs and shows an empty field as a dash.
    EXPECT_NE(listed.out.find("user=u1\tlocal=-\tdefault=-\theaders=-\tlogin=oauth2"),
              std::string::npos)
        << listed.out;
    EXPECT_EQ(run_tool(base, "remove a.test u1", "").exit_code, 0);
    LoginFile f;
    ASSERT_TRUE(load_login_file(f));
    EXPECT_EQ(f.find("a.test", 110, "u1"), nullptr);
    ASSERT_NE(f.find("b.test", 110, "u2"), nullptr);
    // Searches the raw bytes as well, since a token left behind under another key would not be
    // found by the lookup above.
    EXPECT_EQ(base.read("QUORBIND.LGN").find("rt-a.test"), std::string::npos);
    EXPECT_NE(run_tool(base, "list", "").out.find("login=oauth2"), std::string::npos);
}

TEST(AccountsTool, ErrorsLeaveTheFileAlone) {
    ASSERT_TRUE(fs::exists(tool_path())) << tool_path();
    TempBaseDir base;
    EntryList list({make_entry("a.test", "u1", "p1")});
    ASSERT_EQ(save_account_list(&list.list), 1);
    const std::string before = base.read("QUORBIND.DAT");
    // Kept in a named string because the table stores just the pointer from c_str, which must stay
    // valid until the loop ends.
    const std::string too_long_password = std::string(60, 'p') + "\n";
    // Exit code 2 stands for a command line that is not understood, such as port 70000 or an
    // unknown switch. Exit code 1 stands for a well-formed command that is refused, such as a
    // comma in the host, an empty password input or index 5 in a list of one.
    struct Case {
        const char* args;
        const char* input;
        int exit_code;
    } cases[] = {
        {"", "", 2},
        {"frobnicate", "", 2},
        {"add only-host", "pw\n", 2},
        {"add h u --port 0", "pw\n", 2},
        {"add h u --port 70000", "pw\n", 2},
        {"add h u --bogus", "pw\n", 2},
        {"add h,x u", "pw\n", 1},
        {"add h u", "pass,word\n", 1},
        {"add h u", "", 1},
        {"add h u", too_long_password.c_str(), 1},
        {"add h u --local-user -", "pw\n", 1},
        {"remove 5", "", 1},
        {"remove nohost u1", "", 1},
        {"set-password 1", "", 1},
        {"rekey", "short\n", 1},
        {"rekey --bogus", "", 2},
    };
    for (const Case& c : cases) {
        auto r = run_tool(base, c.args, c.input);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args << "\n" << r.out;
        EXPECT_FALSE(r.out.empty()) << c.args;
        // The cases share one base directory, so the bytes are compared after each case; a change
        // is then reported from the case that made it.
        EXPECT_EQ(base.read("QUORBIND.DAT"), before) << c.args;
    }
    EXPECT_FALSE(base.exists("QUORBIND.KEY"));
}

TEST(AccountsTool, RefusesToRewriteAFileReadWithTheWrongKey) {
    ASSERT_TRUE(fs::exists(tool_path())) << tool_path();
    TempBaseDir base;
    EntryList list({make_entry("a.test", "u1", "p1"), make_entry("b.test", "u2", "p2")});
    // The third argument enciphers the file with a key that the tool is not told about, and no key
    // file is written. Adding a definition means rewriting the whole list, so going on would lose
    // the two definitions that could not be read.
    ASSERT_EQ(save_account_list(&list.list, nullptr, "Other!!1"), 1);
    const std::string before = base.read("QUORBIND.DAT");
    auto r = run_tool(base, "add c.test u3", "pw\n");
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_EQ(base.read("QUORBIND.DAT"), before);
}

TEST(AccountsTool, RekeyReenciphersWithANewOwnerOnlyKey) {
    ASSERT_TRUE(fs::exists(tool_path())) << tool_path();
    for (const char* args : {"rekey", "rekey --random"}) {
        TempBaseDir base;
        EntryList list({make_entry("a.test", "u1", "p1"), make_entry("b.test", "u2", "p2")});
        ASSERT_EQ(save_account_list(&list.list), 1);
        const std::string before = base.read("QUORBIND.DAT");
        auto r = run_tool(base, args, "New!Key9\n");
        ASSERT_EQ(r.exit_code, 0) << r.out;
        EXPECT_EQ(r.out.find("New!Key9"), std::string::npos);
        ASSERT_TRUE(base.exists("QUORBIND.KEY"));
        EXPECT_EQ(fs::status(base.path("QUORBIND.KEY")).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write);
        // The typed key can be expected in the key file for the plain command alone; with --random
        // the content is not known beforehand.
        if (std::string(args) == "rekey") {
            EXPECT_EQ(base.read("QUORBIND.KEY"), "New!Key9\n");
        }
        EXPECT_NE(base.read("QUORBIND.DAT"), before);
        // No key is passed here, so the reader has to pick up the new one from the base directory.
        // Equal entries together with changed file bytes show that just the encipherment differs.
        auto got = read_all_accounts();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_TRUE(same_entry(got[0], list.entries()[0]));
        EXPECT_TRUE(same_entry(got[1], list.entries()[1]));
    }
}

} // namespace
