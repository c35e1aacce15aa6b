// Dialog template "CONFIGE": the editor of one mailbox definition, in dialog
// units of 8-point "MS Sans Serif".
#include "resources/dialog_templates.h"
#include "resources/resource_ids.h"

namespace {

constexpr uint32_t k_group = UI_WS_CHILD | UI_WS_VISIBLE | UI_BS_GROUPBOX;
constexpr uint32_t k_label = UI_WS_CHILD | UI_WS_VISIBLE | UI_SS_LEFT;
constexpr uint32_t k_edit =
    UI_WS_CHILD | UI_WS_VISIBLE | UI_WS_BORDER | UI_WS_TABSTOP | UI_ES_AUTOHSCROLL;
constexpr uint32_t k_password = k_edit | UI_ES_PASSWORD;
constexpr uint32_t k_check = UI_WS_CHILD | UI_WS_VISIBLE | UI_WS_TABSTOP | UI_BS_AUTOCHECKBOX;
constexpr uint32_t k_button = UI_WS_CHILD | UI_WS_VISIBLE | UI_WS_TABSTOP | UI_BS_PUSHBUTTON;
constexpr uint32_t k_default = UI_WS_CHILD | UI_WS_VISIBLE | UI_WS_TABSTOP | UI_BS_DEFPUSHBUTTON;
constexpr uint32_t k_line = UI_WS_CHILD | UI_WS_VISIBLE | UI_SS_ETCHEDHORZ;
// Drop-down list with a vertical scroll bar; the height includes the list.
constexpr uint32_t k_drop_down =
    UI_WS_CHILD | UI_WS_VISIBLE | UI_WS_TABSTOP | 0x00200000u | UI_CBS_DROPDOWNLIST;

const UI_CONTROL_TEMPLATE k_confige_controls[] = {
    {-1, "BUTTON", k_group, 6, 4, 311, 112, " General "},
    {EDIT_DISABLED, "BUTTON", k_check, 14, 16, 295, 10,
     "Disable this definition (omit it from processing)"},
    {EDIT_LINE, "STATIC", k_line, 14, 30, 295, 1, ""},
    {-1, "STATIC", k_label, 14, 38, 72, 8, "POP3 &Host:"},
    {EDIT_HOST, "EDIT", k_edit, 90, 36, 219, 12, ""},
    {-1, "STATIC", k_label, 14, 54, 72, 8, "&Username:"},
    {EDIT_USERNAME, "EDIT", k_edit, 90, 52, 120, 12, ""},
    {-1, "STATIC", k_label, 14, 70, 72, 8, "Pass&word:"},
    {EDIT_PASSWORD, "EDIT", k_password, 90, 68, 120, 12, ""},
    {-1, "STATIC", k_label, 14, 86, 72, 8, "&Local user:"},
    {EDIT_LOCAL_USER, "EDIT", k_edit, 90, 84, 120, 12, ""},
    {-1, "STATIC", k_label, 14, 102, 72, 8, "&Default user:"},
    {EDIT_DEFAULT_USER, "EDIT", k_edit, 90, 100, 120, 12, ""},
    {-1, "BUTTON", k_group, 6, 120, 311, 32, " Connection port and type "},
    {-1, "STATIC", k_label, 14, 134, 52, 8, "TCP/I&P port:"},
    {EDIT_PORT, "EDIT", k_edit, 68, 132, 40, 12, ""},
    {EDIT_CONNECTION, "COMBOBOX", k_drop_down, 118, 132, 191, 60, ""},
    {-1, "BUTTON", k_group, 6, 156, 311, 78, " Optional special header processing "},
    {-1, "STATIC", k_label, 14, 170, 44, 8, "H&eaders:"},
    {EDIT_HEADERS, "EDIT", k_edit, 60, 168, 249, 12, ""},
    {EDIT_HEADERS_ONLY, "BUTTON", k_check, 60, 184, 200, 10, "Check &only in these headers"},
    {-1, "STATIC", k_label, 14, 198, 295, 16,
     "Enter here any non-standard headers used by the remote server to identify the "
     "message's intended recipient (e.g, \"X-Envelope-To\")."},
    {-1, "STATIC", k_label, 14, 215, 295, 16,
     "Headers should be separated from each other using semi-colon characters ( ; ); do "
     "not use space characters. You may enter up to 128 characters."},
    {EDIT_MESSAGE, "STATIC", k_label, 6, 237, 311, 9, ""},
    {EDIT_OK, "BUTTON", k_default, 155, 248, 50, 14, "OK"},
    {EDIT_HELP, "BUTTON", k_button, 211, 248, 50, 14, "Help"},
    {EDIT_CANCEL, "BUTTON", k_button, 267, 248, 50, 14, "Cancel"},
};

} // namespace

const UI_DIALOG_TEMPLATE dialog_confige = {
    "CONFIGE",
    // pop-up, caption, system menu, modal frame, set font; shown by the frame
    0x80C80000u | 0x80u | UI_DS_SETFONT,
    0,
    0,
    323,
    264,
    "Edit POP3 mailbox definition",
    nullptr,
    "MS Sans Serif",
    8,
    k_confige_controls,
    static_cast<int>(sizeof k_confige_controls / sizeof k_confige_controls[0]),
};
