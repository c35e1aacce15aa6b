// A fresh, owner-only directory under the system's temporary directory, made
// the same way on every platform the tests run on.
#pragma once

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace qbtest {

// The new directory's path ("" when none could be made).  The name is random,
// and create_directory fails on a name that exists, so two tests never share.
inline std::string make_temp_directory(const std::string& prefix) {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) {
        return std::string();
    }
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

} // namespace qbtest
