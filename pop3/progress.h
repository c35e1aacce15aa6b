// Progress texts by code: string id code + 51.
#pragma once

enum {
    PROGRESS_CONNECTING = 0,
    PROGRESS_GETTING_LIST = 1,
    PROGRESS_GETTING_MESSAGES = 2,
    PROGRESS_CLEARING = 3,
    PROGRESS_CLOSING = 6,
    PROGRESS_INVALID_USERNAME = 8,
    PROGRESS_INVALID_PASSWORD = 9,
    PROGRESS_NO_MEMORY = 10,
    PROGRESS_FILE_ERROR = 11,
    PROGRESS_TCP_ERROR = 13,
    PROGRESS_CONNECT_FAILED = 17,
    PROGRESS_IDLE = 20,
    PROGRESS_DISTRIBUTING = 21,
};

// On the panel's status line (control 103), when there is a panel.  The
// arguments, when given, fill the text's format.
void status_progress(int code);
void status_progress(int code, const char* arg1, int arg2);
// To the console, as an open line.
void console_progress(int code);
