/*
 * Replaces one section, first as a pure operation on text and then on a file. The old text is cut
 * into lines that keep their ends, the section's range is located, and the lines before and after
 * it are joined around a newly built block, so they come out as they went in. The file version
 * reads both inputs before it writes anything. The lines are views into the old text, which must
 * stay alive and unchanged until the result is built.
 */
#include "host/ini_section_replace.h"

#include <vector>

#include "host/durable_file.h"
#include "host/ini_text.h"

namespace qhost {

namespace {

// Takes off every trailing CR and LF, so that section_block can add the file's own line end
// whatever end the new lines had.
std::string_view without_line_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

bool is_comment_or_blank(std::string_view line) {
    std::string_view t = trim_blanks(line);
    return t.empty() || t.front() == ';' || t.front() == '*';
}

// Returns lines.size() when no header matches; of several sections with the same name the first is
// taken.
size_t find_header(const std::vector<std::string_view>& lines, std::string_view section) {
    std::string name;
    for (size_t i = 0; i < lines.size(); ++i)
        if (ini_header_name(lines[i], &name) && iequals(name, section))
            return i;
    return lines.size();
}

// The first line after the section's own lines (the kept comment run included).
size_t section_end(const std::vector<std::string_view>& lines, size_t header) {
    size_t next = header + 1;
    // front() is valid because split_lines_keep_ends yields no empty line.
    while (next < lines.size() && lines[next].front() != '[')
        ++next;
    // With no next header there is nothing for trailing comments to introduce, so they are
    // replaced along with the section.
    if (next == lines.size())
        return next;
    size_t keep = next;
    while (keep > header + 1 && is_comment_or_blank(lines[keep - 1]))
        --keep;
    return keep;
}

std::string section_block(std::string_view header_line, std::string_view new_lines,
                          std::string_view eol) {
    std::string out = std::string(without_line_end(header_line)) + std::string(eol);
    for (std::string_view line : split_lines_keep_ends(new_lines))
        out += std::string(without_line_end(line)) + std::string(eol);
    return out;
}

} // namespace

std::string section_name_of(std::string_view header) {
    std::string_view t = trim_blanks(header);
    if (!t.empty() && t.front() == '[')
        t.remove_prefix(1);
    // Each bracket is taken off independently, so "[X" gives "X" too, and "[]" gives an empty
    // name, which replace_ini_section_file refuses.
    if (!t.empty() && t.back() == ']')
        t.remove_suffix(1);
    return std::string(trim_blanks(t));
}

std::string replace_section_text(std::string_view old_text, std::string_view section,
                                 std::string_view header_line, std::string_view new_lines) {
    std::vector<std::string_view> lines = split_lines_keep_ends(old_text);
    // The first line alone decides the line end; an empty text gets "\n".
    std::string_view eol =
        !lines.empty() && lines[0].size() >= 2 && lines[0].substr(lines[0].size() - 2) == "\r\n"
            ? "\r\n"
            : "\n";
    std::string block = section_block(header_line, new_lines, eol);
    size_t header = find_header(lines, section);
    std::string out;
    if (header == lines.size()) {
        out = std::string(old_text);
        // Without this the new header would run on from an unfinished last line and not be seen as
        // a header.
        if (!out.empty() && out.back() != '\n')
            out += eol;
        return out + block;
    }
    size_t end = section_end(lines, header);
    for (size_t i = 0; i < header; ++i)
        out += lines[i];
    out += block;
    for (size_t i = end; i < lines.size(); ++i)
        out += lines[i];
    return out;
}

bool replace_ini_section_file(const std::string& ini_path, std::string_view section,
                              const std::string& lines_path, std::string* error) {
    std::string name = section_name_of(section);
    if (name.empty()) {
        *error = "no section name given";
        return false;
    }
    std::string new_lines, old_text;
    if (!read_whole_file(lines_path, &new_lines)) {
        *error = errno_text("cannot read " + lines_path);
        return false;
    }
    if (!read_whole_file(ini_path, &old_text)) {
        *error = errno_text("cannot read " + ini_path);
        return false;
    }
    std::string text = replace_section_text(old_text, name, "[" + name + "]", new_lines);
    return replace_file_atomically(ini_path, text, 0600, true, error);
}

} // namespace qhost
