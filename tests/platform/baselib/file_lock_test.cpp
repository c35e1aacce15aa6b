// The lock that programs rewriting one file take turns on, and the stamp that
// tells whether a file is still the version that was read.
#include "platform/baselib/baselib.h"
#include "tests/platform/baselib/temp_dir.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

TEST(QbLockFile, SecondHolderWaitsThenGivesUpAndGetsItOnceReleased) {
    TempDir tmp;
    std::string path = tmp.sub("X.LCK");
    int first = qb_lock_file(path.c_str(), 0);
    ASSERT_GE(first, 0);
#ifndef _WIN32
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif

    // Within one process too: a second handle does not share the first's lock.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(qb_lock_file(path.c_str(), 200), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));

    std::thread releaser([first] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        qb_unlock_file(first);
    });
    int second = qb_lock_file(path.c_str(), 10000);
    releaser.join();
    EXPECT_GE(second, 0) << "the lock is had once its holder lets go";
    qb_unlock_file(second);
}

#ifndef _WIN32
// Making a link on Windows takes a privilege a test cannot count on.
TEST(QbLockFile, LinkUnderTheLockNameIsRefused) {
    TempDir tmp;
    std::string target = tmp.write("victim", "precious");
    std::string path = tmp.sub("X.LCK");
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    EXPECT_EQ(qb_lock_file(path.c_str(), 0), -1);
    EXPECT_EQ(read_all(target), "precious");
}
#endif

TEST(QbFileStamp, ChangesWithEveryNewVersionOfTheFile) {
    TempDir tmp;
    std::string path = tmp.write("F", "one");
    QB_FILE_STAMP read{}, now{};
    ASSERT_EQ(qb_file_stamp(path.c_str(), &read), 1);
    ASSERT_EQ(qb_file_stamp(path.c_str(), &now), 1);
    EXPECT_EQ(qb_file_stamp_equal(&read, &now), 1) << "an untouched file is the same version";

    struct Change {
        const char* what;
        void (*apply)(const TempDir&, const std::string&);
    } changes[] = {
        {"replaced by a rename",
         [](const TempDir& t, const std::string& p) {
             std::string other = t.write("G", "one");
             // As the account file is saved (a plain rename does not replace a
             // file on every system).
             ASSERT_EQ(qb_rename_replace(other.c_str(), p.c_str()), 1);
         }},
        {"written in place", [](const TempDir& t, const std::string&) { t.write("F", "two!"); }},
        {"removed", [](const TempDir&, const std::string& p) { std::remove(p.c_str()); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        qb_file_stamp(path.c_str(), &read);
        c.apply(tmp, path);
        qb_file_stamp(path.c_str(), &now);
        EXPECT_EQ(qb_file_stamp_equal(&read, &now), 0);
    }
    QB_FILE_STAMP none_a{}, none_b{};
    qb_file_stamp(path.c_str(), &none_a);
    qb_file_stamp(nullptr, &none_b);
    EXPECT_EQ(qb_file_stamp_equal(&none_a, &none_b), 1) << "no file then and no file now";
}

} // namespace
