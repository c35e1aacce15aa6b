// One connection's session log: a file of its own, readable by its owner
// only, with each line sent ("> ") and received ("< ") and the connection's
// events ("* ").  Lines in both directions pass through SecretMask first.  Of a message's
// text only its first lines are written, then its size, unless the log's mode
// asks for whole texts: a log is for the dialogue, and a copy of every message
// would make it as large as the mailbox.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "platform/tcpip/secret_mask.h"

namespace qtcpip {

class SessionLog {
  public:
    // A new log file in directory, named after tag; null when none can be made
    // (the connection then goes on without a log).
    static std::unique_ptr<SessionLog> create(const std::string& directory, const std::string& tag,
                                              int mode);
    ~SessionLog();
    SessionLog(const SessionLog&) = delete;
    SessionLog& operator=(const SessionLog&) = delete;

    void note(std::string_view text);
    void sent(const char* data, std::size_t length);
    void received(const char* data, std::size_t length);
    // The lines received from now on are a message's text; ends it.
    void text_begins();
    void text_ends();
    const std::string& path() const { return path_; }

  private:
    // The held line never outgrows its buffer, so no smaller buffer holding
    // the start of a PASS line goes back to the heap unwiped.
    SessionLog(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {
        pending_sent_.reserve(kMaxSentLine);
        pending_received_.reserve(kMaxSentLine);
    }
    void write_text(const std::string& text);
    bool text_line_logged() const;
    void received_line_done();
    void end_received_line();
    void emit_sent_line(std::string_view line);

    // A line sent is held until its line end, so that a secret is recognised
    // even when a command arrives in several calls; one longer than this is
    // written at this length and the rest of it is left out.
    static constexpr std::size_t kMaxSentLine = 8192;

    std::FILE* file_;
    std::string path_;
    SecretMask mask_;
    std::string pending_sent_;
    bool skipping_sent_ = false;
    // A line received is held likewise, so that a password the server quotes
    // back is recognised however the reply was cut into reads.
    std::string pending_received_;
    bool skipping_received_ = false;

    // Of a message's text, this many lines and at most this many bytes are
    // written, unless whole_texts_.
    static constexpr std::size_t kTextLines = 5;
    static constexpr std::size_t kTextBytes = 4096;
    bool whole_texts_ = false;
    bool in_text_ = false;
    std::size_t text_lines_ = 0; // lines of the text completed
    std::size_t text_bytes_ = 0; // bytes of the text received
    std::size_t logged_bytes_ = 0;
};

} // namespace qtcpip
