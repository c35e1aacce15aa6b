// Keeps secrets out of session logs: the form of each line sent that may be
// written down.  Passwords (PASS), APOP digests and everything a client sends
// during an AUTH exchange become asterisks, and so does the password wherever
// it appears later in a line sent or received (a server may quote it back).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qtcpip {

class SecretMask {
  public:
    static constexpr const char* kStars = "****";

    SecretMask() = default;
    ~SecretMask();
    SecretMask(const SecretMask&) = delete;
    SecretMask& operator=(const SecretMask&) = delete;

    // The loggable form of one line sent, without its line end.
    std::string sent(std::string_view line);
    // The loggable form of one line received, without its line end; a final
    // reply ends an AUTH exchange.
    std::string received(std::string_view line);

  private:
    void remember(std::string_view secret);
    std::string hide(std::string_view line) const;

    bool in_auth_ = false; // AUTH sent, its final reply not yet seen
    // The password of the last PASS line, in place so that no copy of it goes
    // back to the heap; a longer one is remembered as far as it fits.
    static constexpr std::size_t kSecretMax = 255;
    char secret_[kSecretMax] = {};
    std::size_t secret_length_ = 0;
};

} // namespace qtcpip
