// One logical header line: a physical line with its continuation lines.
#include "delivery/header_reader.h"

#include "platform/baselib/baselib.h"

namespace {
bool is_blank(int c) {
    return c == ' ' || c == '\t';
}
} // namespace

// CR is dropped wherever it stands, so CR LF and LF files read alike.  NUL is
// dropped as well: kept, it would end the line's text early, and at the start
// of a line it would read as the blank line that ends the header.  The field
// is read whole however long it is: a field cut short could end in a fragment
// of an address that reads as another, local one.
// Byte by byte, each byte without the stream's lock: a header is read twice
// per message, and taking the lock for every byte was most of that work.  The
// bytes gather in a small block that goes into out a block at a time.
void read_header_line(FILE* file, std::string* out) {
    out->clear();
    char block[256];
    size_t n = 0;
    for (;;) {
        int c = qb_getc_alone(file);
        if (c == EOF)
            break;
        if (c == '\r' || c == '\0')
            continue;
        if (c == '\n') {
            if (out->empty() && n == 0)
                return;
            int next = qb_getc_alone(file);
            if (!is_blank(next)) {
                if (next != EOF)
                    std::ungetc(next, file);
                break;
            }
            c = next;
        }
        if (n == sizeof block) {
            out->append(block, n);
            n = 0;
        }
        block[n++] = static_cast<char>(c);
    }
    out->append(block, n);
}
