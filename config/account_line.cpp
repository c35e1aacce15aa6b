// One definition line: its fields, their limits and placeholders.
#include <climits>
#include <cstdio>
#include <cstring>

#include "config/account_file.h"
#include "resources/string_ids.h"
#include "resources/strings.h"

namespace {

constexpr int kMaxFields = 8;

bool is_separator(char c) {
    return c == ',' || c == '\t';
}

// A slice of the caller's line, without a terminator; it is valid only while that line stays
// unchanged.
struct Field {
    const char* start;
    size_t length;
};

// Splits at runs of separators; leading separators are skipped, so a field is
// never empty.  Returns the number of fields found, at most kMaxFields.
int split_fields(const char* line, Field fields[kMaxFields]) {
    int n = 0;
    const char* p = line;
    // Runs count as one separator, so "a,,b" has two fields, not three. That is why an empty
    // optional field has to be written as "-". Text after the eighth field is ignored.
    while (n < kMaxFields) {
        while (is_separator(*p))
            p++;
        if (*p == '\0')
            break;
        const char* start = p;
        while (*p != '\0' && !is_separator(*p))
            p++;
        fields[n++] = Field{start, static_cast<size_t>(p - start)};
    }
    return n;
}

// Cuts the field to what dest can hold and terminates it.
template <size_t N> void take_text(char (&dest)[N], const Field& f) {
    size_t n = f.length < N - 1 ? f.length : N - 1;
    std::memcpy(dest, f.start, n);
    dest[n] = '\0';
}

bool is_placeholder(const Field& f) {
    return f.length == 1 && f.start[0] == '-';
}

// A placeholder leaves dest untouched; it ends up empty because parse_account_line has zeroed the
// entry beforehand.
template <size_t N> void take_optional_text(char (&dest)[N], const Field& f) {
    if (!is_placeholder(f))
        take_text(dest, f);
}

// Leading blanks, an optional sign, digits up to the first non-digit; 0 without
// digits.  Values beyond 32 bits are held at the nearest limit.
int32_t field_number(const Field& f) {
    const char* p = f.start;
    const char* end = f.start + f.length;
    while (p < end && *p == ' ')
        p++;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    long long value = 0;
    for (; p < end && *p >= '0' && *p <= '9'; p++) {
        value = value * 10 + (*p - '0');
        // Capping after each digit keeps value from overflowing, however many digits follow. The
        // cap is one above INT_MAX so that "-2147483648" still comes out exactly; without the
        // minus sign the check below lowers it to 2147483647.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        value = INT_MAX;
    return static_cast<int32_t>(value);
}

template <size_t N> const char* text_of(const char (&field)[N]) {
    // A record from outside may lack its terminator; never read past the field.
    return std::memchr(field, '\0', N) ? field : "";
}

template <size_t N> const char* or_placeholder(const char (&field)[N]) {
    const char* t = text_of(field);
    return t[0] ? t : "-";
}

// A comma or tab would split the field in two when read back, and a line end would split the
// definition.
template <size_t N> bool has_breaking_character(const char (&field)[N]) {
    return std::strpbrk(text_of(field), ",\t\r\n") != nullptr;
}

template <size_t N> bool is_dash(const char (&field)[N]) {
    return std::strcmp(text_of(field), "-") == 0;
}

} // namespace

int parse_account_line(const char* line, ACCOUNT_ENTRY* entry) {
    std::memset(entry, 0, sizeof *entry);
    Field f[kMaxFields];
    int n = split_fields(line, f);
    // Host, user name, password, local user and default user must be present, if need be as "-";
    // port, headers and flags may be missing.
    if (n < 5)
        return 0;
    take_text(entry->host, f[0]);
    take_text(entry->username, f[1]);
    take_optional_text(entry->password, f[2]);
    take_optional_text(entry->local_user, f[3]);
    take_optional_text(entry->default_user, f[4]);
    if (n > 5)
        entry->port = field_number(f[5]);
    if (n > 6)
        take_optional_text(entry->special_headers, f[6]);
    if (n > 7)
        entry->flags = field_number(f[7]);
    // Covers a missing port field, a "0" and a field without digits; 110 is the standard POP3
    // port.
    if (entry->port == 0)
        entry->port = 110;
    return 1;
}

void format_account_line(const ACCOUNT_ENTRY* e, char out[kAccountLineMax + 1]) {
    // With just a host and a user this gives "mail,joe,-,-,-,110", which the parser turns back
    // into the same entry.
    int n = std::snprintf(out, kAccountLineMax + 1, "%s,%s,%s,%s,%s,%d", text_of(e->host),
                          text_of(e->username), or_placeholder(e->password),
                          or_placeholder(e->local_user), or_placeholder(e->default_user),
                          static_cast<int>(e->port));
    // snprintf returns the length it wanted to write. If that does not fit, rest would point
    // outside out and room would wrap around to a huge size.
    if (n < 0 || n >= kAccountLineMax + 1)
        return;
    const char* headers = text_of(e->special_headers);
    char* rest = out + n;
    size_t room = kAccountLineMax + 1 - n;
    // Flags are the eighth field, so the seventh must be filled even without headers: flags 4
    // gives ",-,4". With flags 0 the headers stand alone or are left out.
    if (e->flags != 0)
        std::snprintf(rest, room, ",%s,%d", or_placeholder(e->special_headers),
                      static_cast<int>(e->flags));
    else if (headers[0] != '\0')
        std::snprintf(rest, room, ",%s", headers);
}

const char* account_entry_problem(const ACCOUNT_ENTRY& e) {
    if (text_of(e.host)[0] == '\0')
        return string_text(IDS_ENTRY_NO_HOST);
    if (text_of(e.username)[0] == '\0')
        return string_text(IDS_ENTRY_NO_USER);
    if (has_breaking_character(e.host) || has_breaking_character(e.username) ||
        has_breaking_character(e.password) || has_breaking_character(e.local_user) ||
        has_breaking_character(e.default_user) || has_breaking_character(e.special_headers))
        return string_text(IDS_ENTRY_SEPARATOR);
    // A real "-" in an optional field would be read back as empty. Host and user name are not
    // tested, since the parser takes those two literally.
    if (is_dash(e.password))
        return string_text(IDS_ENTRY_DASH_PASSWORD);
    if (is_dash(e.local_user) || is_dash(e.default_user))
        return string_text(IDS_ENTRY_DASH_USER);
    if (is_dash(e.special_headers))
        return string_text(IDS_ENTRY_DASH_HEADERS);
    return nullptr;
}
