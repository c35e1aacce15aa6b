// Copying a spool file into its queue job.  The host's write takes text, so a
// NUL byte cannot be handed over; it is dropped and the rest of its line still
// goes with the message instead of being cut off at it.
#include <cstring>

#include "delivery/queue_job.h"
#include "platform/baselib/baselib.h"

namespace {

const size_t kLineBuffer = 8192;

size_t drop_nul_bytes(char* text, size_t n) {
    size_t kept = 0;
    for (size_t i = 0; i < n; i++) {
        if (text[i] != '\0')
            text[kept++] = text[i];
    }
    text[kept] = '\0';
    return kept;
}

// The spool stream served in the pieces fgets would give, with their lengths.
class PieceReader {
  public:
    explicit PieceReader(FILE* file) : file_(file) {}

    // Up to size - 1 bytes, through the first '\n'; 0 at the end of the file.
    size_t next(char* out, size_t size) {
        size_t n = 0;
        while (n + 1 < size) {
            if (pos_ == len_ && !fill())
                break;
            char c = buffer_[pos_++];
            out[n++] = c;
            if (c == '\n')
                break;
        }
        out[n] = '\0';
        return n;
    }

  private:
    bool fill() {
        len_ = std::fread(buffer_, 1, sizeof buffer_, file_);
        pos_ = 0;
        return len_ > 0;
    }

    FILE* file_;
    char buffer_[kLineBuffer];
    size_t pos_ = 0;
    size_t len_ = 0;
};

} // namespace

void copy_lines_crlf(FILE* spool, QueueJob& job) {
    PieceReader reader(spool);
    char line[kLineBuffer];
    bool line_goes_on = false; // the previous piece filled the buffer
    size_t n;
    while ((n = reader.next(line, sizeof line)) > 0) {
        bool has_end = line[n - 1] == '\n';
        drop_nul_bytes(line, n);
        trim_newline(line);
        // A line exactly as long as the buffer leaves only its line end for the
        // next read; its "\r\n" went out with it, and a second one would put an
        // empty line into the message (ending its header early).
        if (line_goes_on && has_end && line[0] == '\0') {
            line_goes_on = false;
            continue;
        }
        line_goes_on = !has_end;
        job.write(line);
        job.write("\r\n");
    }
    if (std::ferror(spool))
        job.mark_incomplete();
}

void copy_bytes(FILE* spool, QueueJob& job) {
    char piece[kLineBuffer];
    size_t n;
    while ((n = std::fread(piece, 1, sizeof piece - 1, spool)) > 0) {
        if (drop_nul_bytes(piece, n) > 0)
            job.write(piece);
    }
    if (std::ferror(spool))
        job.mark_incomplete();
}
