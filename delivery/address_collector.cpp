// The local addresses of one header value, appended to the recipient file.
#include "delivery/address_collector.h"

#include <cstdio>

#include "module/host_ops.h"

int collect_local_addresses(FILE* rcpts, const char* value) {
    if (value == nullptr)
        return 0;
    char work[256];
    char scratch132[132];
    char scratch128[128];
    int found = 0;
    work[0] = '\0';
    int position = host_next_address(work, value, 0);
    work[sizeof work - 1] = '\0';
    while (work[0] != '\0') {
        host_extract_address(work, work, 255);
        work[sizeof work - 1] = '\0';
        trim_trailing_whitespace(work);
        if (work[0] != '\0' && host_is_local_address(work, scratch132, scratch128) > 0) {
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
