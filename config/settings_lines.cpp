/*
 * Cuts the settings file into lines held in a fixed buffer and checks keyword and value lengths.
 * read_ini_line consumes a whole line even when it keeps only the start, so the next call begins
 * on a fresh line. The other two functions work on finished text and change nothing.
 */
#include "config/settings_lines.h"

#include <cstring>

namespace {

bool is_trimmed(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

size_t trimmed_length(const char* begin, const char* end) {
    while (begin < end && is_trimmed(*begin)) {
        ++begin;
    }
    while (end > begin && is_trimmed(end[-1])) {
        --end;
    }
    return static_cast<size_t>(end - begin);
}

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Reads and drops the rest of a line, its line end included.
void skip_rest_of_line(FILE* file) {
    int c;
    while ((c = std::getc(file)) != EOF && c != '\n') {
    }
}

} // namespace

bool read_ini_line(FILE* file, INI_LINE& line) {
    line.text[0] = '\0';
    line.too_long = false;
    int n = 0;
    int c = std::getc(file);
    if (c == EOF) {
        return false;
    }
    for (; c != EOF && c != '\n'; c = std::getc(file)) {
        if (n < kIniLineMax) {
            line.text[n++] = static_cast<char>(c);
            continue;
        }
        // Full: only a CR LF may still follow.
        if (c == '\r') {
            // In a CR LF file a line of exactly 179 characters is not too long: its CR finds the
            // buffer full and is dropped with the LF.
            int next = std::getc(file);
            if (next == '\n' || next == EOF) {
                break;
            }
        }
        line.too_long = true;
        skip_rest_of_line(file);
        break;
    }
    line.text[n] = '\0';
    return true;
}

bool ini_line_fits(const char* text) {
    const char* end = text + std::strlen(text);
    const char* sep = std::strchr(text, ':');
    if (sep == nullptr) {
        return trimmed_length(text, end) <= kIniKeywordMax;
    }
    return trimmed_length(text, sep) <= kIniKeywordMax &&
           trimmed_length(sep + 1, end) <= kIniValueMax;
}

bool ini_name_equal(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (ascii_lower(*a) != ascii_lower(*b)) {
            return false;
        }
    }
    // True only when both ended together; "poll" against "polls" compares NUL with 's'.
    return *a == *b;
}
