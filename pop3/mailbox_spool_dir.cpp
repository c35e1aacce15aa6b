#include "pop3/mailbox_spool_dir.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/baselib/baselib.h"

namespace {

// FNV-1a, 64 bits: stable across builds and platforms, which the directory
// names must be, since a later version must find the files an earlier one left.
struct Fnv1a {
    uint64_t value = 14695981039346656037ull;
    void add(unsigned char c) {
        value ^= c;
        value *= 1099511628211ull;
    }
    void add_text(const char* text, bool fold_case) {
        for (const char* p = text; *p != '\0'; ++p) {
            unsigned char c = static_cast<unsigned char>(*p);
            add(fold_case && c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c);
        }
        add(0); // "ab" + "c" and "a" + "bc" differ
    }
};

} // namespace

bool mailbox_spool_dir(const char* scratch_dir, const char* host, int port, const char* user,
                       char* out, size_t out_size) {
    Fnv1a hash;
    hash.add_text(host, true);
    char port_text[16];
    std::snprintf(port_text, sizeof port_text, "%d", port);
    hash.add_text(port_text, false);
    hash.add_text(user, false);
    uint32_t folded = static_cast<uint32_t>(hash.value ^ (hash.value >> 32));
    size_t len = std::strlen(scratch_dir);
    const char* sep = len > 0 && scratch_dir[len - 1] == QB_DIRSEP ? "" : QB_DIRSEP_STR;
    int n =
        std::snprintf(out, out_size, "%s%sM%08X", scratch_dir, sep, static_cast<unsigned>(folded));
    return n > 0 && static_cast<size_t>(n) < out_size;
}
