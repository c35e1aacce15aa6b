// quorbin-host --base DIR [--module FILE] [--once] [--once-timeout SECONDS] [--http ADDR:PORT]
//              [--core-dumps]
//              | --base DIR --check | --base DIR --queue | --base DIR --requeue ID
//              | --help | --version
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
    bool check = false;
    bool list_queue = false; // --queue
    std::string requeue;     // --requeue ID
    bool help = false;
    bool version = false;
};

// False with a message for the user when the arguments are not usable.
bool parse_command_line(int argc, char** argv, CommandLine* out, std::string* error);

extern const char* const kUsage;
extern const char* const kHelpText;

} // namespace qhost
