// Address lists and bare addresses as the module meets them in real headers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/address_list.h"
#include "host/host_operations.h"

namespace {

// Walks a list through the host operation, as the module's collector does.
std::vector<std::string> elements_of(const std::string& list) {
    // Each returned position is fed into the next call, and an empty element ends the walk. The
    // cap of 100000 stops a walk whose position does not advance, so such an error shows as a
    // wrong result instead of a hang.
    std::vector<std::string> out;
    char work[256];
    int position = qhost::op_next_address(work, list.c_str(), 0);
    while (work[0] != 0 && out.size() < 100000) {
        out.push_back(work);
        position = qhost::op_next_address(work, list.c_str(), position);
    }
    return out;
}

// The name becomes the suffix of the test's name, so it must be unique in its table and use
// letters, digits and underscores. The elements are expected in list order.
struct ListCase {
    const char* name;
    std::string list;
    std::vector<std::string> elements;
};

class NextAddressTable : public ::testing::TestWithParam<ListCase> {};

// Comparing whole vectors checks count, order and text together, so a lost, repeated or extra
// element fails.
TEST_P(NextAddressTable, GivesEachElementOnce) {
    EXPECT_EQ(elements_of(GetParam().list), GetParam().elements);
}

INSTANTIATE_TEST_SUITE_P(
    RealWorldHeaders, NextAddressTable,
    ::testing::Values(
        ListCase{"plain",
                 "alice@example.org, bob@example.org",
                 {"alice@example.org", "bob@example.org"}},
        ListCase{"comma_in_quoted_name",
                 "\"Doe, John\" <john@example.com>, jane@example.com",
                 {"\"Doe, John\" <john@example.com>", "jane@example.com"}},
        ListCase{"escaped_quote_in_name",
                 "\"He said \\\"hi, there\\\"\" <h@example.com>, i@example.com",
                 {"\"He said \\\"hi, there\\\"\" <h@example.com>", "i@example.com"}},
        ListCase{"comment_with_comma",
                 "john@x.example (John, the boss), jane@y.example",
                 {"john@x.example (John, the boss)", "jane@y.example"}},
        ListCase{"nested_comment",
                 "a@x.example (outer (inner, with comma) tail), b@y.example",
                 {"a@x.example (outer (inner, with comma) tail)", "b@y.example"}},
        ListCase{"comment_only_element_skipped", "(nobody), a@x.example", {"a@x.example"}},
        ListCase{"empty_group", "undisclosed-recipients:;", {}},
        ListCase{"group_members",
                 "team: a@x.example, \"B, Bee\" <b@y.example>;, c@z.example",
                 {"a@x.example", "\"B, Bee\" <b@y.example>", "c@z.example"}},
        ListCase{"empty_group_then_address", "Team: ;, d@w.example", {"d@w.example"}},
        ListCase{"obsolete_route",
                 "<@relay1.example,@relay2.example:user@host.example>, x@y.example",
                 {"<@relay1.example,@relay2.example:user@host.example>", "x@y.example"}},
        ListCase{"folded",
                 "a@x.example,\r\n\tb@y.example,\r\n c@z.example",
                 {"a@x.example", "b@y.example", "c@z.example"}},
        ListCase{
            "encoded_words",
            "=?UTF-8?B?SsO2cmc=?= <joerg@x.example>, =?ISO-8859-1?Q?Andr=E9?= <andre@y.example>",
            {"=?UTF-8?B?SsO2cmc=?= <joerg@x.example>",
             "=?ISO-8859-1?Q?Andr=E9?= <andre@y.example>"}},
        ListCase{"idn_and_utf8",
                 "J\xc3\xb6rg <j\xc3\xb6rg@b\xc3\xbc"
                 "cher.example>, info@xn--bcher-kva.example",
                 {"J\xc3\xb6rg <j\xc3\xb6rg@b\xc3\xbc"
                  "cher.example>",
                  "info@xn--bcher-kva.example"}},
        ListCase{"ipv6_literal",
                 "user@[IPv6:2001:db8::1], b@y.example",
                 {"user@[IPv6:2001:db8::1]", "b@y.example"}},
        ListCase{"colon_after_at_is_no_group",
                 "user@host.example:25, b@y.example",
                 {"user@host.example:25", "b@y.example"}},
        ListCase{
            "empty_elements", " , ,a@x.example,,  ,b@y.example,", {"a@x.example", "b@y.example"}},
        ListCase{"blank_list", "   \t ", {}}, ListCase{"empty_list", "", {}},
        ListCase{"null_sender", "<>", {"<>"}},
        ListCase{"unbalanced_quote",
                 "\"Doe <j@x.example>, k@y.example",
                 {"\"Doe <j@x.example>", "k@y.example"}},
        ListCase{"missing_closing_angle",
                 "Doe <j@x.example, k@y.example",
                 {"Doe <j@x.example", "k@y.example"}},
        ListCase{
            "stray_closing_paren", "a@x.example), b@y.example", {"a@x.example)", "b@y.example"}},
        ListCase{"unbalanced_comment",
                 "a@x.example (comment, b@y.example",
                 {"a@x.example (comment", "b@y.example"}},
        ListCase{
            "semicolon_separated", "a@x.example; b@y.example", {"a@x.example", "b@y.example"}}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty bare means that the value holds no address, as for "<>".
struct ExtractCase {
    const char* name;
    std::string value;
    std::string bare;
};

class ExtractAddressTable : public ::testing::TestWithParam<ExtractCase> {};

TEST_P(ExtractAddressTable, GivesTheBareAddress) {
    char out[256];
    // The filler keeps a missing terminator from being hidden by zero bytes, which matters most in
    // the rows that expect an empty result.
    std::memset(out, '#', sizeof out);
    qhost::op_extract_address(out, GetParam().value.c_str(), 255);
    EXPECT_EQ(std::string(out), GetParam().bare);
}

INSTANTIATE_TEST_SUITE_P(
    RealWorldHeaders, ExtractAddressTable,
    ::testing::Values(
        ExtractCase{"display_name", "John Doe <john@example.com>", "john@example.com"},
        ExtractCase{"trailing_comment", "john@example.com (John Doe)", "john@example.com"},
        ExtractCase{"nested_comment", "mailer-daemon@x.example (Mail Delivery (nested) System)",
                    "mailer-daemon@x.example"},
        ExtractCase{"quoted_name_with_comma", "\"Doe, John\" <john@example.com>",
                    "john@example.com"},
        ExtractCase{"angle_in_quoted_name", "\"a<b>\" <c@d.example>", "c@d.example"},
        ExtractCase{"angle_in_comment", "(see <x@y.example>) real@z.example", "real@z.example"},
        ExtractCase{"route_one", "<@relay.example:user@host.example>", "user@host.example"},
        ExtractCase{"route_two", "<@a.example,@b.example:user@host.example>", "user@host.example"},
        ExtractCase{"spaces_in_angle", " < john . doe @ example . com > ", "john.doe@example.com"},
        ExtractCase{"obsolete_spaces", "john . doe @ example . com", "john.doe@example.com"},
        ExtractCase{"folded_angle", "John\r\n <john@\r\n example.com>", "john@example.com"},
        ExtractCase{"quoted_local_part", "\"john doe\"@example.com", "\"john doe\"@example.com"},
        ExtractCase{"null_sender", "<>", ""}, ExtractCase{"empty", "", ""},
        ExtractCase{"bare_user", "alice", "alice"},
        ExtractCase{"group", "team: a@x.example, b@y.example;", "a@x.example"},
        ExtractCase{"encoded_word", "=?UTF-8?Q?J=C3=B6rg?= <joerg@x.example>", "joerg@x.example"},
        ExtractCase{"ipv6_literal", "user@[IPv6:2001:db8::1]", "user@[IPv6:2001:db8::1]"},
        ExtractCase{"missing_closing_angle", "Doe <j@x.example", "j@x.example"},
        ExtractCase{"missing_angle_then_next", "Doe <j@x.example, k@y.example", "j@x.example"},
        ExtractCase{"unbalanced_quote", "\"Doe <j@x.example>", "j@x.example"},
        ExtractCase{"nested_angle", "<<a@b.example>>", "a@b.example"},
        ExtractCase{"for_clause", "<alice@x.example>; Tue, 22 Dec 2026 18:03:37 +0100",
                    "alice@x.example"},
        ExtractCase{"word_before_address", "via a@b.example", "a@b.example"},
        ExtractCase{"stray_paren", "a@x.example)", "a@x.example"},
        ExtractCase{"bare_already", "first.last@sub.example.org", "first.last@sub.example.org"},
        ExtractCase{"bare_utf8", "j\xc3\xb6rg@b\xc3\xbc.example", "j\xc3\xb6rg@b\xc3\xbc.example"},
        ExtractCase{"bare_but_for_a_tab", "a@x.example\tb@y.example", "a@x.example"},
        ExtractCase{"bare_but_for_a_quote", "a\"@x.example", "a@x.example"}),
    [](const auto& info) { return std::string(info.param.name); });

// The result overwrites the text it is read from, so the address must come out whole although it
// stands at the end of the source. The return value is its length without the terminator: 8 + 1 +
// 11 = 20.
TEST(ExtractAddress, SameBufferAsSourceAndDestination) {
    char buffer[256] = "\"Doe, John\" (boss) <john.doe@example.com>";
    int n = qhost::op_extract_address(buffer, buffer, 255);
    EXPECT_STREQ(buffer, "john.doe@example.com");
    EXPECT_EQ(n, 20);
}

// The size is the whole room in bytes, terminator included, so expected has at most size - 1
// characters.
struct BoundCase {
    int size;
    std::string expected;
};

// Whatever size the caller gives, nothing is written past it.
TEST(ExtractAddress, NeverWritesPastSize) {
    const std::string src = "Someone <abcd@x.example>"; // bare: 14 characters
    // The sizes stand around the exact fit: 15 holds the 14 characters and the terminator, 14
    // loses the last letter, 2 leaves one character and 1 leaves room for the terminator alone.
    for (const BoundCase& c :
         {BoundCase{16, "abcd@x.example"}, BoundCase{15, "abcd@x.example"},
          BoundCase{14, "abcd@x.exampl"}, BoundCase{2, "a"}, BoundCase{1, ""}}) {
        char out[64];
        std::memset(out, '#', sizeof out);
        qhost::op_extract_address(out, src.c_str(), c.size);
        EXPECT_EQ(std::string(out), c.expected) << "size " << c.size;
        // Starts at the first byte past the room given, so a terminator written one place too far
        // is caught as well.
        for (size_t i = static_cast<size_t>(c.size); i < sizeof out; ++i)
            ASSERT_EQ(out[i], '#') << "size " << c.size << " byte " << i;
    }
    // With size 0 there is no room even for a terminator, so the buffer must stay as it was.
    char untouched[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(qhost::op_extract_address(untouched, src.c_str(), 0), 0);
    EXPECT_EQ(untouched[0], '#');
}

TEST(ExtractAddress, CutsBeforeAUtf8SequenceRatherThanInsideIt) {
    char out[8];
    // "ab" + U+00FC (2 bytes) + "@x": with 4 bytes of room only "ab" fits whole.
    qhost::op_extract_address(out, "ab\xc3\xbc@x", 4);
    // One of the 4 bytes goes to the terminator, so a plain cut after three would leave 0xC3
    // without its second byte.
    EXPECT_STREQ(out, "ab");
}

// The cut stepped back over every byte from 0x80 to 0xBF before it, so a long
// run of such bytes (no UTF-8, Latin-1 text perhaps) was copied as nothing.
TEST(ExtractAddress, LongRunsOfHighBytesAreCutWhereTheRoomEnds) {
    struct Case {
        const char* name;
        std::string text;
        int size;
        std::string expected;
    };
    // The cut may step back only over a real, incomplete sequence. With size 6 there is room for 5
    // bytes: "abc" and two of the three bytes of U+20AC would fit, so the cut goes back to "abc".
    // In the run of 0xb0 no lead byte precedes, so the same room is filled with "ab" and three of
    // them. The last row needs 4 bytes and a terminator, exactly its size of 5, and loses nothing.
    const Case cases[] = {
        {"latin1_run", std::string(40, '\xa3') + "@x", 11, std::string(10, '\xa3')},
        {"run_after_an_ascii_start", "ab" + std::string(20, '\xb0'), 6, "ab\xb0\xb0\xb0"},
        {"three_byte_sequence_cut_after_two", "abc\xe2\x82\xac", 6, "abc"},
        {"four_byte_sequence_cut_after_three", "a\xf0\x9f\x98\x80", 5, "a"},
        {"sequence_that_fits_exactly", "a\xe2\x82\xac", 5, "a\xe2\x82\xac"},
    };
    for (const Case& c : cases) {
        char out[64];
        // Calls the copying helper directly. Its size includes the terminator and its result does
        // not, so 11 gives 10 bytes of the Latin-1 run.
        size_t n = qhost::copy_bounded(out, static_cast<size_t>(c.size), c.text);
        EXPECT_EQ(std::string(out), c.expected) << c.name;
        EXPECT_EQ(n, c.expected.size()) << c.name;
    }
}

// The list buffer is 256 bytes: an element of 255 characters fits exactly; a
// longer one is handed over as its bare address; nothing goes past byte 255.
TEST(NextAddress, ElementBufferBounds) {
    std::string local(240, 'u');
    std::string fits = local + "@x.example.org"; // 254
    fits += "a";                                 // 255
    // 555 characters as written, but the bare address has 240 + 10 = 250 and fits the buffer.
    std::string longer = "\"" + std::string(300, 'N') + "\" <" + local + "@x.example>";
    // No at sign and no brackets, so there is no shorter form to fall back on; the expected result
    // is the first 255 characters.
    std::string hopeless(1000, 'z');
    struct Case {
        std::string list;
        std::string first;
    };
    for (const Case& c : {Case{fits + ", b@y", fits}, Case{longer + ", b@y", local + "@x.example"},
                          Case{hopeless, std::string(255, 'z')}}) {
        // Larger than the 256 bytes that the operation may use, so that bytes 256 to 299 can show
        // a write past the end without harming anything else.
        char area[300];
        std::memset(area, '#', sizeof area);
        qhost::op_next_address(area, c.list.c_str(), 0);
        EXPECT_EQ(std::string(area), c.first);
        for (size_t i = 256; i < sizeof area; ++i)
            ASSERT_EQ(area[i], '#') << "byte " << i;
    }
}

// An over-long element whose bare address is empty came back as an empty
// element, which the module takes for the end of the list: the recipients
// after it were never looked at.
TEST(NextAddress, OverLongElementWithoutAnAddressDoesNotEndTheList) {
    // 302 characters, so each first element below has 305 and is too long for the buffer.
    const std::string comment = "(" + std::string(300, 'c') + ")";
    for (const std::string& first : {comment + " <>", "\"" + std::string(300, ' ') + "\" <>"}) {
        std::string list = first + ", bob@y.example";
        char element[256];
        int position = qhost::op_next_address(element, list.c_str(), 0);
        EXPECT_STREQ(element, "<>");
        char bare[256];
        qhost::op_extract_address(bare, element, sizeof bare);
        EXPECT_STREQ(bare, "") << "still no address to judge";
        qhost::op_next_address(element, list.c_str(), position);
        EXPECT_STREQ(element, "bob@y.example");
    }
}

TEST(NextAddress, PositionsStartAtZeroAndEndWithAnEmptyElement) {
    const char* list = "a@x.example, b@y.example";
    char work[256];
    // Each return value is the offset at which the next call resumes. The first address fills
    // offsets 0 to 10 and the comma is at 11, hence 12; the blank there is skipped by the next
    // call, which ends at the list's length of 24.
    int p1 = qhost::op_next_address(work, list, 0);
    EXPECT_STREQ(work, "a@x.example");
    EXPECT_EQ(p1, 12); // past the comma
    int p2 = qhost::op_next_address(work, list, p1);
    EXPECT_STREQ(work, "b@y.example");
    EXPECT_EQ(p2, static_cast<int>(std::strlen(list)));
    // Asking again at the end gives an empty element and leaves the position alone, so repeated
    // calls are harmless.
    int p3 = qhost::op_next_address(work, list, p2);
    EXPECT_STREQ(work, "");
    EXPECT_EQ(p3, p2);
    // Out-of-range positions end the list instead of reading outside it.
    std::memset(work, '#', sizeof work);
    qhost::op_next_address(work, list, 1000);
    EXPECT_STREQ(work, "");
    // Refilled before each call, because the empty result of the previous one would otherwise pass
    // for this one's.
    std::memset(work, '#', sizeof work);
    qhost::op_next_address(work, list, -5);
    EXPECT_STREQ(work, "");
    std::memset(work, '#', sizeof work);
    // A null list counts as an empty one.
    qhost::op_next_address(work, nullptr, 0);
    EXPECT_STREQ(work, "");
}

// Every display name has a comma inside its quotes, so splitting at each comma would give about
// twice as many elements. All of them are members of one group, which also shows that the group
// state holds over a long list. The count stays well under the cap in elements_of.
TEST(NextAddress, TenThousandAddressesEachFoundInOrder) {
    std::string list = "staff: ";
    for (int i = 0; i < 10000; ++i)
        list += (i ? ", " : "") + std::string("\"User ") + std::to_string(i) + ", Dept\" <user" +
                std::to_string(i) + "@example.org>";
    list += ";";
    std::vector<std::string> found = elements_of(list);
    ASSERT_EQ(found.size(), 10000u);
    // The ends and one from the middle: an element skipped or doubled on the way would shift the
    // later numbers.
    for (int i : {0, 1, 4999, 9999}) {
        char bare[256];
        qhost::op_extract_address(bare, found[static_cast<size_t>(i)].c_str(), 255);
        EXPECT_EQ(std::string(bare), "user" + std::to_string(i) + "@example.org");
    }
}

// None of the 5000 parentheses is closed, so the list must still be split at its comma instead of
// being taken as one comment. The first element is longer than the buffer, so the test compares
// its bare address and not its text. The depth also shows that nesting does not exhaust the stack.
TEST(AddressList, DeepUnbalancedCommentsStillEnd) {
    std::string list(5000, '(');
    list += "a@x.example, b@y.example";
    std::vector<std::string> found = elements_of(list);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(qhost::extract_bare_address(found[0]), "a@x.example");
    EXPECT_EQ(found[1], "b@y.example");
}

} // namespace
