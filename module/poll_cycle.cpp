// One poll cycle: every enabled mailbox definition of the account file in
// turn, its POP3 session and then its delivery.
#include <cstring>
#include <set>
#include <string>

#include "config/account_file.h"
#include "config/login_file.h"
#include "delivery/dispatch.h"
#include "delivery/spool_search.h"
#include "module/console.h"
#include "module/host_ops.h"
#include "module/mailbox_login.h"
#include "module/module_state.h"
#include "module/poll_thread.h"
#include "platform/baselib/baselib.h"
#include "platform/baselib/secret_wipe.h"
#include "platform/tcpip/tcpip.h"
#include "pop3/mailbox_spool_dir.h"
#include "pop3/pop3_session.h"
#include "pop3/spool_file.h"
#include "pop3/spool_marker.h"
#include "resources/string_ids.h"
#include "resources/strings.h"

namespace {

// A problem with the account file is shown when it first appears, not at
// every cycle, so that it does not push everything else off the console.
struct ACCOUNT_FILE_REPORT {
    std::string open_problem;
    int unreadable = 0;
};
ACCOUNT_FILE_REPORT g_report; // worker thread only
std::string g_login_problem;  // worker thread only

bool account_file_exists() {
    char path[PTH_MAX];
    return pth_make_path(path, "base:", "QUORBIND.DAT") && check_existence(path) != 0;
}

void report_open_failure(const std::string& why) {
    // A missing file just means no mailboxes; one that is there is meant to be read.
    std::string problem = account_file_exists() ? why : std::string();
    if (!problem.empty() && problem != g_report.open_problem) {
        console_printf(string_text(IDS_ACCOUNTS_NOT_READ), problem.c_str());
    }
    g_report.open_problem = problem;
}

void report_unreadable(int unreadable) {
    if (unreadable > 0 && unreadable != g_report.unreadable) {
        console_printf(string_text(IDS_ACCOUNTS_UNREADABLE), unreadable,
                       unreadable == 1 ? "" : "s");
    }
    g_report.unreadable = unreadable;
}

void report_result(int result) {
    if (result > 0) {
        host_stats_add(g_state.stats_group, IDS_STAT_DOWNLOADED, result);
        console_printf(string_text(IDS_RETRIEVED), result, result == 1 ? "" : "s");
    } else if (result == 0) {
        console_printf("%s", string_text(IDS_NO_MESSAGES));
    } else {
        console_printf("%s", string_text(IDS_NETWORK_ERROR));
    }
}

// The work directory holds mail and the run's index files: it is made
// owner-only when missing, and one that others can write is not used.
bool work_dir_usable(const char* dir, std::string* why) {
    switch (qb_private_directory(dir)) {
    case QB_DIR_PRIVATE:
    case QB_DIR_CREATED:
        return true;
    case QB_DIR_NOT_A_DIR:
        *why = format_string(IDS_WHY_WORK_DIR_NOT_DIR, dir);
        return false;
    case QB_DIR_OTHERS_WRITE:
        *why = format_string(IDS_WHY_WORK_DIR_OTHERS, dir);
        return false;
    default:
        *why = format_string(IDS_WHY_WORK_DIR_NOT_CREATED, dir);
        return false;
    }
}

const char* present(const char* text) {
    return text[0] != '\0' ? text : nullptr;
}

// The work directories of this cycle known to hold no spool file of an older
// version: the work directory holds one spool directory per mailbox, so a
// look through it for every mailbox would cost the cycle mailboxes squared.
using OlderFilesGone = std::set<std::string>;

// The session and the delivery of a mailbox work in its own spool directory;
// work_dir keeps the work directory, where an older version left its files.
bool use_mailbox_dir(POP3_ACCOUNT& account, char (&work_dir)[sizeof account.scratch_dir],
                     const OlderFilesGone& gone, const char** why) {
    std::memcpy(work_dir, account.scratch_dir, sizeof work_dir);
    if (!mailbox_spool_dir(work_dir, account.host, account.port, account.username,
                           account.scratch_dir, sizeof account.scratch_dir)) {
        *why = string_text(IDS_WHY_WORK_DIR_TOO_LONG);
        return false;
    }
    if (!qb_create_private_dir(account.scratch_dir)) {
        *why = string_text(IDS_WHY_NO_MAILBOX_DIR);
        return false;
    }
    // A session cut off by a crash: its files are not delivered, even when
    // this cycle's session does not get as far as looking for them.
    spool_marker::recover(account.scratch_dir);
    // A download an older version left unfinished: its message is still on
    // the server.
    if (gone.count(work_dir) == 0)
        remove_unfinished_spool_files(work_dir);
    return true;
}

// A token that cannot be renewed is reported once, not at every cycle, until
// the mailbox logs in again.
std::set<std::string> g_renewal_reported; // worker thread only

std::string mailbox_key(const ACCOUNT_ENTRY& entry) {
    return std::string(entry.host) + ":" + std::to_string(entry.port) + ":" + entry.username;
}

// What a sign-in service said, fit for one console line.
std::string shown(const std::string& text) {
    std::string out;
    for (char ch : text) {
        unsigned char u = static_cast<unsigned char>(ch);
        out += (u >= 32 && u < 127) ? ch : ' ';
        if (out.size() >= 160)
            break;
    }
    return out;
}

bool login_of(const ACCOUNT_ENTRY& entry, LoginFile& logins, MailboxLogin& login) {
    std::string why;
    if (mailbox_login(entry, logins, login, why)) {
        g_renewal_reported.erase(mailbox_key(entry));
        return true;
    }
    if (g_renewal_reported.insert(mailbox_key(entry)).second) {
        std::string port = entry.port == 110 ? "" : " --port " + std::to_string(entry.port);
        std::string text = format_string(IDS_REFRESH_FAILED, shown(why).c_str(), entry.host,
                                         entry.username, port.c_str());
        HOST_DATE_TIME now{};
        host_get_date_time(&now);
        console_printf(string_text(IDS_MAILBOX_PASSED_OVER), now.hour, now.minute, now.second,
                       entry.username, entry.host, entry.port, text.c_str());
    }
    return false;
}

void poll_mailbox(const ACCOUNT_ENTRY& entry, LoginFile& logins, OlderFilesGone& gone) {
    MailboxLogin login;
    if (!login_of(entry, logins, login))
        return;
    POP3_ACCOUNT account;
    char work_dir[sizeof account.scratch_dir] = "";
    const char* why = nullptr;
    HOST_DATE_TIME now{};
    int filled = fill_pop3_account(&entry, &account, &why);
    std::string dir_problem;
    // The work directory is checked before anything is made inside it.
    if (filled && !work_dir_usable(account.scratch_dir, &dir_problem)) {
        filled = 0;
        why = dir_problem.c_str();
    }
    if (filled && !use_mailbox_dir(account, work_dir, gone, &why))
        filled = 0;
    host_get_date_time(&now);
    if (!filled) {
        console_printf(string_text(IDS_MAILBOX_PASSED_OVER), now.hour, now.minute, now.second,
                       account.username, account.host, account.port,
                       why != nullptr ? why : string_text(IDS_WORK_DIR_UNUSABLE));
        wipe_secret_record(account);
        return;
    }
    console_printf(string_text(IDS_CONNECTING), now.hour, now.minute, now.second, account.host,
                   account.port, account.username);
    // Delivery takes every spool file of the mailbox, whatever the session did,
    // and those an older version left while there are any.
    bool older = gone.count(work_dir) == 0;
    bool delivered = false;
    auto deliver = [&] {
        deliver_spool_files(account.scratch_dir, present(entry.local_user),
                            present(entry.default_user), entry.special_headers, entry.flags,
                            older ? work_dir : nullptr);
        delivered = true;
    };
    // Once QUIT is sent the spool files are final, and the server's answer
    // waits until it has deleted the messages: the delivery goes on meanwhile,
    // its lines shown after the session's own, as if it had come after them.
    HeldConsoleLines delivery_lines;
    Pop3QuitWork while_quitting = [&] { delivery_lines.keep_back(deliver); };
    report_result(pop3_session_login(&account, &login, &while_quitting));
    delivery_lines.show();
    if (!delivered)
        deliver();
    if (older && !SpoolSearch(work_dir).found())
        gone.insert(work_dir);
    wipe_secret_record(account);
    show_idle_text();
}

} // namespace

void poll_cycle() {
    std::string why;
    AccountReaderPtr reader(open_account_file(&why));
    if (!reader) {
        report_open_failure(why);
        return;
    }
    g_report.open_problem.clear();
    // A login file that cannot be read stops the cycle (said once): polling
    // on would send passwords where the mailbox is meant to use tokens.
    LoginFile logins;
    std::string login_problem;
    if (!load_login_file(logins, &login_problem)) {
        if (login_problem != g_login_problem)
            console_printf(string_text(IDS_ACCOUNTS_NOT_READ), login_problem.c_str());
        g_login_problem = login_problem;
        return;
    }
    g_login_problem.clear();
    tcp_before();
    ACCOUNT_ENTRY entry;
    OlderFilesGone gone;
    while (read_next_account(reader.get(), &entry)) {
        if ((entry.flags & ACCOUNT_DISABLED) == 0) {
            poll_mailbox(entry, logins, gone);
        }
        wipe_secret_record(entry);
    }
    tcp_after(0);
    report_unreadable(reader->unreadable);
}
