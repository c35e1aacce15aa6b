// quorbin-host --base DIR [--module FILE] [--once] [--once-timeout SECONDS] [--http ADDR:PORT]
//              [--core-dumps]
#pragma once

#include <string>

namespace qhost {

struct CommandLine {
    std::string base;
    std::string module; // empty: beside the program
    bool once = false;
    int once_timeout = 300;
    std::string http;
    bool core_dumps = false; // a core dump holds the account passwords in clear
};

// False with a message for the user when the arguments are not usable.
bool parse_command_line(int argc, char** argv, CommandLine* out, std::string* error);

extern const char* const kUsage;

} // namespace qhost
