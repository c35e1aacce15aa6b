// Where fuzz targets keep their files: the targets sync what they write, as
// the module does, and on a memory file system that costs nothing.
#pragma once

#include <filesystem>

inline std::filesystem::path fuzz_scratch_root() {
    std::error_code ec;
    if (std::filesystem::is_directory("/dev/shm", ec))
        return "/dev/shm";
    return std::filesystem::temp_directory_path();
}
