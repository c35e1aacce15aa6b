/*
 * Carries out the commands that decide how a mailbox logs in: one sets the method directly, the
 * other runs an OAuth2 sign-in and stores its tokens. A sign-in passes from option parsing through
 * the merged provider settings and an optional secret to one of three flows, and only a successful
 * reply reaches the login file. Changes to that file are made in callbacks given to
 * update_login_file. Records are found by host, port and user, so without --port the port comes
 * from the account list.
 */
#include "config/tool/login_commands.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include "config/account_file.h"
#include "config/login_file.h"
#include "config/oauth_tokens.h"
#include "platform/baselib/secret_input.h"
#include "platform/baselib/secret_wipe.h"
#include "platform/https/https.h"
#include "platform/sasl/sasl.h"

namespace {

// Returns the exit code so that a command can end with "return fail(...)"; 2 is passed for bad
// arguments, 1 stands for work that failed.
int fail(const std::string& text, int code = 1) {
    std::fprintf(stderr, "quorbind-accounts: %s\n", text.c_str());
    return code;
}

struct Target {
    std::string host;
    std::string user;
    int port = 110;
};

// An empty string means the option was not given, and make_provider then keeps the preset's value.
struct AuthorizeOptions {
    Target target;
    std::string provider;
    std::string tenant;
    std::string flow;
    std::string client_id;
    std::string token_endpoint;
    std::string device_endpoint;
    std::string authorization_endpoint;
    std::string scopes;
    std::string ca_file;
    bool with_secret = false;
    int wait_seconds = 300; // browser flow: how long the redirect is awaited
};

// Without --port, the port of the one definition for HOST USER (110 when
// there is none or more than one).
int defined_port(const std::string& host, const std::string& user) {
    LIST list{};
    setup_list(&list, sizeof(ACCOUNT_ENTRY), 1, 0);
    int port = 0, matches = 0;
    if (load_account_list(&list) > 0) {
        for (LIST_NODE* n = list.head; n != nullptr; n = n->next) {
            auto* e = static_cast<ACCOUNT_ENTRY*>(n->data);
            if (host == e->host && user == e->username) {
                port = e->port;
                ++matches;
            }
            // Only the port is needed here, so the password read along with each entry is wiped
            // before del_list runs.
            wipe_secret(e->password, sizeof e->password);
        }
    }
    del_list(&list);
    return matches == 1 && port != 0 ? port : 110;
}

bool parse_port(const std::string& text, int& port) {
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    // The number must reach the end of the text: "995x" stops at the x and is refused. port is
    // written only on success, so a default already in it survives a bad value.
    if (text.empty() || *end != '\0' || v < 1 || v > 65535)
        return false;
    port = static_cast<int>(v);
    return true;
}

bool parse_authorize(const std::vector<std::string>& a, AuthorizeOptions& o, std::string& why) {
    if (a.size() < 3) {
        why = "authorize needs HOST and USER";
        return false;
    }
    o.target.host = a[1];
    o.target.user = a[2];
    // This is only the default; a --port among the options below overwrites it.
    o.target.port = defined_port(a[1], a[2]);
    // Maps each option with a plain text value to its field. The options that take no value or
    // need a number are handled in the loop before this table is searched.
    std::map<std::string, std::string*> values = {
        {"--provider", &o.provider},
        {"--tenant", &o.tenant},
        {"--flow", &o.flow},
        {"--client-id", &o.client_id},
        {"--token-endpoint", &o.token_endpoint},
        {"--device-endpoint", &o.device_endpoint},
        {"--authorization-endpoint", &o.authorization_endpoint},
        {"--scopes", &o.scopes},
        {"--ca-file", &o.ca_file},
    };
    for (std::size_t i = 3; i < a.size(); ++i) {
        if (a[i] == "--client-secret") {
            o.with_secret = true;
            continue;
        }
        // Everything past this point takes a value, so this check keeps the later a[++i] within
        // the arguments. An unknown option in last place also ends here, hence the double wording.
        if (i + 1 >= a.size()) {
            why = "missing value or unknown option: " + a[i];
            return false;
        }
        if (a[i] == "--port") {
            if (!parse_port(a[++i], o.target.port)) {
                why = "the port must be a number from 1 to 65535";
                return false;
            }
            continue;
        }
        if (a[i] == "--wait") {
            o.wait_seconds = std::atoi(a[++i].c_str());
            continue;
        }
        auto it = values.find(a[i]);
        if (it == values.end()) {
            why = "unknown option: " + a[i];
            return false;
        }
        *it->second = a[++i];
    }
    if (o.provider.empty()) {
        why = "authorize needs --provider microsoft, google or custom";
        return false;
    }
    if (o.client_id.empty()) {
        why = "authorize needs --client-id: the id of the application registered with the "
              "provider";
        return false;
    }
    return true;
}

// Starts from the provider's preset and lays the given options over it. The checks come after the
// merge because a preset may lack an endpoint that an option supplies, and they ask only for the
// endpoints the chosen flow uses.
bool make_provider(const AuthorizeOptions& o, OAuthProvider& p, std::string& why) {
    if (!provider_preset(o.provider, o.tenant, p)) {
        why = "unknown provider " + o.provider + " (microsoft, google or custom)";
        return false;
    }
    auto take = [](std::string& field, const std::string& given) {
        if (!given.empty())
            field = given;
    };
    take(p.flow, o.flow);
    take(p.token_endpoint, o.token_endpoint);
    take(p.device_endpoint, o.device_endpoint);
    take(p.authorization_endpoint, o.authorization_endpoint);
    take(p.scopes, o.scopes);
    p.client_id = o.client_id;
    // Microsoft's client credentials grant takes the resource's ".default" scope instead of
    // individual permissions, so it replaces the preset's scopes unless --scopes was given.
    if (o.provider == "microsoft" && p.flow == "client" && o.scopes.empty())
        p.scopes = "https://outlook.office365.com/.default";
    if (p.flow != "device" && p.flow != "browser" && p.flow != "client") {
        why = "--flow must be device, browser or client";
        return false;
    }
    if (p.token_endpoint.empty() || (p.flow == "device" && p.device_endpoint.empty()) ||
        (p.flow == "browser" && p.authorization_endpoint.empty())) {
        why = "the provider's endpoints are missing (--token-endpoint, --device-endpoint, "
              "--authorization-endpoint)";
        return false;
    }
    // Only the flag is tested here; the secret itself is read later, once all options have proved
    // usable.
    if (p.flow == "client" && !o.with_secret) {
        why = "the client credentials flow needs --client-secret (read from standard input)";
        return false;
    }
    return true;
}

bool read_client_secret(OAuthProvider& p, std::string& why) {
    char buf[512];
    // The prompt is for a person at a terminal; piped input gets none.
    if (qb_stdin_is_terminal())
        std::fprintf(stderr, "Client secret: ");
    if (qb_read_secret(buf, sizeof buf) < 0) {
        why = "no client secret read";
        return false;
    }
    p.client_secret = buf;
    wipe_secret(buf, sizeof buf);
    return true;
}

TokenReply device_flow(const OAuthProvider& p, std::string& why) {
    TokenReply none;
    DeviceGrant g = start_device_grant(p);
    if (!g.ok) {
        why = "the device sign-in could not start: " + g.error;
        return none;
    }
    std::fprintf(stderr, "To sign in, open %s and enter the code %s\n", g.verification_uri.c_str(),
                 g.user_code.c_str());
    // The device grant standard sets 5 seconds when the provider names no interval.
    int interval = g.interval > 0 ? g.interval : 5;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(g.expires_in);
    while (std::chrono::steady_clock::now() < deadline) {
        // Waiting comes before each poll, the first included, since the user has yet to enter the
        // code and polling faster than the interval is refused.
        std::this_thread::sleep_for(std::chrono::seconds(interval));
        TokenReply r = poll_device_grant(p, g.device_code);
        if (r.ok)
            return r;
        if (r.error == "authorization_pending")
            continue;
        if (r.error == "slow_down") {
            // The longer interval lasts for the rest of the sign-in: from 5 seconds, two such
            // answers lead to 15.
            interval += 5;
            continue;
        }
        why = "the sign-in failed: " + r.error +
              (r.description.empty() ? "" : " (" + r.description + ")");
        return none;
    }
    why = "the code expired before the sign-in was completed";
    return none;
}

TokenReply browser_flow(const OAuthProvider& p, int wait_seconds, std::string& why) {
    TokenReply none;
    // The listener must exist before the address is built, because its port is part of
    // redirect_uri, and it has to stay alive until the browser has been sent back to it.
    qhttps::LoopbackRedirect redirect;
    std::string verifier, challenge;
    std::string state = qsasl::random_token();
    if (redirect.port() == 0 || !qsasl::pkce_pair(verifier, challenge) || state.empty()) {
        why = "no loopback port or no random numbers for the sign-in";
        return none;
    }
    std::string redirect_uri = "http://127.0.0.1:" + std::to_string(redirect.port()) + "/";
    std::string url =
        qhttps::with_query(p.authorization_endpoint, {{"response_type", "code"},
                                                      {"client_id", p.client_id},
                                                      {"redirect_uri", redirect_uri},
                                                      {"scope", p.scopes},
                                                      {"state", state},
                                                      {"code_challenge", challenge},
                                                      {"code_challenge_method", "S256"},
                                                      {"access_type", "offline"},
                                                      {"prompt", "consent"}});
    std::fprintf(stderr, "To sign in, open this address in a browser on this machine:\n%s\n",
                 url.c_str());
    std::map<std::string, std::string> query;
    if (!redirect.wait(wait_seconds, query)) {
        why = "no answer from the browser in time";
        return none;
    }
    // state is random for each sign-in and was checked to be non-empty, so an answer that lacks it
    // fails here as well as one with a different value. The code is looked at only after this.
    if (query["state"] != state) {
        why = "the browser's answer does not belong to this sign-in";
        return none;
    }
    if (query["code"].empty()) {
        why = "the sign-in was refused: " + query["error"];
        return none;
    }
    // The provider compares redirect_uri with the one in the first request and checks verifier
    // against the challenge sent there, so both must be the very values used above.
    TokenReply r = redeem_code(p, query["code"], redirect_uri, verifier);
    qsasl::wipe(verifier);
    if (!r.ok)
        why = "the code was not accepted: " + r.error + " " + r.description;
    return r;
}

} // namespace

int cmd_authorize(const std::vector<std::string>& args) {
    AuthorizeOptions o;
    std::string why;
    if (!parse_authorize(args, o, why))
        return fail(why, 2);
    OAuthProvider p;
    if (!make_provider(o, p, why))
        return fail(why, 2);
    // Set before the flow starts, as the flows make requests to the provider.
    qhttps::set_extra_ca_file(o.ca_file);
    if (o.with_secret && !read_client_secret(p, why))
        return fail(why);
    TokenReply reply = p.flow == "client"    ? client_credentials(p)
                       : p.flow == "browser" ? browser_flow(p, o.wait_seconds, why)
                                             : device_flow(p, why);
    // client_credentials is not given why, so its failures leave why empty and the message is
    // built from the reply instead.
    if (!reply.ok)
        return fail(why.empty() ? "no token: " + reply.error + " " + reply.description : why);
    // The login file is updated only now that the sign-in is complete, so no callback is held open
    // while the user is at the browser.
    bool stored = update_login_file(
        [&](LoginFile& file) {
            LoginRecord& r = file.find_or_add(o.target.host, o.target.port, o.target.user);
            // A mechanism named with login-method is kept when the record was already set to
            // OAuth2. Coming from another method the flag is cleared, since the name then belonged
            // to that method. It must be read before method is overwritten on the next line.
            bool named = r.login.method == LoginMethod::OAUTH2 && r.login.mech_named;
            r.login.method = LoginMethod::OAUTH2;
            r.login.mech_named = named;
            r.provider = p;
            // Cleared before the reply is taken over, so that the token of an earlier sign-in
            // cannot stay behind when no new one was issued.
            r.refresh_token.clear();
            take_reply(r, reply);
            return true;
        },
        &why);
    if (!stored)
        return fail("the tokens were not stored: " + why);
    std::fprintf(stderr, "quorbind-accounts: %s at %s:%d now logs in with OAuth2 (%s)\n",
                 o.target.user.c_str(), o.target.host.c_str(), o.target.port,
                 reply.refresh_token.empty() ? "no refresh token was issued"
                                             : "the token is renewed as needed");
    return 0;
}

int cmd_login_method(const std::vector<std::string>& a) {
    // The count includes the command word: 4 without a port, 6 with "--port N" between USER and
    // METHOD. METHOD is last in both forms.
    if (a.size() != 4 && a.size() != 6)
        return fail("login-method needs HOST USER [--port N] METHOD", 2);
    Target t{a[1], a[2], defined_port(a[1], a[2])};
    if (a.size() == 6 && (a[3] != "--port" || !parse_port(a[4], t.port)))
        return fail("login-method needs HOST USER [--port N] METHOD", 2);
    MailboxLogin method;
    if (!parse_login_method(a.back(), method))
        return fail("unknown login method " + a.back() +
                        " (pass, auto, apop, plain, login, cram-md5, scram-sha-1, "
                        "scram-sha-256, oauth2, xoauth2, oauthbearer)",
                    2);
    std::string why;
    bool ok = update_login_file(
        [&](LoginFile& file) {
            // Only the login fields are set; the callback leaves the provider and tokens of an
            // existing record alone.
            LoginRecord& r = file.find_or_add(t.host, t.port, t.user);
            r.login.method = method.method;
            r.login.mech = method.mech;
            r.login.mech_named = method.mech_named;
            return true;
        },
        &why);
    return ok ? 0 : fail("the login file was not changed: " + why);
}

// A mailbox without a record logs in with "pass"; "?" shows that the login file could not be
// loaded, so one bad file does not stop the listing.
std::string listed_login_method(const std::string& host, int port, const std::string& user) {
    LoginFile file;
    if (!load_login_file(file))
        return "?";
    LoginRecord* r = file.find(host, port, user);
    return r == nullptr ? "pass" : login_method_name(r->login);
}

bool forget_login(const std::string& host, int port, const std::string& user) {
    std::string why;
    bool ok = update_login_file(
        [&](LoginFile& file) {
            LoginRecord* r = file.find(host, port, user);
            if (r == nullptr)
                return false;
            // r points into the vector's storage, so its distance from data() is the index to
            // erase. It must not be used after the erase.
            file.records.erase(file.records.begin() + (r - file.records.data()));
            return true;
        },
        &why);
    if (!ok)
        fail("the login of " + user + " at " + host + " was kept: " + why);
    return ok;
}
