#include "host/system_log.h"

#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "host/json_text.h"

namespace qhost {

std::string one_log_line(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

bool SystemLog::open(const std::string& path, bool to_stderr) {
    std::lock_guard<std::mutex> lock(mutex_);
    to_stderr_ = to_stderr;
    fd_.reset();
    if (path.empty())
        return true;
    // O_NOFOLLOW: a link planted under the name would send our lines into its target.
    fd_ = UniqueFd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
    return fd_.valid();
}

void SystemLog::write(int code, int level, std::string_view text) {
    std::string line = iso_local_time(std::time(nullptr)) + " [" + std::to_string(code) + "/" +
                       std::to_string(level) + "] " + one_log_line(text) + "\n";
    std::lock_guard<std::mutex> lock(mutex_);
    // One write per line: with O_APPEND a line is never split by another writer.
    if (fd_.valid())
        write_all(fd_.get(), line);
    if (to_stderr_)
        write_all(STDERR_FILENO, line);
}

void SystemLog::close() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_.valid())
        ::fsync(fd_.get());
    fd_.reset();
}

} // namespace qhost
