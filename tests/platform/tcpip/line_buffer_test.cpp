// The line splitting of the read buffer, fed with exact chunk sequences.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/tcpip/line_buffer.h"

using qtcpip::IoResult;
using qtcpip::LineBuffer;

namespace {

// Hands out the given chunks one per fill, then the end of the stream (or an
// error when one is set).
struct ChunkSource {
    // Consumed as it is read: delivered bytes are erased from the front of the current chunk.
    std::vector<std::string> chunks;
    // Moves on only when the current chunk is used up, so one chunk may need several fills.
    std::size_t next = 0;
    int error_at_end = 0;
    std::size_t fills = 0;
    std::vector<std::size_t> rooms{}; // offered by each fill

    // Delivers at most room bytes and never joins two chunks in one fill. A chunk of 20 bytes with
    // a room of 8 comes out as 8, 8 and 4.
    IoResult operator()(char* dst, std::size_t room) {
        ++fills;
        rooms.push_back(room);
        // The end can be asked for repeatedly and gives the same answer each time; such calls
        // still count as fills.
        if (next == chunks.size()) {
            return IoResult{0, error_at_end};
        }
        std::string& chunk = chunks[next];
        std::size_t n = std::min(room, chunk.size());
        chunk.copy(dst, n);
        chunk.erase(0, n);
        if (chunk.empty()) {
            ++next;
        }
        return IoResult{static_cast<long>(n), 0};
    }
};

// Reads pieces until the end; each piece is checked against the buffer's
// promises (NUL-terminated, at most size - 1, no line end inside).
std::vector<std::string> read_all(LineBuffer& buffer, ChunkSource& source, int size,
                                  int* final_error = nullptr) {
    std::vector<std::string> pieces;
    // Eight spare bytes follow the size given to get_line. The first of them, out[size], must keep
    // its filler.
    std::vector<char> out(static_cast<std::size_t>(size) + 8, 'Z');
    for (;;) {
        int error = 0;
        int n = buffer.get_line(out.data(), size, source, error);
        // A negative result covers both the end of the stream and a failure; only the error code
        // tells them apart.
        if (n < 0) {
            if (final_error != nullptr) {
                *final_error = error;
            }
            return pieces;
        }
        EXPECT_GE(n, 1);
        EXPECT_LE(n, size - 1);
        EXPECT_EQ(out[static_cast<std::size_t>(n)], '\0');
        EXPECT_EQ(out[static_cast<std::size_t>(size)], 'Z') << "wrote past size";
        std::string piece(out.data(), static_cast<std::size_t>(n));
        std::size_t nl = piece.find('\n');
        EXPECT_TRUE(nl == std::string::npos || nl == piece.size() - 1) << "line end inside";
        pieces.push_back(piece);
    }
}

// Joins pieces back into lines: a piece without "\n" continues the line.
std::vector<std::string> join_lines(const std::vector<std::string>& pieces) {
    // Starts with one empty line, so that the first piece has something to be added to. The pieces
    // "+O", "K\r", "\n" and "1" give the lines "+OK\r\n" and "1".
    std::vector<std::string> lines(1);
    for (const std::string& p : pieces) {
        lines.back() += p;
        if (!p.empty() && p.back() == '\n') {
            lines.emplace_back();
        }
    }
    // After a final line end the last entry is only a placeholder and is dropped; an unterminated
    // tail is kept.
    if (lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

const std::string kReply = "+OK 2 messages\r\n1 120\r\n2 5\r\n.\r\n";
const std::vector<std::string> kReplyLines = {"+OK 2 messages\r\n", "1 120\r\n", "2 5\r\n",
                                              ".\r\n"};

} // namespace

TEST(LineBuffer, EverySplitIntoTwoChunksGivesTheSameLines) {
    // Size 2 leaves room for one byte and the terminator, the smallest read allowed; 8191 holds
    // every line whole.
    for (int size : {2, 3, 5, 8191}) {
        // The reply has 31 bytes, so the cut takes 32 positions, among them both ends and the gap
        // inside each CR LF.
        for (std::size_t cut = 0; cut <= kReply.size(); ++cut) {
            LineBuffer buffer;
            ChunkSource source{{kReply.substr(0, cut), kReply.substr(cut)}};
            // An empty chunk would be delivered as zero bytes, which means the end of the stream,
            // and the real data after it would be lost. An empty second chunk may stay, as the end
            // follows anyway.
            if (source.chunks.front().empty()) {
                source.chunks.erase(source.chunks.begin());
            }
            int error = 0;
            auto pieces = read_all(buffer, source, size, &error);
            EXPECT_EQ(join_lines(pieces), kReplyLines) << "size " << size << " cut " << cut;
            EXPECT_EQ(error, TCP_ERR_CLOSED);
        }
    }
}

TEST(LineBuffer, ByteByByteInputGivesTheSameLines) {
    for (int size : {2, 3, 8191}) {
        ChunkSource source;
        for (char c : kReply) {
            source.chunks.emplace_back(1, c);
        }
        LineBuffer buffer;
        auto pieces = read_all(buffer, source, size);
        EXPECT_EQ(join_lines(pieces), kReplyLines) << "size " << size;
        if (size == 8191) {
            EXPECT_EQ(pieces, kReplyLines) << "whole lines when they fit";
        }
    }
}

TEST(LineBuffer, PiecesNeverExceedSizeMinusOne) {
    struct Case {
        int size;
        std::string line;
        std::vector<std::string> pieces;
    };
    // One byte of the size always goes to the terminator. Size 3 thus cuts the five bytes of
    // "+OK\r\n" into 2, 2 and 1, even between CR and LF, while size 6 holds them exactly.
    const std::vector<Case> cases = {
        {3, "+OK\r\n", {"+O", "K\r", "\n"}}, {3, "-E\r\n", {"-E", "\r\n"}},
        {4, "+OK\r\n", {"+OK", "\r\n"}},     {6, "+OK\r\n", {"+OK\r\n"}},
        {2, "ab\n", {"a", "b", "\n"}},
    };
    for (const Case& c : cases) {
        LineBuffer buffer;
        ChunkSource source{{c.line}};
        EXPECT_EQ(read_all(buffer, source, c.size), c.pieces) << "size " << c.size;
    }
}

TEST(LineBuffer, OneMegabyteLineWithoutLineEndComesBackInPieces) {
    const std::size_t total = 1024 * 1024;
    for (int size : {3, 100, 8191, 20000}) {
        ChunkSource source;
        // Sends 1048 chunks of 1000 bytes and a last one of 576.
        for (std::size_t sent = 0; sent < total; sent += 1000) {
            source.chunks.emplace_back(std::min<std::size_t>(1000, total - sent), 'x');
        }
        LineBuffer buffer;
        auto pieces = read_all(buffer, source, size);
        // A piece is limited by the caller's size or by the buffer's capacity, whichever is
        // smaller, since without a line end nothing beyond a full buffer can be gathered.
        std::size_t expected_piece =
            std::min<std::size_t>(static_cast<std::size_t>(size) - 1, LineBuffer::kDefaultCapacity);
        std::size_t got = 0;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            got += pieces[i].size();
            // Only the last piece may be shorter. With size 100 the pieces hold 99 bytes and the
            // last one 67.
            if (i + 1 < pieces.size()) {
                ASSERT_EQ(pieces[i].size(), expected_piece) << "size " << size << " piece " << i;
            }
        }
        EXPECT_EQ(got, total) << "size " << size;
    }
}

TEST(LineBuffer, UnterminatedTailIsReturnedBeforeTheEnd) {
    LineBuffer buffer;
    ChunkSource source{{"line\r\ntail"}};
    int error = 0;
    auto pieces = read_all(buffer, source, 100, &error);
    EXPECT_EQ(pieces, (std::vector<std::string>{"line\r\n", "tail"}));
    EXPECT_EQ(error, TCP_ERR_CLOSED);
}

TEST(LineBuffer, ReadErrorIsPassedOnAndKeepsBufferedBytes) {
    LineBuffer buffer;
    // The fields are set in order: the chunks, the start index 0 and the error reported after the
    // last chunk.
    ChunkSource source{{"partial"}, 0, TCP_ERR_TIMEOUT};
    std::vector<char> out(100);
    int error = 0;
    // Unlike an orderly end, a failure does not hand out the incomplete line. Its 7 bytes stay
    // buffered, so a later read can still complete it.
    EXPECT_EQ(buffer.get_line(out.data(), 100, source, error), -1);
    EXPECT_EQ(error, TCP_ERR_TIMEOUT);
    EXPECT_EQ(buffer.buffered(), 7u);
}

TEST(LineBuffer, SizesBelowTwoAreRefusedWithoutReading) {
    // Size 1 would have room for the terminator only, so a read could never make progress.
    for (int size : {-1, 0, 1}) {
        LineBuffer buffer;
        ChunkSource source{{"x\n"}};
        char out[4] = "abc";
        int error = 0;
        EXPECT_EQ(buffer.get_line(out, size, source, error), -1);
        EXPECT_EQ(error, TCP_ERR_BAD_ARGUMENT);
        // The size is checked before the source is asked, so a bad call loses no input.
        EXPECT_EQ(source.fills, 0u);
        EXPECT_STREQ(out, "abc");
    }
}

TEST(LineBuffer, OneFillServesManyLines) {
    LineBuffer buffer;
    std::string many;
    for (int i = 0; i < 100; ++i) {
        many += "line " + std::to_string(i) + "\r\n";
    }
    ChunkSource source{{many}};
    // The 100 lines come to 890 bytes, which the buffer takes in at once.
    auto pieces = read_all(buffer, source, 8191);
    EXPECT_EQ(pieces.size(), 100u);
    EXPECT_EQ(source.fills, 2u) << "one fill for the data, one that finds the end";
}

TEST(LineBuffer, PartialLineNearTheEndDoesNotShrinkTheNextRead) {
    struct Case {
        std::size_t line;    // a whole line first
        std::size_t partial; // then the start of the next, filling the buffer to line + partial
    };
    // With a capacity of 64 the first fill leaves 4, 1, 0 and 0 bytes free behind the data.
    const Case cases[] = {{50, 10}, {60, 3}, {40, 24}, {32, 32}};
    const std::size_t capacity = 64;
    for (const Case& c : cases) {
        LineBuffer buffer(capacity);
        std::string first = std::string(c.line - 1, 'a') + "\n" + std::string(c.partial, 'b');
        // The second chunk is as large as the whole buffer, so the amount read depends only on the
        // room offered.
        ChunkSource source{{first, std::string(capacity, 'c')}};
        char out[128];
        int error = 0;
        ASSERT_EQ(buffer.get_line(out, sizeof out, source, error), static_cast<int>(c.line));
        // The partial line and the new bytes fill the buffer without a line end, so its full 64
        // bytes come back as one piece.
        ASSERT_EQ(buffer.get_line(out, sizeof out, source, error), static_cast<int>(capacity));
        ASSERT_EQ(source.rooms.size(), 2u) << "line " << c.line;
        // In the first case the 10 leftover bytes must move to the front, which offers a room of
        // 54. Without the move only 4 would be free.
        EXPECT_EQ(source.rooms[1], capacity - c.partial)
            << "line " << c.line << ": the read after it gets all the room the line left";
        EXPECT_EQ(out[0], 'b');
    }
}
