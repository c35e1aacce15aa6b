// Control ids of the module's dialogs: the status panel "DPC1", the
// configuration dialog "CONFIG" and the mailbox editor "CONFIGE".  The
// templates and the code that drives them both take their ids from here.
#pragma once

// The status panel "DPC1"
enum PANEL_CONTROL {
    PANEL_FRAME = 500,
    PANEL_LIST_PLACE = 87,
    PANEL_LIST = 100,
    PANEL_STATUS = 103,
    PANEL_POLL_NOW = 201,
    PANEL_PAUSE = 202,
    PANEL_COPY_COMMAND = 133
};

// "CONFIG"
enum {
    CONFIG_SAVE = 1,
    CONFIG_CANCEL = 2,
    CONFIG_HELP = 25,
    CONFIG_COLUMNS = 87, // hidden column template, replaced by the list
    CONFIG_LIST = 101,
    CONFIG_WORK_DIR = 102,
    CONFIG_POLL = 103,
    CONFIG_TIMEOUT = 104,
    CONFIG_LOG_DIR = 111,
    CONFIG_LOG_ENABLE = 112,
    CONFIG_ADD = 120,
    CONFIG_CHANGE = 121,
    CONFIG_REMOVE = 122,
    CONFIG_MESSAGE = 130, // why a Save or the list was refused
    CONFIG_HEADER = 150,  // the list's column header
    CONFIG_HELP_ALT = 9,
    CONFIG_HELP_KEY = 32651
};

// "CONFIGE"
enum {
    EDIT_OK = 1,
    EDIT_CANCEL = 2,
    EDIT_HELP = 9,
    EDIT_LINE = 102,
    EDIT_HOST = 105,
    EDIT_USERNAME = 106,
    EDIT_PASSWORD = 107,
    EDIT_LOCAL_USER = 108,
    EDIT_DEFAULT_USER = 109,
    EDIT_PORT = 110,
    EDIT_HEADERS = 111,
    EDIT_HEADERS_ONLY = 112,
    EDIT_DISABLED = 113,
    EDIT_CONNECTION = 120,
    EDIT_MESSAGE = 130 // why OK was refused
};
