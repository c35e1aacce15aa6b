// The recording device context.
#include <cstring>
#include <new>
#include <utility>

#include "platform/ui/ui_internal.h"

// The colours here are current state, while ops is history: a text operation copies the colours in
// force when it is drawn, so changing them later leaves recorded operations as they were.
struct UI_DC {
    UI_COLORREF text_color = UI_RGB(0, 0, 0);
    UI_COLORREF bk_color = UI_RGB(255, 255, 255);
    int bk_mode = UI_OPAQUE;
    std::vector<UiDrawOp> ops;
};

namespace qui_impl {
size_t dc_op_count(const UI_DC* dc) {
    return dc ? dc->ops.size() : 0;
}
// Moves the recorded operations out and leaves an empty list, so a second call returns only what
// was drawn in between. Colours and background mode stay set.
std::vector<UiDrawOp> dc_take_ops(UI_DC* dc) {
    return dc ? std::exchange(dc->ops, {}) : std::vector<UiDrawOp>{};
}
} // namespace qui_impl

// Returns null instead of throwing when the context cannot be allocated, so no exception crosses
// the C interface here.
extern "C" UI_API UI_DC* ui_dc_create(void) {
    return new (std::nothrow) UI_DC();
}

extern "C" UI_API void ui_dc_destroy(UI_DC* dc) {
    delete dc;
}

extern "C" UI_API UI_COLORREF ui_dc_set_text_color(UI_DC* dc, UI_COLORREF colour) {
    if (dc == nullptr)
        return 0;
    UI_COLORREF old = dc->text_color;
    dc->text_color = colour;
    return old;
}

extern "C" UI_API UI_COLORREF ui_dc_set_bk_color(UI_DC* dc, UI_COLORREF colour) {
    if (dc == nullptr)
        return 0;
    UI_COLORREF old = dc->bk_color;
    dc->bk_color = colour;
    return old;
}

extern "C" UI_API int ui_dc_set_bk_mode(UI_DC* dc, int mode) {
    // Both valid modes are nonzero, so a result of 0 tells the caller that the mode was refused
    // and nothing changed.
    if (dc == nullptr || (mode != UI_OPAQUE && mode != UI_TRANSPARENT))
        return 0;
    int old = dc->bk_mode;
    dc->bk_mode = mode;
    return old;
}

extern "C" UI_API UI_COLORREF ui_dc_get_text_color(const UI_DC* dc) {
    return dc ? dc->text_color : 0;
}

extern "C" UI_API UI_COLORREF ui_dc_get_bk_color(const UI_DC* dc) {
    return dc ? dc->bk_color : 0;
}

extern "C" UI_API UI_COLORREF ui_dc_get_nearest_color(const UI_DC* dc, UI_COLORREF colour) {
    (void)dc;
    // Drops the top byte and keeps the other three: 0xFF123456 becomes 0x00123456.
    return colour & 0x00FFFFFFu;
}

extern "C" UI_API void ui_dc_set_clip_rect(UI_DC* dc, const UI_RECT* rect) {
    if (dc == nullptr)
        return;
    UiDrawOp op;
    op.kind = UiDrawKind::clip;
    // Removing the limit is recorded as an operation too, with has_clip false and an empty
    // rectangle, so that a replay lifts the clip at the right point.
    op.has_clip = rect != nullptr;
    if (rect)
        op.rect = *rect;
    dc->ops.push_back(op);
}

extern "C" UI_API void ui_dc_fill_rect(UI_DC* dc, const UI_RECT* rect, UI_COLORREF colour) {
    if (dc == nullptr || rect == nullptr)
        return;
    UiDrawOp op;
    op.kind = UiDrawKind::fill;
    op.rect = *rect;
    // The fill colour travels in bk_color of the operation; the context's own background colour is
    // neither used nor changed.
    op.bk_color = colour;
    dc->ops.push_back(op);
}

extern "C" UI_API int ui_dc_ext_text_out(UI_DC* dc, int x, int y, unsigned options,
                                         const UI_RECT* rect, const char* text, int length) {
    if (dc == nullptr || text == nullptr)
        return 0;
    // With a length of 0 or more the text needs no terminator, but that many bytes must be
    // readable. A length of 0 still records an operation, with empty text.
    size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    UiDrawOp op;
    op.kind = UiDrawKind::text;
    op.x = x;
    op.y = y;
    op.text.assign(text, n);
    op.text_color = dc->text_color;
    op.bk_color = dc->bk_color;
    // Both options refer to the rectangle, so without one they are ignored and the flags stay
    // false.
    if (rect != nullptr) {
        op.rect = *rect;
        op.opaque = (options & UI_ETO_OPAQUE) != 0;
        op.clipped = (options & UI_ETO_CLIPPED) != 0;
    }
    dc->ops.push_back(std::move(op));
    return 1;
}

extern "C" UI_API void ui_dc_draw_focus_rect(UI_DC* dc, const UI_RECT* rect) {
    if (dc == nullptr || rect == nullptr)
        return;
    UiDrawOp op;
    op.kind = UiDrawKind::focus_rect;
    op.rect = *rect;
    dc->ops.push_back(op);
}

UI_API const std::vector<UiDrawOp>& ui_dc_ops(const UI_DC* dc) {
    // The function returns a reference, so a null context needs an empty list that outlives the
    // call. For a real context the reference shows later drawing as well and ends with the
    // context.
    static const std::vector<UiDrawOp> kNone;
    return dc ? dc->ops : kNone;
}

UI_API const char* ui_draw_kind_name(UiDrawKind kind) {
    switch (kind) {
    case UiDrawKind::clip:
        return "clip";
    case UiDrawKind::fill:
        return "fill";
    case UiDrawKind::text:
        return "text";
    case UiDrawKind::focus_rect:
        return "focus_rect";
    }
    return "fill";
}
