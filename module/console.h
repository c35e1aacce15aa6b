// The module's console: the newest lines of progress and results, shown by the
// status panel's list; and the one-line hand-off to the host's system log.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/baselib/baselib.h"

#if defined(__GNUC__)
#define QB_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define QB_PRINTF(f, a)
#endif

// printf-style; splits into lines, continues an open line, keeps the newest
// console_line_limit lines.  Returns the count of characters formatted.
int console_printf(const char* format, ...) QB_PRINTF(1, 2);
// Formats into 1024 bytes and calls host_log_message with code and level.
void log_printf(int code, int level, const char* format, ...) QB_PRINTF(3, 4);

// Lines of work done ahead of its turn, shown in its turn: keep_back runs work
// with what it prints on this thread (console and log lines) held back, and
// show prints what was held, in the order it came (also when the object ends).
class HeldConsoleLines {
  public:
    HeldConsoleLines() = default;
    ~HeldConsoleLines() { show(); }
    HeldConsoleLines(const HeldConsoleLines&) = delete;
    HeldConsoleLines& operator=(const HeldConsoleLines&) = delete;

    void keep_back(const std::function<void()>& work);
    void show();

    struct Line {
        bool log;  // log_printf, else console_printf
        int code;  // log lines only
        int level; // log lines only
        std::string text;
    };

  private:
    std::vector<Line> lines_;
};

// The line list and the lock that keeps its changes apart from walks of it.
// A walker (the panel's list control, the clipboard copy, the host's mirror)
// holds the lock for the whole walk.
LIST* console_lines();
void console_lock();
void console_unlock();
bool console_line_is_open();
// Called with each line as it is committed (once, when it gets its line end),
// under the console lock; null to remove.  The host does not use it: its
// mirror listens through the window layer to the panel's list control and
// walks the list under this lock.
typedef void (*console_commit_hook)(const char* line, void* context);
void console_set_commit_hook(console_commit_hook hook, void* context);
// Tests only: empties the console.
void console_reset_for_tests();
