// Where fuzz targets keep their files: the targets sync what they write, as
// the module does, and on a memory file system that costs nothing.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "platform/baselib/baselib.h"

inline std::filesystem::path fuzz_scratch_root() {
    std::error_code ec;
    if (std::filesystem::is_directory("/dev/shm", ec))
        return "/dev/shm";
    return std::filesystem::temp_directory_path();
}

// A base directory of the target's own below the scratch root, made and set at
// the first call and removed at exit.  Its name outlives every static
// destructor, so the exit hook may still name it.
inline const std::string& fuzz_base_dir(const char* prefix) {
    static const std::string* dir = [prefix] {
        auto d = fuzz_scratch_root() / (prefix + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(d);
        pth_set_base_directory(d.string().c_str());
        auto* name = new std::string(d.string());
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(*dir, ec);
        });
        return name;
    }();
    return *dir;
}
