// quorbind-accounts: keeps the account file of a base directory without the
// configuration dialog.  Passwords and keys are read from the terminal without
// echo, or from standard input when that is no terminal; never from arguments.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "config/account_file.h"
#include "config/file_lock.h"
#include "config/tool/login_commands.h"
#include "platform/baselib/baselib.h"
#include "platform/baselib/secret_input.h"
#include "platform/baselib/secret_wipe.h"

namespace {

// The exit codes of the tool. The login commands return the same values as plain numbers, and run
// passes them on unchanged, so the two have to stay in step.
enum Exit { kOk = 0, kFailed = 1, kUsage = 2 };

const char kUsageText[] =
    "usage: quorbind-accounts --base DIR [--force] [--core-dumps] COMMAND\n"
    "       quorbind-accounts --help | --version\n"
    "  list                          show the definitions (without passwords)\n"
    "  add HOST USER [--local-user U] [--default-user U] [--port N] [--headers H]\n"
    "      [--stls|--tls] [--disabled] [--headers-only]\n"
    "                                add a definition; the password is asked for\n"
    "  remove INDEX|HOST USER        remove a definition\n"
    "  set-password INDEX|HOST USER  change a definition's password\n"
    "  rekey [--random]              encipher the file with a new account key\n"
    "  login-method HOST USER [--port N] METHOD\n"
    "                                pass, auto, apop, plain, login, cram-md5,\n"
    "                                scram-sha-1, scram-sha-256, oauth2, xoauth2,\n"
    "                                oauthbearer\n"
    "  authorize HOST USER --provider microsoft|google|custom --client-id ID\n"
    "      [--port N] [--tenant T] [--flow device|browser|client] [--client-secret]\n"
    "      [--scopes S] [--token-endpoint URL] [--device-endpoint URL]\n"
    "      [--authorization-endpoint URL] [--ca-file PEM] [--wait SECONDS]\n"
    "                                sign in with the provider and keep its tokens\n"
    "--force rewrites a file even when some of its lines could not be read (they\n"
    "are dropped).  --core-dumps allows core dumps, which may hold passwords.\n";

// Writes to standard error, while --help prints the same text to standard output. A null problem
// prints the text alone.
int usage(const char* problem) {
    if (problem)
        std::fprintf(stderr, "quorbind-accounts: %s\n", problem);
    std::fputs(kUsageText, stderr);
    return kUsage;
}

int failed(const std::string& text) {
    std::fprintf(stderr, "quorbind-accounts: %s\n", text.c_str());
    return kFailed;
}

// Filled by main and then only read. args[0] is the command word, so a command's first own
// argument is args[1], and the argument counts tested below include the command.
struct Options {
    std::string base;
    bool force = false;
    bool core_dumps = false;
    std::vector<std::string> args; // the command and its arguments
};

// Frees the list's nodes whatever way a command ends.
struct AccountList {
    LIST list{};
    AccountList() { setup_list(&list, sizeof(ACCOUNT_ENTRY), 1, 0); }
    ~AccountList() { del_list(&list); }
    // A copy would leave two objects freeing the same nodes.
    AccountList(const AccountList&) = delete;
    AccountList& operator=(const AccountList&) = delete;
};

// Counts from 1, like the index that list prints; an index past the end gives null.
LIST_NODE* node_at(LIST& list, int index) {
    LIST_NODE* node = list.head;
    for (int i = 1; node && i < index; i++)
        node = node->next;
    return node;
}

// Accepts a number only if it fills the whole text and lies in lo to hi, so "3x" is refused. out
// is written only on success.
bool parse_number(const std::string& text, long lo, long hi, long* out) {
    if (text.empty())
        return false;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

// A value that does not fit its field is refused rather than cut.
template <size_t N>
bool set_field(char (&field)[N], const std::string& value, const char* what, std::string* why) {
    // N includes the terminating NUL, so a field of 60 bytes takes at most 59 characters.
    if (value.size() > N - 1) {
        *why =
            std::string("the ") + what + " is longer than " + std::to_string(N - 1) + " characters";
        return false;
    }
    // Clearing the field first supplies the NUL, which the memcpy below does not bring, and leaves
    // nothing of an earlier, longer value behind it.
    std::memset(field, 0, N);
    std::memcpy(field, value.data(), value.size());
    return true;
}

// Loads the definitions and decides whether the command may go on. Unreadable lines are only
// reported when listing, but stop a modifying command without --force, because a save writes back
// just the entries in the list. Callers return any non-zero result as the exit code.
int load(AccountList& accounts, const Options& opt, bool modifying) {
    int unreadable = 0;
    std::string why;
    int n = load_account_list(&accounts.list, &unreadable, &why);
    if (n < 0)
        return failed("cannot read the account file: " + why);
    // A command reads the file twice (before asking for a password and again
    // under the lock): the same warning is given once.
    static int warned = 0;
    // The counts are compared, so a second read that finds a different number of bad lines is
    // reported again.
    if (unreadable > 0 && unreadable != warned) {
        warned = unreadable;
        std::fprintf(stderr,
                     "quorbind-accounts: %d line%s of the account file could not be read "
                     "(enciphered with another key, or written by hand and no definition)\n",
                     unreadable, unreadable == 1 ? "" : "s");
    }
    if (unreadable > 0 && modifying && !opt.force)
        return failed("nothing changed; --force rewrites the file without them");
    return kOk;
}

// Saves while the caller holds the account file's lock.
int save(AccountList& accounts, const char* key = nullptr) {
    std::string why;
    ACCOUNT_SAVE how;
    // cmd_rekey passes the new key here; with null the file keeps the key in use.
    how.key = key;
    how.lock_held = true;
    if (!save_account_list_as(&accounts.list, how, &why))
        return failed("the account file was not changed: " + why);
    return kOk;
}

// Reads the list, lets change alter it and writes it back, all under the
// account file's lock, so that a save by another program is never lost in
// between.  Nothing that waits for the user may run inside.
int update(const Options& opt, const std::function<int(AccountList&)>& change) {
    // Declared before the list, so it is destroyed after it and the lock covers the whole of load,
    // change and save.
    FileLock lock;
    std::string why;
    if (!lock_account_file(lock, &why))
        return failed("the account file was not changed: " + why);
    AccountList accounts;
    if (int rc = load(accounts, opt, true))
        return rc;
    // A non-zero result from change skips the save, so the file stays as it was even if the list
    // in memory was already altered.
    if (int rc = change(accounts))
        return rc;
    return save(accounts);
}

// Each word brings its own leading space, so the text can follow the login column directly and is
// empty when no flag is set.
std::string flag_text(int flags) {
    std::string t;
    if (flags & ACCOUNT_TLS_STLS)
        t += " stls";
    if (flags & ACCOUNT_TLS_DIRECT)
        t += " tls";
    if (flags & ACCOUNT_DISABLED)
        t += " disabled";
    if (flags & ACCOUNT_HEADERS_ONLY)
        t += " headers-only";
    return t;
}

// The dash keeps an empty field visible in the tab-separated output.
const char* or_none(const char* text) {
    return text[0] ? text : "-";
}

int cmd_list(const Options& opt) {
    AccountList accounts;
    if (int rc = load(accounts, opt, false))
        return rc;
    // Must count from 1 in list order, since remove and set-password find an INDEX by the same
    // count.
    int index = 1;
    for (LIST_NODE* node = accounts.list.head; node; node = node->next, index++) {
        const auto* e = static_cast<const ACCOUNT_ENTRY*>(node->data);
        // The strings made for the last two columns are temporaries that live until printf
        // returns, so their c_str() pointers stay valid for the call.
        std::printf("%d\t%s:%d\tuser=%s\tlocal=%s\tdefault=%s\theaders=%s\tlogin=%s%s\n", index,
                    e->host, e->port, e->username, or_none(e->local_user), or_none(e->default_user),
                    or_none(e->special_headers),
                    listed_login_method(e->host, e->port, e->username).c_str(),
                    flag_text(e->flags).c_str());
    }
    return kOk;
}

bool ask_secret(const char* prompt, char* buf, int size, std::string* why) {
    if (qb_stdin_is_terminal())
        std::fprintf(stderr, "%s", prompt);
    int n = qb_read_secret(buf, size);
    // Tested before the general failure so that this cause gets its own message.
    if (n == QB_SECRET_HAS_NUL) {
        *why = "it holds a NUL byte, which would cut it short";
        return false;
    }
    if (n < 0) {
        *why = "no input, or longer than " + std::to_string(size - 1) + " characters";
        return false;
    }
    return true;
}

bool ask_password(ACCOUNT_ENTRY* e, std::string* why) {
    std::string prompt = std::string("Password for ") + e->username + "@" + e->host + ": ";
    // As large as the field itself, so whatever is accepted fits. The entry is changed only after
    // a successful read, and the local copy is wiped once it has been taken over.
    char buf[sizeof e->password];
    if (!ask_secret(prompt.c_str(), buf, sizeof buf, why))
        return false;
    std::memcpy(e->password, buf, sizeof buf);
    wipe_secret(buf, sizeof buf);
    return true;
}

// Applies one "--name [value]" option of add; returns the arguments it used
// (0 when unknown or its value is bad, with why set).
int apply_add_option(ACCOUNT_ENTRY* e, const std::vector<std::string>& a, size_t i,
                     std::string* why) {
    const std::string& name = a[i];
    // The options without a value come before the check for a following argument, so that they may
    // stand last on the command line.
    if (name == "--stls" || name == "--tls") {
        // The two TLS modes exclude each other and the last one given wins: "--stls --tls" leaves
        // only the direct flag.
        e->flags &= ~(ACCOUNT_TLS_STLS | ACCOUNT_TLS_DIRECT);
        e->flags |= name == "--stls" ? ACCOUNT_TLS_STLS : ACCOUNT_TLS_DIRECT;
        return 1;
    }
    if (name == "--disabled" || name == "--headers-only") {
        e->flags |= name == "--disabled" ? ACCOUNT_DISABLED : ACCOUNT_HEADERS_ONLY;
        return 1;
    }
    if (i + 1 >= a.size()) {
        *why = "unknown option or missing value: " + name;
        return 0;
    }
    const std::string& value = a[i + 1];
    bool ok = false;
    if (name == "--local-user") {
        ok = set_field(e->local_user, value, "local user", why);
    } else if (name == "--default-user") {
        ok = set_field(e->default_user, value, "default user", why);
    } else if (name == "--headers") {
        ok = set_field(e->special_headers, value, "header list", why);
    } else if (name == "--port") {
        long port = 0;
        ok = parse_number(value, 1, 65535, &port);
        if (ok)
            e->port = static_cast<int32_t>(port);
        else
            *why = "the port must be a number from 1 to 65535";
    } else {
        *why = "unknown option: " + name;
    }
    // Name and value make 2. The loop in cmd_add advances by this number, so 0 has to end it
    // there.
    return ok ? 2 : 0;
}

int cmd_add(const Options& opt) {
    const auto& a = opt.args;
    if (a.size() < 3)
        return usage("add needs HOST and USER");
    // Starting from zeroes leaves options that were not given as empty strings and clear flags.
    ACCOUNT_ENTRY e{};
    e.port = 110;
    std::string why;
    if (!set_field(e.host, a[1], "host name", &why) ||
        !set_field(e.username, a[2], "user name", &why))
        return usage(why.c_str());
    for (size_t i = 3; i < a.size();) {
        int used = apply_add_option(&e, a, i, &why);
        if (!used)
            return usage(why.c_str());
        i += static_cast<size_t>(used);
    }
    // Checked once all options are applied and before the password is asked for, so an unusable
    // definition costs the user no typing.
    if (const char* problem = account_entry_problem(e))
        return failed(problem);
    {
        // Refused files are told before the password is asked for.
        AccountList accounts;
        // This list serves only as a check and is freed at the end of the block; update reads the
        // file again under the lock.
        if (int rc = load(accounts, opt, true))
            return rc;
    }
    if (!ask_password(&e, &why))
        return failed("no password read: " + why);
    int rc = update(opt, [&e](AccountList& accounts) {
        return add_list_item_a(&accounts.list, &e, kAccountListTag) ? kOk : failed("out of memory");
    });
    // rc is returned only after this, so the password is wiped whether or not the update
    // succeeded.
    wipe_secret(e.password, sizeof e.password);
    return rc;
}

// The definition an INDEX or a HOST USER pair names; null with why set.
LIST_NODE* find_definition(LIST& list, const std::vector<std::string>& a, std::string* why) {
    long index = 0;
    // The command word counts too: an INDEX makes two arguments, HOST USER three. The number is
    // tried only for two, so a host name made of digits still works in the longer form.
    if (a.size() == 2 && parse_number(a[1], 1, 1000000, &index)) {
        LIST_NODE* node = node_at(list, static_cast<int>(index));
        if (!node)
            *why = "there is no definition " + a[1];
        return node;
    }
    if (a.size() != 3) {
        *why = a[0] + " needs INDEX or HOST USER";
        return nullptr;
    }
    LIST_NODE* found = nullptr;
    int matches = 0;
    // The port is not compared. The same user at one host on ports 110 and 995 gives two matches,
    // and the caller is asked for an INDEX instead of one being picked.
    for (LIST_NODE* node = list.head; node; node = node->next) {
        const auto* e = static_cast<const ACCOUNT_ENTRY*>(node->data);
        if (a[1] == e->host && a[2] == e->username) {
            found = node;
            matches++;
        }
    }
    if (matches == 0)
        *why = "no definition for " + a[2] + " at " + a[1];
    else if (matches > 1)
        *why = "several definitions for " + a[2] + " at " + a[1] + "; give the INDEX from list";
    return matches == 1 ? found : nullptr;
}

bool same_mailbox(const ACCOUNT_ENTRY& a, const ACCOUNT_ENTRY& b) {
    return std::strcmp(a.host, b.host) == 0 && std::strcmp(a.username, b.username) == 0;
}

// Removes the definition under the account file's lock and, once that is saved, the mailbox's
// login record. The lambda fills host, user, port and still_defined for this second step.
int cmd_remove(const Options& opt) {
    std::string host, user;
    int port = 0;
    bool still_defined = false;
    int rc = update(opt, [&](AccountList& accounts) {
        std::string why;
        LIST_NODE* node = find_definition(accounts.list, opt.args, &why);
        if (!node)
            return failed(why);
        const auto* gone = static_cast<const ACCOUNT_ENTRY*>(node->data);
        // Copied before the node is deleted, because gone points into it and is not valid
        // afterwards.
        host = gone->host;
        user = gone->username;
        port = gone->port;
        del_list_item(&accounts.list, node);
        // Runs after the deletion, so it sees only the remaining entries. The port counts here
        // because login records are kept per host, port and user: the same user on another port
        // does not keep this record.
        for (LIST_NODE* n = accounts.list.head; n; n = n->next) {
            const auto* e = static_cast<const ACCOUNT_ENTRY*>(n->data);
            if (host == e->host && user == e->username && port == e->port)
                still_defined = true;
        }
        // The cast gives both returns of the lambda the same type; kOk alone is an Exit while
        // failed returns int, and the deduction would not compile.
        return static_cast<int>(kOk);
    });
    // After a failed save the definition still exists, so its login must stay as well.
    if (rc != kOk || still_defined)
        return rc;
    // Its tokens go with it, unless another definition is the same mailbox.
    return forget_login(host, port, user) ? kOk : kFailed;
}

// The password is asked for outside the lock; the definition is looked up
// again under it and must still be the same mailbox.
int cmd_set_password(const Options& opt) {
    ACCOUNT_ENTRY asked{};
    std::string why;
    {
        AccountList accounts;
        if (int rc = load(accounts, opt, true))
            return rc;
        LIST_NODE* node = find_definition(accounts.list, opt.args, &why);
        if (!node)
            return failed(why);
        asked = *static_cast<const ACCOUNT_ENTRY*>(node->data);
        // The copy is needed for its host and user name; the old password is dropped before the
        // new one is read into the same field.
        wipe_secret(asked.password, sizeof asked.password);
    }
    if (!ask_password(&asked, &why))
        return failed("no password read: " + why);
    int rc = update(opt, [&opt, &asked](AccountList& accounts) {
        std::string not_found;
        LIST_NODE* node = find_definition(accounts.list, opt.args, &not_found);
        auto* e = node ? static_cast<ACCOUNT_ENTRY*>(node->data) : nullptr;
        // An INDEX may name another entry by now: if definition 1 was removed during the prompt,
        // INDEX 2 points at the former third one. Comparing host and user name keeps the password
        // from going to the wrong mailbox.
        if (!e || !same_mailbox(*e, asked))
            return failed("the account file changed meanwhile; nothing changed, try again");
        std::memcpy(e->password, asked.password, sizeof e->password);
        return static_cast<int>(kOk);
    });
    // Wipes the whole entry on success and on failure alike, as the new password has been in it
    // since the prompt.
    wipe_secret(&asked, sizeof asked);
    return rc;
}

void random_key(char key[kAccountKeyLength + 1]) {
    std::random_device rd;
    // 33 to 126 are the printable ASCII characters without the space. The bounds are inclusive.
    std::uniform_int_distribution<int> pick(33, 126);
    for (int i = 0; i < kAccountKeyLength; i++)
        key[i] = static_cast<char>(pick(rd));
    key[kAccountKeyLength] = '\0';
}

bool read_new_key(char key[kAccountKeyLength + 1], std::string* why) {
    // Larger than a key, so that one with 9 characters is read whole and refused for its length,
    // not cut to a valid one.
    char buf[64];
    if (!ask_secret("New account key (8 characters): ", buf, sizeof buf, why))
        return false;
    bool ok = std::strlen(buf) == kAccountKeyLength && account_key_valid(buf);
    if (ok)
        std::memcpy(key, buf, kAccountKeyLength + 1);
    else
        *why = "a key must have exactly 8 printable characters";
    wipe_secret(buf, sizeof buf);
    return ok;
}

// The file is rewritten under the new key before the key file changes; should the
// key file then fail, the file is rewritten under the old key again.
int cmd_rekey(const Options& opt) {
    const auto& a = opt.args;
    bool generate = a.size() == 2 && a[1] == "--random";
    if (a.size() > 2 || (a.size() == 2 && !generate))
        return usage("rekey takes only --random");
    {
        AccountList accounts;
        // A first look without the lock, so that a file with unreadable lines is refused before a
        // key is typed. What it loaded is not used further.
        if (int rc = load(accounts, opt, true))
            return rc;
    }
    char key[kAccountKeyLength + 1];
    std::string why;
    if (generate)
        random_key(key);
    else if (!read_new_key(key, &why))
        return failed(why);
    // The file and the key file change together: no other save between them.
    FileLock lock;
    if (!lock_account_file(lock, &why)) {
        // key is filled from here on, so each return below wipes it first; a new way out has to do
        // the same.
        wipe_secret(key, sizeof key);
        return failed("the account file was not changed: " + why);
    }
    AccountList accounts;
    // Read again because the file may have changed since the check above; this list is the one
    // written under the new key.
    if (int rc = load(accounts, opt, true)) {
        wipe_secret(key, sizeof key);
        return rc;
    }
    // If this fails the key file has not been touched and the old key stays in use.
    if (int rc = save(accounts, key)) {
        wipe_secret(key, sizeof key);
        return rc;
    }
    if (!store_account_key(key, &why)) {
        wipe_secret(key, sizeof key);
        // Called without a key, so the list still in memory goes back under the old one. The lock
        // is still held.
        save(accounts);
        return failed("the key file was not written (" + why +
                      "); the account file keeps the old key");
    }
    wipe_secret(key, sizeof key);
    std::fprintf(stderr, "quorbind-accounts: the account file now uses the new key\n");
    return kOk;
}

// Needs at least one argument, which main has checked. Only list has its argument count tested
// here, as the other commands check their own; "list x" therefore ends at the message below.
int run(const Options& opt) {
    const std::string& cmd = opt.args[0];
    if (cmd == "list" && opt.args.size() == 1)
        return cmd_list(opt);
    if (cmd == "add")
        return cmd_add(opt);
    if (cmd == "remove")
        return cmd_remove(opt);
    if (cmd == "set-password")
        return cmd_set_password(opt);
    if (cmd == "rekey")
        return cmd_rekey(opt);
    if (cmd == "login-method")
        return cmd_login_method(opt.args);
    if (cmd == "authorize")
        return cmd_authorize(opt.args);
    return usage(("unknown command or arguments: " + cmd).c_str());
}

} // namespace

int main(int argc, char** argv) {
    Options opt;
    int i = 1;
    // Only options before the command are read here. The first argument without "--" ends the
    // loop, and later ones such as --port go to the command: "add HOST USER --force" is refused by
    // add as unknown.
    for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; i++) {
        std::string a = argv[i];
        // As the last argument --base has no directory to take and ends up as an unknown option.
        if (a == "--base" && i + 1 < argc)
            opt.base = argv[++i];
        else if (a == "--force")
            opt.force = true;
        else if (a == "--core-dumps")
            opt.core_dumps = true;
        else if (a == "--help")
            return std::fputs(kUsageText, stdout) < 0 ? kFailed : kOk;
        else if (a == "--version")
            return std::printf("quorbind-accounts %s\n", QB_VERSION) < 0 ? kFailed : kOk;
        else
            return usage(("unknown option: " + a).c_str());
    }
    for (; i < argc; i++)
        opt.args.push_back(argv[i]);
    // A core dump would hold the typed password and the account key in clear.
    if (!opt.core_dumps && !qb_disable_core_dumps())
        return failed("core dumps could not be turned off (--core-dumps runs without that)");
    if (opt.base.empty())
        return usage("--base DIR is required");
    if (opt.args.empty())
        return usage("no command given");
    if (check_existence(opt.base.c_str()) != 2)
        return failed("the base directory " + opt.base + " does not exist");
    // The account functions are given no path, so the base directory has to be set before a
    // command runs.
    pth_set_base_directory(opt.base.c_str());
    return run(opt);
}
