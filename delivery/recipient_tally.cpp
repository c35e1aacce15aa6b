// Counting, per recipient, the jobs of one run, for the run's report.
#include "delivery/recipient_tally.h"

#include <cstdio>

#include "delivery/ascii_text.h"

namespace {
const int kTallyTag = 6000;
const size_t kTallyAddress = sizeof(RECIPIENT_TALLY::address) - 1;
} // namespace

void tally_recipient(LIST* tally, const char* recipient) {
    for (LIST_NODE* node = tally->head; node != nullptr; node = node->next) {
        auto* entry = static_cast<RECIPIENT_TALLY*>(node->data);
        if (equal_nocase_n(entry->address, recipient, kTallyAddress)) {
            entry->count++;
            return;
        }
    }
    RECIPIENT_TALLY entry{};
    std::snprintf(entry.address, sizeof entry.address, "%s", recipient);
    entry.count = 1;
    add_list_item_a(tally, &entry, kTallyTag);
}
