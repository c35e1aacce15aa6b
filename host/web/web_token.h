// The secret every request of the web front end must carry: made fresh at each
// start, kept in an owner-only file for the administrator, compared in constant
// time.
#pragma once

#include <string>
#include <string_view>

namespace qweb {

// 32 bytes from the kernel's random source as 64 lower-case hex digits; empty
// when the source fails (the front end then refuses to start).
std::string make_token();

// Replaces path by a file that only its owner may read, holding token and a line
// end.  False with a reason on failure; no partial file is left in place.
bool write_token_file(const std::string& path, const std::string& token, std::string* error);

// True when both are equal; the time taken does not depend on where they differ.
bool token_equals(std::string_view expected, std::string_view given);

} // namespace qweb
