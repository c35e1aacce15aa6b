#include "host/maildir_folder_cache.h"

namespace qhost {

namespace {

// Long enough for the copies of a poll's messages to share one opening, short
// enough that a Maildir an administrator moves is soon looked for anew.
constexpr auto kHeldFor = std::chrono::seconds(2);
// Every user's folders held open would cost a distribution to many local
// users two descriptors each; past these, a user's are opened for each copy.
constexpr size_t kMostHeld = 64;

} // namespace

std::shared_ptr<const MaildirFolders> MaildirFolderCache::get(const std::string& user,
                                                              std::string* error) {
    auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> hold(mutex_);
        auto known = held_.find(user);
        if (known != held_.end() && now - known->second.opened < kHeldFor)
            return known->second.folders;
    }
    auto folders = std::make_shared<MaildirFolders>();
    if (!folders->open(root_, user, error))
        return nullptr;
    drop_old();
    std::lock_guard<std::mutex> hold(mutex_);
    if (held_.size() < kMostHeld || held_.count(user) != 0)
        held_[user] = {folders, now};
    return folders;
}

void MaildirFolderCache::forget(const std::string& user) {
    std::lock_guard<std::mutex> hold(mutex_);
    held_.erase(user);
}

void MaildirFolderCache::drop_old() {
    auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> hold(mutex_);
    std::erase_if(held_, [&](const auto& held) { return now - held.second.opened >= kHeldFor; });
}

} // namespace qhost
