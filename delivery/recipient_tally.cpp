// Counting, per recipient, the jobs of one run, for the run's report.
#include "delivery/recipient_tally.h"

#include <cstdio>

#include "delivery/ascii_text.h"

namespace {

const int kTallyTag = 6000;
const size_t kTallyAddress = sizeof(RECIPIENT_TALLY::address) - 1;

// Two recipients share an entry when their first 47 characters are equal
// without regard to case: the key is those characters in lower case.
std::string tally_key(const char* recipient) {
    std::string key;
    for (size_t i = 0; i < kTallyAddress && recipient[i] != '\0'; i++)
        key += ascii_lower(recipient[i]);
    return key;
}

} // namespace

void tally_recipient(LIST* tally, const char* recipient, TallyIndex& index) {
    std::string key = tally_key(recipient);
    auto it = index.find(key);
    if (it != index.end()) {
        it->second->count++;
        return;
    }
    RECIPIENT_TALLY entry{};
    std::snprintf(entry.address, sizeof entry.address, "%s", recipient);
    entry.count = 1;
    LIST_NODE* node = add_list_item_a(tally, &entry, kTallyTag);
    if (node != nullptr)
        index.emplace(std::move(key), static_cast<RECIPIENT_TALLY*>(node->data));
}

void tally_recipient(LIST* tally, const char* recipient) {
    TallyIndex index;
    for (LIST_NODE* node = tally->head; node != nullptr; node = node->next) {
        auto* entry = static_cast<RECIPIENT_TALLY*>(node->data);
        index.emplace(tally_key(entry->address), entry); // the first spelling keeps its entry
    }
    tally_recipient(tally, recipient, index);
}
