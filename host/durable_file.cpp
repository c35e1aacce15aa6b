/*
 * Wraps POSIX file calls so that a file's new contents are on disk before its name points at them.
 * Replacing a file runs in a fixed order: write a temporary file, set its mode, fsync, close,
 * rename, then fsync the directory. Failures come back as false, and error texts are built from
 * errno, so they must be made before another call can change it.
 */
#include "host/durable_file.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "host/process_id.h"

namespace qhost {

bool UniqueFd::close_checked() {
    if (fd_ < 0)
        return true;
    int rc = ::close(fd_);
    // Forgotten even when close fails: Linux has released the number by then, and a second close
    // could hit a descriptor another thread has just opened.
    fd_ = -1;
    return rc == 0;
}

void UniqueFd::reset() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool fsync_directory(const std::string& dir) {
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return false;
    return ::fsync(fd.get()) == 0;
}

bool make_directories(const std::string& path, mode_t mode) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    size_t slash = path.find_last_of('/');
    // Parents first: for "/a/b/c" this recurses to "/a", where the slash at index 0 ends the
    // recursion. A relative name without a slash has no parent to make.
    if (slash != std::string::npos && slash > 0 && !make_directories(path.substr(0, slash), mode))
        return false;
    // EEXIST can mean that another process made the directory since the first stat, so it counts
    // as success if the path is now a directory.
    if (::mkdir(path.c_str(), mode) == 0 || errno == EEXIST)
        return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return false;
}

std::string directory_of(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string errno_text(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

namespace {

std::string temp_name_beside(const std::string& path) {
    static std::atomic<unsigned> sequence{0};
    // The process id separates processes and the atomic counter separates threads and calls.
    // Staying in the target's directory keeps the rename on one file system, which rename needs to
    // work.
    return path + ".tmp." + std::to_string(process_id()) + "." + std::to_string(++sequence);
}

bool fail(std::string* error, const std::string& text) {
    if (error)
        *error = errno_text(text);
    return false;
}

} // namespace

bool replace_file_atomically(const std::string& path, std::string_view data, mode_t mode,
                             bool keep_mode, std::string* error) {
    struct stat st {};
    if (keep_mode && ::stat(path.c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    std::string temp = temp_name_beside(path);
    // Owner-only while the data is being written; fchmod then sets the final mode, which the umask
    // does not reduce.
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.valid())
        return fail(error, "cannot create " + temp);
    bool ok = write_all(fd.get(), data) && ::fchmod(fd.get(), mode) == 0 && ::fsync(fd.get()) == 0;
    // close_checked stands first so that the file is closed even after an earlier failure.
    ok = fd.close_checked() && ok;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        // Taken before unlink, which may overwrite errno.
        std::string text = errno_text("cannot write " + path);
        ::unlink(temp.c_str());
        if (error)
            *error = text;
        return false;
    }
    // A failure here returns false although the new contents already stand at path; only their
    // surviving a crash is in doubt.
    if (!fsync_directory(directory_of(path)))
        return fail(error, "cannot sync the directory of " + path);
    return true;
}

bool read_whole_file(const std::string& path, std::string* out) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return false;
    // Cleared only once the file is open, so a failed open leaves out unchanged, while a read
    // error leaves the part read so far.
    out->clear();
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        out->append(buffer, static_cast<size_t>(n));
    }
}

} // namespace qhost

namespace qhost {

std::vector<std::string> list_directory(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr)
        return names;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(d);
    return names;
}

} // namespace qhost
