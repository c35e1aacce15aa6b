// Log files are created with open(O_EXCL) and mode 0600, so that no other
// user can read what a session carried, and never replace an existing file.
#include "platform/tcpip/session_log.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>

#include "platform/baselib/secret_wipe.h"

#if defined(_WIN32)
#error "qtcpip: the Windows variant of session_log.cpp is not written yet"
#else
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qtcpip {

namespace {

std::atomic<unsigned> g_log_sequence{0};

// A line sent may be a PASS command: its buffer is wiped, not only emptied,
// once the line is written, since clear() leaves the bytes where they were
// and a shorter line overwrites only the start.
// Only what the line used: the two bytes past its end are a removed CR and
// the terminator, and everything beyond was wiped with the line before.
void wipe_held_line(std::string& line) {
    line.resize(std::min(line.size() + 2, line.capacity()));
    wipe_secret(line.data(), line.size());
    line.clear();
}

// Only letters, digits, '-' and '_' of the tag go into a file name.
std::string file_safe(const std::string& tag) {
    std::string safe;
    for (char c : tag) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '_';
        safe += plain ? c : '_';
    }
    return safe.empty() ? std::string("QD") : safe;
}

std::string local_time_text(const char* format) {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char text[64] = "";
    std::strftime(text, sizeof text, format, &parts);
    return text;
}

std::string join_path(const std::string& directory, const std::string& name) {
    if (!directory.empty() && directory.back() != '/' && directory.back() != '\\') {
        return directory + "/" + name;
    }
    return directory + name;
}

bool ends_with_newline(const char* data, std::size_t length) {
    return length > 0 && data[length - 1] == '\n';
}

std::size_t without_line_end(const char* data, std::size_t length) {
    if (length > 0 && data[length - 1] == '\n') {
        --length;
        if (length > 0 && data[length - 1] == '\r') {
            --length;
        }
    }
    return length;
}

} // namespace

std::unique_ptr<SessionLog> SessionLog::create(const std::string& directory,
                                               const std::string& tag) {
    std::string stem = file_safe(tag) + "-" + local_time_text("%Y%m%d-%H%M%S") + "-" +
                       std::to_string(static_cast<long>(::getpid())) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = join_path(directory, stem + std::to_string(++g_log_sequence) + ".log");
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd >= 0) {
            std::unique_ptr<SessionLog> log(new SessionLog(fd, path));
            log->note(file_safe(tag) + " session log, " + local_time_text("%Y-%m-%d %H:%M:%S"));
            return log;
        }
        if (errno != EEXIST) {
            return nullptr;
        }
    }
    return nullptr;
}

SessionLog::~SessionLog() {
    if (!pending_sent_.empty()) {
        emit_sent_line(pending_sent_);
    }
    wipe_held_line(pending_sent_);
    end_received_line();
    ::close(fd_);
}

void SessionLog::write_text(const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd_, data, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return; // a full disk costs the log, never the session
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

void SessionLog::end_received_line() {
    if (received_mid_line_) {
        write_text("\n");
        received_mid_line_ = false;
    }
}

void SessionLog::note(std::string_view text) {
    end_received_line();
    write_text("* " + std::string(text) + "\n");
}

void SessionLog::emit_sent_line(std::string_view line) {
    end_received_line();
    write_text("> " + mask_.sent(line) + "\n");
}

void SessionLog::sent(const char* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        char c = data[i];
        if (c == '\n') {
            if (!skipping_sent_) {
                if (!pending_sent_.empty() && pending_sent_.back() == '\r') {
                    pending_sent_.pop_back();
                }
                emit_sent_line(pending_sent_);
            }
            wipe_held_line(pending_sent_);
            skipping_sent_ = false;
        } else if (!skipping_sent_) {
            pending_sent_ += c;
            if (pending_sent_.size() >= kMaxSentLine) {
                emit_sent_line(pending_sent_ + " [...]");
                wipe_held_line(pending_sent_);
                skipping_sent_ = true;
            }
        }
    }
}

void SessionLog::received(const char* data, std::size_t length) {
    if (length == 0) {
        return;
    }
    std::string text;
    if (!received_mid_line_) {
        mask_.received(std::string_view(data, length));
        text = "< ";
    }
    text.append(data, without_line_end(data, length));
    received_mid_line_ = !ends_with_newline(data, length);
    if (!received_mid_line_) {
        text += '\n';
    }
    write_text(text);
}

} // namespace qtcpip
