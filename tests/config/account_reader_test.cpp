/*
 * Runs the account file reader over files made line by line and compares the definitions it
 * returns with what was put in. build_file() turns lines into file text, the text goes to a
 * temporary base directory, and read_described() reads it back as strings. The cipher machine's
 * position depends on the enciphered lines before it, so several cases add a further one to show
 * that reader and writer are still in step.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/account_file.h"
#include "tests/config/account_test_support.h"

namespace {

// Builds a file from lines; a line "E:text" stands for "$" and text enciphered
// with the default key, the machine running on from line to line and keyed
// afresh at every "[Encrypted]" line, as the writer does.
std::string build_file(const std::vector<std::string>& lines, const char* eol = "\n") {
    std::string out;
    CIPHER_CONTEXT ctx;
    cipher_key_with(&ctx, kDefaultAccountKey);
    for (const std::string& l : lines) {
        if (l == "[Encrypted]" || l == "[ENCRYPTED]" || l == "[encrypted]")
            cipher_key_with(&ctx, kDefaultAccountKey);
        if (l.rfind("E:", 0) == 0) {
            std::string text = l.substr(2);
            // The "$" is added after enciphering and does not pass through the machine, so it
            // causes no rotor step; the reader must leave it out in the same way.
            cipher_line(&ctx, text.data());
            out += "$" + text + eol;
        } else {
            out += l + eol;
        }
    }
    return out;
}

std::vector<std::string> read_described() {
    std::vector<std::string> out;
    for (const auto& e : read_all_accounts())
        out.push_back(describe(e));
    return out;
}

struct ReaderCase {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> expected; // host|user|password|local|default|port|headers|flags
};

// Longer than the limits of 127 and 47 characters for these fields. Both must be defined above
// kReaderCases, which copies them during start-up: objects in one source file are initialised in
// order of definition.
const std::string kLongHost(200, 'h');
const std::string kLongUser(60, 'u');

// From the third field on, "-" reads as empty. Numbers skip leading blanks and a plus sign and
// stop at the first non-digit, so "  +995x" is port 995, while "abc" holds no number and gives
// 110. A definition is dropped whole when its port is outside 0 to 65535, its flags are outside 0
// to 15 or its host is malformed. An enciphered line that gives no definition still turns the
// rotors; a plain one after the marker does not.
const std::vector<ReaderCase> kReaderCases = {
    {"placeholders in fields three to five",
     {"pop.a.test,alice,-,-,-"},
     {"pop.a.test|alice||||110||0"}},
    {"all eight fields",
     {"pop.a.test,alice,pw,al,dflt,995,X-To;X-For,9"},
     {"pop.a.test|alice|pw|al|dflt|995|X-To;X-For|9"}},
    {"headers placeholder with flags 2", {"h,u,p,-,-,110,-,2"}, {"h|u|p|||110||2"}},
    {"two commas make no empty field", {"h,,u,p,l,d"}, {"h|u|p|l|d|110||0"}},
    {"tabs separate like commas", {"h\tu\tp\tl\td\t111\tX-H\t1"}, {"h|u|p|l|d|111|X-H|1"}},
    {"leading and mixed separator runs", {",\t,h,\t,u,p,l,d"}, {"h|u|p|l|d|110||0"}},
    {"port 0 and missing port give 110",
     {"a,u,p,l,d,0", "b,u,p,l,d"},
     {"a|u|p|l|d|110||0", "b|u|p|l|d|110||0"}},
    {"numbers read up to the first non-digit",
     {"a,u,p,l,d,  +995x,-,12abc", "c,u,p,l,d,abc,-,zz"},
     {"a|u|p|l|d|995||12", "c|u|p|l|d|110||0"}},
    {"values that no one wrote are no definition",
     {"neg,u,p,l,d,-7", "big,u,p,l,d,65536", "huge,u,p,l,d,99999999999", "f16,u,p,l,d,1,-,16",
      "fneg,u,p,l,d,1,-,-3", "-dash,u,p,l,d", ".dot,u,p,l,d", "b\x01x,u,p,l,d", "a/b,u,p,l,d",
      "ok.test,u,p,l,d,65535,-,15", "::1,u,p,l,d"},
     {"ok.test|u|p|l|d|65535||15", "::1|u|p|l|d|110||0"}},
    {"fewer than five fields are passed over", {"a,u,p,l", "x", "b,u,p,l,d"}, {"b|u|p|l|d|110||0"}},
    {"comments and empty lines are passed over",
     {"", "; note", "* star", "a,u,p,l,d"},
     {"a|u|p|l|d|110||0"}},
    {"fields beyond eight are ignored", {"a,u,p,l,d,1,H,2,extra,more"}, {"a|u|p|l|d|1|H|2"}},
    {"over-long fields are cut to their limits",
     {kLongHost + "," + kLongUser + ",p,l,d"},
     {std::string(127, 'h') + "|" + std::string(47, 'u') + "|p|l|d|110||0"}},
    {"enciphered definitions follow the marker",
     {"; c", "[Encrypted]", "E:a,u,p,-,-,110", "E:b,u,p,-,-,110,H,4"},
     {"a|u|p|||110||0", "b|u|p|||110|H|4"}},
    {"marker without regard to case", {"[ENCRYPTED]", "E:a,u,p,-,-,110"}, {"a|u|p|||110||0"}},
    {"plain line after the marker is ignored",
     {"[Encrypted]", "plain,u,p,-,-,110", "E:a,u,p,-,-,110"},
     {"a|u|p|||110||0"}},
    {"half-enciphered file: plain lines, then enciphered ones",
     {"plain,u,p,-,-", "[Encrypted]", "E:a,u,p,-,-,110"},
     {"plain|u|p|||110||0", "a|u|p|||110||0"}},
    {"every marker keys the machine afresh",
     {"[Encrypted]", "E:a,u,p,-,-,110", "[encrypted]", "E:b,u,p,-,-,110"},
     {"a|u|p|||110||0", "b|u|p|||110||0"}},
    {"an enciphered line without a definition keeps the machine in step",
     {"[Encrypted]", "E:not a definition", "E:a,u,p,-,-,110"},
     {"a|u|p|||110||0"}},
    {"a line as long as the writer can write reads whole, and so does the next",
     {"[Encrypted]",
      "E:" + std::string(127, 'H') + "," + std::string(47, 'U') + "," + std::string(47, 'P') + "," +
          std::string(47, 'L') + "," + std::string(47, 'D') + ",65535," + std::string(127, 'X') +
          ",15",
      "E:a,u,p,-,-,110"},
     {std::string(127, 'H') + "|" + std::string(47, 'U') + "|" + std::string(47, 'P') + "|" +
          std::string(47, 'L') + "|" + std::string(47, 'D') + "|65535|" + std::string(127, 'X') +
          "|15",
      "a|u|p|||110||0"}},
    {"a much longer enciphered line is cut, not split",
     {"[Encrypted]", "E:" + kLongHost + "," + kLongUser + ",p,-,-,1," + std::string(3000, 'x'),
      "E:a,u,p,-,-,110"},
     {std::string(127, 'h') + "|" + std::string(47, 'u') + "|p|||1|" + std::string(127, 'x') + "|0",
      "a|u|p|||110||0"}},
};

TEST(AccountReader, LineKindsAndFields) {
    for (const ReaderCase& c : kReaderCases) {
        for (const char* eol : {"\n", "\r\n"}) {
            TempBaseDir base;
            base.write("QUORBIND.DAT", build_file(c.lines, eol));
            EXPECT_EQ(read_described(), c.expected) << c.name << (eol[1] ? " (CR LF)" : "");
        }
    }
}

TEST(AccountReader, MissingFileGivesNoReader) {
    TempBaseDir base;
    EXPECT_EQ(open_account_file(), nullptr);
}

TEST(AccountReader, LastLineWithoutLineEndIsRead) {
    TempBaseDir base;
    base.write("QUORBIND.DAT", "a,u,p,l,d\nb,u,p,l,d,5");
    auto got = read_described();
    EXPECT_EQ(got, (std::vector<std::string>{"a|u|p|l|d|110||0", "b|u|p|l|d|5||0"}));
}

// Every prefix of an enciphered file yields the definitions whose lines it holds
// whole, equal to what was written, and nothing past any buffer.
TEST(AccountReader, TruncatedFileKeepsTheWholeLinesBeforeTheCut) {
    std::vector<std::string> lines = {"; comment", "[Encrypted]", "E:first.test,u1,p1,-,-,110",
                                      "E:second.test,u2,p2,l2,d2,995,X-A,8",
                                      "E:third.test,u3,p3,-,-,110"};
    std::string whole = build_file(lines);
    const std::vector<std::string> all = {"first.test|u1|p1|||110||0",
                                          "second.test|u2|p2|l2|d2|995|X-A|8",
                                          "third.test|u3|p3|||110||0"};
    // Runs up to and including the full length, so the empty file and the uncut one are both
    // tried.
    for (size_t cut = 0; cut <= whole.size(); cut++) {
        TempBaseDir base;
        std::string part = whole.substr(0, cut);
        base.write("QUORBIND.DAT", part);
        auto got = read_described();
        size_t complete = 0;
        // "\n$" marks the start of an enciphered line. "$" alone would not do, as it can occur in
        // enciphered text, while a line feed cannot: the cipher yields codes 32 to 125.
        for (size_t pos = part.find("\n$"); pos != std::string::npos;
             pos = part.find("\n$", pos + 1)) {
            if (part.find('\n', pos + 1) != std::string::npos)
                complete++;
        }
        // More than the complete lines is allowed: a last line cut after its fifth field, such as
        // "third.test,u3,p3,-,-", is already a definition. The assertion also guards the indexing
        // below.
        ASSERT_GE(got.size(), complete) << "cut at " << cut;
        for (size_t i = 0; i < complete; i++)
            EXPECT_EQ(got[i], all[i]) << "cut at " << cut;
    }
}

TEST(AccountReader, WrongKeyGivesNoCrashAndCountsUnreadableLines) {
    TempBaseDir base;
    std::vector<std::string> lines = {"[Encrypted]"};
    for (int i = 0; i < 20; i++)
        lines.push_back("E:host" + std::to_string(i) + ".test,user,secret,-,-,110");
    base.write("QUORBIND.DAT", build_file(lines));
    // build_file() used the default key, while the reader takes this one from the key file.
    base.write("QUORBIND.KEY", "Other!!1\n");
    AccountReaderPtr reader(open_account_file());
    ASSERT_NE(reader, nullptr);
    ACCOUNT_ENTRY e;
    int returned = 0;
    while (read_next_account(reader.get(), &e)) {
        EXPECT_EQ(std::string(e.host).find(".test"), std::string::npos) << describe(e);
        returned++;
    }
    // The counter grows as lines are read, so it is compared after the loop; each of the 20
    // enciphered lines has then been either returned or counted.
    EXPECT_EQ(returned + reader->unreadable, 20);
    EXPECT_GT(reader->unreadable, 0);
}

TEST(AccountReader, BinaryBytesAreReadWithoutHarm) {
    TempBaseDir base;
    std::string bytes;
    // A fixed start value gives the same bytes in each run, so a failure can be repeated. The
    // unsigned multiplication wraps around by definition.
    uint32_t s = 12345;
    for (int i = 0; i < 20000; i++) {
        s = s * 1103515245u + 12345u;
        bytes.push_back(static_cast<char>(s >> 24));
        // From here on the bytes belong to the enciphered part, so the plain and the enciphered
        // way of reading both meet them.
        if (i == 5000)
            bytes += "\n[Encrypted]\n$";
    }
    base.write("QUORBIND.DAT", bytes);
    // How many definitions come out is left open; one that does must have a host, a user name and
    // a port.
    for (const auto& e : read_all_accounts()) {
        EXPECT_NE(e.host[0], '\0');
        EXPECT_NE(e.username[0], '\0');
        EXPECT_NE(e.port, 0);
    }
}

} // namespace
