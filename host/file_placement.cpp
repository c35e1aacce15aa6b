/*
 * Gives a file a second name by hard link, or copies its bytes when linking is not allowed or
 * fails for a reason other than the name being taken. Neither way overwrites an existing
 * destination.
 */
#include "host/file_placement.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "host/durable_file.h"

namespace qhost {

namespace {

bool copy_file(const std::string& src, const std::string& dst, std::string* error) {
    UniqueFd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid()) {
        *error = errno_text("cannot open " + src);
        return false;
    }
    // O_EXCL makes an existing dst an error, so the unlink after a failure below removes only a
    // file this call created.
    UniqueFd out(::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out.valid()) {
        *error = errno_text("cannot create " + dst);
        return false;
    }
    char buffer[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Zero is the end of the file; a negative count is a read error.
            ok = n == 0;
            break;
        }
        if (!write_all(out.get(), std::string_view(buffer, static_cast<size_t>(n)))) {
            ok = false;
            break;
        }
    }
    ok = ok && ::fsync(out.get()) == 0;
    ok = out.close_checked() && ok;
    if (!ok) {
        *error = errno_text("cannot write " + dst);
        ::unlink(dst.c_str());
    }
    return ok;
}

} // namespace

bool place_file(const std::string& src, const std::string& dst, bool allow_link,
                std::string* error) {
    if (allow_link && ::link(src.c_str(), dst.c_str()) == 0)
        return true;
    // A copy would meet the same existing name, so it is not tried.
    if (allow_link && errno == EEXIST) {
        *error = errno_text("cannot create " + dst);
        return false;
    }
    return copy_file(src, dst, error);
}

} // namespace qhost
