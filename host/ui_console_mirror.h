// The host's copy of the module's console: every line the panel's list shows,
// handed on once it is complete.  The console's newest line may still be open
// (the next text continues it), so a line counts as complete once a newer line
// follows it, or when the host stops.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qhost {

// One line of the list: the node that holds it (compared, never followed) and
// its text.
struct ConsoleLine {
    const void* node = nullptr;
    std::string text;
};

class ConsoleMirror {
  public:
    using Emit = std::function<void(const std::string& line)>;
    explicit ConsoleMirror(Emit emit);

    // After a change of the list: its lines from the newest one seen before
    // (when that is still in the list) to its newest, oldest first.
    void changed(const std::vector<ConsoleLine>& lines);
    // The newest line seen, for the walk that gathers the next change's lines.
    const void* newest() const;
    // The host stops: the newest line is handed on as it stands.
    void flush();

  private:
    void emit_newest_locked();

    mutable std::mutex mutex_;
    Emit emit_;
    const void* newest_ = nullptr;
    std::string newest_text_;
    bool newest_done_ = true;
};

} // namespace qhost
