// Tokens of an RFC 5322 address header value.  Quoted strings, comments and
// domain literals count as such only when they are closed: an unbalanced '"',
// '(' or '[' is a Stray token of its own, so that the broken headers real mail
// carries still give the address that stands in them.
#pragma once

#include <cstddef>
#include <string_view>

namespace qhost {

enum class AddressToken { End, Space, Atom, Quoted, Comment, Literal, Special, Stray };

struct AddressTok {
    AddressToken kind = AddressToken::End;
    size_t begin = 0;
    size_t end = 0;
    char special = 0; // the character of a Special token
};

class AddressLexer {
  public:
    AddressLexer(std::string_view text, size_t position) : text_(text), pos_(position) {}
    AddressTok next();
    size_t position() const { return pos_; }

  private:
    size_t closing_quote(size_t open) const;   // index after the closing '"', or npos
    size_t closing_comment(size_t open) const; // index after the matching ')', or npos
    size_t closing_literal(size_t open) const; // index after the ']', or npos
    size_t atom_end(size_t from) const;

    std::string_view text_;
    size_t pos_;
};

bool is_address_space(char c);
// A character of an atom: neither white space nor one that ends an atom.
bool is_atom_char(char c);

} // namespace qhost
