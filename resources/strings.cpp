// The module's string table.  Texts that are printf formats are used as such by
// their callers, so their conversions must not change.
#include "resources/strings.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/ui/ui.h"
#include "resources/string_ids.h"

namespace {

// Sorted by id: string_text searches it by halves.
constexpr STRING_ENTRY kStrings[] = {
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
    {IDS_GREETING, "Quorbin/32 Transport System, Distributing POP3 Client v4.90.215\n"},
    {IDS_IDLE_NEXT_POLL, "Idle, next poll: %d:%02d:%02d"},
    {IDS_WORK_DIR_UNUSABLE, "the work directory is unusable"},
    {IDS_TITLE, "QuorbinD POP3 Client"},
    {IDS_INI_SCRATCH, "Scratch : %s\n"},
    {IDS_INI_TIMEOUT, "Timeout : %u\n"},
    {IDS_INI_POLL, "Poll : %ld\n"},
    {IDS_INI_SESSION_LOGGING, "Session_logging : %s\n"},
    {IDS_INI_SESSION_LOGMODE, "Session_logmode : %d\n"},
    {IDS_INI_PIPELINING, "Pipelining : %d\n"},
    {IDS_INI_NOT_OPENED, "\n\nFatal error: unable to open QUORBIN.INI\n"},
    {IDS_INI_NO_GENERAL, "\n\nFatal error: no GENERAL section in QUORBIN.INI.\n"},
    {IDS_INI_NO_MODULE_SECTION, "\nFatal error: no QUORBIND section in QUORBIN.INI\n"},
    {IDS_INI_UNKNOWN_KEYWORD, "Warning: unknown keyword '%s' in QUORBIN.INI.\n"},
    {IDS_INI_VALUE_REPLACED, "Warning: %s '%s' in QUORBIN.INI cannot be used; %d is used.\n"},
    {IDS_CONNECTION_PLAIN, "Normal (no SSL encryption)"},
    {IDS_CONNECTION_STLS, "SSL encryption using STLS command"},
    {IDS_CONNECTION_DIRECT, "SSL encryption using direct connection"},
    {IDS_LIST_NOT_READ, "The account file could not be read (%s); the mailbox list cannot be "
                        "changed or saved."},
    {IDS_LIST_LINES_NOT_READ, "%d definition line(s) of the account file could not be read; the "
                              "mailbox list cannot be changed or saved."},
    {IDS_ADD_NO_MEMORY, "Out of memory: the definition was not added."},
    {IDS_WORK_DIR_TOO_LONG, "The work directory is longer than 69 characters."},
    {IDS_LOG_DIR_TOO_LONG, "The session-logging directory is longer than 127 characters."},
    {IDS_LOG_DIR_IS_FILE, "The session-logging directory is the name of a file."},
    {IDS_LOG_DIR_NOT_CREATED, "The session-logging directory cannot be created."},
    {IDS_DEFINITIONS_NOT_SAVED, "The mailbox definitions were not saved: %s"},
    {IDS_SETTINGS_NOT_SAVED, "The settings were not saved: %s"},
    {IDS_TIMEOUT_REFUSED, "The TCP/IP time-out must be a number of seconds from %d to %d."},
    {IDS_ENTRY_NO_HOST, "The host name is empty."},
    {IDS_ENTRY_NO_USER, "The user name is empty."},
    {IDS_ENTRY_SEPARATOR, "A field contains a comma, a TAB or a line end, which the account file "
                          "cannot hold."},
    {IDS_ENTRY_DASH_PASSWORD, "The password \"-\" would read back as an empty password."},
    {IDS_ENTRY_DASH_USER, "A local or default user \"-\" would read back as no user."},
    {IDS_ENTRY_DASH_HEADERS, "Special headers \"-\" would read back as none."},
    {IDS_ENTRY_BAD_HOST, "The host is not a host name or address."},
    {IDS_ENTRY_BAD_PORT, "The port is not a number from 1 to 65535."},
    {IDS_ENTRY_BAD_FLAGS, "The flags hold bits beyond the four defined ones."},
    {IDS_POLL_REFUSED, "The poll interval must be a number of seconds up to %d (a negative one "
                       "polls only on request)."},
    {IDS_WHY_NO_BASE_DIR, "the base directory is not set"},
    {IDS_WHY_NO_MEMORY, "out of memory"},
    {IDS_WHY_READING_FAILED, "reading %s failed"},
    {IDS_WHY_NO_WORK_DIR, "no work directory is set"},
    {IDS_WHY_WORK_DIR_TOO_LONG, "the work directory is longer than 69 characters"},
    {IDS_WHY_CANNOT_OPEN, "cannot open %s"},
    {IDS_WHY_CANNOT_READ, "cannot read %s"},
    {IDS_WHY_CANNOT_CREATE, "cannot create %s"},
    {IDS_WHY_CANNOT_WRITE, "cannot write %s"},
    {IDS_WHY_BACKUP_NOT_WRITTEN, "cannot write the backup %s"},
    {IDS_WHY_CANNOT_REPLACE, "cannot replace %s"},
    {IDS_WHY_DEFINITION, "Definition %d (%s): %s"},
    {IDS_WHY_KEY_INVALID, "a key must have 8 printable characters"},
    {IDS_WHY_KEY_FILE_UNREADABLE, "the key file %s cannot be read"},
    {IDS_WHY_KEY_FILE_BAD, "the key file %s does not begin with a key of 8 printable characters"},
    {IDS_WHY_NO_MAILBOX_DIR, "its spool directory in the work directory cannot be made"},
    {IDS_WHY_SECTION_NOT_REPLACED,
     "the host did not replace the [QuorbinD] section of QUORBIN.INI"},
    {IDS_WHY_CHANGED_ON_DISK, "the account file was changed by another program since it was read; "
                              "open the configuration again to see those changes"},
    {IDS_WHY_WORK_DIR_NOT_CREATED, "the work directory %s does not exist and cannot be created"},
    {IDS_WHY_WORK_DIR_NOT_DIR, "the work directory %s is not a directory"},
    {IDS_WHY_WORK_DIR_OTHERS, "the work directory %s may be written by other users"},
    {IDS_ENTRY_BAD_USER, "A local or default user is not a valid local user name."},
    {IDS_WHY_LOCK_BUSY, "another program is saving the account file (%s is held); try again"},
    {IDS_WHY_LOCK_FAILED, "the lock file %s cannot be opened"},
    {IDS_USER_LINE_BREAK, " The user name holds a line break and was not sent.\n"},
    {IDS_PASSWORD_LINE_BREAK, " The password holds a line break and was not sent.\n"},
    {IDS_CONNECT_FAILED, " Connection to %s:%d failed: %s.\n"},
    {IDS_STLS_FAILED, " STLS upgrade with %s:%d failed: %s.\n"},
    {IDS_STLS_REFUSED, " STLS upgrade with %s:%d refused by the server.\n"},
    {IDS_SCRATCH_NOT_SYNCED, " The spool files in %s could not be forced to disk: %s; the "
                             "messages stay on the server.\n"},
    {IDS_SERVER_REFUSED, "The server refused %s: %s\n"},
    {IDS_NETWORK_FAILED, "TCP/IP communication error: %s.\n"},
    {IDS_THE_SESSION, "the session"},
    {IDS_SPOOL_NOT_STORED, " No message can be stored in %s: %s; it stays on the server.\n"},
    {IDS_STAT_CONNECT_ERRORS, "%.10s@%.15s: connect errors"},
    {IDS_STAT_STLS_ERRORS, "%.10s@%.15s: STLS errors"},
    {IDS_STAT_USERNAME_ERRORS, "%.10s@%.15s: username errors"},
    {IDS_STAT_PASSWORD_ERRORS, "%.10s@%.15s: password errors"},
    {IDS_STAT_TCP_READ_ERRORS, "%.10s@%.15s: TCP read errors"},
    {IDS_STAT_FILE_ERRORS, "%.10s@%.15s: file errors"},
    {IDS_STAT_RETRIEVALS, "%.10s@%.15s: retrievals"},
    {IDS_STAT_EVENTS, "%.10s@%.15s: events"},
    {IDS_AUTH_REFUSED, " The server refused the %s login: %s\n"},
    {IDS_AUTH_TOKEN_REFUSED, " The server refused the access token (%s): %s\n"},
    {IDS_AUTH_ABANDONED, " The %s login was abandoned: %s.\n"},
    {IDS_AUTH_NOT_OFFERED, " The server does not offer the %s login; nothing was sent.\n"},
    {IDS_AUTH_NO_TOKEN, " No access token is stored for this mailbox; run "
                        "'quorbind-accounts authorize %s %s'.\n"},
    {IDS_REFRESH_FAILED, "its access token could not be renewed (%s); run 'quorbind-accounts "
                         "authorize %s %s%s'"},
    {IDS_SPOOL_KEPT, "  - %s kept for the next run: the host did not take its queue job.\n"},
    {IDS_SPOOL_NOT_REMOVED, "  - %s could not be removed from the scratch directory.\n"},
    {IDS_JOB_FAILED, "QuorbinD: failed creating queue job - aborting run."},
    {IDS_NUL_REMOVED, "  - %ld NUL byte%s removed from message %s.\n"},
    {IDS_NUL_REMOVED_LOG, "QuorbinD: %ld NUL byte%s removed from message %s."},
    {IDS_RCPTS_NOT_STORED, "  - %s kept for the next run: its recipients could not be written "
                           "to RCPTS.QDX in %s (%s).\n"},
    {IDS_OFFLINE, "Offline"},
    {IDS_STAT_DOWNLOADED, "Messages downloaded since startup"},
    {IDS_STAT_DUPLICATES, "Suppressed due to duplicate message ID"},
    {IDS_STAT_CYCLES, "Poll cycles since startup"},
};

// Runs at compile time and compares each row with the one before it, so counting starts at 1. Rows
// follow the numbers, not the order of the enum: STRING_ID lists the login texts from 540 before
// the statistics labels from 510, while here 510 to 517 must come first.
constexpr bool sorted_by_id() {
    for (size_t i = 1; i < std::size(kStrings); ++i) {
        // Equal ids are refused too, since a search could reach just one of the two rows.
        if (kStrings[i - 1].id >= kStrings[i].id) {
            return false;
        }
    }
    return true;
}
// The binary search in string_text relies on this order. A misplaced row would otherwise make some
// ids seem to be missing at run time; with this check it stops the build.
static_assert(sorted_by_id(), "the string table must be sorted by id, without repeats");

} // namespace

// Gives out the built-in table itself, not a copy: it lives as long as the library and the caller
// must not free it. Texts from the instance's resources are not consulted here, unlike in
// string_text.
const STRING_ENTRY* string_table(int* count) {
    // The count is optional, but the table has no end marker, so a caller that walks it needs the
    // number.
    if (count != nullptr) {
        *count = static_cast<int>(std::size(kStrings));
    }
    return kStrings;
}

namespace {

// While this is null, string_text goes straight to the built-in table. It is atomic because it may
// be set on one thread while others look up texts.
std::atomic<void*> g_instance{nullptr};

} // namespace

// The release store pairs with the acquire load in string_text: a thread that sees the new
// instance also sees what was written before this call. Passing null turns resource lookup off
// again.
void set_string_instance(void* instance) {
    g_instance.store(instance, std::memory_order_release);
}

// Looks in the resources first and in the table second, and returns null for an id that neither
// has. Load_string and format_string both get their texts here. The caller does not own the
// pointer and must not write through it.
const char* string_text(int id) {
    // Where the library carries its strings as resources, they are taken from
    // there; they are made from this same table when the library is built.
    if (void* instance = g_instance.load(std::memory_order_acquire)) {
        // A text missing from the resources is not an error; the search goes on in the table.
        if (const char* text = ui_load_string_resource(instance, id)) {
            return text;
        }
    }
    // Finds the first row whose id is not below the wanted one, which need not be a match. For id
    // 55, which has no row, it stops at 57.
    auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                               [](const STRING_ENTRY& e, int key) { return e.id < key; });
    // The end is tested first, because an id above the last row, 3502, leaves nothing to read
    // through the iterator. The second test turns a near miss, such as 57 for 55, into null.
    if (it == std::end(kStrings) || it->id != id) {
        return nullptr;
    }
    return it->text;
}

// Copies a text into the caller's buffer and cuts it to fit. The result is the number of
// characters copied, not the full length, so a cut text is not reported. With size 8, "* Active *"
// becomes "* Activ" and 7 is returned.
int load_string(int id, char* buffer, int size) {
    // Nothing is written in this case. The size test also protects the subtraction below: size 0
    // would give -1, which turns into a huge number as size_t.
    if (buffer == nullptr || size < 1) {
        return 0;
    }
    const char* text = string_text(id);
    // An unknown id still leaves a terminated, empty string, so the buffer can be used without
    // looking at the result. The 0 returned is the same as for an empty text.
    if (text == nullptr) {
        buffer[0] = '\0';
        return 0;
    }
    // One byte is held back for the terminator; with size 1 nothing is copied and the buffer
    // becomes empty.
    size_t n = std::min(std::strlen(text), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

// The arguments must match the conversions of the text in number, order and type; the compiler
// cannot check this, as the format is looked up at run time. IDS_RETRIEVED, for instance, takes an
// int and then a string for the plural ending. A resource text with the same id must keep the same
// conversions. An unknown id gives an empty string.
std::string format_string(int id, ...) {
    // Looked up before va_start, so the early return leaves no argument list open.
    const char* format = string_text(id);
    if (format == nullptr) {
        return std::string();
    }
    va_list args;
    va_start(args, id);
    va_list again;
    // The copy has to be made before the first formatting, which uses up args; a second pass over
    // args itself would be undefined.
    va_copy(again, args);
    char small[256];
    // The result is the length the whole text needs without its terminator, even when the buffer
    // was too small, or a negative number on failure.
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string text;
    // A text of 255 characters just fits with its terminator; from 256 on it was cut, and is
    // formatted again at full size.
    if (n >= static_cast<int>(sizeof small)) {
        // One more than the length, because vsnprintf also writes a terminator. For n = 300 the
        // string grows to 301, takes 300 characters and the terminator, and is then cut back to
        // 300.
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<size_t>(n));
    } else if (n > 0) {
        // The length is already known, so the text is copied without another search for its end.
        // With n zero or negative neither branch runs and the result stays empty.
        text.assign(small, static_cast<size_t>(n));
    }
    // A list made by va_copy needs its own va_end, whether or not the second pass used it.
    va_end(again);
    return text;
}
