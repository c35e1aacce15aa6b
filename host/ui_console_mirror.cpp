#include "host/ui_console_mirror.h"

namespace qhost {

ConsoleMirror::ConsoleMirror(Emit emit) : emit_(std::move(emit)) {}

void ConsoleMirror::emit_newest_locked() {
    if (!newest_done_)
        emit_(newest_text_);
    newest_done_ = true;
}

void ConsoleMirror::changed(const std::vector<ConsoleLine>& lines) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (lines.empty())
        return;
    size_t first = 0;
    if (newest_ != nullptr && lines.front().node == newest_) {
        // The line seen last is still there with its text as it now stands.
        newest_text_ = lines.front().text;
        first = 1;
    }
    if (first == lines.size())
        return; // the same newest line, perhaps continued: it may still be open
    // Anything newer means the line seen last has got its line end.
    emit_newest_locked();
    for (size_t i = first; i + 1 < lines.size(); ++i)
        emit_(lines[i].text);
    newest_ = lines.back().node;
    newest_text_ = lines.back().text;
    newest_done_ = false;
}

const void* ConsoleMirror::newest() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return newest_;
}

void ConsoleMirror::flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    emit_newest_locked();
}

} // namespace qhost
