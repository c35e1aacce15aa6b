/*
 * Checks which thread carries out a sent message. With no loop running, a send runs on the
 * caller's own thread; once a loop runs, the sender waits until the UI thread has handled it. The
 * probe window records the thread it was called on, and a gate can hold it inside a message to
 * keep the UI thread busy.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "tests/platform/ui/ui_fixture.h"

namespace {

constexpr unsigned kBusy = 0x8001;
constexpr unsigned kWhere = 0x8002;

// A handshake under m: the handler sets entered, and the test sets open to let it go.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool entered = false;
    bool open = false;
};

Gate* g_gate = nullptr;
// Atomic because the test reads it while a send is still pending. The plain thread ids are read
// after a join or a returned send.
std::atomic<int> g_where_calls{0};
std::thread::id g_where_thread;
std::thread::id g_busy_thread;

UI_LRESULT probe_proc(UI_HWND w, unsigned m, UI_WPARAM wp, UI_LPARAM lp) {
    if (m == kBusy) {
        std::unique_lock<std::mutex> l(g_gate->m);
        g_busy_thread = std::this_thread::get_id();
        g_gate->entered = true;
        g_gate->cv.notify_all();
        // Waiting releases the mutex, so the test can open the gate while this handler still
        // occupies the UI thread.
        g_gate->cv.wait(l, [] { return g_gate->open; });
        return 1;
    }
    if (m == kWhere) {
        g_where_thread = std::this_thread::get_id();
        ++g_where_calls;
        return 77;
    }
    return ui_def_window_proc(w, m, wp, lp);
}

class ThreadTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        UI_WNDCLASS wc{};
        wc.proc = probe_proc;
        wc.class_name = "probe";
        ASSERT_NE(ui_register_class(&wc), 0);
        window = ui_create_window("probe", "", 0, 0, 0, 10, 10, nullptr, 0, nullptr);
        ASSERT_NE(window, nullptr);
        g_where_calls = 0;
    }
    UI_HWND window = nullptr;
};

TEST_F(ThreadTest, WithoutALoopASendRunsOnTheCallersThread) {
    EXPECT_EQ(ui_send_message(window, kWhere, 0, 0), 77);
    EXPECT_EQ(g_where_thread, std::this_thread::get_id());
    std::thread::id other;
    std::thread t([&] {
        other = std::this_thread::get_id();
        ui_send_message(window, kWhere, 0, 0);
    });
    t.join();
    EXPECT_EQ(g_where_thread, other);
}

TEST_F(ThreadTest, WorkerSendWaitsWhileTheUiThreadIsBusyAndIsCarriedOutThere) {
    Gate gate;
    g_gate = &gate;
    ASSERT_EQ(ui_start_thread(), 1);
    std::thread busy([&] { ui_send_message(window, kBusy, 0, 0); });
    {
        // Makes sure that the UI thread is inside the handler before the worker sends.
        std::unique_lock<std::mutex> l(gate.m);
        gate.cv.wait(l, [&] { return gate.entered; });
    }
    std::atomic<bool> returned{false};
    UI_LRESULT result = 0;
    std::thread::id worker_id;
    std::thread worker([&] {
        worker_id = std::this_thread::get_id();
        result = ui_send_message(window, kWhere, 0, 0);
        returned = true;
    });
    // A slow worker cannot fail this check; it would merely not have returned yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(returned.load()) << "the sender must wait for the busy UI thread";
    EXPECT_EQ(g_where_calls.load(), 0);
    {
        std::lock_guard<std::mutex> l(gate.m);
        gate.open = true;
        gate.cv.notify_all();
    }
    // The join makes the plain variables result and worker_id readable here.
    worker.join();
    busy.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(result, 77);
    EXPECT_EQ(g_where_calls.load(), 1);
    EXPECT_EQ(g_where_thread, g_busy_thread) << "carried out on the UI thread";
    EXPECT_NE(g_where_thread, worker_id);
    // The gate is a local, so the pointer must not outlive it.
    g_gate = nullptr;
}

TEST_F(ThreadTest, OneLoopAtATimeAndPumpingBelongsToTheUiThread) {
    ASSERT_EQ(ui_start_thread(), 1);
    EXPECT_EQ(ui_start_thread(), 0);
    EXPECT_EQ(ui_run_loop(), -1);
    // Another thread owns the loop, so pumping from here is refused until that loop has stopped.
    EXPECT_EQ(ui_pump(), -1);
    EXPECT_EQ(ui_is_ui_thread(), 0);
    EXPECT_EQ(ui_loop_running(), 1);
    ui_stop_thread();
    EXPECT_EQ(ui_loop_running(), 0);
    EXPECT_GE(ui_pump(), 0);
}

TEST_F(ThreadTest, QuitCodeIsTheLoopsResult) {
    int code = 0;
    std::thread::id ui_id;
    std::thread ui([&] {
        ui_id = std::this_thread::get_id();
        code = ui_run_loop();
    });
    // Without this wait the send could run on this thread, and the last check would fail.
    while (!ui_loop_running())
        std::this_thread::yield();
    // Work still reaches the loop before the quit.
    EXPECT_EQ(ui_send_message(window, kWhere, 0, 0), 77);
    ui_quit(5);
    ui.join();
    EXPECT_EQ(code, 5);
    EXPECT_EQ(g_where_thread, ui_id);
}

} // namespace
