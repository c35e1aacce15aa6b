// Log files are created owner-only and exclusively, so that no other user can
// read what a session carried, and never replace an existing file.
#include "platform/tcpip/session_log.h"

#include "platform/tcpip/tcpip.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>

#include "platform/baselib/baselib.h"
#include "platform/baselib/secret_wipe.h"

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
    qb_local_time(static_cast<int64_t>(now), &parts);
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

} // namespace

std::unique_ptr<SessionLog> SessionLog::create(const std::string& directory, const std::string& tag,
                                               int mode) {
    std::string stem = file_safe(tag) + "-" + local_time_text("%Y%m%d-%H%M%S") + "-" +
                       std::to_string(qb_process_id()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = join_path(directory, stem + std::to_string(++g_log_sequence) + ".log");
        std::FILE* file = qb_fopen_private(path.c_str(), "wbx");
        if (file != nullptr) {
            std::unique_ptr<SessionLog> log(new SessionLog(file, path));
            log->whole_texts_ = mode == TCP_LOG_WHOLE_TEXTS;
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
    wipe_held_line(pending_received_);
    std::fclose(file_);
}

void SessionLog::write_text(const std::string& text) {
    // Flushed at once, so the log can be followed while a session runs; a
    // full disk costs the log, never the session.
    if (std::fwrite(text.data(), 1, text.size(), file_) == text.size()) {
        std::fflush(file_);
    }
}

// A line received so far is written before anything else is, as far as it came.
void SessionLog::end_received_line() {
    if (!pending_received_.empty()) {
        write_text("< " + mask_.received(pending_received_) + "\n");
    }
    wipe_held_line(pending_received_);
    skipping_received_ = false;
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

void SessionLog::text_begins() {
    end_received_line();
    in_text_ = true;
    text_lines_ = 0;
    text_bytes_ = 0;
    logged_bytes_ = 0;
}

void SessionLog::text_ends() {
    if (!in_text_) {
        return;
    }
    end_received_line();
    in_text_ = false;
    if (!whole_texts_) {
        note("message text: " + std::to_string(text_lines_) + " lines, " +
             std::to_string(text_bytes_) + " bytes (only its first " + std::to_string(kTextLines) +
             " lines are logged)");
    }
}

// Of a message's text only the first lines go into the log; the line now
// being received counts as one of them when it started within the limits.
bool SessionLog::text_line_logged() const {
    return !in_text_ || whole_texts_ || (text_lines_ < kTextLines && logged_bytes_ < kTextBytes);
}

void SessionLog::received_line_done() {
    if (!skipping_received_ && text_line_logged()) {
        if (!pending_received_.empty() && pending_received_.back() == '\r') {
            pending_received_.pop_back();
        }
        if (in_text_) {
            logged_bytes_ += pending_received_.size() + 1;
        }
        write_text("< " + mask_.received(pending_received_) + "\n");
    }
    if (in_text_) {
        ++text_lines_;
    }
    wipe_held_line(pending_received_);
    skipping_received_ = false;
}

void SessionLog::received(const char* data, std::size_t length) {
    if (in_text_) {
        text_bytes_ += length;
    }
    for (std::size_t i = 0; i < length; ++i) {
        char c = data[i];
        if (c == '\n') {
            received_line_done();
        } else if (!skipping_received_) {
            pending_received_ += c;
            if (pending_received_.size() >= kMaxSentLine) {
                if (text_line_logged()) {
                    if (in_text_) {
                        logged_bytes_ += pending_received_.size();
                    }
                    write_text("< " + mask_.received(pending_received_) + " [...]\n");
                }
                wipe_held_line(pending_received_);
                skipping_received_ = true;
            }
        }
    }
}

} // namespace qtcpip
