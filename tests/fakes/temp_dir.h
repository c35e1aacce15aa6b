// Fresh directories for tests under the system's temporary directory.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qbtest {

// A new, empty directory whose name starts with prefix; empty on failure.
// The caller removes it.
inline std::string make_temp_dir(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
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
