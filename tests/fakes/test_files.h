// Small file helpers that the host's unit tests and the end-to-end tests share.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace qbtest {

// A file of the source tree, by its path from the top.
inline std::string source_path(const std::string& relative) {
    return std::string(QB_TEST_SOURCE_DIR) + "/" + relative;
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// A spool file that delivery emptied for a later message ("*.QDE" of no
// bytes) holds nothing of a message: what a run left is listed without it.
// One with text in it is listed, so that a test sees a message left behind.
inline bool emptied_spool_file(const std::filesystem::path& path) {
    std::error_code ec;
    return path.extension() == ".QDE" && std::filesystem::is_regular_file(path, ec) &&
           std::filesystem::file_size(path, ec) == 0 && !ec;
}

// Names in a directory, without "." and ".." and without emptied spool files.
inline std::vector<std::string> list_dir(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (!emptied_spool_file(it->path()))
            names.push_back(it->path().filename().string());
    return names;
}

// The files below dir, in its subdirectories too, as paths relative to dir
// ("M0123ABCD/P0A3F0.QDD"); directories themselves are not listed, links are
// not followed.
inline std::vector<std::string> list_files_below(const std::string& dir) {
    std::vector<std::string> files;
    for (const auto& name : list_dir(dir)) {
        std::error_code ec;
        auto status = std::filesystem::symlink_status(dir + "/" + name, ec);
        if (ec)
            continue;
        if (std::filesystem::is_directory(status)) {
            for (const auto& inner : list_files_below(dir + "/" + name))
                files.push_back(name + "/" + inner);
        } else {
            files.push_back(name);
        }
    }
    return files;
}

// Removes a file or a tree; links are removed, never followed.
inline void remove_tree(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

} // namespace qbtest
