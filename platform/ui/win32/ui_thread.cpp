// The UI thread: the thread that runs the message loop.  The system itself
// carries a send from another thread to a window over to the window's own
// thread while the sender waits, so the loop only takes messages and hands
// the keys of a dialog to it.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/ui/ui_thread.h"
#include "platform/ui/win32/win32_ui.h"

using namespace qui_win32;

namespace {

std::atomic<DWORD> g_loop_thread{0};
std::mutex g_thread_lock;
std::thread g_thread;

// The dialog a message is for, when it is for one (the keys of a dialog go
// through the dialog manager: Tab, Enter, Escape).
HWND dialog_of(HWND window) {
    for (HWND w = window; w != nullptr; w = GetParent(w)) {
        char name[16] = {};
        if (GetClassNameA(w, name, sizeof name) > 0 && lstrcmpA(name, "#32770") == 0)
            return w;
        if ((GetWindowLongA(w, GWL_STYLE) & WS_CHILD) == 0)
            break;
    }
    return nullptr;
}

void dispatch(MSG& msg) {
    HWND dialog = dialog_of(msg.hwnd);
    if (dialog != nullptr && IsDialogMessageA(dialog, &msg))
        return;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
}

} // namespace

extern "C" {

UI_API int ui_run_loop(void) {
    DWORD self = GetCurrentThreadId();
    DWORD none = 0;
    if (!g_loop_thread.compare_exchange_strong(none, self) && none != self)
        return -1;
    MSG msg;
    int code = 0;
    for (;;) {
        BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0) {
            code = static_cast<int>(msg.wParam);
            break;
        }
        if (got < 0) {
            code = -1;
            break;
        }
        dispatch(msg);
    }
    g_loop_thread = 0;
    return code;
}

UI_API int ui_pump(void) {
    DWORD loop = g_loop_thread;
    if (loop != 0 && loop != GetCurrentThreadId())
        return -1;
    int done = 0;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        dispatch(msg);
        ++done;
    }
    return done;
}

UI_API void ui_quit(int code) {
    DWORD loop = g_loop_thread;
    if (loop == GetCurrentThreadId())
        PostQuitMessage(code);
    else if (loop != 0)
        PostThreadMessageA(loop, WM_QUIT, static_cast<WPARAM>(code), 0);
}

UI_API int ui_is_ui_thread(void) {
    return g_loop_thread == GetCurrentThreadId() ? 1 : 0;
}

UI_API int ui_loop_running(void) {
    return g_loop_thread != 0 ? 1 : 0;
}

UI_API int ui_start_thread(void) {
    std::lock_guard<std::mutex> hold(g_thread_lock);
    if (g_loop_thread != 0 || g_thread.joinable())
        return 0;
    std::mutex m;
    std::condition_variable cv;
    bool started = false;
    g_thread = std::thread([&] {
        MSG msg;
        // The thread's queue exists before anyone posts to it.
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
        g_loop_thread = GetCurrentThreadId();
        {
            std::lock_guard<std::mutex> lock(m);
            started = true;
        }
        cv.notify_one();
        ui_run_loop();
    });
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return started; });
    return 1;
}

UI_API void ui_stop_thread(void) {
    std::lock_guard<std::mutex> hold(g_thread_lock);
    if (!g_thread.joinable())
        return;
    DWORD loop = g_loop_thread;
    if (loop != 0)
        PostThreadMessageA(loop, WM_QUIT, 0, 0);
    g_thread.join();
}

} // extern "C"
