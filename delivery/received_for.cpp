// The for-clause of a "Received:" header: the envelope recipient that a relay
// recorded, the last resort before the default user.
#include "delivery/received_for.h"

#include <cstdio>
#include <cstring>

#include "delivery/ascii_text.h"
#include "module/host_ops.h"
#include "platform/baselib/baselib.h"

namespace {

const int kAddressMax = 255;

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

void take_address(const char* start, char* out) {
    if (*start == '<') {
        host_extract_address(out, start, kAddressMax);
        out[kAddressMax] = '\0';
        return;
    }
    size_t n = std::strcspn(start, " \t;");
    if (n > static_cast<size_t>(kAddressMax))
        n = kAddressMax;
    std::memcpy(out, start, n);
    out[n] = '\0';
}

} // namespace

void find_received_for(const char* text, char* out) {
    out[0] = '\0';
    for (const char* p = text; *p != '\0'; p++) {
        if (is_blank(*p) && equal_nocase_n(p + 1, "for ", 4)) {
            take_address(skipws(p + 5), out);
            return;
        }
    }
}
