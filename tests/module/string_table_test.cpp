// The string table against its names and its callers: every named id has a
// text, and every format text asks for the arguments its callers pass, so that
// a text edited into another conversion cannot send printf past its arguments.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "resources/string_ids.h"
#include "resources/strings.h"
#include "tests/fakes/test_files.h"

namespace {

// What printf takes for a text, one letter per argument: i int, u unsigned,
// l long, s string.  Flags, width and precision digits take nothing; a '*'
// takes an int.
std::string arguments_of(const char* format) {
    std::string args;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            continue;
        }
        ++p;
        if (*p == '%') {
            continue;
        }
        while (*p != '\0' && std::strchr("-+ #0123456789.*", *p) != nullptr) {
            if (*p == '*') {
                args += 'i';
            }
            ++p;
        }
        bool is_long = *p == 'l';
        if (is_long) {
            ++p;
        }
        switch (*p) {
        case 'd':
        case 'i':
        case 'c':
            args += is_long ? 'l' : 'i';
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            args += is_long ? 'l' : 'u';
            break;
        case 's':
            args += 's';
            break;
        default: // a conversion no caller passes anything for
            args += '?';
            break;
        }
        if (*p == '\0') {
            break;
        }
    }
    return args;
}

TEST(StringTableChecker, ReadsTheArgumentsOfAFormat) {
    struct Case {
        const char* format;
        const char* args;
    } cases[] = {
        {"plain text", ""},
        {"100%% sure", ""},
        {"%02d:%02d - '%s'", "iis"},
        {"%.10s@%.15s: x", "ss"},
        {"Poll : %ld, Timeout : %u", "lu"},
        {"%*d", "ii"},
        {"%f", "?"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(arguments_of(c.format), c.args) << c.format;
    }
}

// Every text of the table with the arguments its callers hand to it; a text
// used only whole (copied, or printed through "%s") takes none.
const std::map<int, std::string> kExpectedArguments = {
    {IDS_PANEL_TITLE, ""},
    {IDS_ACTIVE, ""},
    {IDS_SHORT_NAME, ""},
    {IDS_NOTICE, ""},
    {IDS_CONNECTING, "iiisis"},   // hour, minute, second, host, port, user
    {IDS_RETRIEVED, "is"},        // count, plural suffix
    {IDS_DELIVERED_LOCAL, "iss"}, // count, plural suffix, local user
    {IDS_DELIVERED_TALLY, "iss"}, // count, plural suffix, recipient
    {IDS_DUPLICATES, "is"},
    {IDS_NON_LOCAL, "is"},
    {IDS_NO_MESSAGES, ""},
    {IDS_PROGRESS_BASE, "si"}, // status line: host, port
    {52, ""},
    {53, ""},
    {54, ""},
    {57, ""},
    {59, ""},
    {60, ""},
    {61, ""},
    {62, ""},
    {64, ""},
    {68, ""},
    {71, ""},
    {72, ""},
    {IDS_NETWORK_ERROR, ""},
    {IDS_MAILBOX_PASSED_OVER, "iiissis"}, // time, user, host, port, reason
    {IDS_ACCOUNTS_NOT_READ, "s"},
    {IDS_HOST_SLOT_MISSING, "ii"}, // slot, its byte offset
    {IDS_HOST_RECORD_MISSING, ""},
    {IDS_LOAD_FAILED, ""},
    {IDS_INI_LINE_TOO_LONG, ""},
    {IDS_TCP_NOT_STARTED, ""},
    {IDS_TCP_NOT_AVAILABLE, ""},
    {IDS_ACCOUNTS_UNREADABLE, "is"},
    {IDS_GREETING, ""},
    {IDS_IDLE_NEXT_POLL, "iii"},
    {IDS_WORK_DIR_UNUSABLE, ""},
    {IDS_TITLE, ""},
    {IDS_INI_SCRATCH, "s"},
    {IDS_INI_TIMEOUT, "u"},
    {IDS_INI_POLL, "l"},
    {IDS_INI_SESSION_LOGGING, "s"},
    {IDS_INI_SESSION_LOGMODE, "i"},
    {IDS_INI_PIPELINING, "i"},
    {IDS_INI_NOT_OPENED, ""},
    {IDS_INI_NO_GENERAL, ""},
    {IDS_INI_NO_MODULE_SECTION, ""},
    {IDS_INI_UNKNOWN_KEYWORD, "s"},
    {IDS_INI_VALUE_REPLACED, "ssi"},
    {IDS_TIMEOUT_REFUSED, "ii"},
    {IDS_POLL_REFUSED, "i"},
    {IDS_CONNECTION_PLAIN, ""},
    {IDS_CONNECTION_STLS, ""},
    {IDS_CONNECTION_DIRECT, ""},
    {IDS_LIST_NOT_READ, "s"},
    {IDS_LIST_LINES_NOT_READ, "i"},
    {IDS_ADD_NO_MEMORY, ""},
    {IDS_WORK_DIR_TOO_LONG, ""},
    {IDS_LOG_DIR_TOO_LONG, ""},
    {IDS_LOG_DIR_IS_FILE, ""},
    {IDS_LOG_DIR_NOT_CREATED, ""},
    {IDS_DEFINITIONS_NOT_SAVED, "s"},
    {IDS_ENTRY_NO_HOST, ""},
    {IDS_ENTRY_NO_USER, ""},
    {IDS_ENTRY_SEPARATOR, ""},
    {IDS_ENTRY_DASH_PASSWORD, ""},
    {IDS_ENTRY_DASH_USER, ""},
    {IDS_ENTRY_DASH_HEADERS, ""},
    {IDS_ENTRY_BAD_HOST, ""},
    {IDS_ENTRY_BAD_PORT, ""},
    {IDS_ENTRY_BAD_FLAGS, ""},
    {IDS_ENTRY_BAD_USER, ""},
    {IDS_WHY_NO_BASE_DIR, ""},
    {IDS_WHY_NO_MEMORY, ""},
    {IDS_WHY_READING_FAILED, "s"},
    {IDS_WHY_NO_WORK_DIR, ""},
    {IDS_WHY_WORK_DIR_TOO_LONG, ""},
    {IDS_WHY_NO_MAILBOX_DIR, ""},
    {IDS_WHY_SECTION_NOT_REPLACED, ""},
    {IDS_SETTINGS_NOT_SAVED, "s"},
    {IDS_WHY_CANNOT_OPEN, "s"},
    {IDS_WHY_CANNOT_READ, "s"},
    {IDS_WHY_CANNOT_CREATE, "s"},
    {IDS_WHY_CANNOT_WRITE, "s"},
    {IDS_WHY_BACKUP_NOT_WRITTEN, "s"},
    {IDS_WHY_CANNOT_REPLACE, "s"},
    {IDS_WHY_DEFINITION, "iss"}, // number, host, problem
    {IDS_WHY_KEY_INVALID, ""},
    {IDS_WHY_KEY_FILE_UNREADABLE, "s"},
    {IDS_WHY_KEY_FILE_BAD, "s"},
    {IDS_WHY_LOCK_BUSY, "s"},   // the lock file
    {IDS_WHY_LOCK_FAILED, "s"}, // the lock file
    {IDS_WHY_CHANGED_ON_DISK, ""},
    {IDS_WHY_WORK_DIR_NOT_CREATED, "s"}, // the work directory
    {IDS_WHY_WORK_DIR_NOT_DIR, "s"},     // the work directory
    {IDS_WHY_WORK_DIR_OTHERS, "s"},      // the work directory
    {IDS_USER_LINE_BREAK, ""},
    {IDS_PASSWORD_LINE_BREAK, ""},
    {IDS_CONNECT_FAILED, "sis"}, // host, port, reason
    {IDS_STLS_FAILED, "sis"},
    {IDS_STLS_REFUSED, "si"},
    {IDS_SCRATCH_NOT_SYNCED, "ss"},
    {IDS_AUTH_REFUSED, "ss"},
    {IDS_AUTH_TOKEN_REFUSED, "ss"},
    {IDS_AUTH_ABANDONED, "ss"},
    {IDS_AUTH_NOT_OFFERED, "s"},
    {IDS_AUTH_NO_TOKEN, "ss"},
    {IDS_REFRESH_FAILED, "ssss"},
    {IDS_STAT_CONNECT_ERRORS, "ss"}, // user name, host
    {IDS_STAT_STLS_ERRORS, "ss"},
    {IDS_STAT_USERNAME_ERRORS, "ss"},
    {IDS_STAT_PASSWORD_ERRORS, "ss"},
    {IDS_STAT_TCP_READ_ERRORS, "ss"},
    {IDS_STAT_FILE_ERRORS, "ss"},
    {IDS_STAT_RETRIEVALS, "ss"},
    {IDS_STAT_EVENTS, "ss"},
    {IDS_SERVER_REFUSED, "ss"},
    {IDS_NETWORK_FAILED, "s"},
    {IDS_THE_SESSION, ""},
    {IDS_SPOOL_NOT_STORED, "ss"},
    {IDS_SPOOL_KEPT, "s"},
    {IDS_SPOOL_NOT_REMOVED, "s"},
    {IDS_JOB_FAILED, ""},
    {IDS_NUL_REMOVED, "lss"},
    {IDS_NUL_REMOVED_LOG, "lss"},
    {IDS_RCPTS_NOT_STORED, "sss"},
    {IDS_OFFLINE, ""},
    {IDS_STAT_DOWNLOADED, ""},
    {IDS_STAT_DUPLICATES, ""},
    {IDS_STAT_CYCLES, ""},
};

TEST(StringTable, EveryTextAsksForTheArgumentsItsCallersPass) {
    for (const auto& [id, args] : kExpectedArguments) {
        const char* text = string_text(id);
        if (text == nullptr) {
            ADD_FAILURE() << "string " << id << " has no text";
            continue;
        }
        EXPECT_EQ(arguments_of(text), args) << "string " << id << ": \"" << text << "\"";
    }
}

// A text added without its callers' arguments stated above goes unchecked.
TEST(StringTable, EveryTextHasItsArgumentsStated) {
    for (int id = 0; id <= 65535; ++id) {
        if (string_text(id) != nullptr) {
            EXPECT_EQ(kExpectedArguments.count(id), 1u)
                << "string " << id << " (\"" << string_text(id) << "\") is not in the table above";
        }
    }
}

// The names as resources/string_ids.h spells them, with their values.
std::map<std::string, int> named_ids() {
    std::ifstream header(qbtest::source_path("resources/string_ids.h"));
    std::stringstream text;
    text << header.rdbuf();
    std::map<std::string, int> ids;
    std::regex entry(R"((IDS_\w+)\s*=\s*(\d+))");
    std::string s = text.str();
    for (std::sregex_iterator it(s.begin(), s.end(), entry), end; it != end; ++it) {
        ids[(*it)[1].str()] = std::stoi((*it)[2].str());
    }
    return ids;
}

TEST(StringTable, EveryNamedIdHasAText) {
    std::map<std::string, int> ids = named_ids();
    // The header was found and read: its first and last names are there.
    ASSERT_EQ(ids.count("IDS_PANEL_TITLE"), 1u);
    ASSERT_EQ(ids["IDS_STAT_CYCLES"], IDS_STAT_CYCLES);
    std::set<int> values;
    for (const auto& [name, id] : ids) {
        EXPECT_NE(string_text(id), nullptr) << name << " = " << id << " has no text";
        EXPECT_TRUE(values.insert(id).second) << name << " = " << id << " repeats an id";
    }
}

TEST(StringTable, LoadStringCopiesWithinTheBufferAndClearsItForAnUnknownId) {
    const char* title = string_text(IDS_TITLE);
    ASSERT_NE(title, nullptr);
    const int whole = static_cast<int>(std::strlen(title));
    struct Case {
        const char* name;
        int id;
        int size;
        int length; // returned, and the characters in the buffer
    } cases[] = {
        {"whole", IDS_TITLE, 256, whole},
        {"exactly fits", IDS_TITLE, whole + 1, whole},
        {"cut to size - 1", IDS_TITLE, 9, 8},
        {"room for the terminator only", IDS_TITLE, 1, 0},
        {"unknown id", 4, 256, 0},
    };
    for (const Case& c : cases) {
        char buffer[257]; // one beyond the largest size, to see it stay untouched
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(load_string(c.id, buffer, c.size), c.length) << c.name;
        EXPECT_EQ(std::strlen(buffer), static_cast<size_t>(c.length)) << c.name;
        EXPECT_EQ(std::string(buffer), std::string(title).substr(0, c.length)) << c.name;
        EXPECT_EQ(buffer[c.size], 'x') << c.name << ": wrote past the buffer";
    }
    char untouched = 'x';
    EXPECT_EQ(load_string(IDS_TITLE, &untouched, 0), 0);
    EXPECT_EQ(untouched, 'x');
}

TEST(StringTable, FormatStringKeepsLongResultsWhole) {
    std::string path(600, 'p');
    struct Case {
        const char* name;
        std::string got;
        std::string expected;
    } cases[] = {
        {"short", format_string(IDS_WHY_CANNOT_OPEN, "/x"), "cannot open /x"},
        {"longer than any small buffer", format_string(IDS_WHY_CANNOT_OPEN, path.c_str()),
         "cannot open " + path},
        {"several arguments", format_string(IDS_WHY_DEFINITION, 3, "pop.example", "bad"),
         "Definition 3 (pop.example): bad"},
        {"no conversions", format_string(IDS_WHY_NO_BASE_DIR), "the base directory is not set"},
        {"unknown id", format_string(4, "ignored"), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.expected) << c.name;
    }
}

} // namespace
