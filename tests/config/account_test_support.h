// A temporary base directory for account file tests, and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "config/account_file.h"
#include "platform/baselib/baselib.h"
#include "tests/fakes/temp_dir.h"

// The account functions take no directory argument and work in the base directory that this
// constructor sets. The object built last therefore decides where later calls read and write, and
// destroying it does not set an earlier directory back.
class TempBaseDir {
  public:
    TempBaseDir() : temp_("qb-acct"), dir_(temp_.path()) {
        pth_set_base_directory(dir_.string().c_str());
    }
    TempBaseDir(const TempBaseDir&) = delete;
    TempBaseDir& operator=(const TempBaseDir&) = delete;

    std::filesystem::path path(const std::string& name) const { return dir_ / name; }
    const std::filesystem::path& dir() const { return dir_; }

    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    // A file that cannot be opened gives an empty string, just as an empty file does. Use exists
    // where the difference matters.
    std::string read(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }

  private:
    // Must stay declared before dir_: members are initialised in this order, and dir_ takes its
    // path from temp_.
    qbtest::TempDir temp_;
    std::filesystem::path dir_;
};

// Owns a LIST of ACCOUNT_ENTRY copies.
struct EntryList {
    LIST list{};
    EntryList() { setup_list(&list, sizeof(ACCOUNT_ENTRY), 1, 0); }
    // Delegating first sets the list up before an item goes in, and lets the destructor run if
    // adding throws.
    explicit EntryList(const std::vector<ACCOUNT_ENTRY>& entries) : EntryList() {
        for (const auto& e : entries)
            add_list_item_a(&list, &e, kAccountListTag);
    }
    ~EntryList() { del_list(&list); }
    EntryList(const EntryList&) = delete;
    EntryList& operator=(const EntryList&) = delete;

    std::vector<ACCOUNT_ENTRY> entries() const {
        std::vector<ACCOUNT_ENTRY> out;
        for (LIST_NODE* n = list.head; n; n = n->next)
            out.push_back(*static_cast<const ACCOUNT_ENTRY*>(n->data));
        return out;
    }
};

// snprintf cuts a text that is too long for its field without reporting it, so tests of the
// longest values must size their strings to fit.
inline ACCOUNT_ENTRY make_entry(const char* host, const char* user, const char* password = "",
                                const char* local_user = "", const char* default_user = "",
                                int port = 110, const char* headers = "", int flags = 0) {
    ACCOUNT_ENTRY e{};
    std::snprintf(e.host, sizeof e.host, "%s", host);
    std::snprintf(e.username, sizeof e.username, "%s", user);
    std::snprintf(e.password, sizeof e.password, "%s", password);
    std::snprintf(e.local_user, sizeof e.local_user, "%s", local_user);
    std::snprintf(e.default_user, sizeof e.default_user, "%s", default_user);
    e.port = port;
    std::snprintf(e.special_headers, sizeof e.special_headers, "%s", headers);
    e.flags = flags;
    return e;
}

// Every definition that a fresh reader returns from the base directory's file.
inline std::vector<ACCOUNT_ENTRY> read_all_accounts() {
    std::vector<ACCOUNT_ENTRY> out;
    AccountReaderPtr reader(open_account_file());
    // Without a reader the result is empty, just as for a file without definitions, so callers
    // check the size they expect.
    if (!reader)
        return out;
    ACCOUNT_ENTRY e;
    while (read_next_account(reader.get(), &e))
        out.push_back(e);
    return out;
}

// Each text is compared up to its terminator; bytes behind it and padding in the struct do not
// count.
inline bool same_entry(const ACCOUNT_ENTRY& a, const ACCOUNT_ENTRY& b) {
    return std::string(a.host) == b.host && std::string(a.username) == b.username &&
           std::string(a.password) == b.password && std::string(a.local_user) == b.local_user &&
           std::string(a.default_user) == b.default_user && a.port == b.port &&
           std::string(a.special_headers) == b.special_headers && a.flags == b.flags;
}

// Empty fields stay visible as neighbouring bars: make_entry("h", "u", "p") gives
// "h|u|p|||110||0". The password is part of the text.
inline std::string describe(const ACCOUNT_ENTRY& e) {
    return std::string(e.host) + "|" + e.username + "|" + e.password + "|" + e.local_user + "|" +
           e.default_user + "|" + std::to_string(e.port) + "|" + e.special_headers + "|" +
           std::to_string(e.flags);
}
