/*
 * Builds form requests for a sign-in service and turns its JSON answers into plain structs. Every
 * grant for a token goes through token_request, which adds the client's fields, posts, and sorts
 * the answer into success, the service's error or one of ours. The device flow starts with
 * start_device_grant, whose device_code is then given to poll_device_grant. A successful reply
 * goes into the mailbox's record through take_reply.
 */
#include "config/oauth_tokens.h"

#include "config/secret_json.h"
#include "platform/baselib/baselib.h"
#include "platform/https/https.h"
#include "platform/sasl/sasl.h"

namespace {

using json = SecretJson;

constexpr int kTimeout = 30;

// A missing key, null, true or false and an object all read as empty; an integer becomes its
// decimal text, so number_of has one form to parse.
std::string text_of(const json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end())
        return {};
    if (it->is_string())
        return plain_text(it->get_ref<const SecretText&>());
    if (it->is_number_integer())
        return std::to_string(it->get<std::int64_t>());
    return {};
}

// Services send expires_in as a number or, some of them, as text.
std::int64_t number_of(const json& j, const char* key, std::int64_t otherwise) {
    std::string text = text_of(j, key);
    if (text.empty())
        return otherwise;
    // The whole text must be the number: "3600" gives 3600, while "3600s" stops at the "s" and
    // gives otherwise.
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    return *end == '\0' ? v : otherwise;
}

void add_client(const OAuthProvider& p, qhttps::Fields& f) {
    f.emplace_back("client_id", p.client_id);
    if (!p.client_secret.empty())
        f.emplace_back("client_secret", p.client_secret);
}

// fields is this function's own copy, so wiping its values after the post leaves the caller's
// refresh token or code usable.
TokenReply token_request(const OAuthProvider& p, qhttps::Fields fields) {
    TokenReply r;
    add_client(p, fields);
    qhttps::Response res = qhttps::post_form(p.token_endpoint, fields, kTimeout);
    for (auto& f : fields)
        qsasl::wipe(f.second);
    if (res.status == 0) {
        r.error = "no_answer";
        r.description = res.error;
        return r;
    }
    // The body is read whatever the status, because services send codes such as
    // "authorization_pending" with an HTTP error status.
    json j;
    if (!read_secret_json(SecretText(res.body.data(), res.body.size()), j) || !j.is_object()) {
        r.error = "bad_answer";
        r.description = "HTTP " + std::to_string(res.status) + " without a JSON body";
        return r;
    }
    r.error = text_of(j, "error");
    r.description = text_of(j, "error_description");
    r.access_token = text_of(j, "access_token");
    if (res.status == 200 && r.error.empty() && !r.access_token.empty()) {
        r.ok = true;
        r.refresh_token = text_of(j, "refresh_token");
        // The lifetime is relative, so it is fixed to the clock here: 3600 received at 1000000
        // expires at 1003600. An hour is assumed when the service names none.
        r.expires_at = now_seconds() + number_of(j, "expires_in", 3600);
    } else if (r.error.empty()) {
        // Reached when no error code came: a 500 gives "http_500", and a 200 without a token gives
        // "http_200".
        r.error = "http_" + std::to_string(res.status);
    }
    // Stands last so that it overrides an ok set above. The token stays in the reply, so callers
    // must go by ok.
    if (r.access_token.find_first_of("\r\n") != std::string::npos) {
        r.ok = false;
        r.error = "bad_answer";
        r.description = "the access token holds a line break";
    }
    return r;
}

} // namespace

TokenReply::~TokenReply() {
    qsasl::wipe(access_token);
    qsasl::wipe(refresh_token);
}

std::int64_t now_seconds() {
    return qb_time_now();
}

// out is replaced whole, so client_id and client_secret must be filled in after this call; an
// unknown name leaves out as it was.
bool provider_preset(const std::string& name, const std::string& tenant, OAuthProvider& out) {
    OAuthProvider p;
    p.name = name;
    if (name == "microsoft") {
        std::string base = "https://login.microsoftonline.com/" +
                           (tenant.empty() ? std::string("common") : tenant) + "/oauth2/v2.0/";
        p.token_endpoint = base + "token";
        p.device_endpoint = base + "devicecode";
        p.authorization_endpoint = base + "authorize";
        // offline_access asks for a refresh token beside the access token.
        p.scopes = "https://outlook.office.com/POP.AccessAsUser.All offline_access";
        p.flow = "device";
    } else if (name == "google") {
        p.token_endpoint = "https://oauth2.googleapis.com/token";
        p.authorization_endpoint = "https://accounts.google.com/o/oauth2/v2/auth";
        p.scopes = "https://mail.google.com/";
        p.flow = "browser";
    } else if (name == "custom") {
        p.flow = "device";
    } else {
        return false;
    }
    out = p;
    return true;
}

DeviceGrant start_device_grant(const OAuthProvider& p) {
    DeviceGrant g;
    qhttps::Fields f{{"scope", p.scopes}};
    add_client(p, f);
    qhttps::Response res = qhttps::post_form(p.device_endpoint, f, kTimeout);
    if (res.status == 0) {
        g.error = res.error;
        return g;
    }
    // j stays null when the body cannot be read, so the is_object test below keeps text_of away
    // from it.
    json j;
    bool parsed = read_secret_json(SecretText(res.body.data(), res.body.size()), j);
    if (!parsed || !j.is_object() || res.status != 200) {
        g.error =
            "HTTP " + std::to_string(res.status) +
            (j.is_object() ? ": " + text_of(j, "error") + " " + text_of(j, "error_description")
                           : std::string());
        return g;
    }
    g.device_code = text_of(j, "device_code");
    g.user_code = text_of(j, "user_code");
    g.verification_uri = text_of(j, "verification_uri");
    if (g.verification_uri.empty())
        g.verification_uri = text_of(j, "verification_url"); // an older spelling some use
    g.interval = static_cast<int>(number_of(j, "interval", 5));
    g.expires_in = static_cast<int>(number_of(j, "expires_in", 900));
    g.ok = !g.device_code.empty() && !g.user_code.empty() && !g.verification_uri.empty();
    if (!g.ok)
        g.error = "the answer lacks device_code, user_code or verification_uri";
    return g;
}

// Asks once and does not wait. Until the user has signed in, the reply has ok false and the
// service's code in error; pacing by the grant's interval is up to the caller.
TokenReply poll_device_grant(const OAuthProvider& p, const std::string& device_code) {
    return token_request(p, {{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                             {"device_code", device_code}});
}

// redirect_uri must be the one sent in the authorization request, and verifier the one its PKCE
// challenge was made from, or the service refuses the code.
TokenReply redeem_code(const OAuthProvider& p, const std::string& code,
                       const std::string& redirect_uri, const std::string& verifier) {
    return token_request(p, {{"grant_type", "authorization_code"},
                             {"code", code},
                             {"redirect_uri", redirect_uri},
                             {"code_verifier", verifier}});
}

TokenReply client_credentials(const OAuthProvider& p) {
    return token_request(p, {{"grant_type", "client_credentials"}, {"scope", p.scopes}});
}

TokenReply refresh_tokens(const OAuthProvider& p, const std::string& refresh_token) {
    return token_request(
        p,
        {{"grant_type", "refresh_token"}, {"refresh_token", refresh_token}, {"scope", p.scopes}});
}

// Meant for a reply with ok set: a failed one would overwrite the access token and set the expiry
// to 0. An empty refresh token means the old one stays in force.
void take_reply(LoginRecord& record, const TokenReply& reply) {
    record.login.access_token = reply.access_token;
    record.expires_at = reply.expires_at;
    if (!reply.refresh_token.empty())
        record.refresh_token = reply.refresh_token;
}
