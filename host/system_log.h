// The host's system log: the module's host_log_message lines and the host's own
// messages, one line each in quorbin.log and on standard error.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "host/durable_file.h"
#include "host/host_hooks.h"

namespace qhost {

class SystemLog {
  public:
    // Opens (appends to) the log file; an empty path logs to standard error only.
    bool open(const std::string& path, bool to_stderr);
    // "2026-12-22T18:03:37+01:00 [code/level] text": line ends and control
    // characters inside text become blanks, so that one call is one line.
    void write(int code, int level, std::string_view text);
    void close();

  private:
    std::mutex mutex_;
    UniqueFd fd_;
    bool to_stderr_ = true;
};

// Turns text into one printable line: CR, LF, TAB and other controls become blanks.
std::string one_log_line(std::string_view text);

} // namespace qhost
