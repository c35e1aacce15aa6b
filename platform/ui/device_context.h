/* A device context that records what is drawn into it: fills, text runs,
 * clip rectangles, colours and focus rectangles, in order, so that a front end
 * or a test sees exactly what a drawing procedure drew. */
#ifndef QB_UI_DEVICE_CONTEXT_H
#define QB_UI_DEVICE_CONTEXT_H

#include "platform/ui/window.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct UI_DC UI_DC;

enum { UI_TRANSPARENT = 1, UI_OPAQUE = 2 };
/* ui_dc_ext_text_out options */
enum { UI_ETO_OPAQUE = 0x2, UI_ETO_CLIPPED = 0x4 };

UI_API UI_DC* ui_dc_create(void);
UI_API void ui_dc_destroy(UI_DC* dc);

/* Each returns the previous value. */
UI_API UI_COLORREF ui_dc_set_text_color(UI_DC* dc, UI_COLORREF colour);
UI_API UI_COLORREF ui_dc_set_bk_color(UI_DC* dc, UI_COLORREF colour);
UI_API int ui_dc_set_bk_mode(UI_DC* dc, int mode);
UI_API UI_COLORREF ui_dc_get_text_color(const UI_DC* dc);
UI_API UI_COLORREF ui_dc_get_bk_color(const UI_DC* dc);
/* The colour the device shows for a wanted one (this device shows them all). */
UI_API UI_COLORREF ui_dc_get_nearest_color(const UI_DC* dc, UI_COLORREF colour);

/* Limits later drawing to rect (null: no limit). */
UI_API void ui_dc_set_clip_rect(UI_DC* dc, const UI_RECT* rect);
UI_API void ui_dc_fill_rect(UI_DC* dc, const UI_RECT* rect, UI_COLORREF colour);
/* Draws length bytes of text (-1: up to its terminator) at x, y; with
 * UI_ETO_CLIPPED the text is clipped to rect, with UI_ETO_OPAQUE rect is
 * first filled with the background colour. */
UI_API int ui_dc_ext_text_out(UI_DC* dc, int x, int y, unsigned options, const UI_RECT* rect,
                              const char* text, int length);
UI_API void ui_dc_draw_focus_rect(UI_DC* dc, const UI_RECT* rect);

#ifdef __cplusplus
}

#include <string>
#include <vector>

enum class UiDrawKind { clip, fill, text, focus_rect };

struct UiDrawOp {
    UiDrawKind kind = UiDrawKind::fill;
    UI_RECT rect{};   // clip/fill/focus: the rectangle; text: the clip or opaque box
    int x = 0, y = 0; // text origin
    std::string text;
    UI_COLORREF text_color = 0;
    UI_COLORREF bk_color = 0;
    bool opaque = false;   // text: background filled
    bool clipped = false;  // text: clipped to rect
    bool has_clip = false; // clip: false when the limit was removed
};

// What was drawn so far, in order.
UI_API const std::vector<UiDrawOp>& ui_dc_ops(const UI_DC* dc);
UI_API const char* ui_draw_kind_name(UiDrawKind kind);
#endif

#endif
