// Where the tests find files of the source tree (scripts, data, headers).
#pragma once

#include <string>

// The source tree's root as an absolute path.  Taken from the build, not from
// __FILE__, which is relative when a compiler cache rewrites the paths it is
// given.
std::string test_source_dir();
