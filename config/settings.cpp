// Reading the module's settings from "QUORBIN.INI".
#include "config/settings.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "config/settings_bounds.h"
#include "config/settings_lines.h"
#include "module/console.h"
#include "module/module_state.h"
#include "platform/baselib/baselib.h"
#include "platform/baselib/file_handle.h"
#include "platform/tcpip/tcpip.h"
#include "resources/string_ids.h"
#include "resources/strings.h"

namespace {

// The tag under which the TCP/IP library keeps this module's session logs.
constexpr const char* kLogTag = "QD";

void replace_my_name(const char* name) {
    size_t n = std::strlen(name);
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (copy == nullptr) {
        return;
    }
    std::memcpy(copy, name, n + 1);
    std::free(g_state.my_name);
    g_state.my_name = copy;
}

// Calls handle(keyword, value) for each keyword line of the section the file
// stands in, up to the next header or the end.  Lines beyond the limits are
// passed to too_long instead, so that a cut value is never taken for the whole.
template <typename Handle, typename TooLong>
void read_section(FILE* file, Handle handle, TooLong too_long) {
    INI_LINE line;
    while (read_ini_line(file, line) && line.text[0] != '[') {
        if (line.too_long || !ini_line_fits(line.text)) {
            too_long();
            continue;
        }
        char keyword[PARSE_KEYWORD_SIZE];
        char value[PARSE_VALUE_SIZE];
        if (parse_line(line.text, keyword, value, ':')) {
            handle(keyword, value);
        }
    }
}

void read_general_section(FILE* file) {
    read_section(
        file,
        [](const char* keyword, const char* value) {
            if (ini_name_equal(keyword, "MYNAME")) {
                replace_my_name(value);
            }
        },
        [] {});
}

// A file that holds an unusable value still loads, with a usable one in its
// place and a word on the console.
int bounded_number(const char* value, const SETTING_BOUNDS& bounds) {
    int used = 0;
    if (!setting_in_bounds(value, bounds, &used)) {
        console_printf(string_text(IDS_INI_VALUE_REPLACED), bounds.keyword, value, used);
    }
    return used;
}

void apply_module_key(const char* keyword, const char* value) {
    if (ini_name_equal(keyword, "SESSION_LOGGING")) {
        tcp_set_global_logging(g_state.tcp_library, value, kLogTag, -1);
    } else if (ini_name_equal(keyword, "SESSION_LOGMODE")) {
        tcp_set_global_logging(g_state.tcp_library, nullptr, kLogTag, settings_number(value));
    } else if (ini_name_equal(keyword, "SCRATCH")) {
        settings_replace_scratch_dir(value);
    } else if (ini_name_equal(keyword, "TIMEOUT")) {
        g_state.timeout = bounded_number(value, kTimeoutBounds);
    } else if (ini_name_equal(keyword, "POLL")) {
        g_state.poll_interval = bounded_number(value, kPollBounds);
    } else if (ini_name_equal(keyword, "PIPELINING")) {
        g_state.pipelining = settings_number(value) != 0 ? 1 : 0;
    } else {
        console_printf(string_text(IDS_INI_UNKNOWN_KEYWORD), keyword);
    }
}

void read_module_section(FILE* file) {
    read_section(file, apply_module_key,
                 [] { console_printf("%s", string_text(IDS_INI_LINE_TOO_LONG)); });
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// The name of a header line "[name]", read as the host reads it when it
// replaces a section, so that the section the dialog saves is the one read at
// the next start: blanks around the name do not count, a missing "]" is
// forgiven, and a last character that is not "]" belongs to the name.
const char* header_name(char* text) {
    trim_trailing_whitespace(text);
    size_t n = std::strlen(text);
    if (n > 1 && text[n - 1] == ']') {
        text[--n] = '\0';
    }
    trim_trailing_whitespace(text);
    const char* name = text + 1;
    while (is_blank(*name)) {
        ++name;
    }
    return name;
}

} // namespace

int find_ini_section(FILE* file, const char* name) {
    std::rewind(file);
    INI_LINE line;
    while (read_ini_line(file, line)) {
        if (line.text[0] != '[' || line.too_long) {
            continue;
        }
        if (ini_name_equal(header_name(line.text), name)) {
            return 1;
        }
    }
    return 0;
}

int read_settings() {
    char path[PTH_MAX];
    FileHandle file;
    if (pth_make_path(path, "base:", "QUORBIN.INI")) {
        file.reset(std::fopen(path, "r"));
    }
    if (!file) {
        console_printf("%s", string_text(IDS_INI_NOT_OPENED));
        return 0;
    }
    if (!find_ini_section(file.get(), "GENERAL")) {
        console_printf("%s", string_text(IDS_INI_NO_GENERAL));
        return 0;
    }
    read_general_section(file.get());
    if (!find_ini_section(file.get(), "QuorbinD")) {
        console_printf("%s", string_text(IDS_INI_NO_MODULE_SECTION));
        return 0;
    }
    read_module_section(file.get());
    return 1;
}
