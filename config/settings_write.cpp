// Writing the module's section back through the host.
#include <cstdio>
#include <cstring>
#include <string>

#include "config/settings.h"
#include "module/host_ops.h"
#include "module/module_state.h"
#include "platform/baselib/baselib.h"
#include "platform/tcpip/tcpip.h"
#include "resources/string_ids.h"
#include "resources/strings.h"

namespace {

// A value is one line of the section: a line end inside it would add lines of
// its own to the host's file.
std::string one_line(std::string text) {
    size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos) {
        text.erase(end);
    }
    return text;
}

// Each format is loaded when it is used, as the table holds it.
template <typename Value> bool write_line(FILE* file, int id, Value value) {
    char format[256];
    load_string(id, format, sizeof format);
    return std::fprintf(file, format, value) >= 0;
}

bool write_section_lines(FILE* file, const SETTINGS_VALUES& v) {
    bool ok = true;
    if (v.has_scratch_dir) {
        std::string scratch = one_line(v.scratch_dir);
        if (!scratch.empty()) {
            ok = write_line(file, IDS_INI_SCRATCH, scratch.c_str()) && ok;
        }
    }
    ok = write_line(file, IDS_INI_TIMEOUT, static_cast<unsigned>(v.timeout)) && ok;
    ok = write_line(file, IDS_INI_POLL, static_cast<long>(v.poll_interval)) && ok;
    if (v.pipelining == 0) {
        ok = write_line(file, IDS_INI_PIPELINING, 0) && ok;
    }
    std::string dir = one_line(v.log_dir);
    if (!dir.empty()) {
        ok = write_line(file, IDS_INI_SESSION_LOGGING, dir.c_str()) && ok;
        ok = write_line(file, IDS_INI_SESSION_LOGMODE, v.log_mode) && ok;
    }
    return ok;
}

} // namespace

SETTINGS_VALUES current_settings_values() {
    SETTINGS_VALUES v;
    v.has_scratch_dir = settings_scratch_dir_text(v.scratch_dir);
    v.timeout = g_state.timeout.load();
    v.poll_interval = g_state.poll_interval.load();
    v.pipelining = g_state.pipelining.load();
    char log_dir[128] = {};
    v.log_mode = tcp_get_global_logging(g_state.tcp_library, log_dir);
    log_dir[sizeof log_dir - 1] = '\0';
    v.log_dir = log_dir;
    return v;
}

SettingsSectionFile::~SettingsSectionFile() {
    if (!path_.empty()) {
        std::remove(path_.c_str());
    }
}

bool SettingsSectionFile::write(const SETTINGS_VALUES& values, std::string* why) {
    char path[PTH_MAX];
    if (!pth_make_path(path, "base:", "QDCONFIG.$$$")) {
        *why = string_text(IDS_WHY_NO_BASE_DIR);
        return false;
    }
    // Made anew: a link planted under the name is replaced, never written through.
    FILE* file = qb_fopen_fresh(path, "w");
    if (file == nullptr) {
        *why = format_string(IDS_WHY_CANNOT_CREATE, path);
        return false;
    }
    path_ = path;
    bool ok = write_section_lines(file, values);
    ok = std::fclose(file) == 0 && ok;
    // A section cut short would replace the good one in the host's file.
    if (!ok) {
        *why = format_string(IDS_WHY_CANNOT_WRITE, path);
    }
    return ok;
}

bool SettingsSectionFile::hand_over(std::string* why) {
    if (host_replace_ini_section("[QuorbinD]", path_.c_str()) == 0) {
        *why = string_text(IDS_WHY_SECTION_NOT_REPLACED);
        return false;
    }
    return true;
}

bool write_settings_section(std::string* why) {
    std::string ignored;
    std::string& reason = why != nullptr ? *why : ignored;
    SettingsSectionFile section;
    return section.write(current_settings_values(), &reason) && section.hand_over(&reason);
}
