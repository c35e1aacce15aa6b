// The run's recipient file is written again from its start for each message:
// what a longer list of an earlier message left behind must never be read as
// this message's recipients, nor stay in the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "delivery/recipient_file.h"
#include "tests/fakes/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

// The file is written in text mode: its bytes end each line as the system does.
#if defined(_WIN32)
const std::string kLineEnd = "\r\n";
#else
const std::string kLineEnd = "\n";
#endif

struct Message {
    const char* name;
    Lines written;    // what the header scan put in the file, one per line
    bool read = true; // a suppressed duplicate is never read back
};

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(RecipientFile, EachMessageReadsAndKeepsOnlyItsOwnAddresses) {
    qbtest::TempDir dir("qb-rcpts");
    const std::filesystem::path path = std::filesystem::path(dir.path()) / "RCPTS.QDX";
    const Message messages[] = {
        {"three long addresses",
         {"alice.with.a.long.name@example.test", "bob.with.a.long.name@example.test",
          "carol.with.a.long.name@example.test"}},
        {"one short address after them", {"d@e.t"}},
        {"none at all", {}},
        {"two again, after none", {"alice@example.test", "bob@example.test"}},
        {"a duplicate of four, never read",
         {"alice@example.test", "bob@example.test", "carol@example.test", "dave@example.test"},
         false},
        // Longer than the last list read, shorter than the duplicate's.
        {"three after the duplicate",
         {"erin@example.test", "fred@example.test", "gail@example.test"}},
    };
    RecipientFile rcpts(dir.path().c_str());
    for (const auto& m : messages) {
        SCOPED_TRACE(m.name);
        ASSERT_TRUE(rcpts.begin_message());
        std::string expected_text;
        for (const auto& line : m.written) {
            std::fprintf(rcpts.file(), "%s\n", line.c_str());
            expected_text += line + kLineEnd;
        }
        if (!m.read)
            continue;
        Lines read;
        std::string why;
        ASSERT_TRUE(rcpts.read_all(&read, &why)) << why;
        EXPECT_EQ(read, m.written);
        EXPECT_EQ(file_text(path), expected_text);
    }
    rcpts.close();
    EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace
