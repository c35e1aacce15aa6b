// A tmpfs of a test's own mounted at a directory (made if missing), unmounted
// when it goes: a small, full or read-only disk under one part of a base
// directory.  Mounting needs root; a test that cannot mount says why and skips.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>

namespace qbtest {

class TmpfsMount {
  public:
    TmpfsMount(std::string path, unsigned long flags, const std::string& options)
        : path_(std::move(path)) {
        ::mkdir(path_.c_str(), 0700);
        mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", flags, options.c_str()) == 0;
        if (!mounted_)
            why_ = std::strerror(errno);
    }
    ~TmpfsMount() {
        if (mounted_)
            ::umount2(path_.c_str(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::string why_;
    bool mounted_ = false;
};

} // namespace qbtest
