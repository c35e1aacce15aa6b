/*
 * Finds, reads and operates windows of another process through window messages, and starts and
 * ends that process. Waiting is done by polling: wait_for repeats a condition until a deadline,
 * and wait_for_window builds on it. Sent messages return once the target has handled them, while
 * posted ones return at once. HostProcess keeps the process handles from start until stop, which
 * its destructor calls if they are still held.
 */
#include "tests/win32/ui_driver.h"

#include <cstring>
#include <vector>

#include "platform/ui/win32/list_queries.h"

namespace ui_driver {

std::string env(const char* name) {
    char buffer[1024] = {};
    DWORD n = GetEnvironmentVariableA(name, buffer, sizeof buffer);
    // On success n leaves out the null; for a buffer too small it is the size needed. Unset, empty
    // and overlong values (above 1023 characters) thus all give an empty string.
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

bool wait_for(const std::function<bool()>& done, int timeout_ms) {
    ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms);
    for (;;) {
        // Tested before the deadline, so done runs at least once even with a timeout of 0.
        if (done())
            return true;
        if (GetTickCount64() >= end)
            return false;
        Sleep(50);
    }
}

std::string window_text(HWND window) {
    char buffer[1024] = {};
    DWORD_PTR copied = 0;
    // The system carries WM_GETTEXT's buffer across processes. The limit of five seconds keeps a
    // hung window from holding the caller.
    SendMessageTimeoutA(window, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer),
                        SMTO_NORMAL, 5000, &copied);
    return std::string(buffer, static_cast<size_t>(copied));
}

std::string class_name(HWND window) {
    char buffer[128] = {};
    GetClassNameA(window, buffer, sizeof buffer);
    return buffer;
}

RECT rect_in_parent(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    // A RECT is laid out as two points, so both corners are converted from screen coordinates in
    // one call.
    MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

SIZE client_size(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    return {r.right, r.bottom};
}

void click(HWND dialog, int id) {
    SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

void post_click(HWND dialog, int id) {
    PostMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

void click_row(HWND list, int row, WPARAM modifiers) {
    int top = static_cast<int>(SendMessageA(list, UI_MSG_LIST_GET_TOP, 0, 0));
    // Rows are 16 pixels high and the click lands mid-row: row 5 with row 3 at the top gives y = 2
    // * 16 + 8 = 40. The row should be scrolled into view first.
    LPARAM at = MAKELPARAM(10, (row - top) * 16 + 8);
    SendMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON | modifiers, at);
    SendMessageA(list, WM_LBUTTONUP, modifiers, at);
}

void set_text(HWND dialog, int id, const std::string& text) {
    SendMessageA(GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

HWND wait_for_window(const char* class_name, const char* caption, int timeout_ms) {
    HWND found = nullptr;
    wait_for(
        [&] {
            found = FindWindowA(class_name, caption);
            // FindWindowA also finds hidden windows, so the wait goes on until the window is
            // shown.
            return found != nullptr && IsWindowVisible(found);
        },
        timeout_ms);
    return found;
}

std::string clipboard_text() {
    std::string text;
    if (!OpenClipboard(nullptr))
        return "(clipboard not opened)";
    if (HANDLE block = GetClipboardData(CF_TEXT)) {
        if (const char* data = static_cast<const char*>(GlobalLock(block))) {
            // The block stays the clipboard's property: its text is copied while locked, and it is
            // unlocked but not freed.
            text = data;
            GlobalUnlock(block);
        }
    }
    CloseClipboard();
    return text;
}

void set_clipboard_text(const std::string& text) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    if (block == nullptr)
        return;
    std::memcpy(GlobalLock(block), text.c_str(), text.size() + 1);
    GlobalUnlock(block);
    if (OpenClipboard(nullptr)) {
        EmptyClipboard();
        if (SetClipboardData(CF_TEXT, block) != nullptr)
            block = nullptr;
        CloseClipboard();
    }
    if (block != nullptr)
        GlobalFree(block);
}

bool HostProcess::start(const std::string& command_line) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // CreateProcessA takes a non-const command line, so it gets a null-terminated copy.
    std::vector<char> line(command_line.begin(), command_line.end());
    line.push_back('\0');
    return CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &info_) != 0;
}

int HostProcess::stop(HWND main_window, int timeout_ms) {
    if (info_.hProcess == nullptr)
        return -1;
    if (main_window != nullptr)
        PostMessageA(main_window, WM_CLOSE, 0, 0);
    // Remains -1 when the process has to be terminated; the 99 below is not returned.
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(info_.hProcess, static_cast<DWORD>(timeout_ms)) != WAIT_OBJECT_0) {
        TerminateProcess(info_.hProcess, 99);
        WaitForSingleObject(info_.hProcess, 5000);
    } else {
        GetExitCodeProcess(info_.hProcess, &code);
    }
    CloseHandle(info_.hProcess);
    CloseHandle(info_.hThread);
    // Cleared handles make a second stop return -1 and the destructor do nothing.
    info_ = PROCESS_INFORMATION{};
    return static_cast<int>(code);
}

HostProcess::~HostProcess() {
    // With no window to close and no time to wait, a process still running is terminated at once.
    if (info_.hProcess != nullptr)
        stop(nullptr, 0);
}

std::string program_dir() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string p = path;
    size_t slash = p.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

} // namespace ui_driver
