// quorbind-check: what the module would meet at its next poll, without
// polling.  Reads the module's settings, checks the work directory, reads the
// account file with its key and, for every enabled mailbox, connects, logs in,
// asks STAT and quits: nothing is fetched or deleted.  One line per item,
// "ok", "warning" or "FAILED" first; exit status 0 only when nothing failed.
// quorbin-host --check runs it with the host's TLS trust settings.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/account_file.h"
#include "config/login_file.h"
#include "config/settings.h"
#include "module/console.h"
#include "module/module_state.h"
#include "platform/baselib/baselib.h"
#include "platform/baselib/secret_wipe.h"
#include "platform/tcpip/tcpip.h"
#include "pop3/pop3_probe.h"

namespace {

// parse returns these codes as well, and uses -1, outside the enum, for "go on with the checks".
enum Exit { kOk = 0, kFailed = 1, kUsage = 2 };

const char kUsageText[] =
    "usage: quorbind-check --base DIR [--tls-ca-file FILE] [--tls-pins PINS]\n"
    "Checks the module's settings, work directory and account file in DIR and\n"
    "logs in to every enabled mailbox (STAT, then QUIT; nothing is fetched or\n"
    "deleted).  Exit status: 0 all ok, 1 something failed, 2 usage error.\n";

struct Options {
    std::string base;
    std::string ca_file;
    std::string pins;
};

// Prints each result as it comes and remembers the verdict. Only fail sets failed and nothing
// resets it, so one failure decides the exit status whatever succeeds later; a warning leaves it
// as it was.
struct Report {
    bool failed = false;
    void line(const char* verdict, const std::string& what, const std::string& text) {
        // The verdict is padded to eight characters, so that the item names line up: "ok" gets six
        // blanks of padding, "warning" one.
        std::printf("%-8s %s: %s\n", verdict, what.c_str(), text.c_str());
        // Flushed line by line, so that finished results show while a slow mailbox is still being
        // tried, also when the output goes to a pipe.
        std::fflush(stdout);
    }
    void ok(const std::string& what, const std::string& text) { line("ok", what, text); }
    void warn(const std::string& what, const std::string& text) { line("warning", what, text); }
    void fail(const std::string& what, const std::string& text) {
        failed = true;
        line("FAILED", what, text);
    }
};

// The module writes its reasons to its console; the check shows them.
void collect_line(const char* line, void* context) {
    static_cast<std::vector<std::string>*>(context)->emplace_back(line);
}

// Puts the collected lines on one report line, parted by a blank: "a" and "b" give "a b". With
// nothing collected a fixed text stands in, so that a failure never prints an empty reason.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines)
        out += (out.empty() ? "" : " ") + l;
    return out.empty() ? "no reason given" : out;
}

// Reads the settings into g_state. On false, main skips the other checks.
bool check_settings(Report& report) {
    std::vector<std::string> lines;
    // The hook gets the address of the local lines, so it must be taken off again before this
    // function returns; it is removed right after the read, ahead of both ways out.
    console_set_commit_hook(collect_line, &lines);
    int read = read_settings();
    console_set_commit_hook(nullptr, nullptr);
    if (!read) {
        report.fail("settings", joined(lines));
        return false;
    }
    // The read succeeded, so whatever it wrote to the console is shown as a warning and does not
    // change the exit status.
    for (const auto& l : lines)
        report.warn("settings", l);
    report.ok("settings", "QUORBIN.INI read; TIMEOUT " + std::to_string(g_state.timeout.load()) +
                              " s, POLL " + std::to_string(g_state.poll_interval.load()) + " s");
    return true;
}

// The spool files go there: it must be a directory the module can write.
bool check_work_directory(Report& report) {
    std::string dir;
    if (!settings_scratch_dir_text(dir)) {
        report.fail("work directory", "SCRATCH is not set in [QuorbinD]");
        return false;
    }
    // A name of 79 characters passes, one of 80 fails.
    if (dir.size() > 79) {
        report.fail("work directory " + dir, "longer than 79 characters");
        return false;
    }
    if (check_existence(dir.c_str()) != 2) {
        report.fail("work directory " + dir, "not a directory");
        return false;
    }
    std::string probe = dir + "/QDCHECK.$$$";
    FILE* f = qb_fopen_private(probe.c_str(), "w");
    // A buffered write may fail only when the stream is closed, for instance on a full disk, so
    // both results count. They are taken separately: the file is closed even after a failed fputs,
    // and a null f makes both false without being used.
    bool written = f != nullptr && std::fputs("check\n", f) >= 0;
    bool closed = f != nullptr && std::fclose(f) == 0;
    // Removed before the verdict, so that a failed write leaves no probe file behind either.
    std::remove(probe.c_str());
    if (!written || !closed) {
        report.fail("work directory " + dir, "cannot be written");
        return false;
    }
    report.ok("work directory " + dir, "writable");
    return true;
}

// The label used in every report about a mailbox. Port 0 is shown as 110, and with both TLS flags
// set the direct one is named.
std::string mailbox_name(const ACCOUNT_ENTRY& e) {
    int port = e.port ? e.port : 110;
    std::string how = (e.flags & ACCOUNT_TLS_DIRECT) ? "TLS"
                      : (e.flags & ACCOUNT_TLS_STLS) ? "STLS"
                                                     : "plain";
    return std::string("mailbox ") + e.username + "@" + e.host + ":" + std::to_string(port) + " (" +
           how + ")";
}

// The probe logs in with USER and PASS only; a mailbox set to another login
// method (QUORBIND.LGN) is connected to and greeted, and the check says that
// its login was not tried rather than try a login the server may refuse.
std::string other_login_method(LoginFile& logins, const ACCOUNT_ENTRY& entry) {
    // Looked up with the port as stored, so a 0 stays 0 here although the label shows 110. An
    // empty result, for no record or a PASS record, is what lets check_mailbox log in.
    const LoginRecord* r = logins.find(entry.host, entry.port, entry.username);
    if (r == nullptr || r->login.method == LoginMethod::PASS)
        return "";
    return login_method_name(r->login);
}

void check_mailbox(Report& report, const ACCOUNT_ENTRY& entry, LoginFile& logins) {
    POP3_ACCOUNT account;
    const char* why = nullptr;
    // A refused entry is reported without connecting. The account may be partly filled by then, so
    // this way out wipes it too.
    if (!fill_pop3_account(&entry, &account, &why)) {
        report.fail(mailbox_name(entry), why ? why : "cannot be polled");
        wipe_secret(&account, sizeof account);
        return;
    }
    std::string method = other_login_method(logins, entry);
    // The last argument says whether to log in: true only when no other method is set.
    Pop3ProbeResult r = pop3_probe(account, g_state.tcp_library, method.empty());
    wipe_secret(&account, sizeof account);
    // Tested before the plain success: without a login there are no message and octet counts to
    // report.
    if (r.failed == Pop3ProbeResult::OK && !method.empty())
        report.warn(mailbox_name(entry), "connected and greeted; its login method " + method +
                                             " is not tried by the check (USER/PASS only)");
    else if (r.failed == Pop3ProbeResult::OK)
        report.ok(mailbox_name(entry), std::to_string(r.messages) + " message" +
                                           (r.messages == 1 ? "" : "s") + ", " +
                                           std::to_string(r.octets) + " octets waiting");
    else
        report.fail(mailbox_name(entry),
                    std::string(pop3_probe_stage_name(r.failed)) + ": " + r.problem);
}

// Tells a missing account file, only a warning, from one that is there but cannot be opened, a
// failure; hence the existence test before the open.
void check_mailboxes(Report& report) {
    std::string why;
    char path[PTH_MAX];
    if (!pth_make_path(path, "base:", "QUORBIND.DAT") || check_existence(path) == 0) {
        report.warn("account file", "no QUORBIND.DAT: there is no mailbox to poll");
        return;
    }
    AccountReaderPtr reader(open_account_file(&why));
    if (!reader) {
        report.fail("account file", why.empty() ? "cannot be read" : why);
        return;
    }
    LoginFile logins;
    std::string login_why;
    // A login file that cannot be read is a failure, but the loop below still checks the enabled
    // mailboxes.
    if (!load_login_file(logins, &login_why))
        report.fail("login file", login_why.empty() ? "cannot be read" : login_why);
    int enabled = 0, disabled = 0;
    ACCOUNT_ENTRY entry;
    // One entry is reused for all accounts and wiped after each, disabled ones included, so that
    // no account's data outlives its turn.
    while (read_next_account(reader.get(), &entry)) {
        if (entry.flags & ACCOUNT_DISABLED)
            disabled++;
        else {
            enabled++;
            check_mailbox(report, entry, logins);
        }
        wipe_secret(&entry, sizeof entry);
    }
    // The loop ends the same way at the end of the file and on an error, so the reader is asked
    // afterwards. The counts still follow, and a later "ok" does not undo the failure.
    if (reader->read_error)
        report.fail("account file", "reading ended by an error");
    if (reader->unreadable > 0)
        report.fail("account file", std::to_string(reader->unreadable) +
                                        " enciphered line(s) could not be read "
                                        "(written with another key?)");
    // The plural follows the disabled count alone: 3 and 1 give "3 enabled, 1 disabled mailbox".
    std::string counts = std::to_string(enabled) + " enabled, " + std::to_string(disabled) +
                         " disabled mailbox" + (disabled == 1 ? "" : "es");
    if (enabled == 0)
        report.warn("account file", counts + ": there is no mailbox to poll");
    else
        report.ok("account file", counts);
}

// Returns an exit code when the program should stop, -1 when opt is ready. Words are taken from
// left to right, so an unknown option ahead of --help ends with 2, while --help ahead of it ends
// with 0.
int parse(int argc, char** argv, Options* opt) {
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--help") {
            std::fputs(kUsageText, stdout);
            return kOk;
        }
        if (a == "--version") {
            std::printf("quorbind-check %s\n", QB_VERSION);
            return kOk;
        }
        // Points at the field that the next word fills, null for an unknown word; an option given
        // twice keeps its last value.
        std::string* value = a == "--base"          ? &opt->base
                             : a == "--tls-ca-file" ? &opt->ca_file
                             : a == "--tls-pins"    ? &opt->pins
                                                    : nullptr;
        if (value == nullptr || i + 1 >= argc) {
            std::fprintf(stderr, "quorbind-check: %s %s\n%s", a.c_str(),
                         value ? "needs a value" : "is not an option", kUsageText);
            return kUsage;
        }
        *value = argv[++i];
    }
    // Catches an empty value given to --base as well as a missing option.
    if (opt->base.empty()) {
        std::fprintf(stderr, "quorbind-check: --base DIR is required\n%s", kUsageText);
        return kUsage;
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    Options opt;
    int rc = parse(argc, argv, &opt);
    if (rc >= 0)
        return rc;
    // Set before the checks, since the account file's path is built from "base:" and cannot be
    // made while it is unset.
    pth_set_base_directory(opt.base.c_str());
    tcp_set_tls_trust(opt.ca_file.empty() ? nullptr : opt.ca_file.c_str(),
                      opt.pins.empty() ? nullptr : opt.pins.c_str());
    g_state.settings_lock = qb_mutex_create();
    g_state.tcp_library = tcp_startup(0, 30);
    Report report;
    // A handle below 1 means the start failed; no check is run then.
    if (g_state.tcp_library < 1) {
        report.fail("network", "the TCP/IP library did not start");
        return kFailed;
    }
    if (check_settings(report)) {
        // The result is not used: mailboxes are checked even when the work directory failed, so
        // one run shows both kinds of trouble.
        check_work_directory(report);
        check_mailboxes(report);
    }
    return report.failed ? kFailed : kOk;
}
