#include "host/maildir.h"

#include <atomic>
#include <cerrno>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "host/durable_file.h"
#include "host/file_placement.h"

namespace qhost {

std::string maildir_unique_name(const std::string& host_name) {
    static std::atomic<unsigned long> sequence{0};
    struct timeval tv {};
    ::gettimeofday(&tv, nullptr);
    std::string host;
    for (char c : host_name.empty() ? std::string("localhost") : host_name) {
        if (c == '/')
            host += "\\057";
        else if (c == ':')
            host += "\\072";
        else
            host += c;
    }
    return std::to_string(tv.tv_sec) + ".M" + std::to_string(tv.tv_usec) + "P" +
           std::to_string(::getpid()) + "Q" + std::to_string(++sequence) + "." + host;
}

namespace {

// A link in place of the Maildir or one of its folders would deliver the
// user's mail wherever it points.
bool directory_or_missing(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    return S_ISDIR(st.st_mode);
}

} // namespace

bool maildir_prepare(const std::string& root, const std::string& user, std::string* error) {
    std::string dir = root + "/" + user;
    for (const std::string& path : {root, dir, dir + "/tmp", dir + "/new", dir + "/cur"}) {
        if (!directory_or_missing(path)) {
            errno = ENOTDIR;
            *error = "the Maildir " + dir + " is not a plain directory: " + path +
                     " is a link or a file";
            return false;
        }
    }
    struct stat st {};
    bool fresh = ::stat((dir + "/new").c_str(), &st) != 0;
    for (const char* sub : {"tmp", "new", "cur"}) {
        if (!make_directories(dir + "/" + sub, 0700)) {
            *error = errno_text("cannot create the Maildir " + dir);
            return false;
        }
    }
    // A Maildir made now must itself survive a crash, or its first message goes with it.
    if (fresh && (!fsync_directory(dir) || !fsync_directory(root))) {
        *error = errno_text("cannot sync the Maildir " + dir);
        return false;
    }
    return true;
}

bool maildir_deliver(const std::string& root, const std::string& user, const std::string& data_path,
                     const std::string& host_name, bool allow_link, std::string* delivered,
                     std::string* error) {
    if (!maildir_prepare(root, user, error))
        return false;
    std::string dir = root + "/" + user;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = maildir_unique_name(host_name);
        std::string tmp = dir + "/tmp/" + name;
        if (!place_file(data_path, tmp, allow_link, error)) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        std::string target = dir + "/new/" + name;
        if (::rename(tmp.c_str(), target.c_str()) != 0) {
            *error = errno_text("cannot move the message into " + dir + "/new");
            ::unlink(tmp.c_str());
            return false;
        }
        if (!fsync_directory(dir + "/new")) {
            *error = errno_text("cannot sync " + dir + "/new");
            return false;
        }
        *delivered = target;
        return true;
    }
    *error = "no unique Maildir name found in " + dir + "/tmp";
    return false;
}

} // namespace qhost
