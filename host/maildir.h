// Delivery into a user's Maildir (mail/USER/ with tmp, new and cur): the message
// is written under tmp, forced to disk, renamed into new, and the new directory
// is forced to disk, so a message that was reported delivered stays delivered.
#pragma once

#include <string>

namespace qhost {

// A name no other delivery uses: "<seconds>.M<micros>P<pid>Q<sequence>.<host>",
// with '/' and ':' of the host name written as "\057" and "\072".
std::string maildir_unique_name(const std::string& host_name);

// Makes root/user/{tmp,new,cur} when missing.
bool maildir_prepare(const std::string& root, const std::string& user, std::string* error);

// Delivers the data file to the user.  delivered gets the path under new/.
bool maildir_deliver(const std::string& root, const std::string& user, const std::string& data_path,
                     const std::string& host_name, bool allow_link, std::string* delivered,
                     std::string* error);

} // namespace qhost
