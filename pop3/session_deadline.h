// Time bounds of a whole conversation.  The connection's time-out bounds each
// single read, so a server that sends a little now and then could hold the
// session, and with it every other mailbox, as long as it liked: each phase of
// the conversation and each message's download therefore also has a deadline
// of its own, derived from the time-out and the sizes the server announced.
#pragma once

#include <cstdint>

struct Pop3Conversation;
struct MessageTable;

// The slowest transfer a download is allowed: a line of 64 kbit/s.
constexpr int64_t kPop3SlowestBytesPerSecond = 8 * 1024;
// Greeting, STLS with its handshake, USER, PASS and STAT.
constexpr int64_t kPop3SetupSteps = 6;
// What a LIST line may take, for the bound of the LIST text.
constexpr int64_t kPop3ListLineBytes = 32;

// What a message whose LIST line gave no usable size may take.
constexpr int64_t kPop3UnknownSizeBytes = 64 * 1024 * 1024;

// Seconds for one step that carries up to bytes (less than 0: a size not
// known): the time-out plus the bytes at the slowest rate.
int64_t pop3_step_seconds(const Pop3Conversation& c, int64_t bytes);
// The conversation may go on for seconds more from now (the phase's deadline).
void pop3_bound_phase(Pop3Conversation& c, int64_t seconds);
// The next step may take seconds, within the phase's deadline.
void pop3_bound_step(Pop3Conversation& c, int64_t seconds);
// The phase of the downloads: every listed message, its DELE, and QUIT.
int64_t pop3_retrieval_seconds(const Pop3Conversation& c, const MessageTable& table);
