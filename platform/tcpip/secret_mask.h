// Keeps secrets out of session logs: the form of each line sent that may be
// written down.  Passwords (PASS), APOP digests and everything a client sends
// during an AUTH exchange become asterisks.
#pragma once

#include <string>
#include <string_view>

namespace qtcpip {

class SecretMask {
  public:
    static constexpr const char* kStars = "****";

    // The loggable form of one line sent, without its line end.
    std::string sent(std::string_view line);
    // Sees the start of each line received: a final reply ends an AUTH exchange.
    void received(std::string_view line_start);

  private:
    bool in_auth_ = false; // AUTH sent, its final reply not yet seen
};

} // namespace qtcpip
