/*
 * Checks a setting's text against its bounds and always supplies a number to use: the fallback for
 * missing, non-numeric or too low text, the upper bound for too high.
 */
#include "config/settings_bounds.h"

#include "config/settings.h"

namespace {

bool has_digits(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    if (*p == '+' || *p == '-') {
        ++p;
    }
    return *p >= '0' && *p <= '9';
}

} // namespace

bool setting_in_bounds(const char* text, const SETTING_BOUNDS& b, int* used) {
    if (text == nullptr || !has_digits(text)) {
        *used = b.fallback;
        return false;
    }
    int value = settings_number(text);
    // Comes before the low test, which would otherwise replace a permitted negative with the
    // fallback.
    if (value < 0 && b.negative_allowed) {
        *used = value;
        return true;
    }
    if (value < b.low) {
        *used = b.fallback;
        return false;
    }
    if (value > b.high) {
        *used = b.high;
        return false;
    }
    *used = value;
    return true;
}
