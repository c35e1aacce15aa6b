// Dialog template "DPC1": the status panel, a hidden child dialog of class
// qdlg_dpc in dialog units of 8-point "MS Sans Serif".
#include "resources/dialog_templates.h"
#include "resources/resource_ids.h"

namespace {

const UI_CONTROL_TEMPLATE kDpc1Controls[] = {
    // visible child, group, group box
    {PANEL_FRAME, "BUTTON", 0x50020007, 1, 1, 212, 24, " Status and connection control "},
    // child with border, not visible, white rectangle: the console list's place
    {PANEL_LIST_PLACE, "STATIC", 0x40800006, 1, 27, 212, 128, ""},
    // visible child, group, left-aligned text: the status line
    {PANEL_STATUS, "STATIC", 0x50020000, 9, 12, 122, 8, "Status"},
    // visible child, tab stop, push button
    {PANEL_POLL_NOW, "BUTTON", 0x50010000, 134, 9, 34, 13, "Poll now"},
    // visible child, tab stop, automatic check box
    {PANEL_PAUSE, "BUTTON", 0x50010003, 171, 11, 34, 10, "Pause"},
};

} // namespace

const UI_DIALOG_TEMPLATE kDialogDpc1 = {
    "DPC1",
    0x40000040, // child window with a set font, not visible
    0,
    0,
    215,
    154,
    "",
    "qdlg_dpc",
    "MS Sans Serif",
    8,
    kDpc1Controls,
    static_cast<int>(sizeof kDpc1Controls / sizeof kDpc1Controls[0]),
};
