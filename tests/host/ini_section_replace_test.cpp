// Replacing the module's section of the settings file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "host/ini_section_replace.h"
#include "tests/host/host_fixture.h"

namespace {

// Replaces the lines under one section header and checks that the text around them is kept. The
// table cases work on strings alone through replace_section_text. The later tests go through the
// slot of the host record with real files, where the new lines come from a second file given by
// its path. Each case's name also becomes part of the test's name, so it must be unique and hold
// only letters, digits and underscores.
struct ReplaceCase {
    const char* name;
    std::string before;
    std::string lines;
    std::string after;
};

class ReplaceSectionTable : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceSectionTable, KeepsEverythingElse) {
    const ReplaceCase& c = GetParam();
    // The bare name finds the section and the bracketed header is what gets written, which is why
    // [quorbind] comes out as [QuorbinD].
    EXPECT_EQ(qhost::replace_section_text(c.before, "QuorbinD", "[QuorbinD]", c.lines), c.after);
}

// Timeout stands before Poll here, the reverse of the old section in the first case, so editing
// the old values in place would not give the expected text.
const std::string kNew = "Timeout : 60\nPoll : 120\n";

// A section runs to the next header, but blank lines and comments directly above that header
// belong to the section that follows and stay. In the last section nothing follows, so its
// trailing comments go too. New lines take on the file's CRLF ends, and a missing final line end
// is added before a header is appended. The texts with a NUL are built with their length, 25 or 20
// bytes, because a std::string made from the bare literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Sections, ReplaceSectionTable,
    ::testing::Values(
        ReplaceCase{
            "middle_section",
            "; host settings\n[GENERAL]\nMYNAME: x\n\n[QuorbinD]\nPoll: 30\nTimeout: 10\n"
            "\n; mail out\n[SMTP]\nPort: 25\n",
            kNew,
            "; host settings\n[GENERAL]\nMYNAME: x\n\n[QuorbinD]\nTimeout : 60\nPoll : 120\n"
            "\n; mail out\n[SMTP]\nPort: 25\n"},
        ReplaceCase{"header_in_other_case", "[GENERAL]\n[quorbind]\nPoll: 30\n[SMTP]\n", kNew,
                    "[GENERAL]\n[QuorbinD]\nTimeout : 60\nPoll : 120\n[SMTP]\n"},
        ReplaceCase{"last_section_with_its_comments",
                    "[GENERAL]\nA: 1\n[QuorbinD]\n; old comment\nPoll: 30\n; trailing\n", kNew,
                    "[GENERAL]\nA: 1\n[QuorbinD]\nTimeout : 60\nPoll : 120\n"},
        ReplaceCase{"missing_section_appended", "[GENERAL]\nMYNAME: x\n", kNew,
                    "[GENERAL]\nMYNAME: x\n[QuorbinD]\nTimeout : 60\nPoll : 120\n"},
        ReplaceCase{"missing_section_no_final_line_end", "[GENERAL]\nMYNAME: x", kNew,
                    "[GENERAL]\nMYNAME: x\n[QuorbinD]\nTimeout : 60\nPoll : 120\n"},
        ReplaceCase{"similar_name_is_another_section", "[QuorbinDX]\nA: 1\n", kNew,
                    "[QuorbinDX]\nA: 1\n[QuorbinD]\nTimeout : 60\nPoll : 120\n"},
        ReplaceCase{"empty_file", "", kNew, "[QuorbinD]\nTimeout : 60\nPoll : 120\n"},
        ReplaceCase{"crlf_file_keeps_crlf", "[GENERAL]\r\nA: 1\r\n[QuorbinD]\r\nPoll: 1\r\n[X]\r\n",
                    kNew,
                    "[GENERAL]\r\nA: 1\r\n[QuorbinD]\r\nTimeout : 60\r\nPoll : 120\r\n[X]\r\n"},
        ReplaceCase{"empty_new_lines", "[QuorbinD]\nPoll: 1\n[X]\nB: 2\n", "",
                    "[QuorbinD]\n[X]\nB: 2\n"},
        ReplaceCase{"new_lines_without_final_end", "[QuorbinD]\nPoll: 1\n", "Poll : 5",
                    "[QuorbinD]\nPoll : 5\n"},
        // The module reads a header only up to a NUL byte; so does the host.
        ReplaceCase{"header_cut_at_a_nul_as_the_module_reads_it",
                    std::string("[QuorbinD\0x]\nPoll: 1\n[X]\n", 25), kNew,
                    "[QuorbinD]\nTimeout : 60\nPoll : 120\n[X]\n"},
        ReplaceCase{"header_with_a_nul_before_its_name_is_another_section",
                    std::string("[Quorbin\0D]\nPoll: 1\n", 20), kNew,
                    std::string("[Quorbin\0D]\nPoll: 1\n", 20) + "[QuorbinD]\n" + kNew},
        ReplaceCase{"only_first_of_two", "[QuorbinD]\nPoll: 1\n[QuorbinD]\nPoll: 2\n", "Poll : 9\n",
                    "[QuorbinD]\nPoll : 9\n[QuorbinD]\nPoll: 2\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The brackets are optional, and blanks are trimmed both outside and inside them. "[]" leaves an
// empty name, which the replace operation refuses.
TEST(SectionName, BracketsAndBlanksAreNotPartOfIt) {
    EXPECT_EQ(qhost::section_name_of("[QuorbinD]"), "QuorbinD");
    EXPECT_EQ(qhost::section_name_of(" [ QuorbinD ] "), "QuorbinD");
    EXPECT_EQ(qhost::section_name_of("QuorbinD"), "QuorbinD");
    EXPECT_EQ(qhost::section_name_of("[]"), "");
}

class ReplaceIniFile : public hosttest::HostFixture {
  protected:
    void SetUp() override { open_host("; keep me\n[GENERAL]\nMYNAME: x\n[QuorbinD]\nPoll: 1\n"); }
    std::string ini() { return base + "/QUORBIN.INI"; }
};

TEST_F(ReplaceIniFile, ThroughTheHostRecordKeepsModeAndLeavesNoTemporaryFile) {
    // A mode set on purpose shows whether the file keeps it, since a newly created file would get
    // its mode from the creating call and the umask.
    ASSERT_EQ(::chmod(ini().c_str(), 0640), 0);
    hosttest::write_file(base + "/QDCONFIG.$$$", "Timeout : 30\nPoll : 45\n");
    auto replace = slot<host_replace_ini_section_fn>(HOST_SLOT_REPLACE_INI_SECTION);
    ASSERT_EQ(replace("[QuorbinD]", (base + "/QDCONFIG.$$$").c_str()), 1);
    EXPECT_EQ(hosttest::read_file(ini()),
              "; keep me\n[GENERAL]\nMYNAME: x\n[QuorbinD]\nTimeout : 30\nPoll : 45\n");
    struct stat st {};
    ASSERT_EQ(::stat(ini().c_str(), &st), 0);
    // The mask removes the file type bits, leaving only the permissions to compare.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // A leftover temporary file would stay beside the settings file, so the whole base directory
    // is searched.
    std::vector<std::string> names = hosttest::list_dir(base);
    for (const auto& name : names)
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

TEST_F(ReplaceIniFile, UnreadableLinesFileChangesNothing) {
    std::string before = hosttest::read_file(ini());
    auto replace = slot<host_replace_ini_section_fn>(HOST_SLOT_REPLACE_INI_SECTION);
    // The missing lines file, the empty section name and the null pointers each give 0. The second
    // call names a file that can be read, so only the empty name can be the cause there.
    EXPECT_EQ(replace("[QuorbinD]", (base + "/missing.$$$").c_str()), 0);
    EXPECT_EQ(replace("[]", (base + "/QUORBIN.INI").c_str()), 0);
    EXPECT_EQ(replace(nullptr, nullptr), 0);
    EXPECT_EQ(hosttest::read_file(ini()), before);
    // The return value carries no reason, so the failure must also be found in the log.
    EXPECT_NE(log_text().find("cannot replace section"), std::string::npos);
}

} // namespace
