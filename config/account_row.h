// Drawing one row of the configuration dialog's list of definitions.
#pragma once

#include "platform/ui/list_control.h"

// The list's row procedure: "host:port", user name and local user in the
// columns of the header control 150 of owner; disabled definitions in grey.
void draw_account_row(LIST_NODE* node, UI_DC* dc, const UI_RECT* row, unsigned state,
                      UI_HWND owner);
