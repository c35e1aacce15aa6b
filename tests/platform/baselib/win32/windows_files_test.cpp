// What the Windows back end of the base library must do that the system does
// not do by itself: owner-only files by their security descriptor, both
// separators in paths, text mode where it is asked for.
#include "platform/baselib/baselib.h"
#include "tests/platform/baselib/temp_dir.h"

#include <aclapi.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <sddl.h>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>

namespace {

// The DACL of path as SDDL text ("" when it cannot be read).
std::string dacl_of(const std::string& path) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    PACL dacl = nullptr;
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS) {
        return std::string();
    }
    LPSTR text = nullptr;
    std::string result;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorA(
            sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
        result = text;
        LocalFree(text);
    }
    LocalFree(sd);
    return result;
}

// The SIDs that the entries of an SDDL DACL grant access to, in order.
std::vector<std::string> ace_sids(const std::string& sddl) {
    std::vector<std::string> sids;
    for (size_t open = sddl.find('('); open != std::string::npos; open = sddl.find('(', open + 1)) {
        size_t close = sddl.find(')', open);
        size_t last = sddl.rfind(';', close);
        sids.push_back(sddl.substr(last + 1, close - last - 1));
    }
    return sids;
}

std::string current_user_sid() {
    HANDLE token = nullptr;
    std::string text;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return text;
    }
    char buffer[256];
    DWORD size = 0;
    LPSTR sid = nullptr;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
        ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
        text = sid;
        LocalFree(sid);
    }
    CloseHandle(token);
    return text;
}

// Made without a descriptor, a file here is readable by Everyone ("WD"); made
// by the base library, only its owner (and the system itself, which some
// systems add on their own) may open it.
TEST(Win32OwnerOnly, NewFilesAndDirectoriesGrantNobodyElseAccess) {
    TempDir tmp;
    std::string user = current_user_sid();
    ASSERT_FALSE(user.empty());
    std::string file = tmp.sub("secret.dat");
    FILE* f = qb_fopen_private(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    std::string dir = tmp.sub("mail\\alice");
    ASSERT_EQ(pth_create_path(dir.c_str()), 1);
    for (const std::string& path : {file, dir, tmp.sub("mail")}) {
        std::string sddl = dacl_of(path);
        std::vector<std::string> sids = ace_sids(sddl);
        EXPECT_NE(std::find(sids.begin(), sids.end(), user), sids.end()) << path << ": " << sddl;
        for (const std::string& sid : sids) {
            EXPECT_TRUE(sid == user || sid == "SY") << path << ": " << sddl;
        }
    }
}

TEST(Win32Paths, EitherSeparatorWorksInEveryCall) {
    TempDir tmp;
    const char* trees[] = {"a\\b\\c", "d/e/f", "g\\h/i\\"};
    for (const char* tree : trees) {
        std::string path = tmp.path() + "\\" + tree;
        EXPECT_EQ(pth_create_path(path.c_str()), 1) << tree;
        EXPECT_EQ(check_existence(path.c_str()), 2) << tree;
    }
    tmp.write("a/b/c/P0001.QDD", "x");
    for (const char* pattern : {"\\a\\b\\c\\*.QDD", "/a/b/c/*.qdd", "\\a/b\\c/P*.QDD"}) {
        FF_BLOCK block;
        EXPECT_EQ(ff_findfirst((tmp.path() + pattern).c_str(), &block, 0, 0), 0) << pattern;
        EXPECT_STREQ(block.name, "P0001.QDD") << pattern;
        ff_endfind(&block);
    }
}

TEST(Win32Paths, ThePatternIsMatchedOnTheLongNameOnly) {
    TempDir tmp;
    tmp.write("P0001.QDDX", "x");
    FF_BLOCK block;
    EXPECT_NE(ff_findfirst((tmp.path() + "\\*.QDD").c_str(), &block, 0, 0), 0) << block.name;
    ff_endfind(&block);
}

TEST(Win32Files, TextModeWritesLineEndsAsTheSystemDoes) {
    TempDir tmp;
    const struct {
        const char* mode;
        const char* bytes;
    } cases[] = {{"w", "a\r\nb\r\n"}, {"wt", "a\r\nb\r\n"}, {"wb", "a\nb\n"}};
    int n = 0;
    for (const auto& c : cases) {
        std::string path = tmp.sub("t" + std::to_string(n++));
        FILE* f = qb_fopen_private(path.c_str(), c.mode);
        ASSERT_NE(f, nullptr) << c.mode;
        std::fputs("a\nb\n", f);
        std::fclose(f);
        EXPECT_EQ(read_all(path), c.bytes) << c.mode;
    }
}

// A text-mode file written again from its start is cut at the bytes on disk
// (each line end two of them), not at the count of characters the stream took.
TEST(Win32Files, ACutAfterTextModeLinesKeepsExactlyTheirBytes) {
    TempDir tmp;
    std::string path = tmp.sub("RCPTS.QDX");
    FILE* f = qb_fopen_private(path.c_str(), "w+t");
    ASSERT_NE(f, nullptr);
    std::fputs("a longer first line\nand a second\n", f);
    ASSERT_EQ(qb_cut_file_here(f), 1);
    EXPECT_EQ(std::filesystem::file_size(path), 35u);
    ASSERT_EQ(std::fseek(f, 0, SEEK_SET), 0);
    std::fputs("x\ny\n", f);
    ASSERT_EQ(qb_cut_file_here(f), 1);
    EXPECT_EQ(std::filesystem::file_size(path), 6u);
    std::fclose(f);
    EXPECT_EQ(read_all(path), "x\r\ny\r\n");
}

// A file written again is emptied and keeps the mode asked for; one with a
// second name is left as it is, whichever name it is opened by.
TEST(Win32Files, AReusedFileIsEmptiedOnlyWhenItHasNoSecondName) {
    TempDir tmp;
    std::string path = tmp.sub("P12340.QDT");
    FILE* f = qb_fopen_private(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("an old message, longer than the new one\n", f);
    std::fclose(f);
    f = qb_fopen_reused(path.c_str(), "wt");
    ASSERT_NE(f, nullptr);
    std::fputs("a\n", f);
    std::fclose(f);
    EXPECT_EQ(read_all(path), "a\r\n");
    std::string second = tmp.sub("second");
    ASSERT_TRUE(CreateHardLinkA(second.c_str(), path.c_str(), nullptr));
    errno = 0;
    EXPECT_EQ(qb_fopen_reused(second.c_str(), "wb"), nullptr);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(read_all(path), "a\r\n");
}

// A reader of the old version holds the target open for a moment; the system
// refuses the replacement meanwhile, and the rename waits it out.
TEST(Win32Files, RenameReplaceWaitsForAReaderOfTheOldFile) {
    TempDir tmp;
    std::string from = tmp.write("new", "new");
    std::string to = tmp.write("old", "old");
    FILE* reader = std::fopen(to.c_str(), "rb");
    ASSERT_NE(reader, nullptr);
    std::thread release([reader] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::fclose(reader);
    });
    EXPECT_EQ(qb_rename_replace(from.c_str(), to.c_str()), 1);
    release.join();
    EXPECT_EQ(read_all(to), "new");
    EXPECT_FALSE(std::filesystem::exists(from));
}

} // namespace
