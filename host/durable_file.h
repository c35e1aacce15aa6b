// Files that must survive a crash: written to a temporary name, forced to disk,
// renamed into place, and the directory entry forced to disk too.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace qhost {

// A file descriptor that closes itself.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes now and reports whether close succeeded (a late write error shows here).
    bool close_checked();
    void reset();

  private:
    int fd_ = -1;
};

// Writes all of data to fd, retrying short writes.  False on any error.
bool write_all(int fd, std::string_view data);

// Forces the entries of a directory to disk.
bool fsync_directory(const std::string& dir);

// Creates a directory and its parents with the given mode.  True when it exists.
bool make_directories(const std::string& path, mode_t mode);

// Replaces path by data: temp file beside it, fsync, rename, directory fsync.
// The new file gets mode (or the old file's mode when keep_mode and it exists).
bool replace_file_atomically(const std::string& path, std::string_view data, mode_t mode,
                             bool keep_mode, std::string* error);

// Reads a whole file.  False when it cannot be opened or read.
bool read_whole_file(const std::string& path, std::string* out);

// The names in a directory (without "." and ".."); empty when it cannot be read.
std::vector<std::string> list_directory(const std::string& dir);

// The directory part of a path ("." when it has none).
std::string directory_of(const std::string& path);

// "what: strerror(errno)" for error texts.
std::string errno_text(const std::string& what);

} // namespace qhost
