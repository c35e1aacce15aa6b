// Settings lines ("Keyword : value") and the trimming of line ends and blanks.
// Bytes are compared as they stand, so text in any 8-bit code page passes.
#include "platform/baselib/baselib.h"

#include <cstring>

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}
bool is_space_or_end(char c) {
    return is_blank(c) || c == '\r' || c == '\n';
}

// Copies [begin, end) into out (size bytes), cut to fit, then drops the blanks
// and line ends at both sides of what was kept.
void copy_trimmed(char* out, size_t size, const char* begin, const char* end) {
    while (begin < end && is_space_or_end(*begin)) {
        ++begin;
    }
    size_t n = static_cast<size_t>(end - begin);
    if (n > size - 1) {
        n = size - 1;
    }
    while (n > 0 && is_space_or_end(begin[n - 1])) {
        --n;
    }
    std::memcpy(out, begin, n);
    out[n] = '\0';
}

} // namespace

extern "C" QB_API int parse_line(const char* line, char* keyword, char* value, char sep) {
    if (keyword == nullptr || value == nullptr) {
        return 0;
    }
    keyword[0] = '\0';
    value[0] = '\0';
    if (line == nullptr) {
        return 0;
    }
    const char* p = line;
    while (is_space_or_end(*p)) {
        ++p;
    }
    if (*p == '\0' || *p == ';' || *p == '*') {
        return 0;
    }
    // Only the first separator splits: a value such as "C:\dir" keeps its own.
    const char* s = p;
    while (*s != '\0' && *s != sep) {
        ++s;
    }
    copy_trimmed(keyword, PARSE_KEYWORD_SIZE, p, s);
    if (*s != '\0') {
        copy_trimmed(value, PARSE_VALUE_SIZE, s + 1, s + 1 + std::strlen(s + 1));
    }
    if (keyword[0] == '\0') {
        value[0] = '\0';
        return 0;
    }
    return 1;
}

extern "C" QB_API char* trim_newline(char* line) {
    if (line == nullptr) {
        return line;
    }
    size_t n = std::strlen(line);
    if (n > 0 && line[n - 1] == '\n') {
        --n;
    }
    if (n > 0 && line[n - 1] == '\r') {
        --n;
    }
    line[n] = '\0';
    return line;
}

extern "C" QB_API char* trim_trailing_whitespace(char* text) {
    if (text == nullptr) {
        return text;
    }
    size_t n = std::strlen(text);
    while (n > 0 && is_space_or_end(text[n - 1])) {
        --n;
    }
    text[n] = '\0';
    return text;
}

extern "C" QB_API char* skipws(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    while (is_blank(*text)) {
        ++text;
    }
    return const_cast<char*>(text);
}
