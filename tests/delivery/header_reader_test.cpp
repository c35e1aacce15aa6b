// read_header_line over the forms a header can take on disk.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "delivery/header_reader.h"

namespace {

// A literal with its NUL bytes.
template <size_t N> std::string bytes(const char (&text)[N]) {
    return std::string(text, N - 1);
}

struct TempStream {
    explicit TempStream(const std::string& bytes) : file(std::tmpfile()) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::rewind(file);
    }
    ~TempStream() { std::fclose(file); }
    FILE* file;
};

// The header lines up to and including the first empty result.
std::vector<std::string> header_lines(FILE* file, size_t most = 100) {
    std::vector<std::string> lines;
    std::string line = "left from before";
    do {
        read_header_line(file, &line);
        lines.push_back(line);
    } while (!lines.back().empty() && lines.size() < most);
    return lines;
}

std::vector<std::string> header_lines(const std::string& bytes) {
    TempStream stream(bytes);
    return header_lines(stream.file);
}

struct ReaderCase {
    const char* name;
    std::string input;
    std::vector<std::string> lines; // the last one is always ""
};

void PrintTo(const ReaderCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadHeaderLine : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReadHeaderLine, GivesTheLogicalLines) {
    EXPECT_EQ(header_lines(GetParam().input), GetParam().lines);
}

const ReaderCase kReaderCases[] = {
    {"PlainLines", "To: a\nFrom: b\n\nbody\n", {"To: a", "From: b", ""}},
    {"CrLfLines", "To: a\r\nFrom: b\r\n\r\nbody\r\n", {"To: a", "From: b", ""}},
    {"FoldedWithTab", "To: a,\n\tb\nX: y\n\n", {"To: a,\tb", "X: y", ""}},
    {"FoldedWithBlank", "To: a,\r\n b\r\n\r\n", {"To: a, b", ""}},
    {"FoldedOverThreeLines", "S: 1\n 2\n\t3\nT: 4\n\n", {"S: 1 2\t3", "T: 4", ""}},
    {"ContinuationOfBlanksOnly", "S: 1\n \n\n", {"S: 1 ", ""}},
    {"CrDroppedInsideLine", "To: a\rb\r\n\n", {"To: ab", ""}},
    {"LineOfCrOnlyEndsHeader", "To: a\n\r\r\nTo: b\n", {"To: a", ""}},
    {"CrBeforeContinuationBlankIsNotAFold", "To: a\n\r b\n\n", {"To: a", " b", ""}},
    {"NulBytesDropped", bytes("To: \0a\nX\0: 1\n\n"), {"To: a", "X: 1", ""}},
    {"NulAtLineStartIsNotTheBlankLine", bytes("\0To: a\n\0X: 1\n\n"), {"To: a", "X: 1", ""}},
    {"NoBlankLineEndsAtEof", "To: a\nFrom: b\n", {"To: a", "From: b", ""}},
    {"NoLineEndAtEof", "To: a", {"To: a", ""}},
    {"FoldAtEof", "To: a\n ", {"To: a ", ""}},
    {"EmptyFile", "", {""}},
    {"NoHeaderAtAll", "\nTo: a\n", {""}},
    {"WhitespaceLineIsAHeaderLine", "  \nTo: a\n\n", {"  ", "To: a", ""}},
};

INSTANTIATE_TEST_SUITE_P(Forms, ReadHeaderLine, ::testing::ValuesIn(kReaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The character after a line end is pushed back and begins the next line;
// after the blank line the stream stands at the body's first byte.
TEST(ReadHeaderLineStream, PushBackAndBodyPosition) {
    TempStream stream("A: 1\nB: 2\n\nbody");
    std::string line;
    read_header_line(stream.file, &line);
    EXPECT_EQ(line, "A: 1");
    read_header_line(stream.file, &line);
    EXPECT_EQ(line, "B: 2");
    read_header_line(stream.file, &line);
    EXPECT_EQ(line, "");
    EXPECT_EQ(std::fgetc(stream.file), 'b');
}

// Cut at every byte, a header reads as the whole one does up to the cut: all
// lines but the last as they were, the last a beginning of its whole form.
TEST(ReadHeaderLineStream, EveryEndOfFilePosition) {
    const std::string whole = "To: a,\r\n\tb\r\nCc: c\n d\nX: \r\n\r\nbody\n";
    const auto full = header_lines(whole);
    for (size_t cut = 0; cut <= whole.size(); cut++) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        auto lines = header_lines(whole.substr(0, cut));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "");
        lines.pop_back();
        ASSERT_LE(lines.size(), full.size() - 1);
        for (size_t i = 0; i < lines.size(); i++) {
            if (i + 1 < lines.size())
                EXPECT_EQ(lines[i], full[i]);
            else
                EXPECT_EQ(full[i].compare(0, lines[i].size(), lines[i]), 0) << lines[i];
        }
    }
}

struct LongFieldCase {
    const char* name;
    size_t length;     // characters of the first physical line
    std::string after; // what follows it
    std::string field; // the whole field after the long part
};

void PrintTo(const LongFieldCase& c, std::ostream* os) {
    *os << c.name;
}

class HeaderFieldTooLongWasCut : public ::testing::TestWithParam<LongFieldCase> {};

// A field is read whole, however long, continuation lines included, and the
// next field starts where it ends.
TEST_P(HeaderFieldTooLongWasCut, ReadsTheWholeField) {
    const auto& c = GetParam();
    const std::string start = "X: " + std::string(c.length - 3, 'x');
    TempStream stream(start + c.after);
    std::string first;
    read_header_line(stream.file, &first);
    EXPECT_EQ(first.size(), start.size() + c.field.size());
    EXPECT_EQ(first, start + c.field);
    EXPECT_EQ(header_lines(stream.file), (std::vector<std::string>{"Y: 1", ""}));
}

const LongFieldCase kLongFieldCases[] = {
    {"JustBelowTheOldLimit", 8189, "\nY: 1\n\n", ""},
    {"OneOverTheOldLimit", 8191, "\nY: 1\n\n", ""},
    {"FarOver", 100000, "\nY: 1\n\n", ""},
    {"CrLfAfterTheOldLimit", 8195, "\r\nY: 1\n\n", ""},
    {"FoldAfterTheOldLimitKept", 8190, "\n\tmore\nY: 1\n\n", "\tmore"},
    {"ManyFolds", 20000, "\n a\n b\n c\nY: 1\n\n", " a b c"},
    // Around the reader's own block of 256 bytes.
    {"FillsOneBlock", 256, "\nY: 1\n\n", ""},
    {"OneOverOneBlock", 257, "\nY: 1\n\n", ""},
    {"FoldRightAfterOneBlock", 256, "\n\tmore\nY: 1\n\n", "\tmore"},
    {"CrAtTheBlockEdge", 255, "\r\n more\r\nY: 1\r\n\r\n", " more"},
};

INSTANTIATE_TEST_SUITE_P(Lengths, HeaderFieldTooLongWasCut, ::testing::ValuesIn(kLongFieldCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
