// One logical header line: a physical line with its continuation lines.
#include "delivery/header_reader.h"

namespace {
bool is_blank(int c) {
    return c == ' ' || c == '\t';
}
} // namespace

// CR is dropped wherever it stands, so CR LF and LF files read alike.  NUL is
// dropped as well: kept, it would end the line's text early, and at the start
// of a line it would read as the blank line that ends the header.
void read_header_line(FILE* file, char* buffer, int size) {
    if (buffer == nullptr || size <= 0)
        return;
    const int limit = size >= 2 ? size - 2 : 0;
    int stored = 0;
    for (;;) {
        int c = std::getc(file);
        if (c == EOF)
            break;
        if (c == '\r' || c == '\0')
            continue;
        if (c == '\n') {
            if (stored == 0)
                break;
            int next = std::getc(file);
            if (!is_blank(next)) {
                if (next != EOF)
                    std::ungetc(next, file);
                break;
            }
            c = next;
        }
        if (stored < limit)
            buffer[stored++] = static_cast<char>(c);
    }
    buffer[stored] = '\0';
}
