/*
 * Builds paths from the location of the running executable, read from Linux's /proc/self/exe, so
 * that they do not depend on how the program was started; "." stands in when the link cannot be
 * read.
 */
#include "host/companion_files.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

namespace qhost {

std::string program_directory() {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return ".";
    // readlink adds no terminating NUL, so the length must come from n.
    std::string exe(buffer, static_cast<size_t>(n));
    size_t slash = exe.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
}

std::string companion_path(const std::string& name) {
    std::string beside = program_directory() + "/" + name;
#ifdef QB_PKGLIBDIR_FROM_SBIN
    if (::access(beside.c_str(), F_OK) != 0) {
        std::string installed = program_directory() + "/" + QB_PKGLIBDIR_FROM_SBIN + "/" + name;
        if (::access(installed.c_str(), F_OK) == 0)
            return installed;
    }
#endif
    return beside;
}

std::string absolute_path_of(const std::string& path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

} // namespace qhost
