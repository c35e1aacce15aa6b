// Spool files far beyond what the line buffers hold, and bytes a text file
// should not have: the run must neither fail nor lose the message.
#include "tests/delivery/delivery_fixture.h"

#include "delivery/distribute.h"

namespace delivery_test {
namespace {

// Puts one spool file at a time, huge, oddly formed or holding NUL bytes, through a distributing
// run and checks the outcome. Each table row supplies the bytes and the local users who should get
// them. The test writes the file, runs the delivery with no default user and no special headers,
// and expects an empty directory plus either a single job or a single "ignored" line.
std::string without_nul(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    return text;
}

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

// Found by gtest through the argument's namespace; it keeps a failing case from dumping its bytes.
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
    EXPECT_EQ(host.jobs[0].data, trace_line(host) + without_nul(c.bytes));
}

// Carol is a local user, yet behind ten thousand other addresses she gets nothing: one row
// delivers to alice alone, the other is ignored. Literals with embedded NULs need their explicit
// length, since construction from a plain char pointer stops at the first NUL.
const LargeCase kLargeCases[] = {
    {"HundredKilobyteHeader",
     "X-Big: " + std::string(100 * 1024, 'b') + "\nTo: bob@example.test\n\nbody\n",
     {"bob@example.test"}},
    {"HundredKilobyteFoldedHeader",
     [] {
         std::string s = "X-Big: start";
         // Every physical line stays short, but unfolded the header is 12 + 2000 * 51 = 102012
         // characters.
         for (int i = 0; i < 2000; i++)
             s += "\n\t" + std::string(50, 'f');
         return s + "\nTo: bob@example.test\n\nbody\n";
     }(),
     {"bob@example.test"}},
    {"TenThousandAddressesFirstIsLocal",
     address_list(10000, "alice@example.test", "carol@example.test") + "\nbody\n",
     {"alice@example.test"}},
    {"TenThousandAddressesLocalOneBeyondTheLimit",
     address_list(10000, "x@remote.test", "carol@example.test") + "\nbody\n",
     {}},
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

} // namespace
} // namespace delivery_test
