// The message table that STAT sizes and LIST fills.
#pragma once

#include <cstdint>

#include "pop3/pop3_session.h"

// Most messages one session takes on; a larger STAT count is treated as a
// table that cannot be allocated.
constexpr int32_t kPop3MaxMessages = 1 << 22;

// Size of a LIST entry whose line gave no usable size.
constexpr int32_t kPop3SizeUnknown = -1;

// A decimal number as strtol reads it (leading blanks, optional sign), kept
// within 32 bits by saturation.  False when no digit follows.
bool parse_decimal(const char* text, int32_t& value);

// Entries for exactly the count STAT announced.  An entry is retrieved only
// when a LIST line gave it a number from 1 to that count that no earlier line
// gave: number 0 marks an entry that LIST did not name.
struct MessageTable {
    POP3_LIST_ENTRY* entries = nullptr;
    int32_t count = 0;

    MessageTable() = default;
    ~MessageTable();
    MessageTable(const MessageTable&) = delete;
    MessageTable& operator=(const MessageTable&) = delete;

    // False for a count below 1 or above kPop3MaxMessages, or when memory ran out.
    bool allocate(int32_t n);
    // Line index i of the LIST text (the start of the line); lines beyond the
    // table are ignored.
    void take_list_line(int32_t i, const char* line);

  private:
    uint8_t* named_ = nullptr; // one bit per message number already taken
};
