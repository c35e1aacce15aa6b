/*
 * Makes, stores and compares the front end's access token. make_token() turns kernel random bytes
 * into hex text, and write_token_file() puts that text in place through a temporary file and a
 * rename, so a reader of the final name finds either the old file or the whole new one.
 * token_equals() compares a given token with the expected one.
 */
#include "host/web/web_token.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qweb {

namespace {

// getrandom may be interrupted or give fewer bytes than asked, so the loop goes on from where it
// got to.
bool fill_random(unsigned char* out, size_t size) {
    size_t got = 0;
    while (got < size) {
        ssize_t n = ::getrandom(out + got, size - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        got += static_cast<size_t>(n);
    }
    return true;
}

std::string errno_text(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

bool write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

std::string make_token() {
    unsigned char bytes[32];
    if (!fill_random(bytes, sizeof bytes))
        return {};
    static const char kDigits[] = "0123456789abcdef";
    std::string token;
    token.reserve(2 * sizeof bytes);
    for (unsigned char b : bytes) {
        // High half first: 0xAF becomes "af".
        token.push_back(kDigits[b >> 4]);
        token.push_back(kDigits[b & 0xF]);
    }
    return token;
}

bool write_token_file(const std::string& path, const std::string& token, std::string* error) {
    std::string temp = path + ".tmp";
    ::unlink(temp.c_str());
    // O_EXCL and O_NOFOLLOW: a file or link planted under the temporary name is
    // never written through.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = errno_text("cannot create " + temp);
        return false;
    }
    // fchmod sets the exact mode whatever the umask took away, and the flush comes before the
    // rename so that the data is written out before the final name points to it.
    bool ok = ::fchmod(fd, 0600) == 0 && write_all(fd, token + "\n") && ::fsync(fd) == 0;
    if (!ok)
        *error = errno_text("cannot write " + temp);
    // close can report a late write error; an earlier failure keeps its own message.
    if (::close(fd) != 0 && ok) {
        ok = false;
        *error = errno_text("cannot write " + temp);
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        *error = errno_text("cannot rename " + temp + " to " + path);
    }
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

bool token_equals(std::string_view expected, std::string_view given) {
    // An empty expected token matches nothing, not even an empty given one.
    if (expected.empty() || expected.size() != given.size())
        return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        diff |= static_cast<unsigned char>(expected[i] ^ given[i]);
    return diff == 0;
}

} // namespace qweb
