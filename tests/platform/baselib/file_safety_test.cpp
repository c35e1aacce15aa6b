/*
 * Checks the helpers that open files with owner-only access, push written data to disk and rename
 * over a target. Each test works in its own temporary directory and judges the outcome by path,
 * through mode_of and read_all, instead of trusting the stream it wrote to. The tests of
 * permission bits are built only outside Windows and use with_umask to control what the process
 * would mask off. The remaining tests need from mode_of only whether a name exists.
 */
#include "platform/baselib/baselib.h"
#include "tests/platform/baselib/temp_dir.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

#if defined(_WIN32)
// Windows has no mode bits: here only whether the name exists (0 when not).
unsigned mode_of(const std::string& path) {
    return std::filesystem::exists(path) ? 1u : 0u;
}
#else
// Windows gives the owner-only rule by security descriptor: tests/platform/baselib/win32/.
mode_t mode_of(const std::string& path) {
    struct stat st;
    // The mask drops the file type and keeps the permission, set-id and sticky bits. A result of 0
    // stands for a missing file.
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Runs fn with the given umask in force and restores the old one.
template <typename F> auto with_umask(mode_t mask, F fn) {
    // umask can be read only by setting it, and it applies to the whole process, so the old value
    // is put back before returning. fn has to return a value.
    mode_t old = umask(mask);
    auto result = fn();
    umask(old);
    return result;
}

TEST(QbFopenPrivate, CreatesOwnerOnlyEvenUnderPermissiveUmask) {
    TempDir tmp;
    const char* modes[] = {"w", "wb", "wt", "w+", "a", "ab", "a+b", "wx"};
    int n = 0;
    for (const char* mode : modes) {
        // A new name for each mode, because the bits are set only on creation and wx fails on a
        // file that exists.
        std::string path = tmp.sub("f" + std::to_string(n++));
        // With a umask of 0 nothing is masked off, so 0600 must come from the call itself; a plain
        // fopen would leave 0666.
        FILE* f = with_umask(0, [&] { return qb_fopen_private(path.c_str(), mode); });
        ASSERT_NE(f, nullptr) << mode;
        EXPECT_EQ(mode_of(path), 0600u) << mode;
        EXPECT_GE(std::fputs("secret", f), 0) << mode;
        std::fclose(f);
        EXPECT_EQ(read_all(path), "secret") << mode;
    }
}

TEST(QbFopenPrivate, ExistingFileKeepsItsModeAndContentRules) {
    TempDir tmp;
    std::string path = tmp.write("existing", "old\n");
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    FILE* f = with_umask(0, [&] { return qb_fopen_private(path.c_str(), "a"); });
    ASSERT_NE(f, nullptr);
    std::fputs("new\n", f);
    std::fclose(f);
    EXPECT_EQ(mode_of(path), 0600u) << "an existing file is never widened";
    EXPECT_EQ(read_all(path), "old\nnew\n") << "append keeps what was there";

    // 0640 is wider than what the helper gives new files, which shows that opening an existing
    // file does not narrow its mode either.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    f = qb_fopen_private(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("x", f);
    std::fclose(f);
    EXPECT_EQ(mode_of(path), 0640u);
    EXPECT_EQ(read_all(path), "x") << "write mode truncates";
}
#endif

TEST(QbFopenPrivate, ReadModesNeverCreate) {
    TempDir tmp;
    // r+ allows writing but still needs an existing file, so it belongs with the read modes.
    for (const char* mode : {"r", "rb", "r+", "rt"}) {
        EXPECT_EQ(qb_fopen_private(tmp.sub("missing").c_str(), mode), nullptr) << mode;
        EXPECT_EQ(mode_of(tmp.sub("missing")), 0u) << mode;
    }
    std::string path = tmp.write("present", "line\n");
    FILE* f = qb_fopen_private(path.c_str(), "rt");
    ASSERT_NE(f, nullptr);
    char buf[16] = {};
    EXPECT_NE(std::fgets(buf, sizeof buf, f), nullptr);
    EXPECT_STREQ(buf, "line\n");
    std::fclose(f);
}

TEST(QbFopenPrivate, BadModeIsRefused) {
    TempDir tmp;
    // wq begins with a valid letter and rx joins two letters valid elsewhere, so checking the
    // first character alone is not enough.
    for (const char* mode : {"", "q", "wq", "rx"}) {
        errno = 0;
        EXPECT_EQ(qb_fopen_private(tmp.sub("f").c_str(), mode), nullptr) << mode;
        EXPECT_EQ(errno, EINVAL) << mode;
        // The refusal must leave no file behind.
        EXPECT_EQ(mode_of(tmp.sub("f")), 0u) << mode;
    }
}

TEST(QbFopenPrivate, ExclusiveCreateRefusesAnExistingFile) {
    TempDir tmp;
    std::string path = tmp.write("there", "keep");
    EXPECT_EQ(qb_fopen_private(path.c_str(), "wx"), nullptr);
    EXPECT_EQ(read_all(path), "keep");
}

TEST(QbFsync, FileAndDirectory) {
    TempDir tmp;
    FILE* f = qb_fopen_private(tmp.sub("d").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("unflushed", f);
    EXPECT_EQ(qb_fsync_file(f), 1);
    // Read before fclose, which would flush the buffer by itself and hide a missing flush.
    EXPECT_EQ(read_all(tmp.sub("d")), "unflushed") << "the stream buffer was flushed";
    std::fclose(f);
    EXPECT_EQ(qb_fsync_file(nullptr), 0);
    EXPECT_EQ(qb_fsync_dir(tmp.path().c_str()), 1);
    EXPECT_EQ(qb_fsync_dir(tmp.sub("absent").c_str()), 0);
    EXPECT_EQ(qb_fsync_dir(tmp.sub("d").c_str()), 0) << "a file is not a directory";
}

TEST(QbRenameReplace, ReplacesTargetAndKeepsItOnFailure) {
    TempDir tmp;
    std::string from = tmp.write("new.tmp", "new content");
    std::string to = tmp.write("data", "old content");
    EXPECT_EQ(qb_rename_replace(from.c_str(), to.c_str()), 1);
    EXPECT_EQ(read_all(to), "new content");
    EXPECT_EQ(mode_of(from), 0u) << "the source name is gone";

    // The source does not exist, so the rename fails after the target has already received its new
    // content.
    EXPECT_EQ(qb_rename_replace(tmp.sub("missing").c_str(), to.c_str()), 0);
    EXPECT_EQ(read_all(to), "new content") << "a failed rename leaves the target alone";

    // Renaming also works when there is no target to replace.
    std::string fresh = tmp.write("fresh.tmp", "f");
    EXPECT_EQ(qb_rename_replace(fresh.c_str(), tmp.sub("created").c_str()), 1);
    EXPECT_EQ(read_all(tmp.sub("created")), "f");
}

} // namespace
