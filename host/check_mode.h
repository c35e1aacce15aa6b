// quorbin-host --check: tells the administrator what is wrong before the
// first poll.  The host checks its own part (settings, queue, delivery
// target); the module's part (its settings, work directory, account file and
// every enabled mailbox) is checked by the module's own check program, which
// shares the module's session code.  One line per item; 0 only when all are ok.
#pragma once

#include <string>

namespace qhost {

struct CommandLine;

// Lines of a check, "ok", "warning" or "FAILED" first.
class CheckReport {
  public:
    void ok(const std::string& what, const std::string& text) { line("ok", what, text); }
    void warn(const std::string& what, const std::string& text) { line("warning", what, text); }
    void fail(const std::string& what, const std::string& text) {
        failed_ = true;
        line("FAILED", what, text);
    }
    bool failed() const { return failed_; }

  private:
    void line(const char* verdict, const std::string& what, const std::string& text);
    bool failed_ = false;
};

// A directory the host must write: created when missing, then written to.
void check_writable_directory(const std::string& what, const std::string& dir, CheckReport& report);

// The exit status: 0 when every item is ok, 1 otherwise.
int run_check(const CommandLine& args);

} // namespace qhost
