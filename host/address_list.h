// Address lists and bare addresses of RFC 5322 header values: display names,
// quoted strings with escapes, nested comments, angle addresses, groups,
// obsolete routes, folding white space.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qhost {

// The element of the list that starts at *position or after it, blanks trimmed,
// with *position moved past it (and past its ',' or ';').  Group names are not
// elements: "team: a@x, b@y;" gives "a@x" and "b@y", "undisclosed-recipients:;"
// gives nothing.  Elements made only of comments and blanks are passed over.
// Empty when the list has no further element; *position is then its length.
std::string next_list_element(std::string_view list, size_t* position);

// The bare address (local-part@domain) of a header value or list element: the inside of
// its first angle address without route and comments, or else the first run of
// words joined by '.' and '@' (preferring one that holds '@'), white space and
// comments dropped.  "<>" gives the empty text.
std::string extract_bare_address(std::string_view text);

// Copies text into dst of size bytes, NUL-terminated, cutting it when it does
// not fit (never inside a UTF-8 sequence).  Returns the length copied.
size_t copy_bounded(char* dst, size_t size, std::string_view text);

} // namespace qhost
