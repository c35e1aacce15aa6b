/*
 * Builds JSON text by appending to a string the caller owns. String contents are copied in
 * alternating steps: a run of plain ASCII in one append, then a single byte or sequence that needs
 * an escape, a UTF-8 check or a replacement. The returning form and the array form both go through
 * that same loop, so what gets escaped is decided in one place. Times take a separate path,
 * through a per-thread object built on the format function here.
 */
#include "host/json_text.h"

#include "host/date_text.h"

#include <cstdio>

namespace qhost {

namespace {

// Length of the valid UTF-8 sequence at text[i], or 0 when it is not one.
size_t utf8_length(std::string_view text, size_t i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char c = byte(i);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // A lead byte of 0xC0 or 0xC1 could only begin an overlong form. The length test must stay
    // ahead of the continuation checks, which would otherwise read past the end of a cut-off
    // sequence.
    if (n == 0 || (n > 1 && c < 0xC2) || i + n > text.size())
        return 0;
    for (size_t k = 1; k < n; ++k)
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
    // After 0xE0 a lower second byte would spell a value below U+0800, which has a shorter form.
    if (n == 3 && c == 0xE0 && byte(i + 1) < 0xA0)
        return 0;
    // 0xED followed by 0xA0 or more is a surrogate, U+D800 to U+DFFF, which UTF-8 excludes.
    if (n == 3 && c == 0xED && byte(i + 1) >= 0xA0)
        return 0;
    // The same overlong rule for values below U+10000, and the upper bound: F4 8F BF BF is
    // U+10FFFF, the last code point.
    if (n == 4 &&
        ((c == 0xF0 && byte(i + 1) < 0x90) || c > 0xF4 || (c == 0xF4 && byte(i + 1) >= 0x90)))
        return 0;
    return n;
}

void append_escape(std::string& out, unsigned char c) {
    switch (c) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    default:
        break;
    }
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
    out += buffer;
}

// Plain printable ASCII needs no escape and no check: it is copied a run at a
// time, which is nearly all of what the host writes.
bool plain_byte(unsigned char c) {
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

void format_iso(const std::tm& tm, long utc_offset, char* text, size_t size) {
    // The sign is taken before dividing, as -1800 / 3600 is 0 and would lose it; that offset is
    // written -00:30.
    char sign = utc_offset < 0 ? '-' : '+';
    long offset = utc_offset < 0 ? -utc_offset : utc_offset;
    std::snprintf(text, size, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, sign, offset / 3600,
                  (offset / 60) % 60);
}

} // namespace

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    for (size_t i = 0; i < text.size();) {
        size_t run = i;
        while (run < text.size() && plain_byte(static_cast<unsigned char>(text[run])))
            ++run;
        out.append(text.substr(i, run - i));
        if (run == text.size())
            break;
        i = run;
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == '"' || c == '\\') {
            append_escape(out, c);
            ++i;
            continue;
        }
        size_t n = utf8_length(text, i);
        if (n == 0) {
            // Only one byte is skipped, so a valid character right after a bad byte survives: C3
            // 41 gives U+FFFD and then A.
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(text.substr(i, n));
        i += n;
    }
    out += '"';
}

std::string json_string(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    append_json_string(out, text);
    return out;
}

void append_json_string_array(std::string& out, const std::vector<std::string>& items) {
    out += '[';
    for (size_t i = 0; i < items.size(); ++i) {
        if (i)
            out += ',';
        append_json_string(out, items[i]);
    }
    out += ']';
}

std::string iso_local_time(std::time_t t) {
    thread_local ReadingText time(format_iso);
    return time.of(t);
}

} // namespace qhost
