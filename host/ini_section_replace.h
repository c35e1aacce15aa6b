// Replacing one section of the settings file, keeping everything else as it was.
#pragma once

#include <string>
#include <string_view>

namespace qhost {

// The settings text with the section named section (compared without regard to
// case) replaced: its header line and the lines after it, up to the next line
// beginning with '[', become header_line followed by the lines of new_lines.
// A run of comment and blank lines directly before the next header stays: it
// introduces that next section.  A missing section is appended at the end.
// New lines get the line end the file already uses.
std::string replace_section_text(std::string_view old_text, std::string_view section,
                                 std::string_view header_line, std::string_view new_lines);

// Does the same to the file at ini_path with the lines of the file at lines_path:
// atomically (temp file, fsync, rename), keeping the file's mode.  False, and
// the settings file untouched, when something could not be read or written.
bool replace_ini_section_file(const std::string& ini_path, std::string_view section,
                              const std::string& lines_path, std::string* error);

// "[QuorbinD]" or "QuorbinD" -> "QuorbinD".
std::string section_name_of(std::string_view header);

} // namespace qhost
