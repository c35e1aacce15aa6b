// The snapshot as JSON text, for a front end in another process or language.
#include <nlohmann/json.hpp>

#include "platform/ui/frontend.h"

namespace {

using nlohmann::json;

// The four numbers are edges, not a size: [10, 20, 110, 45] is 100 wide and 25 high.
json rect_json(const UI_RECT& r) {
    return json::array({r.left, r.top, r.right, r.bottom});
}

// Each operation has kind and rect; the other keys depend on the kind, so a reader must look at
// kind first. A fill gives its bk_color as "colour", while a text has separate "text_colour" and
// "bk_colour". A focus rectangle adds nothing.
json op_json(const UiDrawOp& op) {
    json j{{"kind", ui_draw_kind_name(op.kind)}, {"rect", rect_json(op.rect)}};
    switch (op.kind) {
    case UiDrawKind::clip:
        j["has_clip"] = op.has_clip;
        break;
    case UiDrawKind::fill:
        j["colour"] = op.bk_color;
        break;
    case UiDrawKind::text:
        j["x"] = op.x;
        j["y"] = op.y;
        j["text"] = op.text;
        j["text_colour"] = op.text_color;
        j["bk_colour"] = op.bk_color;
        j["opaque"] = op.opaque;
        j["clipped"] = op.clipped;
        break;
    case UiDrawKind::focus_rect:
        break;
    }
    return j;
}

json list_json(const qui::ListSnapshot& l) {
    // Starting from json::array() makes a list without rows come out as []; a default json value
    // would come out as null.
    json rows = json::array();
    for (const auto& r : l.rows)
        rows.push_back({{"index", r.index},
                        {"rect", rect_json(r.rect)},
                        {"selected", r.selected},
                        {"focus", r.focus},
                        {"texts", r.texts}});
    json ops = json::array();
    for (const auto& op : l.draw_ops)
        ops.push_back(op_json(op));
    return json{{"count", l.count},
                {"top", l.top},
                {"current", l.current},
                {"options", l.options},
                {"build_options", l.build_options},
                {"has_lock", l.has_lock},
                {"rows", rows},
                {"draw_ops", ops}};
}

// Calls itself for the children, so the JSON nests as the windows do, and a window without
// children still gets an empty array. Handles are written as whole integers; a reader must keep
// all their digits to pass them back in an input call.
json window_json(const qui::WindowSnapshot& w) {
    json j{{"handle", w.handle},
           {"parent", w.parent},
           {"class", w.class_name},
           {"kind", w.kind},
           {"id", w.id},
           {"style", w.style},
           {"text", w.text},
           {"enabled", w.enabled},
           {"visible", w.visible},
           {"focused", w.focused},
           {"standard_look", w.standard_look},
           {"check", w.check},
           {"rect", rect_json(w.rect)},
           {"screen_rect", rect_json(w.screen_rect)},
           {"client_rect", rect_json(w.client_rect)},
           {"erase_requests", w.erase_requests},
           {"paints", w.paints}};
    // This compares with the text that kind_name gave the snapshot, so a change of that name must
    // be made here too. Other kinds get neither key.
    if (w.kind == "drop_down_list") {
        j["items"] = w.items;
        j["selection"] = w.selection;
    }
    if (w.has_list)
        j["list"] = list_json(w.list);
    // Columns go beside "list" and not inside it, because a window can have columns while has_list
    // is false; it then gets "columns" without "list".
    if (!w.list.columns.empty()) {
        json cols = json::array();
        for (const auto& c : w.list.columns)
            cols.push_back({{"title", c.title}, {"width", c.width}, {"flags", c.flags}});
        j["columns"] = cols;
    }
    json children = json::array();
    for (const auto& c : w.children)
        children.push_back(window_json(c));
    j["children"] = children;
    return j;
}

} // namespace

namespace qui {

// Reads nothing but the snapshot passed in, so it needs neither the UI thread nor the tree lock.
// The text is one line without indentation, and the library sorts the keys of each object by name,
// so their order here does not matter.
std::string to_json(const Snapshot& s) {
    json windows = json::array();
    for (const auto& w : s.windows)
        windows.push_back(window_json(w));
    json classes = json::array();
    for (const auto& c : s.classes)
        classes.push_back({{"name", c.name},
                           {"style", c.style},
                           {"window_extra", c.window_extra},
                           {"class_extra", c.class_extra},
                           {"background", c.background},
                           {"cursor", c.cursor},
                           {"built_in", c.built_in}});
    // "desktop" becomes an array of two numbers, such as [1024, 768], since its first element is
    // not a string. A clipboard without text is null, which keeps it apart from one that holds an
    // empty text.
    json j{{"sequence", s.sequence},
           {"desktop", {s.desktop_width, s.desktop_height}},
           {"focus", s.focus},
           {"windows", windows},
           {"classes", classes},
           {"clipboard", s.clipboard_has_text ? json(s.clipboard) : json(nullptr)},
           {"clipboard_sequence", s.clipboard_sequence}};
    // Texts come from users and servers; bytes that are not UTF-8 are replaced
    // rather than making the whole picture unreadable.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string snapshot_json() {
    // Only the copying is done as UI work; the text is built afterwards on the calling thread, so
    // a large tree does not hold up the loop while it is formatted.
    return to_json(snapshot());
}

} // namespace qui
