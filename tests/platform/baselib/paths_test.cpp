/*
 * Exercises the path helpers: joining a directory and a name, cutting a path down to its
 * directory, creating directories and telling what a path names. The base directory that replaces
 * a "base:" prefix is shared by all threads, so the join tests set it themselves before they call,
 * and one test keeps replacing it while other threads read it. The tests that touch the file
 * system each work below a TempDir of their own. The helpers that build or create something return
 * 1 on success and 0 on refusal.
 */
#include "platform/baselib/baselib.h"
#include "tests/platform/baselib/temp_dir.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>
#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The output buffer followed by guard bytes that must stay untouched.
struct PathOut {
    // The guard follows directly, so the first byte written past PTH_MAX changes guard[0].
    char out[PTH_MAX];
    char guard[16];
};

bool guard_intact(const PathOut& p) {
    for (char c : p.guard) {
        if (c != 'G') {
            return false;
        }
    }
    return true;
}

// Joins use the system's separator; the cases are written with '/'.
std::string with_slashes(std::string path) {
    // Where QB_DIRSEP is already '/' this changes nothing.
    std::replace(path.begin(), path.end(), QB_DIRSEP, '/');
    return path;
}

// For a result of 0 the expected path is empty, since a refused join must clear its output.
struct MakeCase {
    std::string base;
    std::string dir;
    std::string name;
    int result;
    std::string path;
};

TEST(PthMakePath, JoinsDirectoryAndName) {
    // Exactly one separator stands between the parts, whether the directory ends in one or not,
    // and "base:/logs/" gives the same as "base:logs". The prefix is matched without regard to
    // case. An empty name adds no separator, and an empty directory gives the name alone.
    const MakeCase cases[] = {
        {"/srv/q", "base:", "QUORBIN.INI", 1, "/srv/q/QUORBIN.INI"},
        {"/srv/q/", "base:", "QUORBIN.INI", 1, "/srv/q/QUORBIN.INI"},
        {"/srv/q", "BASE:", "x.dat", 1, "/srv/q/x.dat"},
        {"/srv/q", "base:", "", 1, "/srv/q"},
        {"/srv/q", "base:logs", "a.txt", 1, "/srv/q/logs/a.txt"},
        {"/srv/q", "base:/logs/", "a.txt", 1, "/srv/q/logs/a.txt"},
        {"/srv/q", "/tmp/s", "*.QDD", 1, "/tmp/s/*.QDD"},
        {"/srv/q", "/tmp/s/", "*.QDD", 1, "/tmp/s/*.QDD"},
        {"/srv/q", "/tmp/s", "", 1, "/tmp/s"},
        {"/srv/q", "/", "x", 1, "/x"},
        {"/srv/q", "", "name", 1, "name"},
        {"/srv/q", "rel/dir", "f", 1, "rel/dir/f"},
    };
    for (const MakeCase& c : cases) {
        pth_set_base_directory(c.base.c_str());
        PathOut p;
        // Filling the output as well keeps an untouched buffer from passing for an empty string.
        std::memset(&p, 'G', sizeof p);
        EXPECT_EQ(pth_make_path(p.out, c.dir.c_str(), c.name.c_str()), c.result)
            << c.dir << " + " << c.name;
        EXPECT_EQ(with_slashes(p.out), c.path) << c.dir << " + " << c.name;
        EXPECT_TRUE(guard_intact(p));
    }
}

TEST(PthMakePath, OverflowGivesZeroAndEmptyOutput) {
    // With its leading '/' this base has 251 characters, so adding '/' and 20 more makes 272.
    // Together with dir_258, which must fit, the cases hold only while PTH_MAX is between 259 and
    // 272.
    const std::string long_base(250, 'b');
    const std::string dir_258 = "/" + std::string(257, 'd'); // 258 characters
    // A directory of PTH_MAX - 3 characters, '/' and "n" make PTH_MAX - 1, which leaves just the
    // byte for the terminator. With "nn" the result is one too long and is refused, not cut.
    const MakeCase cases[] = {
        // dir + '/' + name of exactly PTH_MAX - 1 characters still fits.
        {"/b", dir_258, "", 1, dir_258},
        {"/b", std::string(PTH_MAX - 1, 'd'), "", 1, std::string(PTH_MAX - 1, 'd')},
        {"/b", std::string(PTH_MAX - 3, 'd'), "n", 1, std::string(PTH_MAX - 3, 'd') + "/n"},
        {"/b", std::string(PTH_MAX - 3, 'd'), "nn", 0, ""},
        {"/b", std::string(PTH_MAX, 'd'), "", 0, ""},
        {"/b", "/d", std::string(400, 'n'), 0, ""},
        {"/" + long_base, "base:", std::string(20, 'n'), 0, ""},
        {"/" + long_base, "base:" + std::string(20, 's'), "n", 0, ""},
    };
    for (const MakeCase& c : cases) {
        pth_set_base_directory(c.base.c_str());
        PathOut p;
        std::memset(&p, 'G', sizeof p);
        EXPECT_EQ(pth_make_path(p.out, c.dir.c_str(), c.name.c_str()), c.result)
            << c.dir.size() << " + " << c.name.size();
        EXPECT_EQ(with_slashes(p.out), c.path);
        EXPECT_TRUE(guard_intact(p)) << "wrote past PTH_MAX";
    }
}

TEST(PthMakePath, UnsetBaseDirectoryGivesZero) {
    // Null unsets the base directory, undoing what earlier tests set.
    pth_set_base_directory(nullptr);
    char out[PTH_MAX] = "stale";
    EXPECT_EQ(pth_make_path(out, "base:", "QUORBIN.INI"), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(pth_get_base_directory(), nullptr);
    // A plain directory does not need the base directory.
    EXPECT_EQ(pth_make_path(out, "/d", "f"), 1);
    EXPECT_EQ(with_slashes(out), "/d/f");
}

TEST(PthBaseDirectory, ReadersNeverSeeFreedTextWhileItIsReplaced) {
    // Two texts of different length, so a reader catching a mix of both would match neither.
    const std::string a = "/first/base", b = "/second/base/dir";
    pth_set_base_directory(a.c_str());
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                // The pointer is used after the call returns, possibly after the writer has
                // replaced the base, so the old text must stay readable.
                const char* now = pth_get_base_directory();
                char out[PTH_MAX];
                // The null test comes first because comparing a std::string with a null pointer is
                // undefined. The other comparisons are by text, not by address, and either text is
                // right at any moment.
                if (now == nullptr || (a != now && b != now) ||
                    pth_make_path(out, "base:", "f") != 1) {
                    ++bad;
                }
            }
        });
    }
    for (int i = 0; i < 2000; ++i) {
        // Even rounds set b and odd rounds set a, so every call changes the text.
        pth_set_base_directory(i % 2 ? a.c_str() : b.c_str());
    }
    // Must come before the joins, as the readers loop until they see it.
    stop = true;
    for (std::thread& t : readers) {
        t.join();
    }
    EXPECT_EQ(bad.load(), 0);
}

TEST(QbDirname, CutsAtTheLastSeparator) {
    // The root keeps its separator, and a bare name gives ".". A trailing separator counts as the
    // last one, so "/a/b/" gives "/a/b" and not "/a" as the POSIX dirname would. In "a//b" the
    // whole run of separators goes.
    const std::pair<std::string, std::string> cases[] = {
        {"/a/b/c.txt", "/a/b"}, {"/c", "/"},       {"c", "."},
        {"a//b", "a"},          {"/a/b/", "/a/b"}, {"rel/x", "rel"}};
    for (const auto& [in, want] : cases) {
        char out[PTH_MAX];
        EXPECT_EQ(qb_dirname(in.c_str(), out), 1) << in;
        EXPECT_STREQ(out, want.c_str()) << in;
    }
}

TEST(QbDirname, OverlongDirectoryIsRefused) {
    // The part before the last separator is PTH_MAX + 11 characters long, too much for the output.
    std::string in = "/" + std::string(PTH_MAX + 10, 'd') + "/f";
    char out[PTH_MAX] = "stale";
    EXPECT_EQ(qb_dirname(in.c_str(), out), 0);
    EXPECT_STREQ(out, "");
}

TEST(PthCreatePath, CreatesEveryMissingParent) {
    TempDir tmp;
    ASSERT_FALSE(tmp.path().empty());
    const std::string deep = tmp.sub("a/b/c");
    EXPECT_EQ(pth_create_path(deep.c_str()), 1);
    EXPECT_EQ(check_existence(deep.c_str()), 2);
    EXPECT_EQ(pth_create_path(deep.c_str()), 1) << "existing directory must succeed";
    // Here "a" exists already, so only "d" and "e" remain to be made.
    EXPECT_EQ(pth_create_path((tmp.sub("a/d/e") + "/").c_str()), 1) << "trailing separator";
    EXPECT_EQ(check_existence(tmp.sub("a/d/e").c_str()), 2);
}

#if !defined(_WIN32)
// Windows gives the owner-only rule by security descriptor: tests/platform/baselib/win32/.
TEST(PthCreatePath, MailDirectoriesAreOwnerOnly) {
    TempDir tmp;
    // With the mask cleared, the mode seen below is the one the function asked for and not one
    // narrowed by the environment.
    mode_t old = umask(0);
    int ok = pth_create_path(tmp.sub("x/y").c_str());
    // Restored before the assertion, because a failing ASSERT leaves the test at once and the mask
    // belongs to the whole process.
    umask(old);
    ASSERT_EQ(ok, 1);
    // The parent made on the way must be as private as the last directory.
    for (const char* d : {"x", "x/y"}) {
        struct stat st;
        ASSERT_EQ(stat(tmp.sub(d).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << d;
    }
}
#endif

TEST(PthCreatePath, FailsThroughAFileOrOnEmptyPath) {
    TempDir tmp;
    tmp.write("file", "x");
    // A file is refused both as the last part of the path and as a parent.
    EXPECT_EQ(pth_create_path(tmp.sub("file").c_str()), 0);
    EXPECT_EQ(pth_create_path(tmp.sub("file/sub").c_str()), 0);
    EXPECT_EQ(pth_create_path(""), 0);
}

// What any system can tell of a mailbox's spool directory: made, taken again,
// never a file of that name, nothing without a parent.
TEST(QbCreatePrivateDir, MadeOnceAndNeverAFile) {
    TempDir tmp;
    ASSERT_EQ(qb_create_private_dir(tmp.sub("m").c_str()), 1);
    EXPECT_EQ(check_existence(tmp.sub("m").c_str()), 2);
    EXPECT_EQ(qb_create_private_dir(tmp.sub("m").c_str()), 1) << "an existing one is taken";
    tmp.write("file", "x");
    EXPECT_EQ(qb_create_private_dir(tmp.sub("file").c_str()), 0);
    // Only the last directory is made; unlike pth_create_path, a missing parent is a failure.
    EXPECT_EQ(qb_create_private_dir(tmp.sub("no/parent").c_str()), 0);
    EXPECT_EQ(qb_create_private_dir(""), 0);
}

#if !defined(_WIN32)
// On POSIX: made owner-only, taken again when it is this
// user's directory (its mode narrowed), refused when it is anything else.
TEST(QbCreatePrivateDir, OwnerOnlyAndNothingElseOfTheName) {
    TempDir tmp;
    mode_t old = umask(0);
    int made = qb_create_private_dir(tmp.sub("m").c_str());
    umask(old);
    ASSERT_EQ(made, 1);
    struct stat st;
    ASSERT_EQ(stat(tmp.sub("m").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(qb_create_private_dir(tmp.sub("m").c_str()), 1) << "an existing one is taken";
    ASSERT_EQ(chmod(tmp.sub("m").c_str(), 0755), 0);
    EXPECT_EQ(qb_create_private_dir(tmp.sub("m").c_str()), 1);
    // Read again, since st still holds the mode from before the chmod.
    ASSERT_EQ(stat(tmp.sub("m").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "a wider mode is narrowed";
    tmp.write("file", "x");
    EXPECT_EQ(qb_create_private_dir(tmp.sub("file").c_str()), 0);
    // The link leads to a directory that was accepted just above, so the refusal can only come
    // from the link itself.
    ASSERT_EQ(symlink(tmp.sub("m").c_str(), tmp.sub("link").c_str()), 0);
    EXPECT_EQ(qb_create_private_dir(tmp.sub("link").c_str()), 0) << "a link is not followed";
    EXPECT_EQ(qb_create_private_dir(tmp.sub("no/parent").c_str()), 0);
    EXPECT_EQ(qb_create_private_dir(""), 0);
}

TEST(CheckExistence, TellsFileDirectoryAndOther) {
    TempDir tmp;
    tmp.write("file", "x");
    ASSERT_EQ(mkdir(tmp.sub("dir").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(tmp.sub("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink(tmp.sub("nowhere").c_str(), tmp.sub("dangling").c_str()), 0);
    ASSERT_EQ(symlink(tmp.sub("file").c_str(), tmp.sub("link").c_str()), 0);
    ASSERT_EQ(symlink(tmp.sub("dir").c_str(), tmp.sub("dirlink").c_str()), 0);
    // Links are followed when their target exists: "link" gives 1 and "dirlink" 2. A dangling link
    // gives 3 and not 0, because the name is taken even though nothing lies behind it. A path
    // leading through a file gives 0.
    const std::pair<const char*, int> cases[] = {
        {"missing", 0}, {"file", 1},    {"dir", 2},        {"fifo", 3},       {"dangling", 3},
        {"link", 1},    {"dirlink", 2}, {"file/below", 0}, {"dir/missing", 0}};
    for (const auto& [name, want] : cases) {
        EXPECT_EQ(check_existence(tmp.sub(name).c_str()), want) << name;
    }
    EXPECT_EQ(check_existence(""), 0);
}
#endif

} // namespace
