// The console line list: printf-style text split into lines, an open line that
// the next call continues, and only the newest lines kept.
#include "module/console.h"
#include "module/console_release.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "module/host_ops.h"
#include "module/module_state.h"
#include "platform/ui/ui.h"

namespace {

// Each line is cut to k_line_max characters.  A call's text is taken whole,
// so that no line end is lost with a cut.
constexpr int kLineMax = 255;
constexpr int kListControl = 100;

std::mutex g_console_mutex;
LIST g_lines{}; // zero-filled: nodes hold the pointers given, the texts are ours
bool g_line_open = false;
int g_line_limit = 100;
// Each line's node tag is its sequence number: positive once the line has its
// line end, negated while it is still open.  Numbers only grow (also across a
// release), so that a reader of the list (the host's mirror) can tell which
// lines it has already handed on and which one is still being written.
int g_last_sequence = 0;
console_commit_hook g_hook = nullptr;
void* g_hook_context = nullptr;

// What one call changed, for the list control once the lock is let go.
struct CONSOLE_CHANGE {
    int removed = 0;
    LIST_NODE* newest = nullptr;
};

// The whole formatted text; empty when the format cannot be used.
std::string format_text(const char* format, va_list args) {
    char small[512];
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(small, sizeof small, format, args);
    std::string text;
    if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
        text.assign(small, static_cast<size_t>(n));
    } else if (n >= 0) {
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<size_t>(n));
    }
    va_end(again);
    return text;
}

char* copy_text(const char* text) {
    size_t n = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (copy != nullptr) {
        std::memcpy(copy, text, n + 1);
    }
    return copy;
}

int next_sequence() {
    // The tag is an int: after INT_MAX lines (decades of polling) the count
    // starts again at 1, which a reader sees as a newest number below the one
    // it saw last.
    g_last_sequence = g_last_sequence < INT_MAX ? g_last_sequence + 1 : 1;
    return g_last_sequence;
}

void append_line(const char* text, bool complete) {
    char* copy = copy_text(text);
    if (copy == nullptr) {
        return;
    }
    int sequence = next_sequence();
    if (add_list_item_a(&g_lines, copy, complete ? sequence : -sequence) == nullptr) {
        std::free(copy);
    }
}

// Step 4: the open line takes the text, or a new line is appended.
void commit(const char* text, bool complete) {
    if (g_line_open && g_lines.tail != nullptr) {
        char* copy = copy_text(text);
        if (copy != nullptr) {
            std::free(g_lines.tail->data);
            g_lines.tail->data = copy;
        }
        if (complete && g_lines.tail->tag < 0) {
            g_lines.tail->tag = -g_lines.tail->tag;
        }
    } else {
        append_line(text, complete);
    }
    g_line_open = false;
    if (complete && g_hook != nullptr) {
        g_hook(text, g_hook_context);
    }
}

// Step 1: the open line's text followed by the new text.
std::string build_work_text(const std::string& formatted) {
    std::string work;
    if (g_line_open && g_lines.tail != nullptr) {
        work = static_cast<const char*>(g_lines.tail->data);
    }
    work += formatted;
    return work;
}

// Steps 2 and 3.  A CR ends the text where it stands and sends the writing back
// to the start; what follows overwrites the line.  Characters beyond k_line_max
// are dropped.
void split_into_lines(const std::string& work) {
    char line[kLineMax + 1];
    line[0] = '\0';
    int pos = 0;
    char previous = '\0';
    bool stored = false;
    for (char c : work) {
        if (c == '\r') {
            line[pos] = '\0';
            pos = 0;
            stored = false;
        } else if (c == '\n') {
            if (previous != '\r') {
                line[pos] = '\0';
                pos = 0;
            }
            commit(line, true);
            stored = false;
        } else {
            if (pos < kLineMax) {
                line[pos++] = c;
            }
            stored = true;
        }
        previous = c;
    }
    if (stored) {
        line[pos] = '\0';
        commit(line, false);
        g_line_open = true;
    }
}

int drop_oldest_lines() {
    int removed = 0;
    while (g_lines.count > g_line_limit && g_lines.head != nullptr) {
        LIST_NODE* oldest = g_lines.head;
        void* text = oldest->data;
        del_list_item(&g_lines, oldest);
        std::free(text);
        ++removed;
    }
    return removed;
}

CONSOLE_CHANGE add_text(const std::string& formatted) {
    std::lock_guard<std::mutex> lock(g_console_mutex);
    split_into_lines(build_work_text(formatted));
    CONSOLE_CHANGE change;
    change.removed = drop_oldest_lines();
    change.newest = g_lines.tail;
    return change;
}

// Step 6.  Sent without the console lock: the control handles them on the
// interface thread, which takes the lock itself to walk the list.
void tell_list_control(const CONSOLE_CHANGE& change) {
    UI_HWND panel = static_cast<UI_HWND>(g_state.panel.load());
    if (panel == nullptr) {
        return;
    }
    if (change.removed > 0) {
        ui_send_dlg_item_message(panel, kListControl, UI_MSG_LIST_RELEASE, 0, 0);
    }
    if (change.newest != nullptr) {
        ui_send_dlg_item_message(panel, kListControl, UI_MSG_LIST_SET_CURRENT, 1,
                                 reinterpret_cast<UI_LPARAM>(change.newest));
    }
}

// Where this thread's lines go while a HeldConsoleLines keeps them back.
thread_local std::vector<HeldConsoleLines::Line>* t_held = nullptr;

void log_text(int code, int level, const char* text) {
    if (g_state.host != nullptr && g_state.host->slots[HOST_SLOT_LOG_MESSAGE] != nullptr) {
        host_log_message(code, level, text);
    }
}

} // namespace

int console_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string formatted = format_text(format, args);
    va_end(args);
    int n = static_cast<int>(formatted.size());
    if (t_held != nullptr)
        t_held->push_back({false, 0, 0, std::move(formatted)});
    else
        tell_list_control(add_text(formatted));
    return n;
}

void log_printf(int code, int level, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) {
        text[0] = '\0';
    }
    if (t_held != nullptr)
        t_held->push_back({true, code, level, text});
    else
        log_text(code, level, text);
}

void HeldConsoleLines::keep_back(const std::function<void()>& work) {
    struct Restore {
        std::vector<Line>* outer;
        ~Restore() { t_held = outer; }
    } restore{t_held};
    t_held = &lines_;
    work();
}

void HeldConsoleLines::show() {
    std::vector<Line> lines;
    lines.swap(lines_);
    for (const Line& line : lines) {
        if (t_held != nullptr)
            t_held->push_back(line);
        else if (line.log)
            log_text(line.code, line.level, line.text.c_str());
        else
            tell_list_control(add_text(line.text));
    }
}

LIST* console_lines() {
    return &g_lines;
}

void console_lock() {
    g_console_mutex.lock();
}

void console_unlock() {
    g_console_mutex.unlock();
}

bool console_line_is_open() {
    std::lock_guard<std::mutex> lock(g_console_mutex);
    return g_line_open;
}

void console_set_commit_hook(console_commit_hook hook, void* context) {
    std::lock_guard<std::mutex> lock(g_console_mutex);
    g_hook = hook;
    g_hook_context = context;
}

void console_reset_for_tests() {
    console_release();
}

void console_release() {
    std::lock_guard<std::mutex> lock(g_console_mutex);
    while (g_lines.head != nullptr) {
        void* text = g_lines.head->data;
        del_list_item(&g_lines, g_lines.head);
        std::free(text);
    }
    g_line_open = false;
}
