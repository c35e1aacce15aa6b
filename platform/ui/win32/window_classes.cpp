// Window classes registered through the layer, and windows made through it.
// The system calls a class's procedure as stdcall; ours are plain functions,
// so every class of ours gets one adapter procedure that looks up the class's
// own procedure by its atom and calls it.
#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/ui/win32/win32_ui.h"

using namespace qui_win32;

namespace {

// Registers window classes whose procedures are plain functions, by giving the system one stdcall
// procedure for all of them, class_adapter. ui_register_class stores the real procedure under the
// class's atom; for each message the adapter reads the window's class atom, finds the procedure
// through proc_of and calls it. A second map, keyed by lower-case name, keeps the full record for
// ui_get_class_info, ui_unregister_class and the reset. One mutex guards the maps and the set of
// top-level windows, and it must not be held during a call that can send messages, because the
// adapter takes it again.
struct ClassRecord {
    // Copied from the caller, including its two string pointers, which may not outlive the
    // registration; the strings below are the layer's own copies.
    UI_WNDCLASS wc{};
    std::string name;
    std::string menu_name;
    ATOM atom = 0;
};

std::mutex g_lock;
// Never destroyed: windows may still get messages while the process ends.
auto& g_by_atom = *new std::map<ATOM, UI_WNDPROC>();
// Keys are lower-case, so "QUI_Frame" and "qui_frame" meet in one record; the spelling given at
// registration stays in the record's name.
auto& g_by_name = *new std::map<std::string, ClassRecord>();
// Top-level windows made through ui_create_window, for the tests' reset.
auto& g_top_level = *new std::set<HWND>();

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

UI_WNDPROC proc_of(HWND window) {
    ATOM atom = static_cast<ATOM>(GetClassLongA(window, GCW_ATOM));
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = g_by_atom.find(atom);
    // Returns a copy of the pointer, so the procedure runs without the lock. Atom 0, the result
    // for a bad window, is never stored and gives null.
    return it != g_by_atom.end() ? it->second : nullptr;
}

LRESULT CALLBACK class_adapter(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    UI_WNDPROC proc = proc_of(window);
    // The last message a window gets, after which its handle may be reused, so it leaves the set
    // here. For child windows, which are not in the set, the erase does nothing.
    if (message == WM_NCDESTROY) {
        std::lock_guard<std::mutex> hold(g_lock);
        g_top_level.erase(window);
    }
    return proc != nullptr ? proc(ui(window), message, wparam, lparam)
                           : DefWindowProcA(window, message, wparam, lparam);
}

} // namespace

namespace qui_win32 {

HINSTANCE layer_instance() {
    static HINSTANCE instance = [] {
        HMODULE module = nullptr;
        // Finds the module that contains the adapter's code, which need not be the program's own.
        // The reference count is left alone, so there is nothing to release.
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCSTR>(&class_adapter), &module);
        return static_cast<HINSTANCE>(module);
    }();
    return instance;
}

} // namespace qui_win32

extern "C" {

UI_API UI_ATOM ui_register_class(const UI_WNDCLASS* wc) {
    if (wc == nullptr || wc->proc == nullptr || wc->class_name == nullptr ||
        wc->class_name[0] == '\0' || wc->window_extra < 0 || wc->window_extra > 1024 ||
        wc->class_extra < 0 || wc->class_extra > 1024)
        return 0;
    WNDCLASSA sys{};
    sys.style = wc->style;
    sys.lpfnWndProc = class_adapter;
    sys.cbClsExtra = wc->class_extra;
    sys.cbWndExtra = wc->window_extra;
    sys.hInstance =
        wc->instance != nullptr ? static_cast<HINSTANCE>(wc->instance) : GetModuleHandleA(nullptr);
    sys.hIcon = reinterpret_cast<HICON>(wc->icon);
    sys.hCursor = reinterpret_cast<HCURSOR>(wc->cursor);
    sys.hbrBackground = reinterpret_cast<HBRUSH>(wc->background);
    sys.lpszMenuName = wc->menu_name;
    sys.lpszClassName = wc->class_name;
    // Held over both the registration and the map entries: if another thread creates a window of
    // the class at once, its first message waits in proc_of until the procedure is stored.
    std::lock_guard<std::mutex> hold(g_lock);
    ATOM atom = RegisterClassA(&sys);
    if (atom == 0)
        return 0;
    g_by_atom[atom] = wc->proc;
    ClassRecord& record = g_by_name[lower(wc->class_name)];
    record.wc = *wc;
    record.name = wc->class_name;
    record.menu_name = wc->menu_name != nullptr ? wc->menu_name : "";
    record.atom = atom;
    return atom;
}

UI_API int ui_unregister_class(const char* class_name, void* instance) {
    if (class_name == nullptr)
        return 0;
    std::lock_guard<std::mutex> hold(g_lock);
    // Fails while a window of the class exists; the records then stay, since its messages still
    // need the procedure.
    if (!UnregisterClassA(class_name, instance != nullptr ? static_cast<HINSTANCE>(instance)
                                                          : GetModuleHandleA(nullptr)))
        return 0;
    auto it = g_by_name.find(lower(class_name));
    if (it != g_by_name.end()) {
        g_by_atom.erase(it->second.atom);
        g_by_name.erase(it);
    }
    return 1;
}

UI_API int ui_get_class_info(const char* class_name, UI_WNDCLASS* wc) {
    if (class_name == nullptr || wc == nullptr)
        return 0;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        auto it = g_by_name.find(lower(class_name));
        if (it != g_by_name.end()) {
            *wc = it->second.wc;
            // Points into the stored record, so both strings are valid only until the class is
            // unregistered or registered anew.
            wc->class_name = it->second.name.c_str();
            wc->menu_name = it->second.menu_name.empty() ? nullptr : it->second.menu_name.c_str();
            return 1;
        }
    }
    // A class of the system's: its procedure is no plain function of ours.
    WNDCLASSA sys{};
    // Asked without an instance first, for the system's classes, then with the layer's module,
    // under which its own classes are registered.
    if (!GetClassInfoA(nullptr, class_name, &sys) &&
        !GetClassInfoA(layer_instance(), class_name, &sys))
        return 0;
    *wc = UI_WNDCLASS{};
    // The record was cleared just before, so proc and menu_name stay null for these classes, and
    // class_name is the caller's own pointer.
    wc->style = sys.style;
    wc->class_extra = sys.cbClsExtra;
    wc->window_extra = sys.cbWndExtra;
    wc->instance = sys.hInstance;
    wc->icon = reinterpret_cast<intptr_t>(sys.hIcon);
    wc->cursor = reinterpret_cast<UI_CURSOR>(sys.hCursor);
    wc->background = reinterpret_cast<intptr_t>(sys.hbrBackground);
    wc->class_name = class_name;
    return 1;
}

UI_API UI_HWND ui_create_window(const char* class_name, const char* text, uint32_t style, int x,
                                int y, int width, int height, UI_HWND parent, int id,
                                void* instance) {
    if (class_name == nullptr)
        return nullptr;
    ensure_layer_classes();
    bool child = (style & UI_WS_CHILD) != 0;
    // The system reads this argument as a control id for a child and as a menu handle otherwise,
    // so the id is dropped for a top-level window.
    HMENU menu = child ? reinterpret_cast<HMENU>(static_cast<intptr_t>(id)) : nullptr;
    // Called without the lock: creation sends messages to the adapter before it returns.
    HWND window = CreateWindowExA(
        0, class_name, text != nullptr ? text : "", style, x, y, width, height, win(parent), menu,
        instance != nullptr ? static_cast<HINSTANCE>(instance) : GetModuleHandleA(nullptr),
        nullptr);
    if (window != nullptr && !child) {
        std::lock_guard<std::mutex> hold(g_lock);
        g_top_level.insert(window);
    }
    return ui(window);
}

// Windows of the system's classes never reach the adapter, so the set may
// hold handles of windows already gone: IsWindow tells.  The classes
// registered through the layer are forgotten too, once their windows are.
UI_API void ui_reset_for_tests(void) {
    std::set<HWND> windows;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        // The set is emptied by a swap because each DestroyWindow below reaches the adapter, which
        // locks and erases from g_top_level; iterating the shared set would deadlock or break the
        // loop.
        windows.swap(g_top_level);
    }
    // DestroyWindow works only on the creating thread, so windows of other threads are passed
    // over. Destroying an owner also destroys the windows it owns, hence a fresh IsWindow for
    // each.
    for (HWND w : windows)
        if (IsWindow(w) && GetWindowThreadProcessId(w, nullptr) == GetCurrentThreadId())
            DestroyWindow(w);
    std::map<std::string, ClassRecord> classes;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        classes.swap(g_by_name);
    }
    for (const auto& [key, record] : classes) {
        // The same fallback as at registration, since the stored record keeps a null instance as
        // null.
        HINSTANCE instance = record.wc.instance != nullptr
                                 ? static_cast<HINSTANCE>(record.wc.instance)
                                 : GetModuleHandleA(nullptr);
        if (UnregisterClassA(record.name.c_str(), instance)) {
            std::lock_guard<std::mutex> hold(g_lock);
            // Removed only after success, so windows that keep a class alive still find their
            // procedure.
            g_by_atom.erase(record.atom);
        } else {
            // Still in use by a window of another thread: kept.
            std::lock_guard<std::mutex> hold(g_lock);
            // emplace leaves an entry alone that was registered under this name since the swap.
            g_by_name.emplace(key, record);
        }
    }
}

} // extern "C"
