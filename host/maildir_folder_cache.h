// The Maildirs that the closes under way copy into, each checked (and made)
// and opened once for the copies of a short while: a journaled copy then walks
// no path, and a Maildir moved or replaced is found anew soon after.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "host/maildir.h"

namespace qhost {

class MaildirFolderCache {
  public:
    explicit MaildirFolderCache(std::string mail_root) : root_(std::move(mail_root)) {}

    // The folders of user's Maildir, opened now unless they were lately.
    // Null, with error, when the Maildir cannot be used.
    std::shared_ptr<const MaildirFolders> get(const std::string& user, std::string* error);
    // A copy into user's Maildir failed: the next one opens it anew.
    void forget(const std::string& user);
    // Lets go of the folders held longer than the cache keeps them.
    void drop_old();

  private:
    struct Held {
        std::shared_ptr<const MaildirFolders> folders;
        std::chrono::steady_clock::time_point opened;
    };
    const std::string root_;
    std::mutex mutex_;
    std::unordered_map<std::string, Held> held_; // by user
};

} // namespace qhost
