/*
 * Returns the source tree's root, fixed by a build macro.
 */
#include "tests/fakes/source_dir.h"

#ifndef QB_TEST_SOURCE_DIR
#error "QB_TEST_SOURCE_DIR names the source tree (tests/CMakeLists.txt)"
#endif

std::string test_source_dir() {
    return QB_TEST_SOURCE_DIR;
}
