// The local addresses of one header value, appended to the recipient file.
#include "delivery/address_collector.h"

#include <cstdio>
#include <cstring>

#include "module/host_ops.h"

namespace {
constexpr size_t kWorkSize = 256;
// An element that fills the work buffer: longer than any address RFC 5321 allows.
constexpr size_t kCutLength = kWorkSize - 1;
} // namespace

int collect_local_addresses(FILE* rcpts, const char* value) {
    if (value == nullptr)
        return 0;
    char work[kWorkSize];
    char scratch132[132];
    char scratch128[128];
    int found = 0;
    work[0] = '\0';
    int position = host_next_address(work, value, 0);
    work[sizeof work - 1] = '\0';
    while (work[0] != '\0') {
        host_extract_address(work, work, static_cast<int>(sizeof work));
        work[sizeof work - 1] = '\0';
        trim_trailing_whitespace(work);
        // An address as long as the buffer may have been cut, and what is left
        // of it can read as another address: it is never taken.
        bool whole = std::strlen(work) < kCutLength;
        if (whole && work[0] != '\0' && host_is_local_address(work, scratch132, scratch128) > 0) {
            std::fprintf(rcpts, "%s\n", work);
            found++;
        }
        int previous = position;
        work[0] = '\0';
        position = host_next_address(work, value, position);
        work[sizeof work - 1] = '\0';
        // A position that does not move on would repeat the same element forever.
        if (position <= previous)
            break;
    }
    return found;
}
