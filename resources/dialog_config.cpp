// Dialog template "CONFIG": the module's settings and its list of mailbox
// definitions, in dialog units of 8-point "MS Sans Serif".
#include "resources/dialog_templates.h"
#include "resources/resource_ids.h"

namespace {

constexpr uint32_t k_group = UI_WS_CHILD | UI_WS_VISIBLE | UI_BS_GROUPBOX;
constexpr uint32_t k_label = UI_WS_CHILD | UI_WS_VISIBLE | UI_SS_LEFT;
constexpr uint32_t k_edit =
    UI_WS_CHILD | UI_WS_VISIBLE | UI_WS_BORDER | UI_WS_TABSTOP | UI_ES_AUTOHSCROLL;
constexpr uint32_t k_check = UI_WS_CHILD | UI_WS_VISIBLE | UI_WS_TABSTOP | UI_BS_AUTOCHECKBOX;
constexpr uint32_t k_button = UI_WS_CHILD | UI_WS_VISIBLE | UI_WS_TABSTOP | UI_BS_PUSHBUTTON;
constexpr uint32_t k_default = UI_WS_CHILD | UI_WS_VISIBLE | UI_WS_TABSTOP | UI_BS_DEFPUSHBUTTON;
// Child with a border, not visible: only its place and its text count.
constexpr uint32_t k_place_holder = UI_WS_CHILD | UI_WS_BORDER | UI_SS_WHITERECT;

const UI_CONTROL_TEMPLATE k_config_controls[] = {
    {-1, "BUTTON", k_group, 6, 4, 245, 94, " General "},
    {-1, "STATIC", k_label, 14, 18, 72, 8, "&Work directory:"},
    {CONFIG_WORK_DIR, "EDIT", k_edit, 88, 16, 155, 12, ""},
    {-1, "STATIC", k_label, 14, 34, 72, 8, "Check e&very"},
    {CONFIG_POLL, "EDIT", k_edit, 88, 32, 40, 12, ""},
    {-1, "STATIC", k_label, 132, 34, 40, 8, "seconds"},
    {-1, "STATIC", k_label, 14, 50, 72, 8, "TCP/IP time&out:"},
    {CONFIG_TIMEOUT, "EDIT", k_edit, 88, 48, 40, 12, ""},
    {-1, "STATIC", k_label, 132, 50, 40, 8, "seconds"},
    {-1, "STATIC", k_label, 14, 66, 72, 8, "&Session logging:"},
    {CONFIG_LOG_DIR, "EDIT", k_edit, 88, 64, 155, 12, ""},
    {CONFIG_LOG_ENABLE, "BUTTON", k_check, 88, 81, 120, 10, "&Enable session logging"},
    {-1, "BUTTON", k_group, 6, 102, 245, 108, " POP3 Account Information "},
    {CONFIG_COLUMNS, "STATIC", k_place_holder, 9, 114, 239, 72,
     "Host,115,17;Username,70,17;Local,54,17"},
    {CONFIG_ADD, "BUTTON", k_button, 14, 190, 50, 14, "&Add"},
    {CONFIG_CHANGE, "BUTTON", k_button, 68, 190, 50, 14, "&Change"},
    {CONFIG_REMOVE, "BUTTON", k_button, 122, 190, 50, 14, "&Remove"},
    {CONFIG_MESSAGE, "STATIC", k_label, 6, 213, 245, 9, ""},
    {CONFIG_SAVE, "BUTTON", k_default, 89, 226, 50, 14, "Save"},
    {CONFIG_HELP, "BUTTON", k_button, 145, 226, 50, 14, "Help"},
    {CONFIG_CANCEL, "BUTTON", k_button, 201, 226, 50, 14, "Cancel"},
};

} // namespace

const UI_DIALOG_TEMPLATE dialog_config = {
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
    k_config_controls,
    static_cast<int>(sizeof k_config_controls / sizeof k_config_controls[0]),
};
