// Putting a finished data file at a new name durably: a hard link when allowed
// and possible (same file system), else a copy that is forced to disk.
#pragma once

#include <string>

namespace qhost {

// Creates dst (which must not exist) with the contents of src.  The data is on
// disk when this returns true; the directory entry of dst is not yet synced.
bool place_file(const std::string& src, const std::string& dst, bool allow_link,
                std::string* error);

} // namespace qhost
