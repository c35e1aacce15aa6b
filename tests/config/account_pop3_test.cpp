/*
 * Checks how fill_pop3_account() combines an account entry with the module's global settings into
 * one POP3_ACCOUNT record. The settings come from g_state, so a Settings object must be alive
 * during the call; it installs the test's values and restores the earlier ones when it goes out of
 * scope.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/account_file.h"
#include "module/module_state.h"
#include "tests/config/account_test_support.h"

namespace {

// Sets the work directory and time-out for one test and puts them back after.
class Settings {
  public:
    Settings(const char* dir, int timeout, bool with_lock) : old_dir_(g_state.scratch_dir) {
        old_timeout_ = g_state.timeout;
        old_lock_ = g_state.settings_lock;
        dir_ = dir ? std::string(dir) : std::string();
        // g_state gets a pointer into dir_, not a copy, so this object must outlive its use. A
        // null dir stays null and is kept apart from "", because both are tested.
        g_state.scratch_dir = dir ? dir_.data() : nullptr;
        g_state.timeout = timeout;
        lock_ = with_lock ? qb_mutex_create() : nullptr;
        g_state.settings_lock = lock_;
    }
    ~Settings() {
        g_state.scratch_dir = old_dir_;
        g_state.timeout = old_timeout_;
        // The old lock is put back before the test's own is destroyed, so g_state does not point
        // to a dead mutex.
        g_state.settings_lock = old_lock_;
        if (lock_)
            qb_mutex_destroy(lock_);
    }
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

  private:
    std::string dir_;
    char* old_dir_;
    int old_timeout_;
    QB_MUTEX* old_lock_;
    QB_MUTEX* lock_;
};

TEST(FillPop3Account, CopiesTheEntryAndTheSettings) {
    // Of the flags, bits 4 and 8 reach connection_type: 15 gives 12 and 1 gives 0. Port 0 becomes
    // 110, and a host of 127 characters is cut to 80.
    struct Case {
        ACCOUNT_ENTRY entry;
        std::string host;
        int connection_type;
        int port;
    } cases[] = {
        {make_entry("pop.a.test", "alice", "pw", "al", "dl", 110, "X", 1), "pop.a.test", 0, 110},
        {make_entry("h", "u", "p", "", "", 995, "", 15), "h", 12, 995},
        {make_entry("h", "u", "p", "", "", 0, "", ACCOUNT_TLS_STLS | ACCOUNT_DISABLED), "h", 4,
         110},
        {make_entry(std::string(127, 'x').c_str(), "u", "p", "", "", 110, "", 8),
         std::string(80, 'x'), 8, 110},
    };
    for (bool with_lock : {false, true}) {
        Settings s("/var/spool/quorbind", 45, with_lock);
        for (const Case& c : cases) {
            POP3_ACCOUNT acc;
            // A non-zero fill, so that a field left unset or a text without its terminator shows
            // up.
            std::memset(&acc, 0x5a, sizeof acc);
            const char* why = nullptr;
            ASSERT_EQ(fill_pop3_account(&c.entry, &acc, &why), 1);
            EXPECT_EQ(acc.host, c.host);
            EXPECT_STREQ(acc.username, c.entry.username);
            EXPECT_STREQ(acc.password, c.entry.password);
            EXPECT_STREQ(acc.scratch_dir, "/var/spool/quorbind");
            EXPECT_EQ(acc.max_message_size, 0);
            EXPECT_EQ(acc.delete_after_retrieval, 1);
            EXPECT_EQ(acc.connection_type, c.connection_type);
            EXPECT_EQ(acc.timeout, 45);
            EXPECT_EQ(acc.port, c.port);
            // Cleared first: nothing of the earlier contents survives past a text.
            EXPECT_EQ(acc.host[sizeof acc.host - 1], '\0');
            EXPECT_EQ(acc.scratch_dir[sizeof acc.scratch_dir - 1], '\0');
        }
    }
}

TEST(FillPop3Account, WorkDirectoryThatDoesNotFitOrIsUnsetIsReportedNotCut) {
    // Each mailbox's spool directory takes ten of the record's 79 characters.
    const std::string fits(69, 'd');
    // 69 + 10 = 79 just fits; 70 + 10 = 80 is one too many and is refused, because a cut path
    // would name another directory.
    const std::string too_long(70, 'd');
    struct Case {
        const char* dir;
        int result;
    } cases[] = {{fits.c_str(), 1}, {too_long.c_str(), 0}, {"", 0}, {nullptr, 0}};
    ACCOUNT_ENTRY e = make_entry("h", "u", "p");
    for (const Case& c : cases) {
        Settings s(c.dir, 30, true);
        POP3_ACCOUNT acc;
        const char* why = nullptr;
        EXPECT_EQ(fill_pop3_account(&e, &acc, &why), c.result) << (c.dir ? c.dir : "(unset)");
        if (c.result) {
            EXPECT_EQ(std::string(acc.scratch_dir), fits);
        } else {
            EXPECT_NE(why, nullptr);
            // The record was not initialised here, so the empty text shows that it is written on
            // failure too.
            EXPECT_EQ(acc.scratch_dir[0], '\0');
        }
    }
}

} // namespace
