#include "host/ui_console_mirror.h"

#include <algorithm>

namespace qhost {

namespace {

// More than the console ever keeps; a walk never runs away on a broken list.
constexpr size_t kWalkLimit = 4096;

long long number_of(const LIST_NODE* node) {
    return node->tag < 0 ? -static_cast<long long>(node->tag) : node->tag;
}

} // namespace

ConsoleMirror::ConsoleMirror(Emit emit, Missed missed)
    : emit_(std::move(emit)), missed_(std::move(missed)) {}

ConsoleTake ConsoleMirror::take(const LIST* list, bool with_open_line) {
    ConsoleTake out;
    if (list == nullptr || list->tail == nullptr)
        return out;
    bool wrapped = number_of(list->tail) < last_;
    if (wrapped)
        last_ = 0; // the console's count started again at 1
    // Back from the newest line while the numbers are new and falling; a
    // number not below the one after it is where the count started again.
    std::vector<const LIST_NODE*> fresh;
    const LIST_NODE* n = list->tail;
    long long after = -1;
    for (; n != nullptr && fresh.size() < kWalkLimit; n = n->prev) {
        long long number = number_of(n);
        if (number <= last_ || (after >= 0 && number >= after))
            break;
        fresh.push_back(n);
        after = number;
    }
    if (fresh.empty())
        return out;
    if (!walked_)
        last_ = static_cast<int>(after - 1); // what came before the first walk is no gap
    else if (!wrapped && n == nullptr && after > last_ + 1)
        out.missed = static_cast<int>(after - last_ - 1);
    walked_ = true;
    std::reverse(fresh.begin(), fresh.end());
    for (const LIST_NODE* line : fresh) {
        // Only the newest line can be open; it is handed on once committed.
        if (line->tag < 0 && !with_open_line)
            break;
        const char* text = static_cast<const char*>(line->data);
        out.lines.emplace_back(text != nullptr ? text : "");
        last_ = static_cast<int>(number_of(line));
    }
    return out;
}

void ConsoleMirror::pass_on(const ConsoleTake& take) const {
    if (take.missed > 0 && missed_)
        missed_(take.missed);
    if (emit_)
        for (const std::string& line : take.lines)
            emit_(line);
}

} // namespace qhost
