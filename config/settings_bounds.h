// The ranges of the numeric settings.  A value outside its range, or one
// without digits, is not taken as it stands: reading the settings file puts a
// usable value in its place with a console warning, and the dialog refuses it.
#pragma once

struct SETTING_BOUNDS {
    const char* keyword; // as the warning names it
    int low;
    int high;
    int fallback;          // for a value without digits, or below low
    bool negative_allowed; // any negative value is taken as it is
};

// Seconds; 0 or less would leave every step to the network library's default.
constexpr SETTING_BOUNDS kTimeoutBounds = {"TIMEOUT", 1, 3600, 30, false};
// Seconds between poll cycles: up to a week; a negative value polls only on
// request.
constexpr SETTING_BOUNDS kPollBounds = {"POLL", 0, 604800, 30, true};

// The value text stands for, into used; false when it is not usable as it
// stands (used then holds the value taken in its place).
bool setting_in_bounds(const char* text, const SETTING_BOUNDS& bounds, int* used);
