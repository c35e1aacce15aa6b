// Time limits: every blocking step of a connection waits at most until a
// deadline taken from the connection's time-out.
#pragma once

#include <algorithm>
#include <chrono>

namespace qtcpip {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

inline Deadline deadline_after(int seconds) {
    return Clock::now() + std::chrono::seconds(seconds);
}

// Milliseconds left until d, never negative.
inline int remaining_ms(Deadline d) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(d - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 24LL * 3600 * 1000));
}

// The outcome of one read: bytes (more than 0), end of stream (0 with no
// error), or an error code.
struct IoResult {
    long bytes = 0;
    int error = 0;
};

} // namespace qtcpip
