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
std::vector<std::string> header_lines(FILE* file, int size = 8192, size_t most = 100) {
    std::vector<std::string> lines;
    std::vector<char> buffer(static_cast<size_t>(size) + 16, '#');
    do {
        read_header_line(file, buffer.data(), size);
        lines.emplace_back(buffer.data());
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
    char line[8192];
    read_header_line(stream.file, line, sizeof line);
    EXPECT_STREQ(line, "A: 1");
    read_header_line(stream.file, line, sizeof line);
    EXPECT_STREQ(line, "B: 2");
    read_header_line(stream.file, line, sizeof line);
    EXPECT_STREQ(line, "");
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

struct LimitCase {
    const char* name;
    size_t length;                 // characters before the line end
    std::string after;             // what follows the long part
    std::vector<std::string> rest; // the lines after the first one
    size_t stored;                 // the first line's length
};

void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadHeaderLineLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ReadHeaderLineLimit, StoresAtMost8190) {
    const auto& c = GetParam();
    TempStream stream("X: " + std::string(c.length - 3, 'x') + c.after);
    std::vector<char> buffer(8192 + 64, '#');
    read_header_line(stream.file, buffer.data(), 8192);
    std::string first(buffer.data());
    EXPECT_EQ(first.size(), c.stored);
    EXPECT_EQ(buffer[8191], '#') << "wrote past the 8191st byte";
    auto rest = header_lines(stream.file);
    EXPECT_EQ(rest, c.rest);
}

const LimitCase kLimitCases[] = {
    {"JustBelow", 8189, "\nY: 1\n\n", {"Y: 1", ""}, 8189},
    {"Exactly", 8190, "\nY: 1\n\n", {"Y: 1", ""}, 8190},
    {"OneOver", 8191, "\nY: 1\n\n", {"Y: 1", ""}, 8190},
    {"FarOver", 100000, "\nY: 1\n\n", {"Y: 1", ""}, 8190},
    {"CrAtTheLimit", 8190, "\r\nY: 1\n\n", {"Y: 1", ""}, 8190},
    {"FoldAtTheLimitIsDropped", 8190, "\n\tmore\nY: 1\n\n", {"Y: 1", ""}, 8190},
    {"FoldJustBelowTheLimit", 8189, "\n\tmore\nY: 1\n\n", {"Y: 1", ""}, 8190},
    {"OverAtEof", 9000, "", {""}, 8190},
};

INSTANTIATE_TEST_SUITE_P(Lengths, ReadHeaderLineLimit, ::testing::ValuesIn(kLimitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Smaller buffers keep the same rule: two bytes for the terminator's sake.
TEST(ReadHeaderLineStream, SmallBuffersStayInside) {
    for (int size : {1, 2, 3, 8}) {
        SCOPED_TRACE(size);
        TempStream stream("Subject: long enough\n\tfolded\n\n");
        std::vector<char> buffer(static_cast<size_t>(size) + 8, '#');
        read_header_line(stream.file, buffer.data(), size);
        EXPECT_LE(std::string(buffer.data()).size(), static_cast<size_t>(size > 1 ? size - 2 : 0));
        EXPECT_EQ(buffer[static_cast<size_t>(size)], '#');
    }
}

} // namespace
