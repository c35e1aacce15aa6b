/*
 * Checks parse_line and the small trimming helpers against tables of input and expected text. Each
 * ParseCase runs as a test of its own: the line is split into a keyword and a value inside a
 * guarded block, then the return value, the two strings and the guard bytes are compared. A
 * separate test shows that a line yielding nothing also empties what an earlier call left behind.
 * The trim and skip tests loop over TrimCase tables, working on a fresh copy of the input where
 * the helper writes in place.
 */
#include "platform/baselib/baselib.h"

#include <cctype>
#include <cstring>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace {

// One input line with its expected split. When result is 0, the keyword and value given here are
// not compared.
struct ParseCase {
    const char* what;
    std::string line;
    char sep;
    int result;
    std::string keyword;
    std::string value;
};

// GoogleTest finds this by argument-dependent lookup and prints the description when a case fails,
// instead of a dump of the struct's bytes.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.what;
}

// The keyword and value buffers sit between guard bytes that must survive.
struct Buffers {
    // With char arrays only there is no padding, so one byte too many in keyword lands in
    // middle[0], and one too many in value lands in after[0].
    char before[8];
    char keyword[PARSE_KEYWORD_SIZE];
    char middle[8];
    char value[PARSE_VALUE_SIZE];
    char after[8];
};

bool guards_intact(const Buffers& b) {
    for (int i = 0; i < 8; ++i) {
        if (b.before[i] != 'G' || b.middle[i] != 'G' || b.after[i] != 'G') {
            return false;
        }
    }
    return true;
}

class ParseLine : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseLine, SplitsAtFirstSeparatorAndTrims) {
    const ParseCase& c = GetParam();
    Buffers b;
    // The output buffers are filled too, so neither holds a terminator until parse_line writes
    // one.
    std::memset(&b, 'G', sizeof b);
    int got = parse_line(c.line.c_str(), b.keyword, b.value, c.sep);
    // Only zero against nonzero is compared, so any nonzero return counts as success.
    EXPECT_EQ(got != 0, c.result != 0);
    if (c.result) {
        EXPECT_EQ(std::string(b.keyword), c.keyword);
        EXPECT_EQ(std::string(b.value), c.value);
    }
    EXPECT_TRUE(guards_intact(b)) << "wrote past a buffer";
}

// Both must be longer than the buffers they are meant to overfill, so growing PARSE_KEYWORD_SIZE
// beyond 100 or PARSE_VALUE_SIZE beyond 300 means lengthening these as well.
const std::string kLongKeyword(100, 'k');
const std::string kLongValue(300, 'v');

INSTANTIATE_TEST_SUITE_P(
    Lines, ParseLine,
    ::testing::Values(ParseCase{"drive letter path keeps its colon", "Scratch : C:\\dir\\x\n", ':',
                                1, "Scratch", "C:\\dir\\x"},
                      ParseCase{"crlf end", "Poll : 30\r\n", ':', 1, "Poll", "30"},
                      ParseCase{"no line end", "Timeout : 60", ':', 1, "Timeout", "60"},
                      ParseCase{"no blanks around separator", "Poll:15\n", ':', 1, "Poll", "15"},
                      ParseCase{"tabs and many blanks",
                                "\t  MYNAME \t:\t  mail.example.org  \t\r\n", ':', 1, "MYNAME",
                                "mail.example.org"},
                      ParseCase{"blanks inside value kept", "Session_logging : /var/log/q d/x \n",
                                ':', 1, "Session_logging", "/var/log/q d/x"},
                      ParseCase{"url value with several colons", "Url : http://h:110/a:b\n", ':', 1,
                                "Url", "http://h:110/a:b"},
                      ParseCase{"empty value", "Scratch :\r\n", ':', 1, "Scratch", ""},
                      ParseCase{"no separator is a bare keyword", "Flag\n", ':', 1, "Flag", ""},
                      ParseCase{"other separator", "key = a:b\n", '=', 1, "key", "a:b"},
                      ParseCase{"empty line", "", ':', 0, "", ""},
                      ParseCase{"blank line", "   \t \r\n", ':', 0, "", ""},
                      ParseCase{"bare line end", "\n", ':', 0, "", ""},
                      ParseCase{"semicolon comment", "; Poll : 10\n", ':', 0, "", ""},
                      ParseCase{"indented star comment", "   * Poll : 10\n", ':', 0, "", ""},
                      ParseCase{"separator without keyword", " : value\n", ':', 0, "", ""},
                      ParseCase{"eight-bit and control bytes pass",
                                "K\xE9y : v\xFF\x01\x7F"
                                "al\r\n",
                                ':', 1, "K\xE9y",
                                "v\xFF\x01\x7F"
                                "al"},
                      ParseCase{"over-long keyword is cut", kLongKeyword + " : v\n", ':', 1,
                                std::string(PARSE_KEYWORD_SIZE - 1, 'k'), "v"},
                      ParseCase{"over-long value is cut", "V : " + kLongValue + "\r\n", ':', 1, "V",
                                std::string(PARSE_VALUE_SIZE - 1, 'v')},
                      ParseCase{"both over-long", kLongKeyword + ":" + kLongValue, ':', 1,
                                std::string(PARSE_KEYWORD_SIZE - 1, 'k'),
                                std::string(PARSE_VALUE_SIZE - 1, 'v')}),
    [](const ::testing::TestParamInfo<ParseCase>& info) {
        // Test names may hold only letters, digits and underscores, so "crlf end" becomes
        // "crlf_end". Descriptions must still differ after this replacement, since GoogleTest
        // refuses duplicate names.
        std::string name = info.param.what;
        for (char& ch : name) {
            // The cast matters because isalnum is undefined for a negative char.
            if (!std::isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return name;
    });

TEST(ParseLine, ClearsBuffersOfAnEarlierLineOnBlankLine) {
    // Both buffers start with text, so returning 0 without writing to them would be noticed.
    char keyword[PARSE_KEYWORD_SIZE] = "old";
    char value[PARSE_VALUE_SIZE] = "stale";
    EXPECT_EQ(parse_line("\r\n", keyword, value, ':'), 0);
    EXPECT_STREQ(keyword, "");
    EXPECT_STREQ(value, "");
}

struct TrimCase {
    std::string in;
    std::string out;
};

TEST(TrimNewline, RemovesOneLineEnd) {
    // At most one "\n" and one "\r" before it go: "a\r\r\n" keeps its first "\r", and "a\n\n"
    // keeps its first "\n". A lone "\r" counts as a line end too.
    const TrimCase cases[] = {{"abc\n", "abc"}, {"abc\r\n", "abc"}, {"abc\r", "abc"},
                              {"abc", "abc"},   {"", ""},           {"\r\n", ""},
                              {"a\n\n", "a\n"}, {"a \n", "a "},     {"a\r\r\n", "a\r"}};
    for (const TrimCase& c : cases) {
        std::string buf = c.in;
        // The helper edits the text in place and must hand back the same start address.
        char* got = trim_newline(buf.data());
        EXPECT_EQ(got, buf.data());
        EXPECT_STREQ(got, c.out.c_str()) << "input: " << c.in;
    }
}

TEST(TrimTrailingWhitespace, RemovesBlanksTabsAndLineEnds) {
    // Here the whole mixed run at the end goes, so "a\n \n" becomes "a". A text of blanks alone
    // shrinks to nothing, and leading blanks stay.
    const TrimCase cases[] = {{"a \t\r\n", "a"}, {"  ", ""}, {" a b ", " a b"},
                              {"x", "x"},        {"", ""},   {"a\n \n", "a"}};
    for (const TrimCase& c : cases) {
        std::string buf = c.in;
        EXPECT_STREQ(trim_trailing_whitespace(buf.data()), c.out.c_str()) << "input: " << c.in;
    }
}

TEST(Skipws, SkipsBlanksAndTabsOnly) {
    // A newline is not skipped: "\nx" comes back unchanged.
    const TrimCase cases[] = {{" \t x ", "x "}, {"x", "x"},     {"", ""},
                              {"   ", ""},      {"\nx", "\nx"}, {"\t\t<a>", "<a>"}};
    for (const TrimCase& c : cases) {
        EXPECT_STREQ(skipws(c.in.c_str()), c.out.c_str()) << "input: " << c.in;
    }
}

} // namespace
