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

bool write_section_lines(FILE* file) {
    bool ok = true;
    std::string scratch;
    if (settings_scratch_dir_text(scratch)) {
        scratch = one_line(scratch);
        if (!scratch.empty()) {
            ok = write_line(file, IDS_INI_SCRATCH, scratch.c_str()) && ok;
        }
    }
    ok = write_line(file, IDS_INI_TIMEOUT, static_cast<unsigned>(g_state.timeout.load())) && ok;
    ok = write_line(file, IDS_INI_POLL, static_cast<long>(g_state.poll_interval.load())) && ok;
    if (g_state.pipelining == 0) {
        ok = write_line(file, IDS_INI_PIPELINING, 0) && ok;
    }
    char log_dir[128] = {};
    int mode = tcp_get_global_logging(g_state.tcp_library, log_dir);
    log_dir[sizeof log_dir - 1] = '\0';
    std::string dir = one_line(log_dir);
    if (!dir.empty()) {
        ok = write_line(file, IDS_INI_SESSION_LOGGING, dir.c_str()) && ok;
        ok = write_line(file, IDS_INI_SESSION_LOGMODE, mode) && ok;
    }
    return ok;
}

} // namespace

void write_settings_section() {
    char path[PTH_MAX];
    if (!pth_make_path(path, "base:", "QDCONFIG.$$$")) {
        return;
    }
    FILE* file = qb_fopen_private(path, "w");
    if (file == nullptr) {
        return;
    }
    bool ok = write_section_lines(file);
    ok = std::fclose(file) == 0 && ok;
    // A section cut short would replace the good one in the host's file.
    if (ok) {
        host_replace_ini_section("[QuorbinD]", path);
    }
    std::remove(path);
}
