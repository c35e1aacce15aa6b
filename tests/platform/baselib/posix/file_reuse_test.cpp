// Writing an existing file afresh: only a plain file of ours with no other
// name is emptied and opened; a link or a second name leaves its target as it
// was.
#include "platform/baselib/baselib.h"
#include "tests/platform/baselib/temp_dir.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace {

// One state of the name "f" before the call, with the outcome it must lead to.
struct ReuseCase {
    const char* name;
    // Prepares "f" in the directory; returns the path whose text must stay
    // (empty when "f" itself is to be emptied and written).
    std::function<std::string(const TempDir&)> prepare;
    // Any other value is the errno a refused open must leave.
    int expected_errno; // 0: opened
};

void PrintTo(const ReuseCase& c, std::ostream* os) {
    *os << c.name;
}

// The old text is longer than "new", so bytes left over from a file that was not emptied would
// show.
std::string plain_file(const TempDir& tmp) {
    tmp.write("f", "an old message that is longer than the new one");
    return "";
}

std::string link_to_file(const TempDir& tmp) {
    std::string target = tmp.write("target", "someone else's text");
    std::filesystem::create_symlink(target, tmp.sub("f"));
    return target;
}

// A hard link looks like any plain file; only its link count of 2 tells that another name shares
// the text.
std::string second_name(const TempDir& tmp) {
    std::string target = tmp.write("target", "someone else's text");
    std::filesystem::create_hard_link(target, tmp.sub("f"));
    return target;
}

// Leaves "f" missing; the expected ENOENT means the call must not create it.
std::string nothing(const TempDir&) {
    return "";
}

std::string directory(const TempDir& tmp) {
    std::filesystem::create_directory(tmp.sub("f"));
    return "";
}

class QbFopenReused : public ::testing::TestWithParam<ReuseCase> {};

TEST_P(QbFopenReused, EmptiesOnlyAPlainFileOfOursAlone) {
    const ReuseCase& c = GetParam();
    TempDir tmp;
    std::string kept = c.prepare(tmp);
    // Taken before the call, so that the target can be compared with its state before the attempt.
    std::string kept_text = kept.empty() ? "" : read_all(kept);
    // Cleared so that a value left by the preparation cannot match by chance.
    errno = 0;
    FILE* file = qb_fopen_reused(tmp.sub("f").c_str(), "wt");
    if (c.expected_errno != 0) {
        EXPECT_EQ(file, nullptr);
        EXPECT_EQ(errno, c.expected_errno);
        if (file != nullptr)
            std::fclose(file);
        if (!kept.empty()) {
            EXPECT_EQ(read_all(kept), kept_text) << "written through " << c.name;
        }
        // The refused cases end here; what follows writes through the opened file.
        return;
    }
    ASSERT_NE(file, nullptr) << std::strerror(errno);
    std::fputs("new", file);
    // Closing flushes the buffered text, so it has to succeed before the file is read back.
    ASSERT_EQ(std::fclose(file), 0);
    EXPECT_EQ(read_all(tmp.sub("f")), "new");
}

INSTANTIATE_TEST_SUITE_P(Files, QbFopenReused,
                         ::testing::Values(ReuseCase{"plain_file", plain_file, 0},
                                           ReuseCase{"link_to_a_file", link_to_file, ELOOP},
                                           ReuseCase{"second_name", second_name, EPERM},
                                           ReuseCase{"nothing", nothing, ENOENT},
                                           ReuseCase{"directory", directory, EISDIR}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QbFopenReusedArguments, OnlyAWriteModeIsTaken) {
    TempDir tmp;
    std::string path = tmp.write("f", "text");
    // "w+" is refused although it starts with 'w', because it would also read.
    for (const char* mode : {"r", "a", "w+", ""}) {
        errno = 0;
        EXPECT_EQ(qb_fopen_reused(path.c_str(), mode), nullptr) << mode;
        EXPECT_EQ(errno, EINVAL) << mode;
    }
    EXPECT_EQ(qb_fopen_reused(nullptr, "w"), nullptr);
    // The refusals must come before the file is emptied.
    EXPECT_EQ(read_all(path), "text");
}

} // namespace
