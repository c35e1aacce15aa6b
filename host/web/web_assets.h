// The page's files, built into the program.
#pragma once

#include <string_view>

namespace qweb {

// The file's content, or an empty view when no file has that name.
std::string_view find_asset(std::string_view name);

} // namespace qweb
