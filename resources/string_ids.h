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
    IDS_GREETING = 90,            // console: first line of the worker's greeting
    IDS_IDLE_NEXT_POLL = 91,      // status line between cycles: hour, minute, second
    IDS_WORK_DIR_UNUSABLE = 92,   // reason of a passed-over mailbox when none is given

    IDS_TITLE = 100, // MODULE_INFO title and the statistics group

    IDS_INI_SCRATCH = 200,
    IDS_INI_TIMEOUT = 201,
    IDS_INI_POLL = 202,
    IDS_INI_SESSION_LOGGING = 203,
    IDS_INI_SESSION_LOGMODE = 204,
    IDS_INI_PIPELINING = 205, // written only when pipelining is turned off

    // console: reading QUORBIN.INI
    IDS_INI_NOT_OPENED = 210,
    IDS_INI_NO_GENERAL = 211,
    IDS_INI_NO_MODULE_SECTION = 212,
    IDS_INI_UNKNOWN_KEYWORD = 213, // the keyword as read
    IDS_INI_VALUE_REPLACED = 214,  // the keyword, the value as read, the value used

    IDS_CONNECTION_PLAIN = 300,
    IDS_CONNECTION_STLS = 301,
    IDS_CONNECTION_DIRECT = 302,

    // message line of the configuration dialog
    IDS_LIST_NOT_READ = 400,       // the reason
    IDS_LIST_LINES_NOT_READ = 401, // the count of unreadable lines
    IDS_ADD_NO_MEMORY = 402,
    IDS_WORK_DIR_TOO_LONG = 403,
    IDS_LOG_DIR_TOO_LONG = 404,
    IDS_LOG_DIR_IS_FILE = 405,
    IDS_LOG_DIR_NOT_CREATED = 406,
    IDS_DEFINITIONS_NOT_SAVED = 407, // the reason
    IDS_SETTINGS_NOT_SAVED = 408,    // the reason
    IDS_TIMEOUT_REFUSED = 409,       // the lowest and the highest value
    IDS_POLL_REFUSED = 419,          // the highest value

    // a mailbox definition the account file could not hold (editor, Save)
    IDS_ENTRY_NO_HOST = 410,
    IDS_ENTRY_NO_USER = 411,
    IDS_ENTRY_SEPARATOR = 412,
    IDS_ENTRY_DASH_PASSWORD = 413,
    IDS_ENTRY_DASH_USER = 414,
    IDS_ENTRY_DASH_HEADERS = 415,
    IDS_ENTRY_BAD_HOST = 416,
    IDS_ENTRY_BAD_PORT = 417,
    IDS_ENTRY_BAD_FLAGS = 418,
    IDS_ENTRY_BAD_USER = 441,

    // reasons of the account file's readers and writer, shown inside another
    // text (dialog message line, console warning, passed-over line)
    IDS_WHY_NO_BASE_DIR = 420,
    IDS_WHY_NO_MEMORY = 421,
    IDS_WHY_READING_FAILED = 422, // the path
    IDS_WHY_NO_WORK_DIR = 423,
    IDS_WHY_WORK_DIR_TOO_LONG = 424,
    IDS_WHY_CANNOT_OPEN = 425,        // the path
    IDS_WHY_CANNOT_READ = 426,        // the path
    IDS_WHY_CANNOT_CREATE = 427,      // the path
    IDS_WHY_CANNOT_WRITE = 428,       // the path
    IDS_WHY_BACKUP_NOT_WRITTEN = 429, // the path
    IDS_WHY_CANNOT_REPLACE = 430,     // the path
    IDS_WHY_DEFINITION = 431,         // number of the definition, its host, the problem
    IDS_WHY_KEY_INVALID = 432,
    IDS_WHY_KEY_FILE_UNREADABLE = 433, // the path
    IDS_WHY_KEY_FILE_BAD = 434,        // the path
    IDS_WHY_NO_MAILBOX_DIR = 435,
    IDS_WHY_SECTION_NOT_REPLACED = 436,
    IDS_WHY_LOCK_BUSY = 442,   // the lock file's path
    IDS_WHY_LOCK_FAILED = 443, // the lock file's path
    IDS_WHY_CHANGED_ON_DISK = 437,
    IDS_WHY_WORK_DIR_NOT_CREATED = 438, // the work directory
    IDS_WHY_WORK_DIR_NOT_DIR = 439,     // the work directory
    IDS_WHY_WORK_DIR_OTHERS = 440,      // the work directory

    // console: additions of a POP3 session to its progress texts
    IDS_USER_LINE_BREAK = 500,
    IDS_PASSWORD_LINE_BREAK = 501,
    IDS_CONNECT_FAILED = 502,     // host, port, the network library's reason
    IDS_STLS_FAILED = 503,        // host, port, the network library's reason
    IDS_STLS_REFUSED = 504,       // host, port
    IDS_SCRATCH_NOT_SYNCED = 505, // the spool directory, the system's reason
    IDS_SERVER_REFUSED = 506,     // what was refused (command or "the session"), the server's reply
    IDS_NETWORK_FAILED = 507,     // the network library's reason
    IDS_THE_SESSION = 508,        // what a refused greeting refused
    IDS_SPOOL_NOT_STORED = 509,   // the spool directory, the system's reason
    // The login step beyond USER and PASS.
    IDS_AUTH_REFUSED = 540,       // mechanism, the server's text
    IDS_AUTH_TOKEN_REFUSED = 541, // mechanism, the server's reason
    IDS_AUTH_ABANDONED = 542,     // mechanism, why
    IDS_AUTH_NOT_OFFERED = 543,   // mechanism
    IDS_AUTH_NO_TOKEN = 544,      // host, user
    IDS_REFRESH_FAILED = 545,     // why, host, user, port option

    // host statistics: per-mailbox counter labels, user name and host
    IDS_STAT_CONNECT_ERRORS = 510,
    IDS_STAT_STLS_ERRORS = 511,
    IDS_STAT_USERNAME_ERRORS = 512,
    IDS_STAT_PASSWORD_ERRORS = 513,
    IDS_STAT_TCP_READ_ERRORS = 514,
    IDS_STAT_FILE_ERRORS = 515,
    IDS_STAT_RETRIEVALS = 516,
    IDS_STAT_EVENTS = 517,

    // delivery
    IDS_SPOOL_KEPT = 600,        // console: the spool file's name
    IDS_SPOOL_NOT_REMOVED = 601, // console: the spool file's name
    IDS_JOB_FAILED = 602,        // host log
    IDS_NUL_REMOVED = 603,       // console: count, plural suffix, the spool file's name
    IDS_NUL_REMOVED_LOG = 604,   // host log: the same
    IDS_RCPTS_NOT_STORED = 605,  // console: the spool file's name, the directory, the reason

    IDS_OFFLINE = 751,

    IDS_STAT_DOWNLOADED = 3500,
    IDS_STAT_DUPLICATES = 3501,
    IDS_STAT_CYCLES = 3502,
};
