// Letter-case folding for header keywords, Message-IDs and recipients.  Only
// ASCII letters fold: header names are ASCII, and a locale must not change
// which messages count as duplicates.
#pragma once

#include <cstddef>
#include <string>

inline char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Equal over at most n characters, ignoring case; a shorter text must end at
// the same place in both (strnicmp semantics).
inline bool equal_nocase_n(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; i++) {
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
        if (a[i] == '\0')
            return true;
    }
    return true;
}

// text begins with prefix (all of it), ignoring case.
inline bool starts_with_nocase(const char* text, const char* prefix) {
    for (; *prefix != '\0'; ++text, ++prefix) {
        if (ascii_lower(*text) != ascii_lower(*prefix))
            return false;
    }
    return true;
}

inline std::string fold_case(const char* text) {
    std::string out(text);
    for (auto& c : out)
        c = ascii_lower(c);
    return out;
}

inline const char* plural_suffix(int count) {
    return count == 1 ? "" : "s";
}
