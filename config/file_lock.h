// An exclusive lock that every process sees, held for as long as the object
// lives: programs that rewrite one file (the dialog, the accounts tool) take
// turns, so that no rewrite is lost in another's.
#pragma once

#include <string>

class FileLock {
  public:
    // How long a program waits for another one to finish its save.
    static constexpr unsigned kDefaultWaitMs = 10000;

    FileLock() = default;
    ~FileLock() { release(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    FileLock(FileLock&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
    FileLock& operator=(FileLock&& other) noexcept;

    // Takes the lock file name of the base directory (created owner-only when
    // missing).  False with the reason in why when it cannot be had in time.
    bool acquire_in_base(const char* name, std::string* why, unsigned wait_ms = kDefaultWaitMs);
    bool acquire(const char* path, std::string* why, unsigned wait_ms = kDefaultWaitMs);
    void release();
    bool held() const { return handle_ >= 0; }

  private:
    int handle_ = -1;
};
