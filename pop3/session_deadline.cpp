#include "pop3/session_deadline.h"

#include <algorithm>

#include "platform/baselib/baselib.h"
#include "pop3/message_table.h"
#include "pop3/pop3_conversation.h"

namespace {

// What the library takes for a time-out of 0 or less.
constexpr int64_t kLibraryDefaultTimeout = 30;
// A bound the library can take (about 68 years).
constexpr int64_t kLongestBound = INT32_MAX;

int64_t timeout_of(const Pop3Conversation& c) {
    return c.account->timeout > 0 ? c.account->timeout : kLibraryDefaultTimeout;
}

} // namespace

int64_t pop3_step_seconds(const Pop3Conversation& c, int64_t bytes) {
    int64_t carried = bytes < 0 ? kPop3UnknownSizeBytes : bytes;
    return timeout_of(c) + carried / kPop3SlowestBytesPerSecond;
}

void pop3_bound_phase(Pop3Conversation& c, int64_t seconds) {
    c.phase_end = qb_time_now() + std::min(seconds, kLongestBound);
    pop3_bound_step(c, seconds);
}

void pop3_bound_step(Pop3Conversation& c, int64_t seconds) {
    int64_t left = std::max<int64_t>(c.phase_end - qb_time_now(), 0);
    tcp_set_deadline(c.conn, static_cast<int>(std::min({seconds, left, kLongestBound})));
}

int64_t pop3_retrieval_seconds(const Pop3Conversation& c, const MessageTable& table) {
    int64_t total = timeout_of(c); // QUIT
    for (int32_t i = 0; i < table.count && total < kLongestBound; i++) {
        // RETR with its text, then DELE.
        total += pop3_step_seconds(c, table.entries[i].size) + timeout_of(c);
    }
    return total;
}
