// JSON string literals the host writes into its log and statistics files.
#include <gtest/gtest.h>

#include <string>

#include "host/json_text.h"

namespace {

// text is a std::string so that a case can carry a NUL byte, and literal is the whole expected
// output with its surrounding quotes.
struct JsonCase {
    const char* name;
    std::string text;
    std::string literal;
};

// U+FFFD in UTF-8, expected once for each byte that cannot be decoded: the two bytes C0 AF give
// two of them, the surrogate ED A0 80 gives three.
const std::string kReplacement = "\xEF\xBF\xBD";

TEST(JsonString, EscapesWhatJsonNeedsAndReplacesWhatIsNotUtf8) {
    // A literal is split after \x7F or \xFF where the next letter would otherwise be read as
    // another hex digit. The case with \0 passes its length, 4, because a plain C string would end
    // at the NUL.
    const JsonCase cases[] = {
        {"empty", "", "\"\""},
        {"plain", "user@example.org", "\"user@example.org\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"named controls", "1\t2\r\n3", "\"1\\t2\\r\\n3\""},
        {"other controls", std::string("\x01x\0y", 4), "\"\\u0001x\\u0000y\""},
        {"delete is printable here",
         "a\x7F"
         "b",
         "\"a\x7F"
         "b\""},
        {"valid sequences kept", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xA7",
         "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xA7\""},
        {"stray byte inside a run",
         "ab\xFF"
         "cd",
         "\"ab" + kReplacement + "cd\""},
        {"sequence cut at the end", "ab\xC3", "\"ab" + kReplacement + "\""},
        {"overlong form", "\xC0\xAF", "\"" + kReplacement + kReplacement + "\""},
        {"surrogate half", "\xED\xA0\x80",
         "\"" + kReplacement + kReplacement + kReplacement + "\""},
        {"escape right after a sequence", "\xC3\xA9\"", "\"\xC3\xA9\\\"\""},
    };
    for (const JsonCase& c : cases) {
        EXPECT_EQ(qhost::json_string(c.text), c.literal) << c.name;
        // The prefix must survive: the append form adds to the string and does not replace it.
        std::string out = "x:";
        qhost::append_json_string(out, c.text);
        EXPECT_EQ(out, "x:" + c.literal) << c.name;
    }
}

TEST(JsonString, ArraysOfStrings) {
    std::string empty = "x:", three = "x:";
    qhost::append_json_string_array(empty, {});
    qhost::append_json_string_array(three, {"a", "b\"", ""});
    EXPECT_EQ(empty, "x:[]");
    EXPECT_EQ(three, "x:[\"a\",\"b\\\"\",\"\"]");
}

} // namespace
