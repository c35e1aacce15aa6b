// Shared set-up of the window layer's tests: a clean layer, a message log and
// small helpers to build windows and find them in snapshots.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/frontend.h"
#include "platform/ui/list_control.h"
#include "platform/ui/ui_thread.h"
#include "platform/ui/window.h"

// One message as the observer saw it, with its four arguments unchanged.
struct SentMessage {
    UI_HWND window;
    unsigned message;
    UI_WPARAM wparam;
    UI_LPARAM lparam;
};

class UiTest : public ::testing::Test {
  protected:
    // The observer goes in after the reset and gets this test object as its context, which is how
    // the static function finds the log to write to.
    void SetUp() override {
        ui_reset_for_tests();
        ui_set_message_observer(&UiTest::observe, this);
    }
    // The thread is stopped before the reset, so the layer is not cleared while that thread may
    // still use it.
    void TearDown() override {
        ui_stop_thread();
        ui_reset_for_tests();
    }

    // Static because the observer is a plain function pointer. The lock covers messages that
    // arrive on another thread than the test's own.
    static void observe(UI_HWND w, unsigned m, UI_WPARAM wp, UI_LPARAM lp, void* ctx) {
        auto* self = static_cast<UiTest*>(ctx);
        std::lock_guard<std::mutex> lock(self->log_mutex);
        self->log.push_back(SentMessage{w, m, wp, lp});
    }

    // Returns copies in order of arrival, so the caller can read them without the lock. A message
    // number of 0 matches every message to the window.
    std::vector<SentMessage> messages_to(UI_HWND w, unsigned m) {
        std::lock_guard<std::mutex> lock(log_mutex);
        std::vector<SentMessage> out;
        for (const auto& s : log)
            if (s.window == w && (m == 0 || s.message == m))
                out.push_back(s);
        return out;
    }

    // The result points into s, so the snapshot must outlive it. With a temporary snapshot the
    // caller has to copy the result within the same statement.
    static const qui::WindowSnapshot& window_in(const qui::Snapshot& s, UI_HWND w) {
        const qui::WindowSnapshot* found = qui::find_window(s, qui::handle_of(w));
        if (found == nullptr)
            throw std::runtime_error("window not in snapshot");
        return *found;
    }

    std::mutex log_mutex;
    std::vector<SentMessage> log;
};
