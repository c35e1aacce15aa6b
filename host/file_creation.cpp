#include "host/file_creation.h"

#include <fcntl.h>
#include <mutex>

namespace qhost {

int open_new_file(const std::string& path, int flags, mode_t mode) {
    static std::mutex creating;
    std::lock_guard<std::mutex> one(creating);
    return ::open(path.c_str(), flags, mode);
}

} // namespace qhost
