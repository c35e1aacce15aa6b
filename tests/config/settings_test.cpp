// The module's settings in QUORBIN.INI: reading, the fatal errors, the limits
// of a line, and the section written back through the host.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/stat.h>

#include "config/settings.h"
#include "module/console.h"
#include "module/module_state.h"
#include "platform/tcpip/tcpip.h"
#include "tests/fakes/fake_host.h"
#include "tests/module/module_test_support.h"

namespace {

// Checks both directions of the settings: read_settings turns QUORBIN.INI into g_state, and
// write_settings_section turns g_state into section text that the fake host captures. The fixture
// supplies a temporary base directory, the fake host and a started tcp library, which holds the
// session logging directory and mode. State and console are global, so they are reset around each
// fixture test and again between cases that share one test body. Tables of cases compare the
// return value, the resulting settings and the exact console lines.
class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake_host_install(fake_);
        fake_module_state_reset();
        console_reset_for_tests();
        g_state.tcp_library = tcp_startup(0, 30);
        // A handle below 1 means the library did not start. A fatal failure in SetUp makes the
        // framework skip the test body, so no test runs with a bad handle.
        ASSERT_GE(g_state.tcp_library, 1);
    }
    void TearDown() override {
        // The shutdown needs the handle, so it comes before the field is cleared.
        tcp_shutdown(g_state.tcp_library);
        g_state.tcp_library = 0;
        fake_module_state_reset();
        console_reset_for_tests();
    }
    std::string log_dir() {
        // Zero-filled, so that the returned text is an empty string if the library writes nothing
        // into it.
        char dir[128] = {};
        tcp_get_global_logging(g_state.tcp_library, dir);
        return dir;
    }
    // The mode is the return value of the same call that fills in the directory, so the buffer
    // here is only a place for the unwanted half.
    int log_mode() {
        char dir[128];
        return tcp_get_global_logging(g_state.tcp_library, dir);
    }

    TempBase base_;
    // Its replaced_sections list pairs the section header with the text handed over, so the
    // writing tests look there and not at QUORBIN.INI.
    FakeHost fake_;
};

// A beginning that loads without messages. The module's header comes last, so whatever a case
// appends is read as that section's keys.
const std::string kHead = "[GENERAL]\nMYNAME:mail.example\n[QuorbinD]\n";

struct ReadCase {
    // Also becomes part of the test's name, where the framework allows only letters, digits and
    // underscores.
    const char* name;
    // A std::string rather than a C string, because one case carries a NUL byte in the middle of
    // its text.
    std::string ini;
    // 1 when the settings were loaded, 0 after a fatal error.
    int result;
    // Expected after fatal errors too, where both stay at their default of 30.
    int poll, timeout;
    std::optional<std::string> scratch; // none: no work directory
    std::optional<std::string> my_name;
    // The complete output in order. The empty strings are the blank lines printed ahead of a fatal
    // error.
    std::vector<std::string> console;
};

// The framework finds this function through the namespace of ReadCase and prints the name in
// failure messages instead of the raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

// Warnings leave the result at 1; only a missing section gives 0. Numbers are read as 32-bit
// values before their range is checked: 4294967295 becomes -1, which is no usable TIMEOUT, so 30
// is taken, while POLL 99999999999 becomes the largest int and is lowered to 604800. The length
// limits are tried on both sides: a line of 4 + 173 + 2 = 179 characters is read, a value of 119
// is read but one of 120 is not, and a keyword of 60 is refused.
std::vector<ReadCase> read_cases() {
    // Fills a line exactly to its limit, so text joined to it lies beyond the limit. With POLL:5
    // behind it, reading the remainder as a fresh line would set the interval to 5 instead of
    // leaving it at 30.
    const std::string long_note = "NOTE:" + std::string(174, 'x'); // 179 characters
    return {
        {"defaults_when_the_section_is_empty", kHead, 1, 30, 30, std::nullopt, "mail.example", {}},
        {"keyword_in_any_case_with_blanks",
         kHead + "  pOlL  :  45  \n",
         1,
         45,
         30,
         std::nullopt,
         "mail.example",
         {}},
        {"keyword_without_blanks",
         kHead + "Poll:46\n",
         1,
         46,
         30,
         std::nullopt,
         "mail.example",
         {}},
        {"section_header_in_other_case",
         "[general]\nmyname:a.b\n[QUORBIND]\nTIMEOUT:12\n",
         1,
         30,
         12,
         std::nullopt,
         "a.b",
         {}},
        {"header_with_trailing_blanks",
         "[GENERAL]  \n[QuorbinD] \nPOLL:9\n",
         1,
         9,
         30,
         std::nullopt,
         std::nullopt,
         {}},
        // Headers are named as the host names them when it replaces the
        // section: the saved section is the one read at the next start.
        {"header_with_blanks_inside_its_brackets",
         "[ GENERAL ]\nmyname:a.b\n[\tQuorbinD  ]\nPOLL:9\n",
         1,
         9,
         30,
         std::nullopt,
         "a.b",
         {}},
        {"header_without_its_closing_bracket",
         "[GENERAL\n[QuorbinD\nPOLL:9\n",
         1,
         9,
         30,
         std::nullopt,
         std::nullopt,
         {}},
        {"header_whose_last_character_is_no_bracket_names_another_section",
         "[GENERAL]\n[QuorbinDx\nPOLL:9\n",
         0,
         30,
         30,
         std::nullopt,
         std::nullopt,
         {"", "Fatal error: no QUORBIND section in QUORBIN.INI"}},
        {"keys_after_the_next_header_are_not_read",
         kHead + "POLL:10\n[Other]\nTIMEOUT:99\nSCRATCH:/x\n",
         1,
         10,
         30,
         std::nullopt,
         "mail.example",
         {}},
        {"general_keys_after_its_section_are_not_read",
         "[GENERAL]\n[Other]\nMYNAME:wrong\n[QuorbinD]\n",
         1,
         30,
         30,
         std::nullopt,
         std::nullopt,
         {}},
        {"timeout_without_digits_takes_the_default",
         kHead + "TIMEOUT: soon\n",
         1,
         30,
         30,
         std::nullopt,
         "mail.example",
         {"Warning: TIMEOUT 'soon' in QUORBIN.INI cannot be used; 30 is used."}},
        {"poll_digits_then_letters",
         kHead + "POLL: 120sec\n",
         1,
         120,
         30,
         std::nullopt,
         "mail.example",
         {}},
        {"signed_numbers",
         kHead + "POLL: -5\nTIMEOUT:+7\n",
         1,
         -5,
         7,
         std::nullopt,
         "mail.example",
         {}},
        {"negative_timeout_written_unsigned_takes_the_default",
         kHead + "TIMEOUT : 4294967295\n",
         1,
         30,
         30,
         std::nullopt,
         "mail.example",
         {"Warning: TIMEOUT '4294967295' in QUORBIN.INI cannot be used; 30 is used."}},
        {"numbers_beyond_the_ranges",
         kHead + "POLL:99999999999\nTIMEOUT:-99999999999\n",
         1,
         604800,
         30,
         std::nullopt,
         "mail.example",
         {"Warning: POLL '99999999999' in QUORBIN.INI cannot be used; 604800 is used.",
          "Warning: TIMEOUT '-99999999999' in QUORBIN.INI cannot be used; 30 is used."}},
        {"later_key_overrides_earlier",
         kHead + "POLL:10\nSCRATCH:/a\nPOLL:20\nSCRATCH:/b\n",
         1,
         20,
         30,
         "/b",
         "mail.example",
         {}},
        {"last_myname_wins",
         "[GENERAL]\nMYNAME:one\nMYNAME:two\n[QuorbinD]\n",
         1,
         30,
         30,
         std::nullopt,
         "two",
         {}},
        {"scratch_with_drive_letter_keeps_its_colon",
         kHead + "Scratch : C:\\spool\\qd\n",
         1,
         30,
         30,
         "C:\\spool\\qd",
         "mail.example",
         {}},
        {"unknown_keyword_warns_and_reading_goes_on",
         kHead + "Colour:blue\nPOLL:8\n",
         1,
         8,
         30,
         std::nullopt,
         "mail.example",
         {"Warning: unknown keyword 'Colour' in QUORBIN.INI."}},
        {"unknown_general_keyword_is_silent",
         "[GENERAL]\nOTHER:1\n[QuorbinD]\n",
         1,
         30,
         30,
         std::nullopt,
         std::nullopt,
         {}},
        {"comments_and_blank_lines",
         kHead + "; POLL:1\n* POLL:2\n\n   \nPOLL:3\n",
         1,
         3,
         30,
         std::nullopt,
         "mail.example",
         {}},
        {"cr_lf_line_ends",
         "[GENERAL]\r\nMYNAME:crlf.example\r\n[QuorbinD]\r\nPOLL:77\r\nSCRATCH:C:\\q\r\n",
         1,
         77,
         30,
         "C:\\q",
         "crlf.example",
         {}},
        {"no_line_end_after_the_last_line",
         kHead + "POLL:88",
         1,
         88,
         30,
         std::nullopt,
         "mail.example",
         {}},
        {"bytes_above_127_in_a_keyword",
         kHead + "\xE9t\xE9:1\nPOLL:\xFF"
                 "5\n",
         1,
         30,
         30,
         std::nullopt,
         "mail.example",
         {"Warning: unknown keyword '\xE9t\xE9' in QUORBIN.INI.",
          "Warning: POLL '\xFF"
          "5' in QUORBIN.INI cannot be used; 30 is used."}},
        {"nul_byte_ends_the_line_text",
         kHead + std::string("POLL:5\0POLL:6\n", 14) + "TIMEOUT:4\n",
         1,
         5,
         4,
         std::nullopt,
         "mail.example",
         {}},
        {"value_of_119_characters_is_read",
         kHead + "SCRATCH:" + std::string(119, 'd') + "\n",
         1,
         30,
         30,
         std::string(119, 'd'),
         "mail.example",
         {}},
        {"line_of_exactly_179_characters_is_read",
         kHead + "POLL" + std::string(173, ' ') + ":5\nTIMEOUT:3\n",
         1,
         5,
         3,
         std::nullopt,
         "mail.example",
         {}},
        {"over_long_line_rest_is_not_a_new_line",
         kHead + long_note + "POLL:5\nTIMEOUT:6\n",
         1,
         30,
         6,
         std::nullopt,
         "mail.example",
         {"Warning: over-long line in QUORBIN.INI ignored."}},
        {"over_long_general_line_hides_no_section_header",
         "[GENERAL]\n" + long_note + "[QuorbinD]\n",
         0,
         30,
         30,
         std::nullopt,
         std::nullopt,
         {"", "Fatal error: no QUORBIND section in QUORBIN.INI"}},
        {"value_over_119_characters_is_not_cut",
         kHead + "SCRATCH:" + std::string(120, 'v') + "\nPOLL:7\n",
         1,
         7,
         30,
         std::nullopt,
         "mail.example",
         {"Warning: over-long line in QUORBIN.INI ignored."}},
        {"keyword_over_59_characters_is_not_cut",
         kHead + std::string(60, 'K') + ":1\n",
         1,
         30,
         30,
         std::nullopt,
         "mail.example",
         {"Warning: over-long line in QUORBIN.INI ignored."}},
        {"fatal_after_general_keeps_my_name",
         "[GENERAL]\nMYNAME:kept\n",
         0,
         30,
         30,
         std::nullopt,
         "kept",
         {"", "Fatal error: no QUORBIND section in QUORBIN.INI"}},
        {"no_general_section",
         "[QuorbinD]\nPOLL:5\n",
         0,
         30,
         30,
         std::nullopt,
         std::nullopt,
         {"", "", "Fatal error: no GENERAL section in QUORBIN.INI."}},
    };
}

// Uses WithParamInterface because SettingsTest already derives from the framework's Test class;
// TestWithParam would bring in a second copy of that base.
class SettingsRead : public SettingsTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(SettingsRead, GivesTheState) {
    const ReadCase& c = GetParam();
    base_.write("QUORBIN.INI", c.ini);
    EXPECT_EQ(read_settings(), c.result);
    EXPECT_EQ(g_state.poll_interval, c.poll);
    EXPECT_EQ(g_state.timeout, c.timeout);
    // An unset directory is a null pointer, not an empty string, and the same holds for my_name
    // below.
    if (!c.scratch) {
        EXPECT_EQ(g_state.scratch_dir, nullptr);
    } else {
        // Must be an ASSERT: the next line builds a std::string from the pointer, which is
        // undefined for null.
        ASSERT_NE(g_state.scratch_dir, nullptr);
        EXPECT_EQ(std::string(g_state.scratch_dir), *c.scratch);
    }
    if (!c.my_name) {
        EXPECT_EQ(g_state.my_name, nullptr);
    } else {
        ASSERT_NE(g_state.my_name, nullptr);
        EXPECT_EQ(std::string(g_state.my_name), *c.my_name);
    }
    // Comparing the whole list also catches a message that no case asked for.
    EXPECT_EQ(console_texts(), c.console);
}

// The last argument names each test after its case; without it the tests would be known only by
// their index.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsRead, ::testing::ValuesIn(read_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Nothing is written to the base directory first, so the open itself fails. This is fatal and not
// a reason to run on defaults.
TEST_F(SettingsTest, MissingFileIsFatal) {
    EXPECT_EQ(read_settings(), 0);
    EXPECT_EQ(console_texts(),
              (std::vector<std::string>{"", "", "Fatal error: unable to open QUORBIN.INI"}));
}

// The keys act one after another: mode 1, then the directory, then mode 0. The end state shows
// that a later mode replaces the earlier one and leaves the directory in place.
TEST_F(SettingsTest, SessionLoggingKeysGoToTheLibraryInFileOrder) {
    std::string dir = base_.path() + "/logs";
    base_.write("QUORBIN.INI",
                kHead + "SESSION_LOGMODE:1\nSession_Logging:" + dir + "\nsession_logmode : 0\n");
    ASSERT_EQ(read_settings(), 1);
    EXPECT_EQ(log_dir(), dir);
    EXPECT_EQ(log_mode(), 0);
}

TEST_F(SettingsTest, FindSectionLeavesTheFileOnTheNextLine) {
    base_.write("s.ini", "[A]\nx:1\n[B]\ny:2\n");
    FILE* f = std::fopen(base_.file("s.ini").c_str(), "r");
    ASSERT_NE(f, nullptr);
    // The name is passed without brackets and in lower case, yet it finds [B].
    ASSERT_EQ(find_ini_section(f, "b"), 1);
    char line[64];
    // Reading goes on with the same FILE, so a caller gets the section's first key line and not
    // its header again.
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "y:2\n");
    EXPECT_EQ(find_ini_section(f, "C"), 0);
    EXPECT_EQ(find_ini_section(f, "A"), 1); // searched again from the top
    std::fclose(f);
}

struct PipeliningCase {
    const char* lines;
    // The value expected in g_state.pipelining, 1 for on and 0 for off.
    uint8_t pipelining;
};

// Sending ahead is on unless the section turns it off; a Save keeps it off.
TEST_F(SettingsTest, PipeliningIsOnUnlessTurnedOffAndStaysOffThroughASave) {
    // The value "no" has no digits and counts as 0, which turns pipelining off. Unlike POLL and
    // TIMEOUT without digits, this brings no warning, as the empty console below confirms.
    const PipeliningCase cases[] = {
        {"", 1}, {"Pipelining : 0\n", 0}, {"PIPELINING:1\n", 1}, {"pipelining: no\n", 0}};
    for (const auto& c : cases) {
        fake_module_state_reset();
        // Emptied for each case, so that entry 0 below is the save made by this case.
        fake_.replaced_sections.clear();
        base_.write("QUORBIN.INI", kHead + c.lines);
        ASSERT_EQ(read_settings(), 1) << c.lines;
        EXPECT_EQ(g_state.pipelining, c.pipelining) << c.lines;
        EXPECT_TRUE(console_texts().empty()) << c.lines;
        write_settings_section();
        ASSERT_EQ(fake_.replaced_sections.size(), 1u);
        // The line is written only when pipelining is off. On is the default, so leaving the line
        // out reads back as on.
        bool written =
            fake_.replaced_sections[0].second.find("Pipelining : 0\n") != std::string::npos;
        EXPECT_EQ(written, c.pipelining == 0) << c.lines;
        console_reset_for_tests();
    }
}

// ---- writing the section back ------------------------------------------------

TEST_F(SettingsTest, WrittenSectionReadsBackTheSameSettings) {
    // The blank in this path and the second colon in the work directory below test that a value
    // runs from the first colon to the end of its line.
    std::string logs = base_.path() + "/session logs";
    settings_replace_scratch_dir("C:\\spool:x");
    // 3600 is the highest TIMEOUT accepted and -1 is a valid POLL, so both must return unchanged
    // and without a warning.
    g_state.timeout = 3600;
    g_state.poll_interval = -1;
    tcp_set_global_logging(g_state.tcp_library, logs.c_str(), "QD", 1);
    write_settings_section();
    ASSERT_EQ(fake_.replaced_sections.size(), 1u);
    EXPECT_EQ(fake_.replaced_sections[0].first, "[QuorbinD]");
    const std::string& text = fake_.replaced_sections[0].second;
    // The text is compared whole, which fixes the order of the lines and shows that pipelining,
    // being on, adds none.
    EXPECT_EQ(text, "Scratch : C:\\spool:x\nTimeout : 3600\nPoll : -1\n"
                    "Session_logging : " +
                        logs + "\nSession_logmode : 1\n");
    // The temporary file that carried the section must be gone once the host has taken it over.
    EXPECT_FALSE(base_.exists("QDCONFIG.$$$"));

    // State and logging are moved away from the saved values first. Otherwise the checks below
    // would pass even if reading the text back did nothing.
    fake_module_state_reset();
    tcp_set_global_logging(g_state.tcp_library, "/elsewhere", "QD", 0);
    // The captured text is placed under a header by hand, standing in for the host's replacement
    // of the section.
    base_.write("QUORBIN.INI", "[GENERAL]\n[QuorbinD]\n" + text);
    ASSERT_EQ(read_settings(), 1);
    EXPECT_STREQ(g_state.scratch_dir, "C:\\spool:x");
    EXPECT_EQ(g_state.timeout, 3600);
    EXPECT_EQ(g_state.poll_interval, -1);
    EXPECT_EQ(log_dir(), logs);
    EXPECT_EQ(log_mode(), 1);
    EXPECT_TRUE(console_texts().empty());
}

TEST_F(SettingsTest, SectionFileLinkIsReplacedNotWrittenThrough) {
    base_.write("victim", "precious\n");
    // Opening this name for writing would follow the link and overwrite victim. The section must
    // go into a new file of that name, which leaves victim as it was and the link gone.
    std::filesystem::create_symlink(base_.file("victim"), base_.file("QDCONFIG.$$$"));
    settings_replace_scratch_dir("/s");
    write_settings_section();
    ASSERT_EQ(fake_.replaced_sections.size(), 1u);
    EXPECT_EQ(fake_.replaced_sections[0].second, "Scratch : /s\nTimeout : 30\nPoll : 30\n");
    std::ifstream victim(base_.file("victim"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "precious\n");
    EXPECT_FALSE(base_.exists("QDCONFIG.$$$"));
}

struct WriteCase {
    const char* name;
    const char* scratch; // null: none
    // An empty string means that no directory is set, and then neither logging line is written.
    const char* log_dir;
    int log_mode;
    std::string expected;
};

// Serves failure messages as the ReadCase overload does, and has to stand in the same namespace as
// its type to be found.
void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

// Timeout and Poll stay at 30 because the cases set only the work directory and the logging. In
// the last case the value is cut at its line break: "/s\nPoll : 1" is saved as "/s", since the
// remainder would otherwise become a Poll line of its own.
const WriteCase kWriteCases[] = {
    {"no_work_directory_no_scratch_line", nullptr, "", 1, "Timeout : 30\nPoll : 30\n"},
    {"empty_work_directory_no_scratch_line", "", "", 0, "Timeout : 30\nPoll : 30\n"},
    {"empty_log_directory_no_logging_lines_whatever_the_mode", "/s", "", 1,
     "Scratch : /s\nTimeout : 30\nPoll : 30\n"},
    {"line_end_in_a_value_adds_no_line", "/s\nPoll : 1", "", 0,
     "Scratch : /s\nTimeout : 30\nPoll : 30\n"},
};

class SettingsWrite : public SettingsTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(SettingsWrite, WritesTheLines) {
    const WriteCase& c = GetParam();
    // A null pointer is a valid argument and leaves no work directory set.
    settings_replace_scratch_dir(c.scratch);
    tcp_set_global_logging(g_state.tcp_library, c.log_dir, "QD", c.log_mode);
    write_settings_section();
    ASSERT_EQ(fake_.replaced_sections.size(), 1u);
    EXPECT_EQ(fake_.replaced_sections[0].second, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsWrite, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsTest, TemporaryFileIsOwnerOnlyWhileTheHostReadsIt) {
    // Starts at 0 so that the test also fails if the hook is never called or finds no file.
    unsigned mode = 0;
    // The hook runs during the host's call, while the temporary file still exists. After
    // write_settings_section returns it has been removed, so its mode could no longer be looked
    // at.
    fake_.on_replace_ini_section = [&](const char*, const char* path) {
        struct stat st {};
        if (stat(path, &st) == 0) {
            mode = st.st_mode & 0777;
        }
    };
    write_settings_section();
    EXPECT_EQ(mode, 0600u);
}

TEST_F(SettingsTest, NothingHandedOverWhenTheTemporaryFileCannotBeMade) {
    // Points the base directory at a path that does not exist, so no file can be created in it.
    pth_set_base_directory((base_.path() + "/missing").c_str());
    g_state.poll_interval = 99;
    write_settings_section();
    // The host must not be called at all; handing over a section without its text could cost the
    // user the saved one.
    EXPECT_TRUE(fake_.replaced_sections.empty());
    EXPECT_EQ(g_state.poll_interval, 99);
}

// TIMEOUT and POLL out of their ranges or without digits: the file still
// loads, a usable value takes their place, and the console names it.
TEST_F(SettingsTest, SettingsTakenWithoutAWord) {
    // The two ranges differ. TIMEOUT accepts 1 to 3600, with anything lower giving 30 and anything
    // higher 3600. POLL is limited only upwards, at 604800, so 0 and -1 pass without a warning.
    // Text without digits gives 30 for both.
    struct {
        const char* line;
        int timeout;
        int poll;
        const char* warning; // null: none
    } cases[] = {
        {"POLL : abc", 30, 30, "Warning: POLL 'abc' in QUORBIN.INI cannot be used; 30 is used."},
        {"POLL : 604801", 30, 604800,
         "Warning: POLL '604801' in QUORBIN.INI cannot be used; 604800 is used."},
        {"POLL : 604800", 30, 604800, nullptr},
        {"POLL : 0", 30, 0, nullptr},
        {"POLL : -1", 30, -1, nullptr},
        {"TIMEOUT : 0", 30, 30, "Warning: TIMEOUT '0' in QUORBIN.INI cannot be used; 30 is used."},
        {"TIMEOUT : -3", 30, 30,
         "Warning: TIMEOUT '-3' in QUORBIN.INI cannot be used; 30 is used."},
        {"TIMEOUT : 3601", 3600, 30,
         "Warning: TIMEOUT '3601' in QUORBIN.INI cannot be used; 3600 is used."},
        {"TIMEOUT :", 30, 30, "Warning: TIMEOUT '' in QUORBIN.INI cannot be used; 30 is used."},
        {"TIMEOUT : 1", 1, 30, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Without this reset, a value left by the case before could pass for one that was read.
        fake_module_state_reset();
        console_reset_for_tests();
        base_.write("QUORBIN.INI", kHead + c.line + "\n");
        ASSERT_EQ(read_settings(), 1);
        EXPECT_EQ(g_state.timeout.load(), c.timeout);
        EXPECT_EQ(g_state.poll_interval.load(), c.poll);
        EXPECT_EQ(console_texts(),
                  c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
    }
}

// Leading blanks and one sign are accepted, then digits up to the first other character.
// 2147483648 still fits 32 unsigned bits and turns into INT_MIN, while 4294967296 does not fit and
// stops at INT_MAX. Text without digits gives 0, the same as a real "0", so the result alone
// cannot tell a missing number from zero.
TEST(SettingsNumber, ReadsAsTheSettingsDo) {
    struct {
        const char* text;
        int value;
    } cases[] = {{"42", 42},
                 {"  42", 42},
                 {"\t-3", -3},
                 {"+8x", 8},
                 {"", 0},
                 {"-", 0},
                 {"x1", 0},
                 {"2147483647", INT_MAX},
                 {"2147483648", INT_MIN},
                 {"4294967296", INT_MAX},
                 {"-2147483648", INT_MIN},
                 {"- 5", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(settings_number(c.text), c.value) << c.text;
    }
}

TEST_F(SettingsTest, ScratchCopyReportsTheWholeLength) {
    // Room for three characters and the terminating NUL.
    char small[4];
    // With no work directory set, the result is -1 and the buffer becomes an empty string, so old
    // contents are not mistaken for a path.
    EXPECT_EQ(settings_copy_scratch_dir(small, sizeof small), -1);
    EXPECT_STREQ(small, "");
    settings_replace_scratch_dir("/var/spool");
    // "/var/spool" has 10 characters but only "/va" fits. A returned length not below the buffer
    // size tells the caller that the copy was cut.
    EXPECT_EQ(settings_copy_scratch_dir(small, sizeof small), 10);
    EXPECT_STREQ(small, "/va");
}

} // namespace
