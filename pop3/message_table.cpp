/*
 * Parses the numbers in server replies and stores what LIST says about each message. allocate must
 * succeed first: until then count is 0 and take_list_line ignores every line. An entry's place
 * follows the order of the lines, while its message number comes from the line's text, so a bitmap
 * keeps a repeated number from being entered twice.
 */
#include "pop3/message_table.h"

#include <cstdlib>
#include <cstring>

bool parse_decimal(const char* text, int32_t& value) {
    while (*text == ' ' || *text == '\t')
        text++;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        text++;
    if (*text < '0' || *text > '9')
        return false;
    int64_t v = 0;
    for (; *text >= '0' && *text <= '9'; text++) {
        v = v * 10 + (*text - '0');
        // Capped at 2147483648, v stays far inside 64 bits at the next multiplication, however
        // many digits follow.
        if (v > INT32_MAX)
            v = int64_t(INT32_MAX) + 1; // saturates; stays above every sane count
    }
    if (negative)
        v = -v;
    value = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
    return true;
}

MessageTable::~MessageTable() {
    std::free(entries);
    std::free(named_);
}

bool MessageTable::allocate(int32_t n) {
    if (n < 1 || n > kPop3MaxMessages)
        return false;
    entries = static_cast<POP3_LIST_ENTRY*>(zero_alloc(sizeof(POP3_LIST_ENTRY) * size_t(n)));
    named_ = static_cast<uint8_t*>(zero_alloc(size_t(n) / 8 + 1));
    if (entries == nullptr || named_ == nullptr)
        return false;
    count = n;
    return true;
}

void MessageTable::take_list_line(int32_t i, const char* line) {
    int32_t number = 0;
    if (i < 0 || i >= count || !parse_decimal(line, number) || number < 1 || number > count)
        return;
    // Number 10 gives bit 9, which is byte 1, mask 2.
    uint32_t bit = uint32_t(number - 1);
    if (named_[bit / 8] & (1u << (bit % 8)))
        return;
    named_[bit / 8] |= uint8_t(1u << (bit % 8));
    int32_t size = kPop3SizeUnknown;
    // A missing, unreadable or negative size still leaves the message listed, with its size
    // unknown.
    const char* blank = std::strchr(line, ' ');
    if (blank == nullptr || !parse_decimal(blank + 1, size) || size < 0)
        size = kPop3SizeUnknown;
    entries[i].number = number;
    entries[i].size = size;
}
