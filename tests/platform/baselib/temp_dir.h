// A fresh directory per test, removed with everything in it afterwards.
#ifndef QB_TESTS_BASELIB_TEMP_DIR_H
#define QB_TESTS_BASELIB_TEMP_DIR_H

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/fakes/temp_directory.h"

class TempDir {
  public:
    TempDir() : path_(qbtest::make_temp_directory("qbase")) {}
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty()) {
            std::filesystem::remove_all(path_, ignored);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string sub(const std::string& name) const { return path_ + "/" + name; }

    // Writes content to name inside the directory and returns the full path.
    std::string write(const std::string& name, const std::string& content) const {
        std::ofstream(sub(name), std::ios::binary) << content;
        return sub(name);
    }

  private:
    std::string path_;
};

inline std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#endif
