// One connection's session log: a file of its own, readable by its owner
// only, with each line sent ("> ") and received ("< ") and the connection's
// events ("* ").  Lines sent pass through SecretMask first.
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
    static std::unique_ptr<SessionLog> create(const std::string& directory, const std::string& tag);
    ~SessionLog();
    SessionLog(const SessionLog&) = delete;
    SessionLog& operator=(const SessionLog&) = delete;

    void note(std::string_view text);
    void sent(const char* data, std::size_t length);
    void received(const char* data, std::size_t length);
    const std::string& path() const { return path_; }

  private:
    // The held line never outgrows its buffer, so no smaller buffer holding
    // the start of a PASS line goes back to the heap unwiped.
    SessionLog(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {
        pending_sent_.reserve(kMaxSentLine);
    }
    void write_text(const std::string& text);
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
    bool received_mid_line_ = false;
};

} // namespace qtcpip
