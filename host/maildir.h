// Delivery into a user's Maildir (mail/USER/ with tmp, new and cur): the message
// is written under tmp, forced to disk, renamed into new, and the new directory
// is forced to disk, so a message that was reported delivered stays delivered.
#pragma once

#include <string>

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

// Stores data under new/name without forcing it to disk: the copy is durable
// only once the file and the new/ folder are synced.  delivered gets its path.
// The Maildir must have been prepared (maildir_prepare) for this delivery.
bool maildir_deliver_unsynced(const std::string& root, const std::string& user,
                              const std::string& name, const std::string& data,
                              std::string* delivered, std::string* error);
// The same the named way, which it falls back on where the system cannot make
// a file without a name: written under tmp/name, then renamed into new/.
// Neither way replaces a file already in new/; this one also leaves alone a
// file already in tmp/ under the name (another delivery's), and fails.
bool maildir_deliver_named_unsynced(const std::string& root, const std::string& user,
                                    const std::string& name, const std::string& data,
                                    std::string* delivered, std::string* error);

} // namespace qhost
