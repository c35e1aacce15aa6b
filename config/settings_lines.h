// Line reading of the settings file, shared by the reader and the section search.
#pragma once

#include <cstdio>

// Longest piece of a settings line that is read, and the limits of its parts.
constexpr int kIniLineMax = 179;
constexpr int kIniKeywordMax = 59;
constexpr int kIniValueMax = 119;

struct INI_LINE {
    char text[kIniLineMax + 1]; // without its LF; a CR before it stays
    bool too_long;              // the line went on beyond kIniLineMax; the rest was consumed
};

// Reads the next line.  false at the end of the file.
bool read_ini_line(FILE* file, INI_LINE& line);

// True when the line's keyword (before the first ':') and value fit their limits.
bool ini_line_fits(const char* text);

// ASCII comparison without regard to case.
bool ini_name_equal(const char* a, const char* b);
