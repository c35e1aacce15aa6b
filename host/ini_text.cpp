/*
 * Cuts settings text into lines, headers, keywords and list items. Lines and trimmed texts are
 * views into the caller's text, which must outlive them, while names, keys, values and list items
 * are copies. Letter case is folded for ASCII only, whatever the locale.
 */
#include "host/ini_text.h"

namespace qhost {

namespace {

bool is_blank_or_end(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank_or_end(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank_or_end(text.back()))
        text.remove_suffix(1);
    return text;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i]))
            return false;
    return true;
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        c = fold(c);
    return out;
}

bool ini_header_name(std::string_view line, std::string* name) {
    // The '[' must be the very first character. An indented "[A]" is no header, and
    // ini_keyword_line refuses it as well, so it is passed over.
    if (line.empty() || line.front() != '[')
        return false;
    // The module reads its lines as C texts: what follows a NUL is not there
    // for it, and so is no part of the name either.
    line = line.substr(0, line.find('\0'));
    std::string_view inner = trim_blanks(line.substr(1));
    // The closing bracket is optional. "[ GENERAL ]" is trimmed to "GENERAL ]", loses the bracket
    // and is trimmed again to "GENERAL".
    if (!inner.empty() && inner.back() == ']')
        inner.remove_suffix(1);
    *name = std::string(trim_blanks(inner));
    return true;
}

bool ini_keyword_line(std::string_view line, std::string* key, std::string* value) {
    std::string_view text = trim_blanks(line);
    if (text.empty() || text.front() == ';' || text.front() == '*' || text.front() == '[')
        return false;
    // Only the first ':' separates, so "DELIVERY : lmtp:/path" keeps "lmtp:/path" whole as its
    // value.
    size_t colon = text.find(':');
    *key = std::string(trim_blanks(text.substr(0, colon)));
    *value = colon == std::string_view::npos ? std::string()
                                             : std::string(trim_blanks(text.substr(colon + 1)));
    // A line such as ": x" has no key and is refused, although key and value have been overwritten
    // by then.
    return !key->empty();
}

std::vector<std::string_view> split_lines_keep_ends(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        // The line end is counted in, so no line is empty and the lines joined give the text back:
        // "a\nb" becomes "a\n" and "b".
        size_t n = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(0, n));
        text.remove_prefix(n);
    }
    return lines;
}

std::vector<std::string> split_list(std::string_view value) {
    std::vector<std::string> items;
    std::string current;
    for (char c : value) {
        if (c == ',' || c == ';' || is_blank_or_end(c)) {
            // Separators in a row leave current empty, so "a,, b" gives just a and b.
            if (!current.empty())
                items.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    // The last item has no separator after it to store it in the loop.
    if (!current.empty())
        items.push_back(current);
    return items;
}

} // namespace qhost
