// Turning a terminal's echo off while a secret is typed.
#pragma once

namespace qb_baselib {

// Echo is off from construction until destruction, when standard input is a
// terminal that allows it; otherwise nothing changes.
class EchoOff {
  public:
    EchoOff();
    ~EchoOff();
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    bool active_ = false;
};

} // namespace qb_baselib
