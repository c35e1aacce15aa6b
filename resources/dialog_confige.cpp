// Dialog template "CONFIGE": the editor of one mailbox definition, in dialog
// units of 8-point "MS Sans Serif".
#include "resources/dialog_templates.h"
#include "resources/resource_ids.h"

namespace {

// These style names are local to this source file; a change here does not reach the same names in
// the CONFIG template.
constexpr uint32_t kGroup = UI_WS_CHILD | UI_WS_VISIBLE | UI_BS_GROUPBOX;
// Left-aligned static text wraps at word ends, which the two explanatory texts with a height of 16
// units depend on.
constexpr uint32_t kLabel = UI_WS_CHILD | UI_WS_VISIBLE | UI_SS_LEFT;
constexpr uint32_t kEdit =
    UI_WS_CHILD | UI_WS_VISIBLE | UI_WS_BORDER | UI_WS_TABSTOP | UI_ES_AUTOHSCROLL;
// An ordinary edit field that shows a mask in place of the typed characters; reading its text
// still gives what was typed.
constexpr uint32_t kPassword = kEdit | UI_ES_PASSWORD;
constexpr uint32_t kCheck = UI_WS_CHILD | UI_WS_VISIBLE | UI_WS_TABSTOP | UI_BS_AUTOCHECKBOX;
constexpr uint32_t kButton = UI_WS_CHILD | UI_WS_VISIBLE | UI_WS_TABSTOP | UI_BS_PUSHBUTTON;
constexpr uint32_t kDefault = UI_WS_CHILD | UI_WS_VISIBLE | UI_WS_TABSTOP | UI_BS_DEFPUSHBUTTON;
// Draws an etched horizontal rule, so the row using it needs a height of just 1.
constexpr uint32_t kLine = UI_WS_CHILD | UI_WS_VISIBLE | UI_SS_ETCHEDHORZ;
// Drop-down list with a vertical scroll bar; the height includes the list.
constexpr uint32_t kDropDown =
    UI_WS_CHILD | UI_WS_VISIBLE | UI_WS_TABSTOP | 0x00200000u | UI_CBS_DROPDOWNLIST;

// Row order is the tab order, and each label with an & letter stands right before the field its
// letter leads to; a row put between them would take the focus instead. The connection list is 60
// units high from 132, so it reaches to 192 and covers part of the header group, but only while it
// is dropped down. Ids need to be unique within this dialog alone: 111 is the headers field here
// and the log directory in CONFIG. OK and Cancel have the ids 1 and 2, which the dialog manager
// sends for Enter and Escape.
const UI_CONTROL_TEMPLATE kConfigeControls[] = {
    {-1, "BUTTON", kGroup, 6, 4, 311, 112, " General "},
    {EDIT_DISABLED, "BUTTON", kCheck, 14, 16, 295, 10,
     "Disable this definition (omit it from processing)"},
    {EDIT_LINE, "STATIC", kLine, 14, 30, 295, 1, ""},
    {-1, "STATIC", kLabel, 14, 38, 72, 8, "POP3 &Host:"},
    {EDIT_HOST, "EDIT", kEdit, 90, 36, 219, 12, ""},
    {-1, "STATIC", kLabel, 14, 54, 72, 8, "&Username:"},
    {EDIT_USERNAME, "EDIT", kEdit, 90, 52, 120, 12, ""},
    {-1, "STATIC", kLabel, 14, 70, 72, 8, "Pass&word:"},
    {EDIT_PASSWORD, "EDIT", kPassword, 90, 68, 120, 12, ""},
    {-1, "STATIC", kLabel, 14, 86, 72, 8, "&Local user:"},
    {EDIT_LOCAL_USER, "EDIT", kEdit, 90, 84, 120, 12, ""},
    {-1, "STATIC", kLabel, 14, 102, 72, 8, "&Default user:"},
    {EDIT_DEFAULT_USER, "EDIT", kEdit, 90, 100, 120, 12, ""},
    {-1, "BUTTON", kGroup, 6, 120, 311, 32, " Connection port and type "},
    {-1, "STATIC", kLabel, 14, 134, 52, 8, "TCP/I&P port:"},
    {EDIT_PORT, "EDIT", kEdit, 68, 132, 40, 12, ""},
    {EDIT_CONNECTION, "COMBOBOX", kDropDown, 118, 132, 191, 60, ""},
    {-1, "BUTTON", kGroup, 6, 156, 311, 78, " Optional special header processing "},
    {-1, "STATIC", kLabel, 14, 170, 44, 8, "H&eaders:"},
    {EDIT_HEADERS, "EDIT", kEdit, 60, 168, 249, 12, ""},
    {EDIT_HEADERS_ONLY, "BUTTON", kCheck, 60, 184, 200, 10, "Check &only in these headers"},
    {-1, "STATIC", kLabel, 14, 198, 295, 16,
     "Enter here any non-standard headers used by the remote server to identify the "
     "message's intended recipient (e.g, \"X-Envelope-To\")."},
    {-1, "STATIC", kLabel, 14, 215, 295, 16,
     "Headers should be separated from each other using semi-colon characters ( ; ); do "
     "not use space characters. You may enter up to 128 characters."},
    {EDIT_MESSAGE, "STATIC", kLabel, 6, 237, 311, 9, ""},
    {EDIT_OK, "BUTTON", kDefault, 155, 248, 50, 14, "OK"},
    {EDIT_HELP, "BUTTON", kButton, 211, 248, 50, 14, "Help"},
    {EDIT_CANCEL, "BUTTON", kButton, 267, 248, 50, 14, "Cancel"},
};

} // namespace

// Width and height are in dialog units and follow from the rows: the widest ones end at 6 + 311 =
// 317, and 6 more give the same margin on the right as on the left. A control added below the
// buttons, which end at 262, needs a larger height than 264.
const UI_DIALOG_TEMPLATE kDialogConfige = {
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
    kConfigeControls,
    static_cast<int>(sizeof kConfigeControls / sizeof kConfigeControls[0]),
};
