// Dialog template "CONFIG": the module's settings and its list of mailbox
// definitions, in dialog units of 8-point "MS Sans Serif".
#include "resources/dialog_templates.h"
#include "resources/resource_ids.h"

namespace {

// Group boxes and labels have no tab stop, so the Tab key passes them by.
constexpr uint32_t kGroup = UI_WS_CHILD | UI_WS_VISIBLE | UI_BS_GROUPBOX;
constexpr uint32_t kLabel = UI_WS_CHILD | UI_WS_VISIBLE | UI_SS_LEFT;
// Automatic horizontal scrolling lets a text grow wider than its box, as a long directory path
// may.
constexpr uint32_t kEdit =
    UI_WS_CHILD | UI_WS_VISIBLE | UI_WS_BORDER | UI_WS_TABSTOP | UI_ES_AUTOHSCROLL;
// The automatic style makes the box flip its own mark when clicked; code has just to read or set
// it.
constexpr uint32_t kCheck = UI_WS_CHILD | UI_WS_VISIBLE | UI_WS_TABSTOP | UI_BS_AUTOCHECKBOX;
constexpr uint32_t kButton = UI_WS_CHILD | UI_WS_VISIBLE | UI_WS_TABSTOP | UI_BS_PUSHBUTTON;
constexpr uint32_t kDefault = UI_WS_CHILD | UI_WS_VISIBLE | UI_WS_TABSTOP | UI_BS_DEFPUSHBUTTON;
// Child with a border, not visible: only its place and its text count.
constexpr uint32_t kPlaceHolder = UI_WS_CHILD | UI_WS_BORDER | UI_SS_WHITERECT;

// Row order is also the tab order. A label with an & letter must stand right before its edit
// field, because the letter moves the focus to the next control that can take it. Controls that no
// code looks up have the id -1. The first numbers in the CONFIG_COLUMNS text, 115, 70 and 54, add
// up to 239, the width of that placeholder. The bottom buttons are 56 units apart, and the last
// ends at 201 + 50 = 251, the right edge of the group boxes.
const UI_CONTROL_TEMPLATE kConfigControls[] = {
    {-1, "BUTTON", kGroup, 6, 4, 245, 94, " General "},
    {-1, "STATIC", kLabel, 14, 18, 72, 8, "&Work directory:"},
    {CONFIG_WORK_DIR, "EDIT", kEdit, 88, 16, 155, 12, ""},
    {-1, "STATIC", kLabel, 14, 34, 72, 8, "Check e&very"},
    {CONFIG_POLL, "EDIT", kEdit, 88, 32, 40, 12, ""},
    {-1, "STATIC", kLabel, 132, 34, 40, 8, "seconds"},
    {-1, "STATIC", kLabel, 14, 50, 72, 8, "TCP/IP time&out:"},
    {CONFIG_TIMEOUT, "EDIT", kEdit, 88, 48, 40, 12, ""},
    {-1, "STATIC", kLabel, 132, 50, 40, 8, "seconds"},
    {-1, "STATIC", kLabel, 14, 66, 72, 8, "&Session logging:"},
    {CONFIG_LOG_DIR, "EDIT", kEdit, 88, 64, 155, 12, ""},
    {CONFIG_LOG_ENABLE, "BUTTON", kCheck, 88, 81, 120, 10, "&Enable session logging"},
    {-1, "BUTTON", kGroup, 6, 102, 245, 108, " POP3 Account Information "},
    {CONFIG_COLUMNS, "STATIC", kPlaceHolder, 9, 114, 239, 72,
     "Host,115,17;Username,70,17;Local,54,17"},
    {CONFIG_ADD, "BUTTON", kButton, 14, 190, 50, 14, "&Add"},
    {CONFIG_CHANGE, "BUTTON", kButton, 68, 190, 50, 14, "&Change"},
    {CONFIG_REMOVE, "BUTTON", kButton, 122, 190, 50, 14, "&Remove"},
    {CONFIG_MESSAGE, "STATIC", kLabel, 6, 213, 245, 9, ""},
    {CONFIG_SAVE, "BUTTON", kDefault, 89, 226, 50, 14, "Save"},
    {CONFIG_HELP, "BUTTON", kButton, 145, 226, 50, 14, "Help"},
    {CONFIG_CANCEL, "BUTTON", kButton, 201, 226, 50, 14, "Cancel"},
};

} // namespace

// The extern declaration in dialog_templates.h gives this const object external linkage; without
// that include it would be private to its source file. The control count is computed from the
// array, so an added row needs no change here.
const UI_DIALOG_TEMPLATE kDialogConfig = {
    "CONFIG",
    // pop-up, caption, system menu, modal frame, set font; shown once filled
    0x80C80000u | 0x80u | UI_DS_SETFONT,
    0,
    0,
    257,
    244,
    "QuorbinD Configuration",
    nullptr,
    "MS Sans Serif",
    8,
    kConfigControls,
    static_cast<int>(sizeof kConfigControls / sizeof kConfigControls[0]),
};
