/*
 * Prints the closing console lines of a delivery run from string resources. The single-user,
 * duplicate and non-local counts give no line when zero, while each tally entry gives one, in list
 * order. Duplicates also go to the host's statistics.
 */
#include "delivery/run_report.h"

#include "delivery/ascii_text.h"
#include "delivery/recipient_tally.h"
#include "module/console.h"
#include "module/host_ops.h"
#include "resources/string_ids.h"
#include "resources/strings.h"

namespace {

// "  - %d <noun>%s <verb>..." with the count and its plural suffix.
void print_count(int id, int count, const char* name = nullptr) {
    char format[256];
    // Without its format string the line is left out.
    if (load_string(id, format, sizeof format) == 0)
        return;
    // The name is passed last, so a format that uses it must take the count and the plural suffix
    // first.
    if (name != nullptr)
        console_printf(format, count, plural_suffix(count), name);
    else
        console_printf(format, count, plural_suffix(count));
}

} // namespace

void report_local_user(int count, const char* local_user) {
    if (count > 0)
        print_count(IDS_DELIVERED_LOCAL, count, local_user);
}

void report_distribution(const LIST* tally, int duplicates, int non_local) {
    for (const LIST_NODE* node = tally->head; node != nullptr; node = node->next) {
        const auto* entry = static_cast<const RECIPIENT_TALLY*>(node->data);
        print_count(IDS_DELIVERED_TALLY, entry->count, entry->address);
    }
    if (duplicates > 0) {
        host_stats_add(g_state.stats_group, IDS_STAT_DUPLICATES, duplicates);
        print_count(IDS_DUPLICATES, duplicates);
    }
    if (non_local > 0)
        print_count(IDS_NON_LOCAL, non_local);
}

void report_kept(const char* spool_name) {
    console_printf(string_text(IDS_SPOOL_KEPT), spool_name);
}

void report_not_removed(const char* spool_name) {
    console_printf(string_text(IDS_SPOOL_NOT_REMOVED), spool_name);
}
