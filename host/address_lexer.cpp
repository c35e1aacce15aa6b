/*
 * Cuts an address header value into tokens, one for each call of next(), which chooses the kind
 * from the byte at the current position. For a quote, comment or literal a helper first looks for
 * the closing character; when it finds none, the opener alone becomes the token and scanning
 * resumes right behind it. Tokens are index ranges into text the lexer only views, so that text
 * must outlive it. Each token begins where the last one ended.
 */
#include "host/address_lexer.h"

#include <array>

namespace qhost {

namespace {

// Every byte of every address header is classed, most of them several times:
// the classes are looked up, not searched for.
constexpr unsigned char kSpace = 1;
constexpr unsigned char kSpecial = 2; // ends an atom

// Bytes left at 0 are atom characters, which takes in the backslash and everything from 0x80 up,
// so raw UTF-8 stays inside atoms.
constexpr std::array<unsigned char, 256> make_classes() {
    std::array<unsigned char, 256> classes{};
    for (unsigned char c : std::string_view(" \t\r\n"))
        classes[c] = kSpace;
    for (unsigned char c : std::string_view("()<>[]:;@,.\""))
        classes[c] = kSpecial;
    return classes;
}

constexpr std::array<unsigned char, 256> kClasses = make_classes();

unsigned char class_of(char c) {
    return kClasses[static_cast<unsigned char>(c)];
}

bool is_special(char c) {
    return class_of(c) == kSpecial;
}

} // namespace

bool is_address_space(char c) {
    return class_of(c) == kSpace;
}

bool is_atom_char(char c) {
    return class_of(c) == 0;
}

size_t AddressLexer::closing_quote(size_t open) const {
    // A backslash hides the byte after it: in "a\"b" the quote at index 3 is skipped, the one at 5
    // closes, and 6 is returned.
    for (size_t i = open + 1; i < text_.size(); ++i) {
        if (text_[i] == '\\')
            ++i;
        else if (text_[i] == '"')
            return i + 1;
    }
    return std::string_view::npos;
}

size_t AddressLexer::closing_comment(size_t open) const {
    int depth = 0;
    // Starts on the opener itself, which brings depth to 1; "(a(b)c)" closes at index 6, not 4.
    for (size_t i = open; i < text_.size(); ++i) {
        char c = text_[i];
        if (c == '\\')
            ++i;
        else if (c == '(')
            ++depth;
        else if (c == ')' && --depth == 0)
            return i + 1;
    }
    return std::string_view::npos;
}

size_t AddressLexer::closing_literal(size_t open) const {
    // A second '[' gives up the first: "[a[b]" becomes a Stray, an Atom and the Literal "[b]".
    for (size_t i = open + 1; i < text_.size(); ++i) {
        if (text_[i] == '\\')
            ++i;
        else if (text_[i] == '[')
            return std::string_view::npos;
        else if (text_[i] == ']')
            return i + 1;
    }
    return std::string_view::npos;
}

size_t AddressLexer::atom_end(size_t from) const {
    size_t i = from;
    while (i < text_.size() && is_atom_char(text_[i]))
        ++i;
    return i;
}

AddressTok AddressLexer::next() {
    AddressTok t;
    t.begin = pos_;
    if (pos_ >= text_.size()) {
        t.end = pos_;
        return t;
    }
    char c = text_[pos_];
    size_t end = std::string_view::npos;
    if (is_address_space(c)) {
        end = pos_;
        while (end < text_.size() && is_address_space(text_[end]))
            ++end;
        t.kind = AddressToken::Space;
    } else if (c == '"' && (end = closing_quote(pos_)) != std::string_view::npos) {
        t.kind = AddressToken::Quoted;
    } else if (c == '(' && (end = closing_comment(pos_)) != std::string_view::npos) {
        t.kind = AddressToken::Comment;
    } else if (c == '[' && (end = closing_literal(pos_)) != std::string_view::npos) {
        t.kind = AddressToken::Literal;
    } else if (c == '"' || c == '(' || c == '[') {
        end = pos_ + 1;
        t.kind = AddressToken::Stray;
    } else if (!is_special(c)) {
        // The byte at pos_ is an atom character here, so the token is never empty and the lexer
        // moves on.
        end = atom_end(pos_);
        t.kind = AddressToken::Atom;
    } else {
        end = pos_ + 1;
        t.kind = AddressToken::Special;
        t.special = c;
    }
    t.end = end;
    pos_ = end;
    return t;
}

} // namespace qhost
