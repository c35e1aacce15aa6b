// A fresh directory per test, removed with everything in it afterwards.
#ifndef QB_TESTS_BASELIB_TEMP_DIR_H
#define QB_TESTS_BASELIB_TEMP_DIR_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/fakes/temp_dir.h"

class TempDir : public qbtest::TempDir {
  public:
    TempDir() : qbtest::TempDir("qbase") {}

    std::string sub(const std::string& name) const { return file(name); }

    // Writes content to name inside the directory and returns the full path.
    std::string write(const std::string& name, const std::string& content) const {
        std::ofstream(sub(name), std::ios::binary) << content;
        return sub(name);
    }
};

inline std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#endif
