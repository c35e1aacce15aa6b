#include "platform/tcpip/secret_mask.h"

#include <cctype>
#include <cstring>

#include "platform/baselib/secret_wipe.h"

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

// Where word number keep (0-based) begins; the line's length when it has none.
std::size_t word_start(std::string_view line, int keep) {
    std::size_t pos = 0;
    for (int i = 0; i < keep; ++i) {
        pos = skip_blanks(line, word_end(line, skip_blanks(line, pos)));
    }
    return pos;
}

// The line up to the start of its word number keep (0-based), then stars;
// unchanged when it has no such word.
std::string keep_words(std::string_view line, int keep) {
    std::size_t pos = word_start(line, keep);
    if (pos >= line.size()) {
        return std::string(line);
    }
    return std::string(line.substr(0, pos)) + SecretMask::kStars;
}

} // namespace

SecretMask::~SecretMask() {
    wipe_secret(secret_, sizeof secret_);
}

void SecretMask::remember(std::string_view secret) {
    wipe_secret(secret_, sizeof secret_);
    secret_length_ = secret.size() < kSecretMax ? secret.size() : kSecretMax;
    std::memcpy(secret_, secret.data(), secret_length_);
}

// Every occurrence of the password becomes stars; the copy is built from the
// pieces around them, so the password is never in it.
std::string SecretMask::hide(std::string_view line) const {
    if (secret_length_ == 0) {
        return std::string(line);
    }
    std::string_view secret(secret_, secret_length_);
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = line.find(secret, from)) != std::string_view::npos;
         from = at + secret.size()) {
        out.append(line.substr(from, at - from));
        out += kStars;
    }
    out.append(line.substr(from));
    return out;
}

std::string SecretMask::sent(std::string_view line) {
    if (in_auth_) {
        return kStars; // a SASL response, or the "*" that cancels one
    }
    std::size_t start = skip_blanks(line, 0);
    std::string_view verb = line.substr(start, word_end(line, start) - start);
    if (same_word(verb, "PASS")) {
        std::size_t at = word_start(line, 1);
        if (at < line.size()) {
            remember(line.substr(at));
        }
        return keep_words(line, 1);
    }
    if (same_word(verb, "APOP")) {
        return keep_words(line, 2);
    }
    if (same_word(verb, "AUTH")) {
        in_auth_ = true;
        return keep_words(line, 2); // mechanism kept, initial response hidden
    }
    return hide(line);
}

std::string SecretMask::received(std::string_view line) {
    // "+ " asks for the next response; anything else closes the exchange.
    if (in_auth_ && !(line.size() >= 1 && line[0] == '+' &&
                      (line.size() == 1 || line[1] == ' ' || line[1] == '\r'))) {
        in_auth_ = false;
    }
    return hide(line);
}

} // namespace qtcpip
