#include "host/command_line.h"

#include <cstdlib>
#include <cstring>

#include "host/web/web_listen.h"

namespace qhost {

const char* const kUsage =
    "usage: quorbin-host --base DIR [--module FILE] [--once] [--once-timeout SECONDS]\n"
    "                    [--http ADDR:PORT] [--core-dumps]\n";

namespace {

bool parse_seconds(const char* text, int* out) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text || *end != 0 || value < 1 || value > 86400)
        return false;
    *out = static_cast<int>(value);
    return true;
}

} // namespace

bool parse_command_line(int argc, char** argv, CommandLine* out, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool has_value = i + 1 < argc;
        if (arg == "--once") {
            out->once = true;
        } else if (arg == "--core-dumps") {
            out->core_dumps = true;
        } else if ((arg == "--base" || arg == "--module" || arg == "--http" ||
                    arg == "--once-timeout") &&
                   !has_value) {
            *error = arg + " needs a value";
            return false;
        } else if (arg == "--base") {
            out->base = argv[++i];
        } else if (arg == "--module") {
            out->module = argv[++i];
        } else if (arg == "--http") {
            out->http = argv[++i];
            qweb::ListenAddress address;
            if (!qweb::parse_listen_address(out->http, &address, error))
                return false;
        } else if (arg == "--once-timeout") {
            if (!parse_seconds(argv[++i], &out->once_timeout)) {
                *error = "--once-timeout needs a number of seconds from 1 to 86400";
                return false;
            }
        } else {
            *error = "unknown argument " + arg;
            return false;
        }
    }
    if (out->base.empty()) {
        *error = "--base DIR is required";
        return false;
    }
    return true;
}

} // namespace qhost
