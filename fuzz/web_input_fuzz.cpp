// Feeds arbitrary requests to the web front end's handling, without the HTTP
// server around it: the guard's verdict on the request's facts, the body's
// parsing, the user input it carries applied to a real window tree (a dialog
// with buttons, fields, a password field and a list), and the view the page
// gets afterwards.
// Input: one flag byte (bit 0 POST, bit 1 the right token in the header, bit 2
// the right token in the address, bit 3 our own Host, bit 4 a JSON content
// type), then NUL-separated fields: path, Origin, Sec-Fetch-Site, a text
// appended to the token, the body, and the text the module puts on the status
// line (its own 8-bit text, as a server's reply may give it).
// Invariants: no crash; a request that is let through carries the token and
// names our Host; a POST let through is JSON from our own page; every input
// gets one of the statuses the page knows; the view is valid JSON that never
// holds the password.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/web/web_guard.h"
#include "host/web/web_input.h"
#include "host/web/web_server_impl.h"
#include "platform/baselib/baselib.h"
#include "platform/ui/dialog.h"
#include "platform/ui/frontend.h"
#include "platform/ui/list_control.h"
#include "platform/ui/window.h"

namespace {

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "web_input_fuzz: invariant broken: %s\n", what);
    std::abort();
}

const char kToken[] = "0123456789abcdef0123456789abcdef";
const char kHost[] = "127.0.0.1:8080";
const char kSecret[] = "pw-Zq7-never-shown";
enum { kStatus = 103, kPollNow = 201, kField = 105, kPassword = 107, kList = 100 };

int g_tag;
LIST g_lines{};

const UI_CONTROL_TEMPLATE kControls[] = {
    {kStatus, "STATIC", 0x50020000, 9, 12, 122, 8, "Status"},
    {kPollNow, "BUTTON", 0x50010000, 134, 9, 34, 13, "Poll now"},
    {kField, "EDIT", 0x50810080, 10, 50, 80, 12, "pop.example"},
    {kPassword, "EDIT", 0x508100A0, 10, 66, 80, 12, ""},
    {87, "STATIC", 0x40800006, 1, 90, 212, 60, ""},
};
const UI_DIALOG_TEMPLATE kDialog = {
    "FUZZ", 0x50000040, 0,
    0,      215,        154,
    "Fuzz", nullptr,    "MS Sans Serif",
    8,      kControls,  static_cast<int>(sizeof kControls / sizeof kControls[0])};

UI_LRESULT dialog_proc(UI_HWND, unsigned message, UI_WPARAM, UI_LPARAM lparam) {
    if (message == UI_MSG_LIST_DESCRIBE) {
        reinterpret_cast<UI_LIST_DESCRIPTION*>(lparam)->list = &g_lines;
        return 1;
    }
    return 0;
}

// The tree is made afresh for each input, so that no input depends on the
// ones before it.
UI_HWND fresh_dialog() {
    ui_reset_for_tests();
    del_list(&g_lines);
    setup_list(&g_lines, 0, 0, 0);
    static char first[] = "first line", second[] = "second line";
    add_list_item_a(&g_lines, first, 0);
    add_list_item_a(&g_lines, second, 0);
    if (ui_register_dialog_template(&g_tag, &kDialog) != 1)
        broken("the dialog template was refused");
    UI_HWND dialog = create_dialog_from_template(&g_tag, "FUZZ", nullptr, dialog_proc);
    if (dialog == nullptr || list_by_template(dialog, 87, kList, 1) == nullptr)
        broken("the dialog was not made");
    ui_set_dlg_item_text(dialog, kPassword, kSecret);
    return dialog;
}

std::vector<std::string> fields_of(const uint8_t* data, size_t size, size_t count) {
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && fields.size() < count)
            fields.emplace_back();
        else
            fields.back() += static_cast<char>(data[i]);
    }
    fields.resize(count);
    return fields;
}

void check_verdict(const qweb::RequestFacts& r, const qweb::Verdict& v) {
    if (v.status != 0)
        return;
    if (r.method != "GET" && r.method != "POST")
        broken("a method other than GET or POST let through");
    if (r.host != kHost)
        broken("a request for another Host let through");
    bool page = r.method == "GET" && r.path == "/";
    bool token = r.token_header == kToken ||
                 (r.token_header.empty() && page && r.has_token_query && r.token_query == kToken);
    if (!token)
        broken("a request without the token let through");
    if (r.method == "POST") {
        if (r.token_header != kToken)
            broken("a POST without the token header let through");
        if (!r.origin.empty() && r.origin != std::string("http://") + kHost)
            broken("a POST from another origin let through");
        if (r.content_type.rfind("application/json", 0) != 0)
            broken("a POST of something other than JSON let through");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    uint8_t flags = data[0];
    std::vector<std::string> f = fields_of(data + 1, size - 1, 6);
    qweb::GuardConfig guard{kToken, {kHost, "localhost:8080"}};
    qweb::RequestFacts r;
    r.method = (flags & 1) ? "POST" : "GET";
    r.path = f[0];
    r.host = (flags & 8) ? kHost : "evil.example";
    r.origin = f[1];
    r.sec_fetch_site = f[2];
    r.content_type = (flags & 16) ? "application/json" : "text/plain";
    if (flags & 2)
        r.token_header = kToken + f[3];
    if (flags & 4) {
        r.has_token_query = true;
        r.token_query = kToken + f[3];
    }
    check_verdict(r, qweb::check_request(guard, r));

    UI_HWND dialog = fresh_dialog();
    ui_set_dlg_item_text(dialog, kStatus, f[5].c_str());
    nlohmann::json body = nlohmann::json::parse(f[4], nullptr, false);
    if (!body.is_discarded() && body.is_object()) {
        if (!body.contains("window"))
            body["window"] = qui::handle_of(dialog);
        qweb::InputOutcome outcome = qweb::apply_input(body);
        if (outcome.status != 200 && outcome.status != 400 && outcome.status != 404 &&
            outcome.status != 409)
            broken("an input outcome the page does not know");
        ui_set_dlg_item_text(dialog, kPassword, kSecret);
    }
    qweb::WebOptions options;
    options.main_window = [dialog] { return qui::handle_of(dialog); };
    std::string view = qweb::render_view(options);
    if (!nlohmann::json::accept(view))
        broken("the view is not valid JSON");
    bool typed_elsewhere = false; // the fuzzer may learn the text and type it
    for (const std::string& field : f)
        typed_elsewhere = typed_elsewhere || field.find(kSecret) != std::string::npos;
    if (!typed_elsewhere && view.find(kSecret) != std::string::npos)
        broken("the view shows the password");
    return 0;
}
