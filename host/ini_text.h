// The settings file's syntax, as the module reads it too: "[SECTION]" header
// lines, "keyword : value" lines, keywords without regard to case, lines whose
// first non-blank character is ';' or '*' are comments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qhost {

// True when line is a section header (its first character is '['); name gets
// the text inside the brackets, blanks trimmed.
bool ini_header_name(std::string_view line, std::string* name);

// True when line holds a keyword: key and value are the trimmed texts before
// and after the first ':' (value empty when there is no ':').
bool ini_keyword_line(std::string_view line, std::string* key, std::string* value);

// The lines of text, each with its own line end ("\n" or "\r\n"); a last line
// without an end is kept as it is.
std::vector<std::string_view> split_lines_keep_ends(std::string_view text);

bool iequals(std::string_view a, std::string_view b);
std::string lower_ascii(std::string_view text);
std::string_view trim_blanks(std::string_view text);

// A list value split at ',', ';' and blanks; empty items dropped.
std::vector<std::string> split_list(std::string_view value);

} // namespace qhost
