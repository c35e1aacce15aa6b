// The arguments of the checked opens of an existing file (qb_fopen_owned,
// qb_fopen_reused): a path, and a mode of one direction only.
#pragma once

#include <cerrno>
#include <cstring>

namespace qb_baselib {

// True when path is given and mode starts with direction ('r' or 'w') and
// has no '+'; else false with errno EINVAL.
inline bool one_way_mode(const char* path, const char* mode, char direction) {
    if (path != nullptr && mode != nullptr && mode[0] == direction &&
        std::strchr(mode, '+') == nullptr)
        return true;
    errno = EINVAL;
    return false;
}

} // namespace qb_baselib
