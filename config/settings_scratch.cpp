// The work directory, replaced by the configuration dialog while the worker may
// be copying it: every access holds g_state.settings_lock.
#include <cstdlib>
#include <cstring>

#include "config/settings.h"
#include "module/module_state.h"

namespace {

// Holds the settings lock for one access; before _qpmi_init has made the lock
// no second thread exists, so there is nothing to hold.
class SettingsLock {
  public:
    SettingsLock() : m_(g_state.settings_lock) {
        if (m_ != nullptr) {
            qb_mutex_lock(m_);
        }
    }
    ~SettingsLock() {
        if (m_ != nullptr) {
            qb_mutex_unlock(m_);
        }
    }
    SettingsLock(const SettingsLock&) = delete;
    SettingsLock& operator=(const SettingsLock&) = delete;

  private:
    QB_MUTEX* m_;
};

} // namespace

void settings_replace_scratch_dir(const char* dir) {
    char* copy = nullptr;
    if (dir != nullptr) {
        size_t n = std::strlen(dir);
        copy = static_cast<char*>(std::malloc(n + 1));
        if (copy == nullptr) {
            return; // the old directory stays rather than none at all
        }
        std::memcpy(copy, dir, n + 1);
    }
    char* old;
    {
        SettingsLock lock;
        old = g_state.scratch_dir;
        g_state.scratch_dir = copy;
    }
    std::free(old);
}

int settings_copy_scratch_dir(char* out, size_t size) {
    SettingsLock lock;
    const char* dir = g_state.scratch_dir;
    if (size > 0) {
        out[0] = '\0';
    }
    if (dir == nullptr) {
        return -1;
    }
    size_t n = std::strlen(dir);
    if (size > 0) {
        size_t k = n < size - 1 ? n : size - 1;
        std::memcpy(out, dir, k);
        out[k] = '\0';
    }
    return static_cast<int>(n);
}

bool settings_scratch_dir_text(std::string& out) {
    SettingsLock lock;
    if (g_state.scratch_dir == nullptr) {
        out.clear();
        return false;
    }
    out = g_state.scratch_dir;
    return true;
}
