// Named ids of the module's string table (resources/strings.cpp).
#pragma once

enum STRING_ID {
    IDS_PANEL_TITLE = 1, // parent window title given by the status panel
    IDS_ACTIVE = 2,      // status line while a poll cycle runs
    IDS_SHORT_NAME = 3,  // MODULE_INFO short name
    IDS_NOTICE = 5,      // second line of the worker's greeting

    IDS_CONNECTING = 40,          // console: one mailbox's session begins
    IDS_RETRIEVED = 41,           // console: count of messages downloaded
    IDS_DELIVERED_LOCAL = 42,     // console: single-user delivery
    IDS_DELIVERED_TALLY = 43,     // console: distributing delivery, per recipient
    IDS_DUPLICATES = 45,          // console: duplicates suppressed
    IDS_NON_LOCAL = 46,           // console: messages naming nobody local
    IDS_NO_MESSAGES = 47,         // console: empty mailbox
    IDS_PROGRESS_BASE = 51,       // progress code N has the text IDS_PROGRESS_BASE + N
    IDS_NETWORK_ERROR = 80,       // console: failed session, delivery follows
    IDS_MAILBOX_PASSED_OVER = 81, // console: a mailbox that cannot be polled, and why
    IDS_ACCOUNTS_NOT_READ = 82,   // console: the account file exists but was not read
    IDS_HOST_SLOT_MISSING = 83,   // host log: the host record lacks an operation
    IDS_HOST_RECORD_MISSING = 84, // host log: no host record or no info record
    IDS_LOAD_FAILED = 85,         // host log: the library's load hook failed
    IDS_INI_LINE_TOO_LONG = 86,   // console: settings line over the length limit
    IDS_TCP_NOT_STARTED = 87,     // host log: tcp_startup refused
    IDS_TCP_NOT_AVAILABLE = 88,   // host log: the TCP/IP library is unusable
    IDS_ACCOUNTS_UNREADABLE = 89, // console: enciphered definitions that gave nothing

    IDS_TITLE = 100, // MODULE_INFO title and the statistics group

    IDS_INI_SCRATCH = 200,
    IDS_INI_TIMEOUT = 201,
    IDS_INI_POLL = 202,
    IDS_INI_SESSION_LOGGING = 203,
    IDS_INI_SESSION_LOGMODE = 204,

    IDS_CONNECTION_PLAIN = 300,
    IDS_CONNECTION_STLS = 301,
    IDS_CONNECTION_DIRECT = 302,

    IDS_OFFLINE = 751,

    IDS_STAT_DOWNLOADED = 3500,
    IDS_STAT_DUPLICATES = 3501,
    IDS_STAT_CYCLES = 3502,
};
