/*
 * Turns one parsed JSON request into one action on the window layer and a status with a message.
 * apply_input checks the parts common to all actions, finds the handler by name and passes it a
 * Target. The handler checks its own fields before it acts, so a request it finds malformed
 * changes nothing. Errors from the window layer come back through from_error; the table of
 * handlers is the one thing kept between calls.
 */
#include "host/web/web_input.h"

#include <functional>
#include <limits>
#include <map>

#include "host/web/web_view.h"
#include "platform/ui/frontend.h"
#include "platform/ui/messages.h"

namespace qweb {

namespace {

using nlohmann::json;

// Filled by apply_input after its checks, so handlers can count on a window other than 0 and an id
// from 0 to 65535.
struct Target {
    uint64_t window = 0;
    int id = 0;
};

InputOutcome bad(std::string message) {
    return {400, std::move(message)};
}

// Compares as 64 bits before narrowing, so 4294967296 is refused rather than becoming 0. A number
// written as 1.0 is refused as well, since JSON parsing makes it a float. On failure the output
// keeps its old value.
bool int_field(const json& r, const char* name, int low, int high, int* out) {
    auto it = r.find(name);
    if (it == r.end() || !it->is_number_integer())
        return false;
    int64_t value = it->get<int64_t>();
    if (value < low || value > high)
        return false;
    *out = static_cast<int>(value);
    return true;
}

// A missing field takes the fallback and succeeds; one of the wrong type fails, so a typing
// mistake is reported instead of being ignored.
bool bool_field(const json& r, const char* name, bool fallback, bool* out) {
    auto it = r.find(name);
    if (it == r.end()) {
        *out = fallback;
        return true;
    }
    if (!it->is_boolean())
        return false;
    *out = it->get<bool>();
    return true;
}

InputOutcome from_error(qui::InputError error) {
    switch (error) {
    case qui::InputError::ok:
        return {200, "done"};
    case qui::InputError::no_window:
    case qui::InputError::no_control:
    case qui::InputError::bad_row:
        return {404, qui::input_error_text(error)};
    // Errors not named above count as a target that exists but cannot take the input now.
    default:
        return {409, qui::input_error_text(error)};
    }
}

// Upper bound for fields where just the lower end is checked here; whether the row exists is for
// the window layer to say.
constexpr int kMaxIndex = std::numeric_limits<int>::max();

InputOutcome type_into(const json& r, const Target& t) {
    auto text = r.find("text");
    if (text == r.end() || !text->is_string())
        return bad("\"text\" must be a string");
    bool replace = true;
    if (!bool_field(r, "replace", true, &replace))
        return bad("\"replace\" must be true or false");
    qui::Snapshot s = qui::snapshot();
    // A null result is not answered here: type_text is still called, and its error becomes the
    // reply.
    const qui::WindowSnapshot* field =
        t.id == 0 ? qui::find_window(s, t.window) : qui::find_control(s, t.window, t.id);
    // The page never sees a password, so it cannot add to one: what it types
    // is the whole new value.
    if (field != nullptr && is_password_field(*field))
        replace = true;
    return from_error(qui::type_text(t.window, t.id, text->get<std::string>(), replace));
}

// The copy command goes to a window that shows a list, as the host's menu
// would send it; nothing else may be sent by number.
InputOutcome copy_rows(const Target& t) {
    qui::Snapshot s = qui::snapshot();
    const qui::WindowSnapshot* w = qui::find_window(s, t.window);
    if (w == nullptr)
        return {404, "no window of that handle"};
    bool has_list = false;
    // Looks at direct children alone; a list nested deeper does not count.
    for (const qui::WindowSnapshot& child : w->children)
        has_list = has_list || child.kind == "list";
    if (!has_list)
        return {409, "that window shows no list to copy from"};
    // The message below is sent directly rather than through one of the qui input calls, so the
    // state of the window has to be tested here.
    if (!w->enabled || !w->visible)
        return {409, "that window is disabled or hidden"};
    ui_send_message(reinterpret_cast<UI_HWND>(static_cast<uintptr_t>(t.window)), UI_WM_COMMAND,
                    UI_MAKEWPARAM(kCopyCommand, 0), 0);
    // Says that the command was sent; what the window made of it is not looked at.
    return {200, "done"};
}

using Handler = std::function<InputOutcome(const json&, const Target&)>;

// Built on the first call, which C++ makes safe among threads, and constant afterwards, so
// requests can share it without a lock.
const std::map<std::string, Handler>& handlers() {
    static const std::map<std::string, Handler> kTable = {
        {"click",
         [](const json&, const Target& t) { return from_error(qui::click(t.window, t.id)); }},
        {"type", type_into},
        {"check",
         [](const json& r, const Target& t) {
             int state = 0;
             if (!int_field(r, "state", 0, 2, &state))
                 return bad("\"state\" must be 0, 1 or 2");
             return from_error(qui::set_check(t.window, t.id, state));
         }},
        {"select",
         [](const json& r, const Target& t) {
             int index = 0;
             if (!int_field(r, "index", -1, kMaxIndex, &index))
                 return bad("\"index\" must be a number from -1 up");
             return from_error(qui::select_item(t.window, t.id, index));
         }},
        {"row",
         [](const json& r, const Target& t) {
             int row = 0, modifiers = 0;
             if (!int_field(r, "row", 0, kMaxIndex, &row))
                 return bad("\"row\" must be a number from 0 up");
             // Optional: when absent it stays 0, but a bad value is refused and not taken as 0.
             // The values add up, so 3 is shift and ctrl together.
             if (r.contains("modifiers") && !int_field(r, "modifiers", 0, 3, &modifiers))
                 return bad("\"modifiers\" must be 0 to 3 (1 shift, 2 ctrl)");
             return from_error(
                 qui::click_row(t.window, t.id, row, static_cast<unsigned>(modifiers)));
         }},
        {"activate",
         [](const json& r, const Target& t) {
             int row = 0;
             if (!int_field(r, "row", 0, kMaxIndex, &row))
                 return bad("\"row\" must be a number from 0 up");
             return from_error(qui::activate_row(t.window, t.id, row));
         }},
        {"scroll",
         [](const json& r, const Target& t) {
             int top = 0;
             if (!int_field(r, "top", 0, kMaxIndex, &top))
                 return bad("\"top\" must be a number from 0 up");
             return from_error(qui::scroll_list(t.window, t.id, top));
         }},
        {"close",
         [](const json&, const Target& t) { return from_error(qui::close_window(t.window)); }},
        {"copy", [](const json&, const Target& t) { return copy_rows(t); }},
    };
    return kTable;
}

} // namespace

InputOutcome apply_input(const json& r) {
    if (!r.is_object())
        return bad("the body must be a JSON object");
    auto action = r.find("action");
    if (action == r.end() || !action->is_string())
        return bad("\"action\" must be a string");
    auto handler = handlers().find(action->get<std::string>());
    if (handler == handlers().end())
        return bad("unknown action \"" + action->get<std::string>() + "\"");
    auto window = r.find("window");
    // The parser stores whole numbers from 0 up as unsigned, so this test refuses negative
    // numbers, fractions and handles sent as strings.
    if (window == r.end() || !window->is_number_unsigned() || window->get<uint64_t>() == 0)
        return bad("\"window\" must be a window handle");
    Target target{window->get<uint64_t>(), 0};
    // Without an id the target stays 0, the window itself. A failed check leaves through the
    // return, so no handler sees a half-checked target.
    if (r.contains("id") && !int_field(r, "id", 0, 0xFFFF, &target.id))
        return bad("\"id\" must be a control id from 0 to 65535");
    // close and copy use just the window and ignore the id, though a malformed one has been
    // refused by now.
    return handler->second(r, target);
}

} // namespace qweb
