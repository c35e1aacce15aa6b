// When a --once run is over.
//
// The module shows the life of a poll cycle on its status panel: as a cycle
// starts it writes "* Active *" on the status line (control 103) and disables
// "Poll now" (control 201), and only then counts the cycle (statistics id
// 3502); its sessions and their deliveries (the host's queue stores each job
// before the close returns) run next; at the end it writes the idle text
// ("Idle, next poll: h:mm:ss") and enables "Poll now" again (unless "Pause" is
// checked).  So the requested cycle has ended once the counter has risen above
// its value at the request and, after that, the panel shows "Poll now"
// enabled again with the idle text on the status line.
//
// The host looks at the panel from time to time; each look reads the counter
// first and the panel after it.  A look that finds the counter risen
// therefore sees the panel as it stands after that cycle disabled "Poll now":
// the rise stands for the disable, so a cycle that went by entirely between
// two looks is not missed, while a panel seen enabled before the rise (the
// idle panel before the cycle started) counts for nothing.
//
// Without a panel the host cannot see the cycle's end and falls back on
// guessing it: the counter has risen, no connection object of the TCP/IP
// library exists (bit 0x10000 of _qpmi_state) and no host operation has been
// called for a settle time (two seconds).  Either way, a run that does not end
// within the time-out fails.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/window.h"

namespace qhost {

// What one look at the module's status panel found.
struct PanelLook {
    int64_t cycles = 0;        // the cycle counter, read before the panel
    bool poll_enabled = false; // "Poll now"
    bool idle_text = false;    // the status line holds the idle text
};

class OnceWatch {
  public:
    OnceWatch(int64_t cycles_before, int64_t settle_ms)
        : before_(cycles_before), settle_(settle_ms) {}

    // With a panel: each look in the order they were made.
    void look(const PanelLook& l) {
        if (l.cycles <= before_)
            return; // the requested cycle has not been counted yet
        // From the rise on, "Poll now" is known to have gone disabled.
        started_ = true;
        if (l.poll_enabled && l.idle_text)
            ended_ = true;
    }
    bool ended() const { return ended_; }
    bool started() const { return started_; }

    // Without a panel.  cycles: the counter now; no_connections: bit 0x10000
    // of the state; last_activity and now: milliseconds of one steady clock.
    bool over(int64_t cycles, bool no_connections, int64_t last_activity, int64_t now) const {
        return cycles > before_ && no_connections && now - last_activity >= settle_;
    }

  private:
    int64_t before_;
    int64_t settle_;
    bool started_ = false;
    bool ended_ = false;
};

constexpr int64_t kOnceSettleMs = 2000;
// How often the host looks: a look at the panel is a few reads on the UI
// thread, so it looks often and a run ends within a few milliseconds of its
// cycle; without a panel each look only reads counters, and the settle time
// dominates anyway.
constexpr int kPanelLookMs = 5;
constexpr int kNoPanelLookMs = 200;
// While the module keeps calling the host (within kModuleBusyMs) its cycle is
// not over, and a look would only cost the UI thread a wake-up and the host a
// wait for it (a few hundred a second); one is made at least every
// kPanelLookGapMs, whatever the module does.
constexpr int64_t kModuleBusyMs = 2;
constexpr int64_t kPanelLookGapMs = 50;
inline bool panel_look_due(int64_t now, int64_t last_activity, int64_t last_look) {
    return now - last_activity >= kModuleBusyMs || now - last_look >= kPanelLookGapMs;
}
constexpr int kStatusLineId = 103;
constexpr int kPollNowId = 201;

// "Idle, next poll: " and a time of day as h:mm:ss (hours 0..23).
bool is_idle_text(const std::string& text);

// One look at the panel, made in one piece on the UI thread (through the
// main window): nothing the module writes to the panel comes between its
// parts.  cycles is the counter as read just before.
PanelLook look_at_panel(UI_HWND main_window, UI_HWND panel, int64_t cycles);

} // namespace qhost
