// Fresh directories for tests under the system's temporary directory.
#pragma once

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace qbtest {

// A new, empty, owner-only directory whose name starts with prefix; empty on
// failure.  The caller removes it.  Made the same way on every platform the
// tests run on: the name is random, and create_directory fails on a name that
// exists, so two tests never share one.
inline std::string make_temp_dir(const std::string& prefix) {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec)
        return std::string();
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, "%s-%08x%08x", prefix.c_str(), entropy(), entropy());
        std::filesystem::path path = base / name;
        if (std::filesystem::create_directory(path, ec)) {
            std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace, ec);
            return path.string();
        }
    }
    return std::string();
}

// Removes a tree, giving the owner back the rights a test may have taken away
// from its top so that nothing is left behind.
inline void remove_temp_dir(const std::string& path) {
    if (path.empty())
        return;
    std::error_code ignored;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path, ignored);
}

// A fresh directory for the life of the object, removed with everything in it.
class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "qb-test") : path_(make_temp_dir(prefix)) {}
    ~TempDir() { remove_temp_dir(path_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

} // namespace qbtest
