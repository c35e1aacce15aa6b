/* The list control: built in place of a template control, it shows the nodes
 * of a base-library LIST that its parent names in a UI_LIST_DESCRIPTION (asked
 * for with UI_MSG_LIST_DESCRIBE).  It keeps each node's selection bit
 * (UI_NODE_SELECTED) and the focus bit (UI_NODE_FOCUS) in the node's flags word,
 * sends UI_MSG_LIST_ACTIVATED (wparam: the list's id, lparam: the node) when a
 * row is opened, lets go of every node it remembers on UI_MSG_LIST_RELEASE,
 * makes a node current on UI_MSG_LIST_SET_CURRENT (wparam 1, lparam the node)
 * and redraws on UI_MSG_LIST_REDRAW.
 *
 * Rows are drawn by the description's drawing procedure.  A list shared with
 * another thread is walked only between the lock and unlock calls its owner
 * gives with ui_list_set_lock; the owner must not send to the list while
 * holding that lock.  Remembered node pointers are only compared with the
 * nodes of a walk, never followed, so a node freed before its release notice
 * arrives is never touched. */
#ifndef QB_UI_LIST_CONTROL_H
#define QB_UI_LIST_CONTROL_H

#include "platform/baselib/baselib.h"
#include "platform/ui/device_context.h"
#include "platform/ui/list_description.h"
#include "platform/ui/window.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { UI_NODE_SELECTED = 0x1, UI_NODE_FOCUS = 0x4 };

/* The row drawing procedure of a UI_LIST_DESCRIPTION: node (null for none), the
 * device context, the row's rectangle, the row's state (UI_NODE_* bits) and
 * the list's owner window. */
typedef void (*UI_LIST_DRAW_FN)(LIST_NODE* node, UI_DC* dc, const UI_RECT* row, unsigned state,
                                UI_HWND owner);
typedef void (*UI_LIST_LOCK_FN)(void);

/* Replaces control template_id of dialog by a list control with id list_id;
 * the place holder's text, when not empty, is a column template
 * "Title,width,flags;..." (widths in dialog units).  Returns the list, or null
 * when the place holder is missing or list_id is taken. */
UI_API UI_HWND list_by_template(UI_HWND dialog, int template_id, int list_id, int options);
/* The same with a frame and a column header control (header_id) above the
 * rows, built from the place holder's column template. */
UI_API UI_HWND create_framed_list_by_template(UI_HWND dialog, int template_id, int list_id,
                                              int header_id, int frame_options, int header_options);
/* Gives the list the pair that keeps its walks apart from its owner's changes
 * (both null: none). */
UI_API int ui_list_set_lock(UI_HWND list, UI_LIST_LOCK_FN lock, UI_LIST_LOCK_FN unlock);
/* The pair given with ui_list_set_lock, for another walker of the same list
 * (both null when none).  Returns 0 when list is no list control. */
UI_API int ui_list_get_lock(UI_HWND list, UI_LIST_LOCK_FN* lock, UI_LIST_LOCK_FN* unlock);

/* The console's row procedure: the node's data is its text. */
UI_API void standard_draw(LIST_NODE* node, UI_DC* dc, const UI_RECT* row, unsigned state,
                          UI_HWND owner);
/* Prepares a row: background and text colours for its state, background
 * filled.  Returns 1. */
UI_API int standard_drawing_setup(UI_DC* dc, const UI_RECT* row, unsigned state);
/* The cell of column in row, from the header control's columns.  Returns 1,
 * or 0 (cell emptied) for a bad header or column. */
UI_API int ldu_get_drawing_cell(UI_HWND header, int column, const UI_RECT* row, UI_RECT* cell);

/* Row height in pixels. */
#define UI_LIST_ROW_HEIGHT 16
#define UI_LIST_HEADER_HEIGHT 18

#ifdef __cplusplus
}
#endif

#endif
