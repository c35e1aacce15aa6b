/*
 * Sends a form as one POST and returns the server's status and body, or the reason why no answer
 * came. post_form splits the URL, refuses plain http unless the host is loopback, and builds a new
 * certificate store for each https request. The path of the extra CA file is shared by all
 * requests under g_trust_lock, so a change takes effect with the next store built. The encoded
 * form and the client library's copy of the answer are wiped once they have been used.
 */
#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <httplib.h>
#include <mutex>

#include "platform/https/https.h"

namespace qhttps {

namespace {

std::mutex g_trust_lock;
std::string g_extra_ca;

// Valid only after split_url returned true: a refused URL can leave some of the fields filled.
struct UrlParts {
    std::string scheme_host_port; // "https://host:port"
    std::string host;
    std::string path;
    bool https = false;
};

bool split_url(const std::string& url, UrlParts& out) {
    std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string::npos)
        return false;
    std::string scheme = url.substr(0, scheme_end);
    if (scheme != "https" && scheme != "http")
        return false;
    out.https = scheme == "https";
    std::size_t path_start = url.find('/', scheme_end + 3);
    std::string authority =
        url.substr(scheme_end + 3, path_start == std::string::npos ? std::string::npos
                                                                   : path_start - scheme_end - 3);
    out.path = path_start == std::string::npos ? "/" : url.substr(path_start);
    // With user info allowed, "localhost:x@elsewhere" would yield the host "localhost" and pass
    // the loopback check.
    if (authority.empty() || authority.find('@') != std::string::npos)
        return false;
    std::size_t colon = authority.rfind(':');
    out.host = authority[0] == '[' ? authority.substr(1, authority.find(']') - 1)
                                   : authority.substr(0, colon);
    out.scheme_host_port = scheme + "://" + authority;
    return true;
}

bool is_loopback(const std::string& host) {
    return host == "127.0.0.1" || host == "::1" || host == "localhost";
}

// The caller owns the store. An extra CA file that cannot be loaded fails the whole call, so a
// request never goes on without the CA that was asked for.
X509_STORE* trust_store() {
    X509_STORE* store = X509_STORE_new();
    if (store == nullptr)
        return nullptr;
    X509_STORE_set_default_paths(store);
    std::lock_guard<std::mutex> lock(g_trust_lock);
    if (!g_extra_ca.empty() && X509_STORE_load_locations(store, g_extra_ca.c_str(), nullptr) != 1) {
        X509_STORE_free(store);
        return nullptr;
    }
    return store;
}

char hex_digit(int v) {
    return "0123456789ABCDEF"[v & 15];
}

std::string encode_part(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex_digit(c >> 4);
            out += hex_digit(c);
        }
    }
    return out;
}

} // namespace

// Declaring a destructor removes the implicit move, so a Response is copied instead, and each copy
// wipes its own buffer.
Response::~Response() {
    OPENSSL_cleanse(body.data(), body.size());
}

void set_extra_ca_file(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_trust_lock);
    g_extra_ca = path;
}

std::string form_encode(const Fields& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        if (!out.empty())
            out += '&';
        out += encode_part(name) + "=" + encode_part(value);
    }
    return out;
}

std::string with_query(const std::string& url, const Fields& fields) {
    return url + (url.find('?') == std::string::npos ? "?" : "&") + form_encode(fields);
}

Response post_form(const std::string& url, const Fields& fields, int timeout_seconds) {
    Response r;
    UrlParts parts;
    if (!split_url(url, parts)) {
        r.error = "not an http(s) address: " + url;
        return r;
    }
    if (!parts.https && !is_loopback(parts.host)) {
        r.error = "a sign-in address must use https: " + url;
        return r;
    }
    httplib::Client client(parts.scheme_host_port);
    // The three limits apply to separate phases, so a call can take longer than timeout_seconds
    // altogether.
    client.set_connection_timeout(timeout_seconds, 0);
    client.set_read_timeout(timeout_seconds, 0);
    client.set_write_timeout(timeout_seconds, 0);
    if (parts.https) {
        X509_STORE* store = trust_store();
        if (store == nullptr) {
            r.error = "the trusted certificates could not be loaded";
            return r;
        }
        client.set_ca_cert_store(store); // the client owns it from here
        client.enable_server_certificate_verification(true);
    }
    std::string body = form_encode(fields);
    httplib::Result res = client.Post(parts.path, body, "application/x-www-form-urlencoded");
    // Wiped before the result is looked at, so that failed requests are covered too.
    OPENSSL_cleanse(body.data(), body.size());
    if (!res) {
        r.error = httplib::to_string(res.error());
        if (parts.https && res.error() == httplib::Error::SSLServerVerification)
            r.error = "the server's certificate is not trusted";
        return r;
    }
    // An HTTP error such as 400 still counts as an answer: error stays empty and the caller must
    // check status.
    r.status = res->status;
    r.body = res->body;
    OPENSSL_cleanse(res->body.data(), res->body.size());
    return r;
}

} // namespace qhttps
