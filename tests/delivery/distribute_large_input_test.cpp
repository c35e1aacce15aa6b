// Spool files far beyond what the line buffers hold, and bytes a text file
// should not have: the run must neither fail nor lose the message.
#include "tests/delivery/delivery_fixture.h"

#include "config/account.h"
#include "delivery/distribute.h"

namespace delivery_test {
namespace {

std::string address_list(int count, const char* first, const char* last) {
    std::string out = std::string("To: ") + first;
    for (int i = 0; i < count; i++)
        out += ",\n u" + std::to_string(i) + "@remote.test";
    return out + ",\n " + last + "\n";
}

struct LargeCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> recipients; // empty: ignored
};

void PrintTo(const LargeCase& c, std::ostream* os) {
    *os << c.name;
}

class LargeInput : public DeliveryTest, public ::testing::WithParamInterface<LargeCase> {};

TEST_P(LargeInput, DeliversTheWholeFile) {
    const auto& c = GetParam();
    scratch.write({"P00010.QDD", c.bytes});
    distribute_spool_files(dir().c_str(), nullptr, "", 0);
    EXPECT_TRUE(scratch.names().empty());
    if (c.recipients.empty()) {
        EXPECT_TRUE(host.jobs.empty());
        EXPECT_EQ(console_text(), std::vector<std::string>{"  - 1 non-local message ignored."});
        return;
    }
    ASSERT_EQ(host.jobs.size(), 1u);
    EXPECT_EQ(host.jobs[0].recipients, c.recipients);
    EXPECT_EQ(host.jobs[0].data, trace_line(host) + job_text(c.bytes));
}

const LargeCase kLargeCases[] = {
    {"HundredKilobyteHeader",
     "X-Big: " + std::string(100 * 1024, 'b') + "\nTo: bob@example.test\n\nbody\n",
     {"bob@example.test"}},
    {"HundredKilobyteFoldedHeader",
     [] {
         std::string s = "X-Big: start";
         for (int i = 0; i < 2000; i++)
             s += "\n\t" + std::string(50, 'f');
         return s + "\nTo: bob@example.test\n\nbody\n";
     }(),
     {"bob@example.test"}},
    {"TenThousandAddressesFirstIsLocal",
     address_list(10000, "alice@example.test", "carol@example.test") + "\nbody\n",
     {"alice@example.test", "carol@example.test"}},
    {"TenThousandAddressesLastIsLocal",
     address_list(10000, "x@remote.test", "carol@example.test") + "\nbody\n",
     {"carol@example.test"}},
    {"LongBodyLines",
     "To: dave\n\n" + std::string(20000, 'l') + "\n" + std::string(8191, 'm') + "\nend\n",
     {"dave"}},
    {"NulBytesInHeaderAndBody", std::string("To: \0dave\nSubject: a\0b\n\nbo\0dy\n", 30), {"dave"}},
    {"NulAtHeaderLineStart", std::string("\0To: dave\n\nbody\n", 16), {"dave"}},
    {"OnlyNulBytes", std::string(5000, '\0'), {}},
    {"NoLineEndAnywhere", "To: dave," + std::string(30000, 'z'), {"dave"}},
    {"EightBitBytes", "To: dave\nSubject: \xe9\xff\x80\n\n\xfe\xfd\n", {"dave"}},
};

INSTANTIATE_TEST_SUITE_P(Inputs, LargeInput, ::testing::ValuesIn(kLargeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Non-local addresses up to exactly `length` characters of a field that starts
// with `start`, so that a field cut there ends in a local address.
std::string padded_to(const std::string& start, size_t length) {
    std::string field = start;
    for (int i = 0; field.size() + 40 < length; i++)
        field += "u" + std::to_string(i) + "@remote.test, ";
    const std::string tail = "@remote.test, ";
    return field + std::string(length - field.size() - tail.size(), 'p') + tail;
}

// Where a reader that cuts a field after 8190 characters stops: the local
// address before the cut is only the start of a longer, non-local one.
const size_t kOldFieldLimit = 8190;
const std::string kLocalPrefix = "alice@example.test";
const std::string kLongerAddress = kLocalPrefix + ".remote.test";

struct CutFieldCase {
    const char* name;
    std::string field_start;
    std::string before; // what stands right before the address
    std::string after;  // what ends the field
    const char* special;
    int flags;
};

void PrintTo(const CutFieldCase& c, std::ostream* os) {
    *os << c.name;
}

class HeaderCutShortNamesTheWrongRecipient : public DeliveryTest,
                                             public ::testing::WithParamInterface<CutFieldCase> {};

TEST_P(HeaderCutShortNamesTheWrongRecipient, MessageNamingNobodyLocalIsIgnored) {
    const auto& c = GetParam();
    // Each fold is one character less once the field is unfolded.
    const size_t folds =
        static_cast<size_t>(std::count(c.field_start.begin(), c.field_start.end(), '\n'));
    const size_t at = kOldFieldLimit - kLocalPrefix.size() + folds;
    std::string field =
        padded_to(c.field_start, at - c.before.size()) + c.before + kLongerAddress + c.after;
    ASSERT_EQ(field.find(kLongerAddress), at);
    scratch.write({"P00010.QDD", field + "\nSubject: s\n\nbody\n"});
    distribute_spool_files(dir().c_str(), nullptr, c.special, c.flags);
    EXPECT_TRUE(host.jobs.empty()) << "delivered to " << host.jobs[0].recipients[0];
    EXPECT_EQ(console_text(), std::vector<std::string>{"  - 1 non-local message ignored."});
    EXPECT_TRUE(scratch.names().empty());
}

const CutFieldCase kCutFieldCases[] = {
    {"To", "To: ", "", "", "", 0},
    {"FoldedCc", "Cc: x@remote.test,\n\t", "", "", "", 0},
    {"SpecialHeader", "X-Envelope-To: ", "", "", "X-Envelope-To", ACCOUNT_HEADERS_ONLY},
    {"ReceivedFor", "Received: from relay.remote.test by mx.remote.test with ESMTP id 1\n\t",
     "\tfor ", "; Tue, 22 Dec 2026 18:00:00 +0000", "", 0},
};

INSTANTIATE_TEST_SUITE_P(Fields, HeaderCutShortNamesTheWrongRecipient,
                         ::testing::ValuesIn(kCutFieldCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace delivery_test
