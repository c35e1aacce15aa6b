// Joining directories and names into bounded paths.
#include "platform/baselib/baselib.h"

#include <cstring>

namespace {

const char kAlias[] = "base:";
const size_t kAliasLen = sizeof(kAlias) - 1;

bool is_sep(char c) {
    return c == QB_DIRSEP || c == '/';
}

// Appends text to out (length *len, capacity PTH_MAX); false when it would not fit.
bool append(char* out, size_t* len, const char* text, size_t n) {
    if (n >= PTH_MAX - *len) {
        return false;
    }
    std::memcpy(out + *len, text, n);
    *len += n;
    out[*len] = '\0';
    return true;
}

// Appends part after exactly one separator (none when out is empty or part is).
bool append_part(char* out, size_t* len, const char* part) {
    if (*len > 0) {
        while (is_sep(*part)) {
            ++part;
        }
    }
    size_t n = std::strlen(part);
    if (n == 0) {
        return true;
    }
    if (*len > 0 && !is_sep(out[*len - 1]) && !append(out, len, QB_DIRSEP_STR, 1)) {
        return false;
    }
    return append(out, len, part, n);
}

// The alias is recognised without regard to case, as the settings it comes from are.
bool starts_with_alias(const char* dir) {
    for (size_t i = 0; i < kAliasLen; ++i) {
        char c = dir[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != kAlias[i]) {
            return false;
        }
    }
    return true;
}

bool build(char* out, const char* dir, const char* name) {
    size_t len = 0;
    out[0] = '\0';
    if (starts_with_alias(dir)) {
        const char* base = pth_get_base_directory();
        if (base == nullptr) {
            return false;
        }
        if (!append(out, &len, base, std::strlen(base)) ||
            !append_part(out, &len, dir + kAliasLen)) {
            return false;
        }
    } else if (!append(out, &len, dir, std::strlen(dir))) {
        return false;
    }
    return append_part(out, &len, name);
}

} // namespace

extern "C" QB_API int pth_make_path(char* out, const char* dir, const char* name) {
    if (out == nullptr) {
        return 0;
    }
    if (!build(out, dir ? dir : "", name ? name : "")) {
        out[0] = '\0';
        return 0;
    }
    return 1;
}

extern "C" QB_API int qb_dirname(const char* path, char* out) {
    if (out == nullptr) {
        return 0;
    }
    out[0] = '\0';
    if (path == nullptr) {
        return 0;
    }
    const char* last = nullptr;
    for (const char* p = path; *p; ++p) {
        if (is_sep(*p)) {
            last = p;
        }
    }
    if (last == nullptr) {
        out[0] = '.';
        out[1] = '\0';
        return 1;
    }
    // Doubled separators before the name belong to the cut as well; the root
    // keeps its one separator.
    while (last > path && is_sep(last[-1])) {
        --last;
    }
    size_t n = last == path ? 1 : static_cast<size_t>(last - path);
    if (n >= PTH_MAX) {
        return 0;
    }
    std::memcpy(out, path, n);
    out[n] = '\0';
    return 1;
}
