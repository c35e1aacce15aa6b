// The host's copy of the module's console: every line the panel's list shows,
// handed on once, when it is committed.  The console numbers its lines in the
// node tags (positive once a line has its line end, negated while it is still
// open and the next text may continue it), so a walk from the newest node back
// to the last number handed on finds exactly the new committed lines.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/baselib/baselib.h"

namespace qhost {

// What one walk of the list found.
struct ConsoleTake {
    std::vector<std::string> lines; // to hand on, oldest first
    // Committed lines that left the list before any walk saw them (one console
    // call of more lines than the list keeps): their numbers were skipped.
    int missed = 0;
};

class ConsoleMirror {
  public:
    using Emit = std::function<void(const std::string& line)>;
    using Missed = std::function<void(int count)>;
    explicit ConsoleMirror(Emit emit, Missed missed = {});

    // With the list's lock held: the committed lines numbered above the last
    // one handed on.  with_open_line: the open line too, as it stands (the
    // host stops and no later walk would see it committed).
    ConsoleTake take(const LIST* list, bool with_open_line = false);
    // Without the lock: hands on what take() found.
    void pass_on(const ConsoleTake& take) const;

    int last_handed_on() const { return last_; }

  private:
    Emit emit_;
    Missed missed_;
    int last_ = 0;
    bool walked_ = false; // a walk has seen lines, so skipped numbers are gaps
};

} // namespace qhost
