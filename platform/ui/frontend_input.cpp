// User input from a front end.  Each call first checks its target on the UI
// thread; an error changes nothing.  Once the target is accepted the caller
// is let go and the input is carried out, so an input that opens a modal
// dialog does not hold the front end until the dialog ends.
#include <algorithm>
#include <memory>

#include "platform/ui/ui_internal.h"

using namespace qui_impl;
using qui::InputError;

namespace {

// check and act travel to the UI thread as one task. check stores its verdict in result, reply_now
// releases a caller waiting in run_on_ui, and act runs after that. result is shared because the
// released caller can return while the task still runs. A caller that is the UI thread, already
// holds the tree or finds no loop running does everything inline, so there act has ended before
// this returns.
InputError run_input(std::function<InputError()> check, std::function<void()> act) {
    auto result = std::make_shared<InputError>(InputError::ok);
    run_on_ui([result, check = std::move(check), act = std::move(act)] {
        *result = check();
        bool go = *result == InputError::ok;
        reply_now();
        // act is null for the inputs that do all their work in check.
        if (go && act)
            act();
    });
    return *result;
}

// The window itself (id 0) or its child of that id; null with the error.
Window* target(uint64_t window, int id, InputError& error) {
    // error is written only on failure, so callers must start it at ok.
    Window* w = find(static_cast<uintptr_t>(window));
    if (w == nullptr) {
        error = InputError::no_window;
        return nullptr;
    }
    if (id == 0)
        return w;
    Window* c = child_by_id(w, id);
    if (c == nullptr)
        error = InputError::no_control;
    return c;
}

// A target that a user can reach: shown, enabled, of one of the kinds.
InputError usable(uint64_t window, int id, std::initializer_list<Kind> kinds, uintptr_t& out) {
    // The first failed test wins, in the order existence, kind, hidden, disabled: a button both
    // hidden and disabled gives hidden. out is set only on ok, and takes the handle instead of the
    // pointer so that act can look the window up again.
    InputError e = InputError::ok;
    Window* t = target(window, id, e);
    if (t == nullptr)
        return e;
    if (std::find(kinds.begin(), kinds.end(), t->kind) == kinds.end())
        return InputError::wrong_kind;
    if (!is_shown(t))
        return InputError::hidden;
    if (!is_operable(t))
        return InputError::disabled;
    out = t->handle;
    return InputError::ok;
}

// What a single-line field keeps of typed text: up to the first line end.
std::string one_line(const std::string& text) {
    // Without a line end find_first_of gives npos and the whole text is kept. "ab\r\ncd" gives
    // "ab", and text that begins with a line end gives an empty string.
    return text.substr(0, text.find_first_of("\r\n"));
}

} // namespace

namespace qui {

InputError click(uint64_t window, int id) {
    // Both lambdas copy the shared pointer, so the handle that check stores is the one act reads.
    // act runs only after ok, when the handle has been set.
    auto h = std::make_shared<uintptr_t>(0);
    return run_input(
        [=] {
            return usable(window, id, {Kind::button, Kind::default_button, Kind::check_box}, *h);
        },
        [=] { send_now(hwnd(*h), UI_BM_CLICK, 0, 0); });
}

InputError type_text(uint64_t window, int id, const std::string& text, bool replace) {
    auto h = std::make_shared<uintptr_t>(0);
    std::string typed = one_line(text);
    return run_input([=] { return usable(window, id, {Kind::edit}, *h); },
                     [=] {
                         Window* w = find(*h);
                         if (w == nullptr)
                             return;
                         // With the text "abc", typed "defg" and a limit of 5, appending gives
                         // "abcdefg", which is cut to "abcde"; with replace the result is "defg".
                         std::string t = replace ? typed : w->text + typed;
                         if (t.size() > size_t(w->text_limit))
                             t.resize(size_t(w->text_limit));
                         w->text = t;
                         tree().focus = w->handle;
                         invalidate(w, false);
                         // The parent is told last, when the new text and focus are already in
                         // place.
                         notify_parent(w, UI_EN_CHANGE);
                     });
}

InputError set_check(uint64_t window, int id, int state) {
    auto h = std::make_shared<uintptr_t>(0);
    return run_input(
        [=] {
            InputError e = usable(window, id, {Kind::check_box}, *h);
            // The value is judged only for a usable check box, so a hidden one gives hidden even
            // with a bad state.
            if (e == InputError::ok && state != UI_BST_UNCHECKED && state != UI_BST_CHECKED)
                return InputError::bad_value;
            return e;
        },
        [=] {
            Window* w = find(*h);
            // The state is not stored here: a box in another state gets a click message, and one
            // already in the wanted state gets nothing.
            if (w != nullptr && w->check != state)
                send_now(hwnd(*h), UI_BM_CLICK, 0, 0);
        });
}

InputError select_item(uint64_t window, int id, int index) {
    auto h = std::make_shared<uintptr_t>(0);
    return run_input(
        [=] {
            InputError e = usable(window, id, {Kind::drop_down_list}, *h);
            // find cannot give null here, as usable has just found the window in the same task.
            // With 3 items the indexes 0 to 2 pass; -1 is refused, so this call cannot ask for an
            // empty selection.
            if (e == InputError::ok && (index < 0 || index >= int(find(*h)->items.size())))
                return InputError::bad_value;
            return e;
        },
        [=] {
            Window* w = find(*h);
            if (w == nullptr)
                return;
            send_now(hwnd(*h), UI_CB_SETCURSEL, static_cast<UI_WPARAM>(index), 0);
            tree().focus = w->handle;
            // The handle is looked up again after the message; a window that is gone by then sends
            // no notification.
            if ((w = find(*h)) != nullptr)
                notify_parent(w, UI_CBN_SELCHANGE);
        });
}

// The click happens inside check, because list_click_row both judges the row and acts on it, and
// its error must reach the caller. The caller is therefore let go only after the click, and the
// focus moves only on ok.
InputError click_row(uint64_t window, int id, int row, unsigned modifiers) {
    return run_input(
        [=] {
            uintptr_t h = 0;
            InputError e = usable(window, id, {Kind::list}, h);
            if (e != InputError::ok)
                return e;
            e = list_click_row(find(h), row, modifiers, nullptr);
            if (e == InputError::ok)
                tree().focus = h;
            return e;
        },
        nullptr);
}

// A click without modifiers comes first, in check, with the shared node pointer as its output. act
// then sends the list's parent the control id and that node; if the list or its parent is gone by
// then, nothing is sent.
InputError activate_row(uint64_t window, int id, int row) {
    auto h = std::make_shared<uintptr_t>(0);
    auto node = std::make_shared<const LIST_NODE*>(nullptr);
    return run_input(
        [=] {
            InputError e = usable(window, id, {Kind::list}, *h);
            if (e != InputError::ok)
                return e;
            e = list_click_row(find(*h), row, mod_none, node.get());
            if (e == InputError::ok)
                tree().focus = *h;
            return e;
        },
        [=] {
            Window* w = find(*h);
            Window* p = w ? find(w->parent) : nullptr;
            if (p != nullptr)
                send_now(hwnd(p), UI_MSG_LIST_ACTIVATED, static_cast<UI_WPARAM>(w->id),
                         reinterpret_cast<UI_LPARAM>(*node));
        });
}

InputError scroll_list(uint64_t window, int id, int top) {
    return run_input(
        [=] {
            uintptr_t h = 0;
            InputError e = usable(window, id, {Kind::list}, h);
            return e != InputError::ok ? e : list_scroll(find(h), top);
        },
        nullptr);
}

InputError host_resize(uint64_t window, const UI_HOST_RESIZE& record) {
    // The caller's record may be gone once reply_now has let the caller go, so act carries its own
    // copy. The message holds the address of that copy, which lives only as long as the task.
    UI_HOST_RESIZE copy = record;
    return run_input(
        [=] {
            InputError e = InputError::ok;
            // Only existence is tested, so a hidden or disabled window is accepted too.
            target(window, 0, e);
            return e;
        },
        [=]() mutable {
            send_now(hwnd(static_cast<uintptr_t>(window)), UI_MSG_HOST_RESIZE, 0,
                     reinterpret_cast<UI_LPARAM>(&copy));
        });
}

// ok means that the window existed when the request was checked, not that it has closed: the
// message is sent after the reply, and its handling decides the rest.
InputError close_window(uint64_t window) {
    return run_input(
        [=] {
            InputError e = InputError::ok;
            target(window, 0, e);
            return e;
        },
        [=] { send_now(hwnd(static_cast<uintptr_t>(window)), UI_WM_CLOSE, 0, 0); });
}

} // namespace qui
