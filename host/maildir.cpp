#include "host/maildir.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "host/durable_file.h"
#include "host/file_creation.h"
#include "host/file_placement.h"
#include "host/process_id.h"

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
           std::to_string(process_id()) + "Q" + std::to_string(++sequence) + "." + host;
}

namespace {

// A link in place of the Maildir or one of its folders would deliver the
// user's mail wherever it points.
bool directory_or_missing(const std::string& path, bool* present) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    *present = S_ISDIR(st.st_mode);
    return *present;
}

} // namespace

std::string maildir_copy_name(const std::string& unique_name, size_t k) {
    size_t q = unique_name.find('Q');
    size_t dot = unique_name.find('.', q == std::string::npos ? 0 : q);
    if (dot == std::string::npos)
        return unique_name + "R" + std::to_string(k);
    return unique_name.substr(0, dot) + "R" + std::to_string(k) + unique_name.substr(dot);
}

bool maildir_prepare(const std::string& root, const std::string& user, std::string* error) {
    std::string dir = root + "/" + user;
    bool whole = true;
    for (const std::string& path : {root, dir, dir + "/tmp", dir + "/new", dir + "/cur"}) {
        bool present = false;
        if (!directory_or_missing(path, &present)) {
            errno = ENOTDIR;
            *error = "the Maildir " + dir + " is not a plain directory: " + path +
                     " is a link or a file";
            return false;
        }
        whole = whole && present;
    }
    if (whole) // every message but a Maildir's first
        return true;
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

namespace {

bool sync_file(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return fd.valid() && ::fsync(fd.get()) == 0;
}

// A copy stored earlier under the same name, made durable now.
bool adopt_earlier_copy(const std::string& dir, const std::string& target, std::string* delivered,
                        std::string* error) {
    if (!sync_file(target) || !fsync_directory(dir + "/new")) {
        *error = errno_text("cannot sync " + target);
        return false;
    }
    *delivered = target;
    return true;
}

} // namespace

bool maildir_deliver(const std::string& root, const std::string& user, const std::string& data_path,
                     const std::string& host_name, bool allow_link, std::string* delivered,
                     std::string* error, const std::string& fixed_name) {
    if (!maildir_prepare(root, user, error))
        return false;
    std::string dir = root + "/" + user;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = fixed_name.empty() ? maildir_unique_name(host_name) : fixed_name;
        std::string target = dir + "/new/" + name;
        struct stat st {};
        if (!fixed_name.empty() && ::stat(target.c_str(), &st) == 0)
            return adopt_earlier_copy(dir, target, delivered, error);
        std::string tmp = dir + "/tmp/" + name;
        if (!fixed_name.empty())
            ::unlink(tmp.c_str()); // an unfinished copy of this very message
        if (!place_file(data_path, tmp, allow_link, error)) {
            if (errno == EEXIST && fixed_name.empty())
                continue;
            return false;
        }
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

namespace {

// The copy as a file without a name in tmp/, named into new/ once it is whole.
// Finding a new file's inode can take long (file_creation.h), and a named
// creation holds the folder meanwhile, so that the other copies' steps in it
// would wait for it; an unnamed one holds no folder.  0 when it is stored,
// else the errno; ENOTSUP-like errors mean the system cannot make such files
// and the named way is taken.
int deliver_unnamed(int tmp_fd, int new_fd, const std::string& name, const std::string& data) {
#if defined(O_TMPFILE)
    UniqueFd fd(open_new_file_at(tmp_fd, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600));
    if (!fd.valid())
        return errno;
    if (!write_all(fd.get(), data))
        return errno != 0 ? errno : EIO;
    // Linking a descriptor by name needs no privilege through /proc.
    std::string self = "/proc/self/fd/" + std::to_string(fd.get());
    if (::linkat(AT_FDCWD, self.c_str(), new_fd, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        int why = errno;
        return why == ENOENT && ::access("/proc/self/fd", F_OK) != 0 ? EOPNOTSUPP : why;
    }
    if (!fd.close_checked()) {
        int why = errno;
        ::unlinkat(new_fd, name.c_str(), 0);
        return why;
    }
    return 0;
#else
    (void)tmp_fd;
    (void)new_fd;
    (void)name;
    (void)data;
    return EOPNOTSUPP;
#endif
}

bool cannot_make_unnamed(int why) {
    return why == EOPNOTSUPP || why == EISDIR || why == EINVAL || why == ENOTSUP;
}

} // namespace

bool MaildirFolders::open(const std::string& root, const std::string& user, std::string* error) {
    if (!maildir_prepare(root, user, error))
        return false;
    dir_ = root + "/" + user;
    // Each step refuses a link: the folders checked above are the ones held.
    constexpr int kFolder = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd top(::open(root.c_str(), kFolder));
    UniqueFd mine(top.valid() ? ::openat(top.get(), user.c_str(), kFolder) : -1);
    if (mine.valid()) {
        tmp_ = UniqueFd(::openat(mine.get(), "tmp", kFolder));
        new_ = UniqueFd(tmp_.valid() ? ::openat(mine.get(), "new", kFolder) : -1);
    }
    if (new_.valid())
        return true;
    int why = errno;
    if (why == ELOOP || why == ENOTDIR) {
        errno = ENOTDIR;
        *error = "the Maildir " + dir_ + " is not a plain directory: a link or a file took the " +
                 "place of it or of one of its folders";
    } else {
        errno = why;
        *error = errno_text("cannot open the Maildir " + dir_);
    }
    return false;
}

bool MaildirFolders::deliver_unsynced(const std::string& name, const std::string& data,
                                      std::string* delivered, std::string* error) const {
    int unnamed = deliver_unnamed(tmp_.get(), new_.get(), name, data);
    if (unnamed == 0) {
        *delivered = dir_ + "/new/" + name;
        return true;
    }
    if (!cannot_make_unnamed(unnamed)) {
        errno = unnamed;
        *error = errno_text("cannot store the message in " + dir_);
        return false;
    }
    return deliver_named_unsynced(name, data, delivered, error);
}

bool MaildirFolders::deliver_named_unsynced(const std::string& name, const std::string& data,
                                            std::string* delivered, std::string* error) const {
    UniqueFd fd(open_new_file_at(tmp_.get(), name.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) { // a file of that name in tmp/ is another delivery's
        *error = errno_text("cannot store the message in " + dir_);
        return false;
    }
    bool ok = write_all(fd.get(), data);
    ok = fd.close_checked() && ok;
    // Never over a file already in new/: the unnamed way cannot replace one
    // either, and a copy there is another message or this one stored before.
    if (!ok ||
        ::renameat2(tmp_.get(), name.c_str(), new_.get(), name.c_str(), RENAME_NOREPLACE) != 0) {
        *error = errno_text("cannot store the message in " + dir_);
        int why = errno;
        ::unlinkat(tmp_.get(), name.c_str(), 0);
        errno = why;
        return false;
    }
    *delivered = dir_ + "/new/" + name;
    return true;
}

} // namespace qhost
