#include "host/address_lexer.h"

#include <cstring>

namespace qhost {

namespace {

// Characters that end an atom.
bool is_special(char c) {
    return c != 0 && std::strchr("()<>[]:;@,.\"", c) != nullptr;
}

} // namespace

bool is_address_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

size_t AddressLexer::closing_quote(size_t open) const {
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
    while (i < text_.size() && !is_address_space(text_[i]) && !is_special(text_[i]))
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
