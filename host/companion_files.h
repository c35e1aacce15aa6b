// Where the host finds the files that come with it: beside the program in a
// build tree, or in the package's library directory once installed.
#pragma once

#include <string>

namespace qhost {

// The directory of the running program.
std::string program_directory();

// name beside the program when it is there, else in the installed library
// directory (found relative to the program, so that any prefix works), else
// beside the program anyway.
std::string companion_path(const std::string& name);

// The path made absolute (symbolic links resolved); as given when it does not exist.
std::string absolute_path_of(const std::string& path);

} // namespace qhost
