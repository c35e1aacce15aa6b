#include "host/web/web_view.h"

#include "platform/ui/messages.h"

namespace qweb {

namespace {

using nlohmann::json;

// The clipboard can hold anything the module put there; the page shows at most
// this much of it.
constexpr size_t kClipboardShown = 64 * 1024;

json rect_json(const UI_RECT& r) {
    return json::array({r.left, r.top, r.right, r.bottom});
}

// The length of the valid UTF-8 sequence at text[i], or 0.  Only the forms
// of RFC 3629: no overlong form, no surrogate, nothing beyond U+10FFFF; the
// JSON writer refuses any other, and one such text would fail the whole view.
size_t utf8_sequence(const std::string& text, size_t i) {
    auto byte = [&text](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char c = byte(i);
    if (c < 0x80)
        return 1;
    size_t length = c >= 0xC2 && c <= 0xDF   ? 2
                    : c >= 0xE0 && c <= 0xEF ? 3
                    : c >= 0xF0 && c <= 0xF4 ? 4
                                             : 0;
    if (length == 0 || i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
    unsigned char second = byte(i + 1);
    bool in_range = (c != 0xE0 || second >= 0xA0) && (c != 0xED || second < 0xA0) &&
                    (c != 0xF0 || second >= 0x90) && (c != 0xF4 || second < 0x90);
    return in_range ? length : 0;
}

// Texts of the tree are the module's 8-bit texts; the page gets valid UTF-8
// whatever they hold (a byte that does not start a valid sequence is shown as
// the character of that value).
std::string utf8_text(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = utf8_sequence(text, i);
        if (length > 0) {
            out.append(text, i, length);
            i += length;
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            ++i;
        }
    }
    return out;
}

json list_json(const qui::ListSnapshot& list) {
    json rows = json::array();
    for (const qui::ListRowSnapshot& row : list.rows) {
        json texts = json::array();
        for (const std::string& t : row.texts)
            texts.push_back(utf8_text(t));
        rows.push_back({{"index", row.index},
                        {"rect", rect_json(row.rect)},
                        {"selected", row.selected},
                        {"focus", row.focus},
                        {"texts", texts}});
    }
    json columns = json::array();
    for (const qui::ListColumnSnapshot& c : list.columns)
        columns.push_back({{"title", utf8_text(c.title)}, {"width", c.width}});
    return {{"count", list.count},
            {"top", list.top},
            {"current", list.current},
            {"columns", columns},
            {"rows", rows}};
}

json window_json(const qui::WindowSnapshot& w) {
    bool password = is_password_field(w);
    json items = json::array();
    for (const std::string& item : w.items)
        items.push_back(utf8_text(item));
    json children = json::array();
    for (const qui::WindowSnapshot& child : w.children)
        children.push_back(window_json(child));
    json out = {{"handle", w.handle},
                {"parent", w.parent},
                {"class", utf8_text(w.class_name)},
                {"kind", w.kind},
                {"id", w.id},
                {"style", w.style},
                {"text", password ? (w.text.empty() ? "" : kPasswordSet) : utf8_text(w.text)},
                {"password", password},
                {"enabled", w.enabled},
                {"visible", w.visible},
                {"focused", w.focused},
                {"check", w.check},
                {"rect", rect_json(w.rect)},
                {"client", rect_json(w.client_rect)},
                {"screen", rect_json(w.screen_rect)},
                {"items", items},
                {"selection", w.selection},
                {"children", children}};
    if (w.has_list)
        out["list"] = list_json(w.list);
    return out;
}

} // namespace

bool is_password_field(const qui::WindowSnapshot& window) {
    return window.kind == "edit" && (window.style & UI_ES_PASSWORD) != 0;
}

json browser_view(const qui::Snapshot& s, uint64_t main_window) {
    json windows = json::array();
    for (const qui::WindowSnapshot& w : s.windows)
        windows.push_back(window_json(w));
    std::string clip = s.clipboard.substr(0, kClipboardShown);
    return {{"sequence", s.sequence},
            {"desktop", {s.desktop_width, s.desktop_height}},
            {"focus", s.focus},
            {"main_window", main_window},
            {"clipboard",
             {{"has_text", s.clipboard_has_text},
              {"text", utf8_text(clip)},
              {"truncated", s.clipboard.size() > clip.size()},
              {"sequence", s.clipboard_sequence}}},
            {"windows", windows}};
}

} // namespace qweb
