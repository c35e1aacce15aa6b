// The module's string table.  Texts that are printf formats are used as such by
// their callers, so their conversions must not change.
#include "resources/strings.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "resources/string_ids.h"

namespace {

struct STRING_ENTRY {
    int id;
    const char* text;
};

// Sorted by id: string_text searches it by halves.
constexpr STRING_ENTRY k_strings[] = {
    {IDS_PANEL_TITLE, "Quorbin Distributing POP3 Client"},
    {IDS_ACTIVE, "* Active *"},
    {IDS_SHORT_NAME, "QuorbinD"},
    {IDS_NOTICE, "Polls the configured POP3 mailboxes and hands their mail to the local queue.\n"},
    {IDS_CONNECTING, "%02d:%02d:%02d - Connecting to %s:%d as '%s'\n"},
    {IDS_RETRIEVED, "  - %d message%s successfully retrieved.\n"},
    {IDS_DELIVERED_LOCAL, "  - %d message%s delivered to '%s'.\n"},
    {IDS_DELIVERED_TALLY, "  - %d message%s delivered to '%s'.\n"},
    {IDS_DUPLICATES, "  - %d duplicate message%s suppressed.\n"},
    {IDS_NON_LOCAL, "  - %d non-local message%s ignored.\n"},
    {IDS_NO_MESSAGES, "  - No messages waiting.\n"},
    {51, "Connecting to %.15s:%d..."},
    {52, "Getting message list..."},
    {53, "Getting messages..."},
    {54, "Clearing mail on host..."},
    {57, "Closing connection..."},
    {59, "Invalid username."},
    {60, "Invalid password."},
    {61, "Insufficient memory."},
    {62, "File creation error."},
    {64, "TCP/IP communication error."},
    // Shown when a connection cannot be opened or secured; the session adds
    // the network library's reason.
    {68, "Unable to connect or secure the connection."},
    {71, "[Idle]"},
    {72, "Distributing mail..."},
    {IDS_NETWORK_ERROR, "  - Network error; delivering anyway.\n"},
    {IDS_MAILBOX_PASSED_OVER, "%02d:%02d:%02d - Mailbox '%s' on %s:%d passed over: %s.\n"},
    {IDS_ACCOUNTS_NOT_READ, "Warning: mailbox definitions not read: %s.\n"},
    {IDS_HOST_SLOT_MISSING,
     "QuorbinD: the host interface lacks operation %d (slot at byte %d); module not started."},
    {IDS_HOST_RECORD_MISSING,
     "QuorbinD: no host interface or module information record given; module not started."},
    {IDS_LOAD_FAILED, "QuorbinD: the status panel's window class could not be registered; "
                      "module not started."},
    {IDS_INI_LINE_TOO_LONG, "Warning: over-long line in QUORBIN.INI ignored.\n"},
    {IDS_TCP_NOT_STARTED, "QuorbinD: the TCP/IP library could not be started; module not started."},
    {IDS_TCP_NOT_AVAILABLE, "QuorbinD: the TCP/IP library cannot be used; module not started."},
    {IDS_ACCOUNTS_UNREADABLE, "Warning: %d enciphered definition line%s of QUORBIND.DAT could not "
                              "be read (is the account key right?).\n"},
    {IDS_TITLE, "QuorbinD POP3 Client"},
    {IDS_INI_SCRATCH, "Scratch : %s\n"},
    {IDS_INI_TIMEOUT, "Timeout : %u\n"},
    {IDS_INI_POLL, "Poll : %ld\n"},
    {IDS_INI_SESSION_LOGGING, "Session_logging : %s\n"},
    {IDS_INI_SESSION_LOGMODE, "Session_logmode : %d\n"},
    {IDS_CONNECTION_PLAIN, "Normal (no SSL encryption)"},
    {IDS_CONNECTION_STLS, "SSL encryption using STLS command"},
    {IDS_CONNECTION_DIRECT, "SSL encryption using direct connection"},
    {IDS_OFFLINE, "Offline"},
    {IDS_STAT_DOWNLOADED, "Messages downloaded since startup"},
    {IDS_STAT_DUPLICATES, "Suppressed due to duplicate message ID"},
    {IDS_STAT_CYCLES, "Poll cycles since startup"},
};

constexpr bool sorted_by_id() {
    for (size_t i = 1; i < std::size(k_strings); ++i) {
        if (k_strings[i - 1].id >= k_strings[i].id) {
            return false;
        }
    }
    return true;
}
static_assert(sorted_by_id(), "the string table must be sorted by id, without repeats");

} // namespace

const char* string_text(int id) {
    auto it = std::lower_bound(std::begin(k_strings), std::end(k_strings), id,
                               [](const STRING_ENTRY& e, int key) { return e.id < key; });
    if (it == std::end(k_strings) || it->id != id) {
        return nullptr;
    }
    return it->text;
}

int load_string(int id, char* buffer, int size) {
    if (buffer == nullptr || size < 1) {
        return 0;
    }
    const char* text = string_text(id);
    if (text == nullptr) {
        buffer[0] = '\0';
        return 0;
    }
    size_t n = std::min(std::strlen(text), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}
