#include "platform/tcpip/secret_mask.h"

#include <cctype>

namespace qtcpip {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// The end of the word that begins at from (or the line's end).
std::size_t word_end(std::string_view line, std::size_t from) {
    while (from < line.size() && !is_blank(line[from])) {
        ++from;
    }
    return from;
}

std::size_t skip_blanks(std::string_view line, std::size_t from) {
    while (from < line.size() && is_blank(line[from])) {
        ++from;
    }
    return from;
}

bool same_word(std::string_view word, std::string_view upper) {
    if (word.size() != upper.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(word[i])) != upper[i]) {
            return false;
        }
    }
    return true;
}

// The line up to the start of its word number keep (0-based), then stars;
// unchanged when it has no such word.
std::string keep_words(std::string_view line, int keep) {
    std::size_t pos = 0;
    for (int i = 0; i < keep; ++i) {
        pos = skip_blanks(line, word_end(line, skip_blanks(line, pos)));
    }
    if (pos >= line.size()) {
        return std::string(line);
    }
    return std::string(line.substr(0, pos)) + SecretMask::kStars;
}

} // namespace

std::string SecretMask::sent(std::string_view line) {
    if (in_auth_) {
        return kStars; // a SASL response, or the "*" that cancels one
    }
    std::size_t start = skip_blanks(line, 0);
    std::string_view verb = line.substr(start, word_end(line, start) - start);
    if (same_word(verb, "PASS")) {
        return keep_words(line, 1);
    }
    if (same_word(verb, "APOP")) {
        return keep_words(line, 2);
    }
    if (same_word(verb, "AUTH")) {
        in_auth_ = true;
        return keep_words(line, 2); // mechanism kept, initial response hidden
    }
    return std::string(line);
}

void SecretMask::received(std::string_view line_start) {
    // "+ " asks for the next response; anything else closes the exchange.
    if (in_auth_ && !(line_start.size() >= 1 && line_start[0] == '+' &&
                      (line_start.size() == 1 || line_start[1] == ' ' || line_start[1] == '\r' ||
                       line_start[1] == '\n'))) {
        in_auth_ = false;
    }
}

} // namespace qtcpip
