// Line reading of the settings file, shared by the reader and the section search.
#pragma once

#include <cstdio>

// Longest piece of a settings line that is read, and the limits of its parts.
constexpr int INI_LINE_MAX = 179;
constexpr int INI_KEYWORD_MAX = 59;
constexpr int INI_VALUE_MAX = 119;

struct INI_LINE {
    char text[INI_LINE_MAX + 1]; // without its LF; a CR before it stays
    bool too_long;               // the line went on beyond INI_LINE_MAX; the rest was consumed
};

// Reads the next line.  false at the end of the file.
bool read_ini_line(FILE* file, INI_LINE& line);

// True when the line's keyword (before the first ':') and value fit their limits.
bool ini_line_fits(const char* text);

// ASCII comparison without regard to case.
bool ini_name_equal(const char* a, const char* b);
