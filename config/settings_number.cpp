/*
 * Turns the leading decimal number of a text into an int, giving 0 for null or no digits and
 * clamping what fits neither int nor uint32_t.
 */
#include <cstdint>

#include "config/settings.h"

int settings_number(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    const char* p = text;
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Digits past this limit are skipped, so value cannot overflow however long the text is.
        if (value <= INT64_C(0x100000000)) {
            value = value * 10 + (*p - '0');
        }
    }
    if (negative) {
        value = -value;
    }
    // What "%u" wrote for a negative value reads back as that value.
    if (value > INT32_MAX && value <= UINT32_MAX) {
        // For example, 4294967295 gives -1.
        return static_cast<int>(static_cast<uint32_t>(value));
    }
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int>(value);
}
