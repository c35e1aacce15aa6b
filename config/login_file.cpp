/*
 * Keeps the mailbox logins and their tokens in one JSON file in the base directory. Loading turns
 * the whole file into records and refuses it if a single entry is unusable. Changes go through
 * update_login_file, which holds a mutex and a lock file while it loads the records, lets the
 * caller change them and writes everything anew through a temporary file. Text holding tokens is
 * kept in SecretText, and the JSON trees are cleared once they are no longer needed.
 */
#include "config/login_file.h"

#include <cctype>
#include <cstdio>
#include <mutex>

#include "config/file_lock.h"
#include "config/secret_json.h"
#include "platform/baselib/baselib.h"
#include "platform/sasl/sasl.h"

namespace {

using json = SecretJson;

SecretText st(const std::string& text) {
    return SecretText(text.data(), text.size());
}

constexpr const char* kFileName = "QUORBIND.LGN";
constexpr const char* kTempName = "QL_TEMP.$$$";
constexpr int kFormat = 1;
// Far beyond any real number of mailboxes; a bigger file is not ours.
constexpr long kMaxFileSize = 16 * 1024 * 1024;

// Writers within this process take turns before the file lock, so that a
// back end whose lock is per process still keeps them apart.
std::mutex g_write_lock;

bool fail(std::string* why, const std::string& text) {
    if (why != nullptr)
        *why = text;
    return false;
}

// Compares host names without regard to case. The casts matter because tolower is undefined for
// negative char values.
bool same_host(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Port 0 stands for the POP3 default, so a lookup with 0 finds a record stored with 110.
int real_port(int port) {
    return port == 0 ? 110 : port;
}

json provider_json(const OAuthProvider& p) {
    return json{{"name", st(p.name)},
                {"flow", st(p.flow)},
                {"token_endpoint", st(p.token_endpoint)},
                {"device_endpoint", st(p.device_endpoint)},
                {"authorization_endpoint", st(p.authorization_endpoint)},
                {"client_id", st(p.client_id)},
                {"client_secret", st(p.client_secret)},
                {"scopes", st(p.scopes)}};
}

// The keys written here are the ones read_record looks up; a renamed key must change in both, or
// existing files lose that value.
json record_json(const LoginRecord& r) {
    return json{{"host", st(r.host)},
                {"port", r.port},
                {"user", st(r.user)},
                {"method", st(login_method_name(r.login))},
                {"provider", provider_json(r.provider)},
                {"access_token", st(r.login.access_token)},
                {"expires_at", r.expires_at},
                {"refresh_token", st(r.refresh_token)}};
}

// A missing key and a value that is not a string both give an empty string, so the caller decides
// which fields are required.
std::string text_of(const json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? plain_text(it->get_ref<const SecretText&>())
                                            : std::string();
}

bool holds_line_break(const std::string& s) {
    return s.find_first_of("\r\n") != std::string::npos;
}

// Host, user and a known method are required. The rest falls back: port to 110, expires_at to 0,
// and texts to empty. On false, r may be partly filled and is to be dropped.
bool read_record(const json& j, LoginRecord& r) {
    if (!j.is_object())
        return false;
    r.host = text_of(j, "host");
    r.user = text_of(j, "user");
    auto port = j.find("port");
    r.port = port != j.end() && port->is_number_integer() ? port->get<int>() : 110;
    if (r.host.empty() || r.user.empty() || !parse_login_method(text_of(j, "method"), r.login))
        return false;
    auto p = j.find("provider");
    if (p != j.end() && p->is_object()) {
        r.provider.name = text_of(*p, "name");
        r.provider.flow = text_of(*p, "flow");
        r.provider.token_endpoint = text_of(*p, "token_endpoint");
        r.provider.device_endpoint = text_of(*p, "device_endpoint");
        r.provider.authorization_endpoint = text_of(*p, "authorization_endpoint");
        r.provider.client_id = text_of(*p, "client_id");
        r.provider.client_secret = text_of(*p, "client_secret");
        r.provider.scopes = text_of(*p, "scopes");
    }
    r.login.access_token = text_of(j, "access_token");
    r.refresh_token = text_of(j, "refresh_token");
    auto exp = j.find("expires_at");
    r.expires_at = exp != j.end() && exp->is_number_integer() ? exp->get<std::int64_t>() : 0;
    // A token is sent inside a command line: a line break would end it early.
    return !holds_line_break(r.login.access_token);
}

// Into one buffer of the file's size, unbuffered: a stream's own buffer, or
// one that grows, would leave pieces of the tokens in freed memory.
bool read_whole(const std::string& path, SecretText& text) {
    FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr)
        return false;
    std::setvbuf(in, nullptr, _IONBF, 0);
    bool ok = std::fseek(in, 0, SEEK_END) == 0;
    long size = ok ? std::ftell(in) : -1;
    // The size is checked before the buffer is allocated, and a failed ftell (-1) is refused by
    // the same test.
    ok = size >= 0 && size <= kMaxFileSize && std::fseek(in, 0, SEEK_SET) == 0;
    if (ok) {
        text.assign(static_cast<std::size_t>(size), '\0');
        // A file that shrank since it was measured gives a short read and counts as a failure.
        ok = std::fread(text.data(), 1, text.size(), in) == text.size();
    }
    std::fclose(in);
    return ok;
}

bool paths(std::string& file, std::string& temp) {
    char a[PTH_MAX], b[PTH_MAX];
    if (!pth_make_path(a, "base:", kFileName) || !pth_make_path(b, "base:", kTempName))
        return false;
    file = a;
    temp = b;
    return true;
}

bool write_whole(const LoginFile& file, std::string* why) {
    std::string path, temp;
    if (!paths(path, temp))
        return fail(why, "the base directory is not set");
    json all = json{{"format", kFormat}, {"mailboxes", json::array()}};
    for (const LoginRecord& r : file.records)
        all["mailboxes"].push_back(record_json(r));
    SecretText text = all.dump(2);
    // The text now holds all that is needed, so the tree with its second copy of the tokens goes
    // before the slower file work.
    all.clear();
    // A temporary file left by an interrupted save is removed first, so that the private open
    // starts with a new file.
    std::remove(temp.c_str());
    FILE* out = qb_fopen_private(temp.c_str(), "wb");
    if (out == nullptr)
        return fail(why, "cannot create " + temp);
    std::fwrite(text.data(), 1, text.size(), out);
    std::fputc('\n', out);
    // The real path is named only at this step; a failure before it leaves the existing login file
    // alone.
    if (!qb_commit_file(out, temp.c_str(), path.c_str()))
        return fail(why, "cannot write " + path);
    return true;
}

} // namespace

// Also runs for short-lived records, such as the one load_login_file builds for each entry.
LoginRecord::~LoginRecord() {
    qsasl::wipe(refresh_token);
    qsasl::wipe(provider.client_secret);
}

// The host ignores case, but the user name must match exactly. The pointer leads into records and
// is good only while that record stays in place.
LoginRecord* LoginFile::find(const std::string& host, int port, const std::string& user) {
    for (LoginRecord& r : records) {
        if (same_host(r.host, host) && real_port(r.port) == real_port(port) && r.user == user)
            return &r;
    }
    return nullptr;
}

LoginRecord& LoginFile::find_or_add(const std::string& host, int port, const std::string& user) {
    if (LoginRecord* r = find(host, port, user))
        return *r;
    records.emplace_back();
    LoginRecord& r = records.back();
    r.host = host;
    // The port is stored resolved, so a new record never holds 0. Only the three lookup values are
    // set here; the caller fills in the login.
    r.port = real_port(port);
    r.user = user;
    return r;
}

std::string login_file_path() {
    std::string path, temp;
    return paths(path, temp) ? path : std::string();
}

bool load_login_file(LoginFile& file, std::string* why) {
    // After a failure the list may hold the records read before the bad entry, so callers must go
    // by the result and not by the contents.
    file.records.clear();
    std::string path = login_file_path();
    if (path.empty())
        return fail(why, "the base directory is not set");
    // No file yet is a valid, empty list, which lets the first update create it.
    if (check_existence(path.c_str()) == 0)
        return true;
    SecretText text;
    if (!read_whole(path, text))
        return fail(why, "cannot read " + path);
    json all;
    // The object test has to come before the lookups that need an object. A missing format reads
    // as 0 and is refused, since kFormat is 1.
    if (!read_secret_json(text, all) || !all.is_object() || all.value("format", 0) != kFormat ||
        !all.contains("mailboxes") || !all["mailboxes"].is_array()) {
        all.clear();
        return fail(why, path + " is not a login file of this program");
    }
    for (const json& j : all["mailboxes"]) {
        LoginRecord r;
        // Skipping a bad entry instead would make the next update write the file without it and
        // lose that login.
        if (!read_record(j, r)) {
            all.clear();
            return fail(why, path + " holds an unusable mailbox entry");
        }
        file.records.push_back(std::move(r));
    }
    all.clear();
    return true;
}

// The mutex is taken before the file lock, and both are held from the load to the end of the
// write, so no other writer's change falls in between. The mutex is not recursive: change must not
// call this function again.
bool update_login_file(const std::function<bool(LoginFile&)>& change, std::string* why) {
    std::lock_guard<std::mutex> lock(g_write_lock);
    FileLock writers;
    if (!writers.acquire_in_base(kLoginLockName, why))
        return false;
    LoginFile file;
    // A file that cannot be read ends the update here, before anything could be written over it.
    if (!load_login_file(file, why))
        return false;
    // A false from change means there is nothing to save; that counts as success and the file
    // stays untouched.
    if (!change(file))
        return true;
    return write_whole(file, why);
}
