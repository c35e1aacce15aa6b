/* Message numbers, styles and the records that travel with messages.  The
 * numbers are those of the platform the module was written for, so that a
 * native back end passes them through unchanged. */
#ifndef QB_UI_MESSAGES_H
#define QB_UI_MESSAGES_H

#include <stddef.h>
#include <stdint.h>

#include "platform/ui/ui.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    UI_WM_CREATE = 0x0001,
    UI_WM_DESTROY = 0x0002,
    UI_WM_SIZE = 0x0005,
    UI_WM_ENABLE = 0x000A,
    UI_WM_PAINT = 0x000F,
    UI_WM_CLOSE = 0x0010,
    UI_WM_INITDIALOG = 0x0110,
    UI_BM_GETCHECK = 0x00F0,
    UI_BM_SETCHECK = 0x00F1,
    UI_BM_CLICK = 0x00F5,
    UI_EM_LIMITTEXT = 0x00C5,
    UI_CB_GETCOUNT = 0x0146,
    UI_CB_ADDSTRING = 0x0143,
    UI_CB_GETCURSEL = 0x0147,
    UI_CB_GETLBTEXT = 0x0148,
    UI_CB_GETLBTEXTLEN = 0x0149,
    UI_CB_RESETCONTENT = 0x014B,
    UI_CB_SETCURSEL = 0x014E
};

/* Notification codes, in the high word of a command's wparam. */
enum { UI_BN_CLICKED = 0, UI_CBN_SELCHANGE = 1, UI_EN_CHANGE = 0x0300 };

/* Check states. */
enum { UI_BST_UNCHECKED = 0, UI_BST_CHECKED = 1, UI_BST_INDETERMINATE = 2 };

/* Command ids a dialog treats specially. */
enum { UI_IDOK = 1, UI_IDCANCEL = 2 };

/* Window styles. */
#define UI_WS_CHILD 0x40000000u
#define UI_WS_VISIBLE 0x10000000u
#define UI_WS_DISABLED 0x08000000u
#define UI_WS_CAPTION 0x00C00000u
#define UI_WS_BORDER 0x00800000u
#define UI_WS_GROUP 0x00020000u
#define UI_WS_TABSTOP 0x00010000u
#define UI_DS_SETFONT 0x00000040u

/* Control styles (low bits). */
#define UI_BS_PUSHBUTTON 0x0u
#define UI_BS_DEFPUSHBUTTON 0x1u
#define UI_BS_CHECKBOX 0x2u
#define UI_BS_AUTOCHECKBOX 0x3u
#define UI_BS_GROUPBOX 0x7u
#define UI_BS_TYPEMASK 0xFu
#define UI_SS_LEFT 0x0u
#define UI_SS_WHITERECT 0x6u
#define UI_SS_ETCHEDHORZ 0x10u
#define UI_SS_TYPEMASK 0x1Fu
#define UI_ES_PASSWORD 0x20u
#define UI_ES_AUTOHSCROLL 0x80u
#define UI_CBS_DROPDOWNLIST 0x3u

#define UI_MAKEWPARAM(low, high)                                                                   \
    ((UI_WPARAM)(((uint32_t)(uint16_t)(low)) | (((uint32_t)(uint16_t)(high)) << 16)))
#define UI_LOWORD(w) ((unsigned)((uintptr_t)(w)&0xFFFFu))
#define UI_HIWORD(w) ((unsigned)(((uintptr_t)(w) >> 16) & 0xFFFFu))

typedef struct UI_POINT {
    int32_t x;
    int32_t y;
} UI_POINT;

typedef struct UI_RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} UI_RECT;

/* The size query (36): the window changes what it wants, leaves the rest. */
typedef struct UI_MINMAXINFO {
    UI_POINT reserved;
    UI_POINT max_size;
    UI_POINT max_position;
    UI_POINT min_track_size;
    UI_POINT max_track_size;
} UI_MINMAXINFO;

/* The host's resize notification (2371) points at this record of the host's.
 * Only the named fields are read; the others belong to the host. */
typedef struct UI_HOST_RESIZE {
    int32_t dx; /* offset 0: change of the panel's width, pixels */
    int32_t dy; /* offset 4: change of its height */
    int32_t host_area[6];
    int32_t new_width; /* offset 32 */
    int32_t host_area2;
    int32_t layout_code; /* offset 40: 1 = do not lay out again */
    int32_t state_code;  /* offset 44: 2 = do not lay out again */
} UI_HOST_RESIZE;

#ifdef __cplusplus
static_assert(sizeof(UI_HOST_RESIZE) == 48, "host resize record");
static_assert(offsetof(UI_HOST_RESIZE, new_width) == 32, "new width at 32");
static_assert(offsetof(UI_HOST_RESIZE, layout_code) == 40, "code at 40");
static_assert(offsetof(UI_HOST_RESIZE, state_code) == 44, "code at 44");
}
#endif

#endif
