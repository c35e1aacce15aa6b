// The web front end's parts without a server: the request guard, the listen
// address, the token, the page's view of a snapshot and the file readers.
#ifdef QB_HAVE_HOST_WEB

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>
#include <stdexcept>

#include "host/web/web_change_feed.h"
#include "host/web/web_files.h"
#include "host/web/web_guard.h"
#include "host/web/web_listen.h"
#include "host/web/web_token.h"
#include "host/web/web_view.h"
#include "platform/ui/messages.h"
#include "tests/host/web_fixture.h"

namespace {

using qweb::RequestFacts;

// Calls the web front end's building blocks directly, with no server running. Most tests walk a
// table: a row pairs an input with the outcome it must have, and its name or text goes into the
// failure trace. Helpers build the requests and windows that the rows then vary. The token file
// and queue log tests work on real files in a temporary directory that they remove at their end,
// and the change feed test waits on a running feed whose view fails at first.
const std::string kToken(64, 'f');

// Fills in what the guard asks of a GET or POST: a Host it accepts, the right token in the header
// and a JSON type. Left unchanged, such a request gets status 0, so a test that spoils one field
// knows which rule answered.
RequestFacts facts(std::string method, std::string path) {
    RequestFacts f;
    f.method = std::move(method);
    f.path = std::move(path);
    f.host = "127.0.0.1:8080";
    f.token_header = kToken;
    f.content_type = "application/json";
    return f;
}

TEST(WebGuard, DecidesByHostTokenMethodAndOrigin) {
    qweb::GuardConfig config{kToken, qweb::host_header_values("127.0.0.1", 8080)};
    struct Case {
        const char* name;
        RequestFacts request;
        // Zero means the request is let through; anything else is the HTTP status of the refusal.
        int status;
    };
    std::vector<Case> cases;
    cases.push_back({"a plain read", facts("GET", "/api/snapshot"), 0});
    RequestFacts r = facts("GET", "/api/snapshot");
    r.host = "127.0.0.1:8081";
    cases.push_back({"another port", r, 403});
    r = facts("GET", "/api/snapshot");
    r.host = "";
    cases.push_back({"no Host", r, 403});
    r = facts("GET", "/");
    r.token_header = "";
    cases.push_back({"page without token", r, 401});
    // The request is carried over from the row before, so its header token is still empty and the
    // token in the address alone has to open the page.
    r.has_token_query = true;
    r.token_query = kToken;
    cases.push_back({"page with token in the address", r, 0});
    // These are 63 correct digits. A token that is given but wrong gets 403, while one that is
    // missing gets 401.
    r.token_query = kToken.substr(1);
    cases.push_back({"page with a shorter token", r, 403});
    r = facts("GET", "/api/queue");
    // The address token that opened "/" does not count under /api, so this is answered as if no
    // token had come.
    r.token_header = "";
    r.has_token_query = true;
    r.token_query = kToken;
    cases.push_back({"api with token in the address", r, 401});
    r = facts("GET", "/api/snapshot");
    // Same length and wrong only in the last place, so a comparison that stopped early would miss
    // it.
    r.token_header = std::string(63, 'f') + "e";
    cases.push_back({"last digit wrong", r, 403});
    cases.push_back({"post from the page", facts("POST", "/api/input"), 0});
    r = facts("POST", "/api/input");
    r.origin = "http://127.0.0.1:8080";
    r.sec_fetch_site = "same-origin";
    cases.push_back({"post with own origin", r, 0});
    r.origin = "http://localhost:8080";
    cases.push_back({"post with own origin by name", r, 0});
    // It begins with the whole of the good origin; comparing only the start would let it in.
    r.origin = "http://127.0.0.1:8080.attacker.example";
    cases.push_back({"post with a look-alike origin", r, 403});
    r = facts("POST", "/api/input");
    r.sec_fetch_site = "same-site";
    cases.push_back({"post from a sibling site", r, 403});
    r = facts("POST", "/api/input");
    r.content_type = "text/plain";
    cases.push_back({"post as text", r, 415});
    r = facts("POST", "/api/input");
    // The type is compared without regard to case, and the parameter after the semicolon is
    // ignored.
    r.content_type = "Application/JSON; charset=utf-8";
    cases.push_back({"post with type in capitals", r, 0});
    r = facts("POST", "/api/input");
    r.token_header = "";
    r.has_token_query = true;
    r.token_query = kToken;
    cases.push_back({"post with token in the address", r, 401});
    cases.push_back({"delete", facts("DELETE", "/api/input"), 405});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qweb::Verdict v = qweb::check_request(config, c.request);
        EXPECT_EQ(v.status, c.status) << v.message;
        EXPECT_EQ(v.message.empty(), c.status == 0);
    }
}

TEST(WebListen, ParsesNumericAddressesWithPorts) {
    struct Case {
        std::string text;
        bool ok;
        std::string host;
        int port;
        bool loopback;
    };
    std::vector<Case> cases = {
        {"127.0.0.1:8080", true, "127.0.0.1", 8080, true},
        {"127.5.6.7:0", true, "127.5.6.7", 0, true},
        {"[::1]:9000", true, "::1", 9000, true},
        {"0.0.0.0:80", true, "0.0.0.0", 80, false},
        {"192.0.2.1:65535", true, "192.0.2.1", 65535, false},
        {"localhost:8080", false, "", 0, false},
        {"127.0.0.1", false, "", 0, false},
        {"127.0.0.1:65536", false, "", 0, false},
        {"127.0.0.1:-1", false, "", 0, false},
        {"127.0.0.1:80x", false, "", 0, false},
        {"::1:8080", false, "", 0, false},
        {"[::1]8080", false, "", 0, false},
        {"", false, "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        qweb::ListenAddress a;
        std::string error;
        EXPECT_EQ(qweb::parse_listen_address(c.text, &a, &error), c.ok);
        EXPECT_EQ(error.empty(), c.ok);
        if (c.ok) {
            EXPECT_EQ(a.host, c.host);
            EXPECT_EQ(a.port, c.port);
            EXPECT_EQ(qweb::is_loopback_address(a.host), c.loopback);
        }
    }
}

TEST(WebToken, IsFreshHexAndComparedWhole) {
    std::set<std::string> seen;
    for (int i = 0; i < 8; ++i) {
        std::string t = qweb::make_token();
        ASSERT_EQ(t.size(), 64u);
        EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos);
        seen.insert(t);
    }
    // The set drops duplicates, so eight entries mean that no token came twice.
    EXPECT_EQ(seen.size(), 8u);
    std::string t = qweb::make_token();
    EXPECT_TRUE(qweb::token_equals(t, t));
    EXPECT_FALSE(qweb::token_equals(t, t.substr(0, 63)));
    EXPECT_FALSE(qweb::token_equals(t, t + "0"));
    // Equal as strings, yet refused: an empty token matches nothing, not even another empty one.
    EXPECT_FALSE(qweb::token_equals("", ""));
    std::string flipped = t;
    // Picks a digit sure to differ: an 'a' becomes 'b', anything else becomes 'a'.
    flipped[40] = flipped[40] == 'a' ? 'b' : 'a';
    EXPECT_FALSE(qweb::token_equals(t, flipped));
}

TEST(WebToken, FileReplacesAnOldOneAndIsNotWrittenThroughALink) {
    std::string dir = webtest::temp_dir();
    std::string path = dir + "/http.token", error;
    // The old file is made readable to others, so the 0600 expected below must come from the write
    // and not from the mode already there.
    webtest::write_file(path, "old\n");
    ::chmod(path.c_str(), 0644);
    ASSERT_TRUE(qweb::write_token_file(path, "abc", &error)) << error;
    EXPECT_EQ(webtest::read_file(path), "abc\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A link planted under the temporary name is not followed.
    std::string victim = dir + "/victim";
    webtest::write_file(victim, "keep");
    ASSERT_EQ(::symlink(victim.c_str(), (path + ".tmp").c_str()), 0);
    // The write must still succeed with the link in its way, leaving the link's target as it was.
    ASSERT_TRUE(qweb::write_token_file(path, "def", &error)) << error;
    EXPECT_EQ(webtest::read_file(victim), "keep");
    EXPECT_EQ(webtest::read_file(path), "def\n");
    EXPECT_FALSE(qweb::write_token_file(dir + "/missing/http.token", "x", &error));
    EXPECT_FALSE(error.empty());
    webtest::remove_tree(dir);
}

qui::WindowSnapshot edit(uint32_t style, std::string text) {
    qui::WindowSnapshot w;
    w.kind = "edit";
    w.style = style;
    w.text = std::move(text);
    return w;
}

TEST(WebView, PasswordsShowOnlyWhetherTheyAreSet) {
    struct Case {
        const char* name;
        qui::WindowSnapshot window;
        std::string shown;
    };
    // The first two styles differ from the third only in the bit 0x20, which alone turns a filled
    // text into "(set)".
    std::vector<Case> cases = {
        {"password set", edit(0x508100A0, "*******"), "(set)"},
        {"password empty", edit(0x508100A0, ""), ""},
        {"plain field", edit(0x50810080, "pop.example"), "pop.example"},
    };
    qui::WindowSnapshot label;
    label.kind = "static";
    label.style = UI_ES_PASSWORD; // the bit means nothing outside an edit
    label.text = "Pass&word:";
    cases.push_back({"static with the same bit", label, "Pass&word:"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qui::Snapshot s;
        qui::WindowSnapshot dialog;
        // The control sits inside a dialog, so the hiding has to reach child windows too.
        dialog.kind = "dialog";
        dialog.children.push_back(c.window);
        s.windows.push_back(dialog);
        nlohmann::json v = qweb::browser_view(s, 0);
        EXPECT_EQ(v["windows"][0]["children"][0]["text"], c.shown);
        EXPECT_EQ(v.dump().find("***"), std::string::npos);
    }
}

TEST(WebView, EightBitTextsBecomeValidUtf8) {
    qui::Snapshot s;
    qui::WindowSnapshot w;
    w.kind = "static";
    // The lone fc is read as Latin-1 and becomes c3 bc, the pair c3 a9 is valid and stays, and the
    // last c3 has nothing after it and becomes c3 83.
    w.text = "M\xfcller \xc3\xa9t\xc3";
    s.windows.push_back(w);
    s.clipboard = "a\xff";
    nlohmann::json v = qweb::browser_view(s, 0);
    EXPECT_EQ(v["windows"][0]["text"], "M\xc3\xbcller \xc3\xa9t\xc3\x83");
    EXPECT_EQ(v["clipboard"]["text"], "a\xc3\xbf");
    EXPECT_NO_THROW(v.dump());
}

// Bytes that look like the start of a sequence but form none that UTF-8
// allows made the JSON writer throw: the view failed, and in the change
// feed's thread the throw ended the host.
TEST(WebView, TextsThatAreNoValidUtf8DoNotFailTheView) {
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    };
    // Each byte of a sequence that is not allowed is converted by itself: e0 80 80 becomes c3 a0,
    // c2 80, c2 80. The last two rows are the neighbours that are allowed, U+10FFFF and U+0800,
    // and must pass unchanged.
    const Case cases[] = {
        {"overlong_two_bytes", "\xc0\x80", "\xc3\x80\xc2\x80"},
        {"overlong_three_bytes", "\xe0\x80\x80", "\xc3\xa0\xc2\x80\xc2\x80"},
        {"surrogate", "\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},
        {"beyond_u10ffff", "\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80"},
        {"lead_byte_f6", "p\xf6\x91\x93\x9a", "p\xc3\xb6\xc2\x91\xc2\x93\xc2\x9a"},
        {"highest_valid_stays", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
        {"lowest_three_byte_stays", "\xe0\xa0\x80", "\xe0\xa0\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qui::Snapshot s;
        qui::WindowSnapshot w;
        w.kind = "static";
        w.text = c.text;
        s.windows.push_back(w);
        nlohmann::json v = qweb::browser_view(s, 0);
        EXPECT_EQ(v["windows"][0]["text"], c.shown);
        EXPECT_NO_THROW(v.dump());
    }
}

TEST(WebChangeFeed, AViewThatCannotBeMadeLeavesTheFeedRunning) {
    std::atomic<int> looks{0};
    qweb::ChangeFeed feed(
        [&looks]() -> std::string {
            // fetch_add returns the count before adding, so looks 0 and 1 throw and the third is
            // the first to give a view.
            if (looks.fetch_add(1) < 2)
                throw std::runtime_error("no view");
            return "view";
        },
        std::chrono::milliseconds(5));
    feed.add_listener();
    feed.start();
    uint64_t seen = 0;
    std::string view;
    ASSERT_TRUE(feed.wait_next(&seen, &view, std::chrono::seconds(20)));
    EXPECT_EQ(view, "view");
    EXPECT_GE(looks.load(), 3);
    feed.remove_listener();
    feed.stop();
}

TEST(WebFiles, QueueTailSkipsTheCutLineAndKeepsTheNewest) {
    std::string dir = webtest::temp_dir();
    std::string path = dir + "/queue.log";
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "{\"job\":\"" + std::to_string(i) + "\"}\n";
    webtest::write_file(path, text);
    // The tail starts inside a line: that piece is no entry and no error.
    nlohmann::json q = qweb::read_queue_log(path, 1000, 100);
    EXPECT_EQ(q["skipped"], 0);
    ASSERT_FALSE(q["entries"].empty());
    EXPECT_EQ(q["entries"].back()["job"], "99");
    // A line with a two-digit job takes 13 bytes, so the last 100 bytes hold seven whole lines,
    // jobs 93 to 99, although up to 1000 entries were asked for.
    EXPECT_LT(q["entries"].size(), 10u);
    q = qweb::read_queue_log(path, 3);
    ASSERT_EQ(q["entries"].size(), 3u);
    // The limit counts from the end but the order stays oldest first: 97, 98, 99.
    EXPECT_EQ(q["entries"][0]["job"], "97");
    EXPECT_FALSE(qweb::read_queue_log(dir + "/none.log", 3)["available"].get<bool>());
    // The file exists but breaks off in the middle, which must be reported with a reason and not
    // thrown.
    webtest::write_file(dir + "/statistics.json", "{\"groups\": [");
    nlohmann::json st = qweb::read_statistics(dir + "/statistics.json");
    EXPECT_FALSE(st["available"].get<bool>());
    EXPECT_NE(st["error"].get<std::string>().find("not valid JSON"), std::string::npos);
    webtest::remove_tree(dir);
}

} // namespace

#endif
