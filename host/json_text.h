// The few JSON pieces the host writes: strings with escapes, and ISO times.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace qhost {

// The text as a JSON string literal, quotes included.  Bytes that are not valid
// UTF-8 become U+FFFD so that the file stays valid JSON whatever the input was.
std::string json_string(std::string_view text);
// The same, appended to out.
void append_json_string(std::string& out, std::string_view text);

// ["a","b"], appended to out.
void append_json_string_array(std::string& out, const std::vector<std::string>& items);

// Local time as "2026-12-22T18:03:37+01:00".
std::string iso_local_time(std::time_t t);

} // namespace qhost
