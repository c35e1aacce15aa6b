// The POP3 session's record for one definition.
#include <cstring>

#include "config/account_file.h"
#include "module/module_state.h"
#include "resources/string_ids.h"
#include "resources/strings.h"

namespace {

// settings_lock may be absent (tests, or before start-up): then there is no
// other thread to exclude.
class SettingsLock {
  public:
    // The mutex pointer is kept in m_, so the destructor unlocks exactly what was locked here,
    // even if g_state.settings_lock is set in between.
    SettingsLock() : m_(g_state.settings_lock) {
        if (m_)
            qb_mutex_lock(m_);
    }
    ~SettingsLock() {
        if (m_)
            qb_mutex_unlock(m_);
    }
    SettingsLock(const SettingsLock&) = delete;
    SettingsLock& operator=(const SettingsLock&) = delete;

  private:
    QB_MUTEX* m_;
};

// Reads at most M bytes of src, so a field without a terminator is accepted, and cuts the text to
// fit dest.
template <size_t N, size_t M> void copy_cut(char (&dest)[N], const char (&src)[M]) {
    const void* end = std::memchr(src, '\0', M);
    size_t n = end ? static_cast<size_t>(static_cast<const char*>(end) - src) : M;
    if (n > N - 1)
        n = N - 1;
    std::memcpy(dest, src, n);
    dest[n] = '\0';
}

// Copies the work directory whole; a cut path would send spool files elsewhere.
bool copy_scratch_dir(POP3_ACCOUNT* account, const char** why) {
    // Held until return, so the directory text cannot change under the lock between measuring and
    // copying it.
    SettingsLock lock;
    const char* dir = g_state.scratch_dir;
    if (!dir || dir[0] == '\0') {
        if (why)
            *why = string_text(IDS_WHY_NO_WORK_DIR);
        return false;
    }
    size_t n = std::strlen(dir);
    // kWorkDirMax counts characters without the terminator, which the copy below adds as n + 1.
    if (n > kWorkDirMax) {
        if (why)
            *why = string_text(IDS_WHY_WORK_DIR_TOO_LONG);
        return false;
    }
    std::memcpy(account->scratch_dir, dir, n + 1);
    return true;
}

} // namespace

int fill_pop3_account(const ACCOUNT_ENTRY* entry, POP3_ACCOUNT* account, const char** why) {
    std::memset(account, 0, sizeof *account);
    copy_cut(account->host, entry->host);
    copy_cut(account->username, entry->username);
    copy_cut(account->password, entry->password);
    account->max_message_size = 0;
    account->delete_after_retrieval = 1;
    // The mask passes on the two TLS bits alone; other flags of the definition do not reach the
    // session.
    account->connection_type = entry->flags & (ACCOUNT_TLS_STLS | ACCOUNT_TLS_DIRECT);
    account->timeout = g_state.timeout.load();
    // An entry that did not come through parse_account_line may still have port 0.
    account->port = entry->port != 0 ? entry->port : 110;
    return copy_scratch_dir(account, why) ? 1 : 0;
}
