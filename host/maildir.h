// Delivery into a user's Maildir (mail/USER/ with tmp, new and cur): the message
// is written under tmp, forced to disk, renamed into new, and the new directory
// is forced to disk, so a message that was reported delivered stays delivered.
#pragma once

#include <string>

#include "host/durable_file.h"

namespace qhost {

// A name no other delivery uses: "<seconds>.M<micros>P<pid>Q<sequence>.<host>",
// with '/' and ':' of the host name written as "\057" and "\072".
std::string maildir_unique_name(const std::string& host_name);

// The name of the k-th copy of one message whose unique name is given (an "R<k>"
// after its sequence part): the copies in different Maildirs differ, and the
// name of each is known again from the message's name alone.
std::string maildir_copy_name(const std::string& unique_name, size_t k);

// Makes root/user/{tmp,new,cur} when missing.
bool maildir_prepare(const std::string& root, const std::string& user, std::string* error);

// Delivers the data file to the user.  delivered gets the path under new/.
// With a name given, the message is stored under it, and a file of that name
// already in new/ is that message delivered before (it is synced, not
// repeated).
bool maildir_deliver(const std::string& root, const std::string& user, const std::string& data_path,
                     const std::string& host_name, bool allow_link, std::string* delivered,
                     std::string* error, const std::string& name = "");

// One user's Maildir held open while copies go into it.  Each copy is made in
// tmp/ and named into new/ relative to the open folders: no path is walked
// for it, and a link put in the place of the Maildir or of one of its folders
// after they were opened is never followed, however long they are held.
class MaildirFolders {
  public:
    // Prepares root/user as maildir_prepare does, then opens its tmp/ and
    // new/.  False with errno ENOTDIR where a link or a file stands in the
    // place of the Maildir or of one of its folders.
    bool open(const std::string& root, const std::string& user, std::string* error);

    // Stores data under new/name without forcing it to disk: the copy is
    // durable only once the file and the new/ folder are synced.  delivered
    // gets its path.  A file already in new/ under the name is never replaced.
    bool deliver_unsynced(const std::string& name, const std::string& data, std::string* delivered,
                          std::string* error) const;
    // The same the named way, which it falls back on where the system cannot
    // make a file without a name: written under tmp/name, then renamed into
    // new/.  It also leaves alone a file already in tmp/ under the name
    // (another delivery's), and fails.
    bool deliver_named_unsynced(const std::string& name, const std::string& data,
                                std::string* delivered, std::string* error) const;

  private:
    std::string dir_;
    UniqueFd tmp_;
    UniqueFd new_;
};

} // namespace qhost
