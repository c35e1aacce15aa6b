// The web front end over HTTP: who may ask, what the page is shown, and what
// its input does to the window tree.
#include "tests/host/web_fixture.h"

#ifdef QB_HAVE_HOST_WEB

#include <chrono>
#include <thread>

namespace webtest {
namespace {

using nlohmann::json;

// Sends real HTTP requests to the fixture's server and checks both the answer and what became of
// it in the window tree or the host's callbacks. Tests of refusals also look at the commands,
// fields or call counts afterwards, because a right status alone would not show that nothing
// happened. Controls are found in a snapshot by a depth-first search for window handle and control
// id; the pointer it returns lies inside the JSON it was given and is good only while that JSON is
// kept unchanged. Tests of the server's lifetime stop it themselves and look for its token file.
const json* find_by_id(const json& windows, uint64_t parent, int id) {
    for (const json& w : windows) {
        if (w["parent"] == parent && w["id"] == id)
            return &w;
        if (const json* inner = find_by_id(w["children"], parent, id))
            return inner;
    }
    return nullptr;
}

// One request and the status it must get. The extra headers are sent along with the right token
// when token_header is set, so a row can bring a good token and still be refused for its Host.
struct AccessCase {
    const char* name;
    std::string method;
    std::string path;
    bool token_header; // the right token in the header
    std::string query; // appended to the path
    httplib::Headers headers;
    int status;
};

TEST_F(WebServerTest, RequestsWithoutTheRightTokenOrFromElsewhereAreRefused) {
    std::string good = "token=" + server.token();
    std::string host = "127.0.0.1:" + std::to_string(server.port());
    // The token in the address opens the page but not the API. A right token does not help when
    // Host names another site, and the 404 and 405 rows carry one so that the refusal is about the
    // path or the method only.
    std::vector<AccessCase> cases = {
        {"page without token", "GET", "/", false, "", {}, 401},
        {"page with wrong token", "GET", "/", false, "?token=0123", {}, 403},
        {"page with token", "GET", "/", false, "?" + good, {}, 200},
        {"page with token header", "GET", "/", true, "", {}, 200},
        {"api with token only in the address", "GET", "/api/snapshot", false, "?" + good, {}, 401},
        {"api with wrong token header",
         "GET",
         "/api/snapshot",
         false,
         "",
         {{qweb::kTokenHeader, std::string(64, 'a')}},
         403},
        {"api with token", "GET", "/api/snapshot", true, "", {}, 200},
        {"a name rebound to this address",
         "GET",
         "/api/snapshot",
         true,
         "",
         {{"Host", "attacker.example:" + std::to_string(server.port())}},
         403},
        {"localhost by name",
         "GET",
         "/api/snapshot",
         true,
         "",
         {{"Host", "localhost:" + std::to_string(server.port())}},
         200},
        {"unknown path", "GET", "/nothing", true, "", {}, 404},
        {"a method that is not served", "PUT", "/api/input", true, "", {}, 405},
    };
    for (const AccessCase& c : cases) {
        SCOPED_TRACE(c.name);
        httplib::Headers h = c.token_header ? auth() : httplib::Headers{};
        // Headers is a multimap, so insert adds and does not replace. The row with a wrong token
        // therefore leaves token_header off; otherwise both tokens would be sent.
        h.insert(c.headers.begin(), c.headers.end());
        std::string path = c.path + c.query;
        auto res = c.method == "GET" ? client->Get(path.c_str(), h)
                                     : client->Put(path.c_str(), h, "{}", "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        // These two headers are expected on every answer, refusals included.
        EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
        EXPECT_EQ(res->get_header_value("X-Frame-Options"), "DENY");
    }
}

TEST_F(WebServerTest, StateChangingRequestsFromAnotherSiteChangeNothing) {
    // This body is valid: the same one succeeds at the end, so the refusals in between are due to
    // the headers, the type or the missing token.
    std::string click = input({{"action", "click"}, {"window", handle}, {"id", kPollNow}});
    std::string own = "http://127.0.0.1:" + std::to_string(server.port());
    struct Case {
        const char* name;
        httplib::Headers headers;
        std::string type;
        bool token;
        int status;
    };
    // Browsers send the origin "null" for documents without an origin of their own, and it is
    // refused like a foreign one. The form type is one that a plain HTML form can send to another
    // site, hence the 415 even with a good token.
    std::vector<Case> cases = {
        {"other origin", {{"Origin", "http://attacker.example"}}, "application/json", true, 403},
        {"opaque origin", {{"Origin", "null"}}, "application/json", true, 403},
        {"cross-site fetch", {{"Sec-Fetch-Site", "cross-site"}}, "application/json", true, 403},
        {"form post", {}, "application/x-www-form-urlencoded", true, 415},
        {"no token header", {}, "application/json", false, 401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        httplib::Headers h = c.token ? auth() : httplib::Headers{};
        h.insert(c.headers.begin(), c.headers.end());
        auto res = client->Post("/api/input", h, click, c.type.c_str());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
    }
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(config_calls.load(), 0);
    // The same click from the page itself goes through.
    auto res = post("/api/input", click, {{"Origin", own}, {"Sec-Fetch-Site", "same-origin"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
    // Exactly one command: none of the refused clicks got through, not even late.
    EXPECT_EQ(commands(), std::vector<unsigned>{kPollNow});
}

TEST_F(WebServerTest, BadBodiesAreRefusedAndChangeNothing) {
    // The text alone is 71680 bytes, which takes the body over the size the server accepts.
    std::string big = input({{"action", "type"},
                             {"window", handle},
                             {"id", kHostField},
                             {"text", std::string(70 * 1024, 'x')}});
    struct Case {
        const char* name;
        std::string path;
        std::string body;
        int status;
    };
    // Apart from the oversized one, the bodies are small and are refused for what is in them. In
    // the NUL row the length 9 is passed explicitly; without it the string would end at "pass" and
    // the row would test nothing.
    std::vector<Case> cases = {
        {"oversized", "/api/input", big, 413},
        {"malformed JSON", "/api/input", "{\"action\": \"type\",", 400},
        {"not an object", "/api/input", "[1, 2]", 400},
        {"unknown action", "/api/input", input({{"action", "explode"}, {"window", handle}}), 400},
        {"handle as text", "/api/input", input({{"action", "click"}, {"window", "1"}}), 400},
        {"id out of range", "/api/input",
         input({{"action", "click"}, {"window", handle}, {"id", 70000}}), 400},
        {"text with a NUL, which would cut a password short", "/api/input",
         input({{"action", "type"},
                {"window", handle},
                {"id", kPassword},
                {"text", std::string("pass\0word", 9)}}),
         400},
        {"text not a string", "/api/input",
         input({{"action", "type"}, {"window", handle}, {"id", kHostField}, {"text", 5}}), 400},
        {"config body malformed", "/api/config", "nope", 400},
        {"resize without height", "/api/resize", input({{"width", 800}}), 400},
        {"resize too large", "/api/resize", input({{"width", 800}, {"height", 99999}}), 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto res = post(c.path, c.body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        // The 413 answer is checked by its status only; the other refusals must also explain
        // themselves in a JSON error text.
        if (c.status != 413) {
            EXPECT_FALSE(
                json::parse(res->body, nullptr, false)["error"].get<std::string>().empty());
        }
    }
    // All four are still at their starting values, so a row that was refused but carried out all
    // the same would show here.
    EXPECT_EQ(field_text(kHostField), "pop.example");
    EXPECT_EQ(field_text(kPassword), "");
    EXPECT_EQ(config_calls.load(), 0);
    EXPECT_EQ(resized_width.load(), 0);
}

TEST_F(WebServerTest, InputForWindowsOrControlsThatAreNotThereGetsAClearAnswer) {
    struct Case {
        const char* name;
        json body;
        int status;
    };
    // These requests are well formed. A target that does not exist gives 404; one that exists but
    // cannot take the action, such as a disabled button or typing into a button, gives 409.
    std::vector<Case> cases = {
        {"no such window", {{"action", "click"}, {"window", 0xDEAD0000ull}, {"id", kPollNow}}, 404},
        {"no such control", {{"action", "click"}, {"window", handle}, {"id", 999}}, 404},
        {"no such row", {{"action", "row"}, {"window", handle}, {"id", kList}, {"row", 50}}, 404},
        {"disabled button", {{"action", "click"}, {"window", handle}, {"id", kDisabled}}, 409},
        {"typing into a button",
         {{"action", "type"}, {"window", handle}, {"id", kPollNow}, {"text", "x"}},
         409},
        {"copy to no window", {{"action", "copy"}, {"window", 0xDEAD0000ull}}, 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto res = post("/api/input", c.body.dump());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        EXPECT_FALSE(json::parse(res->body)["error"].get<std::string>().empty());
    }
    EXPECT_TRUE(commands().empty());
}

TEST_F(WebServerTest, PasswordFieldsAreNeverSentAndTypingReplacesThem) {
    json type = {{"action", "type"}, {"window", handle}, {"id", kPassword}, {"text", "hunter2"}};
    ASSERT_EQ(post("/api/input", type.dump())->status, 200);
    // Makes sure the password really is in the field, as its absence from the snapshot would
    // otherwise prove nothing.
    ASSERT_EQ(field_text(kPassword), "hunter2");

    auto res = get("/api/snapshot");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body.find("hunter2"), std::string::npos);
    // Seven stars would give away the length of "hunter2", so the masked text must not appear
    // either.
    EXPECT_EQ(res->body.find("*******"), std::string::npos);
    json v = json::parse(res->body);
    const json* field = find_by_id(v["windows"], handle, kPassword);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ((*field)["text"], "(set)");
    EXPECT_TRUE((*field)["password"].get<bool>());

    // The page cannot see the old value, so what it types is the whole value.
    type["text"] = "abc";
    // Without replace the text would normally be added, giving "hunter2abc"; for a password field
    // the request to add is overridden and "abc" is all that remains.
    type["replace"] = false;
    ASSERT_EQ(post("/api/input", type.dump())->status, 200);
    EXPECT_EQ(field_text(kPassword), "abc");

    // An empty text clears the field, which then shows as "" and no longer as "(set)".
    type["text"] = "";
    type["replace"] = true;
    ASSERT_EQ(post("/api/input", type.dump())->status, 200);
    v = view();
    // The assignment to v destroyed the tree the old pointer led into, so the field has to be
    // looked up again.
    field = find_by_id(v["windows"], handle, kPassword);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ((*field)["text"], "");
    // An ordinary field is shown as it is, and may be added to.
    type = {{"action", "type"},
            {"window", handle},
            {"id", kHostField},
            {"text", ":995"},
            {"replace", false}};
    // Here replace=false does add: "pop.example" and ":995" are joined.
    ASSERT_EQ(post("/api/input", type.dump())->status, 200);
    v = view();
    field = find_by_id(v["windows"], handle, kHostField);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ((*field)["text"], "pop.example:995");
}

TEST_F(WebServerTest, RowsAreSelectedAndTheCopyCommandGoesToTheListsWindow) {
    ASSERT_EQ(post("/api/input",
                   json({{"action", "row"}, {"window", handle}, {"id", kList}, {"row", 0}}).dump())
                  ->status,
              200);
    // The second click carries modifiers, and row 0 must still be selected after it, so it extends
    // the selection instead of moving it.
    ASSERT_EQ(post("/api/input", json({{"action", "row"},
                                       {"window", handle},
                                       {"id", kList},
                                       {"row", 1},
                                       {"modifiers", 2}})
                                     .dump())
                  ->status,
              200);
    // The rows' flags are read through the layer: this thread has no other
    // ordering with the interface thread that set them.
    json v = view();
    const json* list = find_by_id(v["windows"], handle, kList);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ((*list)["list"]["rows"].size(), 2u);
    EXPECT_TRUE((*list)["list"]["rows"][0]["selected"].get<bool>());
    EXPECT_TRUE((*list)["list"]["rows"][1]["selected"].get<bool>());
    EXPECT_EQ((*list)["list"]["rows"][1]["texts"][0], "second line");

    // The request names only the window and no list.
    auto res = post("/api/input", json({{"action", "copy"}, {"window", handle}}).dump());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // The copy is the only command: selecting the two rows before it sent none.
    EXPECT_EQ(commands(), std::vector<unsigned>{133});
}

TEST_F(WebServerTest, ConfigurationAndResizeReachTheHost) {
    auto res = post("/api/config", "{}");
    ASSERT_TRUE(res);
    // The configuration request is answered 202, accepted, while the resize below is answered 200.
    EXPECT_EQ(res->status, 202);
    EXPECT_EQ(config_calls.load(), 1);
    res = post("/api/resize", json({{"width", 800}, {"height", 600}}).dump());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(resized_width.load(), 800);
    EXPECT_EQ(resized_height.load(), 600);
    json v = view();
    // The snapshot names the main window by the same handle that input requests use.
    EXPECT_EQ(v["main_window"], handle);
}

TEST_F(WebServerTest, TheTokenFileIsTheOwnersOnlyAndGoesWithTheServer) {
    std::string path = base + "/http.token";
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The file ends in a newline that is not part of the token, so a reader has to strip it.
    EXPECT_EQ(read_file(path), server.token() + "\n");
    EXPECT_EQ(server.token().size(), 64u);
    // The address carries the token, which makes it enough to open the page without any header.
    EXPECT_EQ(server.url(),
              "http://127.0.0.1:" + std::to_string(server.port()) + "/?token=" + server.token());
    server.stop();
    EXPECT_NE(::stat(path.c_str(), &st), 0);
}

// The server's own stop() is lost when it comes before the listening loop has
// begun, and the loop then never ends: a stop right after the start hung now
// and then, one run in a few hundred.
TEST_F(WebServerTest, AStopRightAfterTheStartEndsTheServer) {
    // The servers below are started with the fixture's options and use the same token file, so the
    // fixture's own server has to be gone first.
    server.stop();
    for (int i = 0; i < 300; ++i) {
        qweb::WebServer quick;
        std::string error;
        ASSERT_TRUE(quick.start(options, &error)) << error;
        // A lost stop would show as a test that never ends, not as a failed check.
        quick.stop();
        struct stat st {};
        EXPECT_NE(::stat((base + "/http.token").c_str(), &st), 0) << "run " << i;
    }
}

TEST_F(WebServerTest, ThePageCarriesItsScriptUnderANonceOfItsOwn) {
    auto res = client->Get(("/?token=" + server.token()).c_str());
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    std::string csp = res->get_header_value("Content-Security-Policy");
    size_t at = csp.find("'nonce-");
    ASSERT_NE(at, std::string::npos);
    // The text "'nonce-" is 7 characters long, and the 32 after it are the nonce.
    std::string nonce = csp.substr(at + 7, 32);
    EXPECT_NE(res->body.find("<script nonce=\"" + nonce + "\">"), std::string::npos);
    EXPECT_EQ(res->body.find("{{"), std::string::npos);
    EXPECT_NE(res->body.find("X-Quorbin-Token"), std::string::npos);
    auto again = client->Get(("/?token=" + server.token()).c_str());
    ASSERT_TRUE(again);
    // The first nonce must not turn up in the second answer: it is made for each answer, not once
    // for the server.
    EXPECT_EQ(again->get_header_value("Content-Security-Policy").find(nonce), std::string::npos);
}

TEST_F(WebServerTest, StatisticsAndQueueLogAreReadFromTheirFiles) {
    auto stats = json::parse(get("/api/statistics")->body);
    // A missing file is still answered with JSON that says so.
    EXPECT_FALSE(stats["available"].get<bool>());
    write_file(
        base + "/statistics.json",
        R"({"updated": "now", "groups": [{"title": "QuorbinD POP3 Client",)"
        R"( "counters": [{"id": 3502, "label": "Poll cycles since startup", "value": 4}]}]})");
    stats = json::parse(get("/api/statistics")->body);
    ASSERT_TRUE(stats["available"].get<bool>());
    EXPECT_EQ(stats["statistics"]["groups"][0]["counters"][0]["value"], 4);

    write_file(base + "/queue.log", "{\"job\":\"a\",\"status\":\"delivered\"}\n"
                                    "not json\n"
                                    "{\"job\":\"b\",\"status\":\"held\"}\n"
                                    "{\"job\":\"c\",\"status\":\"delivered\"}\n");
    auto queue = json::parse(get("/api/queue?limit=2")->body);
    ASSERT_TRUE(queue["available"].get<bool>());
    ASSERT_EQ(queue["entries"].size(), 2u);
    EXPECT_EQ(queue["entries"][0]["job"], "b");
    EXPECT_EQ(queue["entries"][1]["job"], "c");
    // The broken line stands before both returned entries and is counted all the same, so skipped
    // is not limited to the entries that are returned.
    EXPECT_EQ(queue["skipped"], 1);
    // A limit that is no number is refused, not replaced by a default.
    EXPECT_EQ(get("/api/queue?limit=lots")->status, 400);
}

TEST_F(WebServerTest, TheEventStreamPushesEachChangeOfTheTree) {
    // Guards received, which the reader thread appends to while this thread searches it.
    std::mutex mutex;
    std::string received;
    std::atomic<bool> changed{false};
    // The request blocks for as long as the stream is open, so it needs a thread of its own.
    std::thread reader([&] {
        client->Get("/api/events", auth(), [&](const char* data, size_t length) {
            std::lock_guard<std::mutex> lock(mutex);
            received.append(data, length);
            // Returning false makes the client give up the stream, which lets the reader thread
            // end. The whole text so far is searched, because the words may be split between two
            // pieces.
            return received.find("Polling at once") == std::string::npos;
        });
    });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The change waits for the first snapshot. Made earlier, it could already be part of
            // that one, and no later push would be shown. The flag keeps it to a single change.
            if (!changed && received.find("event: snapshot") != std::string::npos) {
                ui_set_dlg_item_text(dialog, 103, "Polling at once");
                changed = true;
            }
            if (received.find("Polling at once") != std::string::npos)
                break;
        }
        // Sleeps with the lock released, so that the reader can append in the meantime.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    reader.join();
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(changed.load());
    size_t first = received.find("event: snapshot");
    ASSERT_NE(first, std::string::npos);
    // Searching from one past the first hit finds a second event, so the change was pushed as an
    // event of its own.
    EXPECT_NE(received.find("event: snapshot", first + 1), std::string::npos);
    EXPECT_NE(received.find("Polling at once"), std::string::npos);
}

} // namespace
} // namespace webtest

#endif
