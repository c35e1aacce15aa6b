// Device contexts: ours wrap the system's one that a list control paints
// into, so that row procedures draw into the real window.  One created on
// its own (ui_dc_create) draws into a memory context of the screen's kind.
#include <new>

#include "platform/ui/win32/win32_ui.h"

// Gives the rest of the layer one drawing handle over two kinds of system context: a borrowed one,
// wrapped for the length of a paint, and an owned memory one that carries its own bitmap. The owns
// flag decides how much is torn down, so a wrapped context ends in dc_release and a created one in
// ui_dc_destroy. The drawing calls in between go straight to GDI and turn a null context into a
// neutral result.
struct UI_DC {
    HDC hdc = nullptr;
    bool owns = false;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old_bitmap = nullptr;
};

namespace qui_win32 {

UI_DC* dc_wrap(HDC hdc) {
    UI_DC* dc = new (std::nothrow) UI_DC();
    if (dc != nullptr)
        dc->hdc = hdc;
    return dc;
}

// Frees the wrapper alone; the HDC stays with whoever passed it to dc_wrap. A context from
// ui_dc_create must not end here, since its bitmap and memory context would be left behind.
void dc_release(UI_DC* dc) {
    delete dc;
}

} // namespace qui_win32

extern "C" {

UI_API UI_DC* ui_dc_create(void) {
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    // Made to match the screen, not the memory context: a new memory context holds a monochrome
    // bitmap, and one compatible with it would be monochrome too.
    HBITMAP bitmap = memory != nullptr ? CreateCompatibleBitmap(screen, 1, 1) : nullptr;
    ReleaseDC(nullptr, screen);
    UI_DC* dc = memory != nullptr && bitmap != nullptr ? new (std::nothrow) UI_DC() : nullptr;
    if (dc == nullptr) {
        if (bitmap != nullptr)
            DeleteObject(bitmap);
        if (memory != nullptr)
            DeleteDC(memory);
        return nullptr;
    }
    dc->hdc = memory;
    dc->owns = true;
    dc->bitmap = bitmap;
    // The bitmap that came with the context is kept, because it has to be back in place before
    // ours can be deleted.
    dc->old_bitmap = SelectObject(memory, bitmap);
    return dc;
}

UI_API void ui_dc_destroy(UI_DC* dc) {
    if (dc == nullptr)
        return;
    if (dc->owns) {
        // The order matters: GDI does not delete a bitmap that is still selected into a context.
        SelectObject(dc->hdc, dc->old_bitmap);
        DeleteObject(dc->bitmap);
        DeleteDC(dc->hdc);
    }
    delete dc;
}

UI_API UI_COLORREF ui_dc_set_text_color(UI_DC* dc, UI_COLORREF colour) {
    return dc != nullptr ? SetTextColor(dc->hdc, colour) : 0;
}

UI_API UI_COLORREF ui_dc_set_bk_color(UI_DC* dc, UI_COLORREF colour) {
    return dc != nullptr ? SetBkColor(dc->hdc, colour) : 0;
}

UI_API int ui_dc_set_bk_mode(UI_DC* dc, int mode) {
    if (dc == nullptr || (mode != UI_OPAQUE && mode != UI_TRANSPARENT))
        return 0;
    return SetBkMode(dc->hdc, mode);
}

UI_API UI_COLORREF ui_dc_get_text_color(const UI_DC* dc) {
    return dc != nullptr ? GetTextColor(dc->hdc) : 0;
}

UI_API UI_COLORREF ui_dc_get_bk_color(const UI_DC* dc) {
    return dc != nullptr ? GetBkColor(dc->hdc) : 0;
}

UI_API UI_COLORREF ui_dc_get_nearest_color(const UI_DC* dc, UI_COLORREF colour) {
    // Without a context the colour asked for comes back unchanged, where the getters above answer
    // 0.
    return dc != nullptr ? GetNearestColor(dc->hdc, colour) : colour;
}

UI_API void ui_dc_set_clip_rect(UI_DC* dc, const UI_RECT* rect) {
    if (dc == nullptr)
        return;
    if (rect == nullptr) {
        SelectClipRgn(dc->hdc, nullptr);
        return;
    }
    // The right and bottom edges are exclusive: {0, 0, 10, 16} lets through x 0 to 9 and y 0 to
    // 15. SelectClipRgn works on a copy, so the region can be deleted straight after.
    HRGN region = CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
    SelectClipRgn(dc->hdc, region);
    DeleteObject(region);
}

UI_API void ui_dc_fill_rect(UI_DC* dc, const UI_RECT* rect, UI_COLORREF colour) {
    if (dc == nullptr || rect == nullptr)
        return;
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc->hdc, reinterpret_cast<const RECT*>(rect), brush);
    DeleteObject(brush);
}

UI_API int ui_dc_ext_text_out(UI_DC* dc, int x, int y, unsigned options, const UI_RECT* rect,
                              const char* text, int length) {
    if (dc == nullptr || text == nullptr)
        return 0;
    if (length < 0)
        length = lstrlenA(text);
    // Other option bits are dropped, as some of them, such as ETO_GLYPH_INDEX, change how the text
    // itself is read.
    return ExtTextOutA(dc->hdc, x, y, options & (ETO_OPAQUE | ETO_CLIPPED),
                       reinterpret_cast<const RECT*>(rect), text, static_cast<UINT>(length),
                       nullptr)
               ? 1
               : 0;
}

UI_API void ui_dc_draw_focus_rect(UI_DC* dc, const UI_RECT* rect) {
    if (dc != nullptr && rect != nullptr)
        DrawFocusRect(dc->hdc, reinterpret_cast<const RECT*>(rect));
}

} // extern "C"
