// Files of the source tree, for tests on every platform.
#pragma once

#include <cstdlib>
#include <string>

namespace qbtest {

// A file of the source tree, by its path from the top.
// The test command names the tree in QB_SOURCE_DIR (a Windows test under Wine
// sees it under another name than the build did).
inline std::string source_path(const std::string& relative) {
    if (const char* given = std::getenv("QB_SOURCE_DIR"); given != nullptr && *given != '\0') {
        return std::string(given) + "/" + relative;
    }
#ifdef QB_TEST_SOURCE_DIR
    return std::string(QB_TEST_SOURCE_DIR) + "/" + relative;
#else
    return relative;
#endif
}

} // namespace qbtest
