// Copying a spool file into its queue job, the same way for both delivery
// modes, so that one message gives one and the same job.
//
// Every line end goes to the host as CR LF, the line end of its interface,
// whether the spool file holds LF or CR LF.  A line longer than one piece goes
// over in several writes with nothing added between them: the host takes text
// as it comes, so the line arrives whole.  The host's write takes text, so a
// NUL byte cannot be handed over; it is dropped, counted, and the rest of its
// line still goes with the message.
#include <cstdio>
#include <string>
#include <vector>

#include "delivery/queue_job.h"

namespace {

// Text gathered before it goes to the job, and the size of each read: large,
// so that a big message costs few calls.
constexpr size_t kPieceSize = 64 * 1024;
constexpr size_t kReadSize = 64 * 1024;

// Where each run of plain text ends: at a NUL, a CR or an LF, or the end.
const char* plain_run_end(const char* p, const char* end) {
    while (p < end && *p != '\0' && *p != '\r' && *p != '\n')
        p++;
    return p;
}

class PieceWriter {
  public:
    explicit PieceWriter(QueueJob& job) : job_(job) { piece_.reserve(kPieceSize + 64); }

    void put(const char* text, size_t n) {
        if (n == 0)
            return;
        piece_.append(text, n);
        at_line_start_ = false;
        if (piece_.size() >= kPieceSize)
            flush(); // a long line goes in several pieces
    }
    // Both bytes in one piece: a CR at the end of one write and its LF at the
    // start of the next would still be one line end, but need not be.
    void put_line_end() {
        piece_.append("\r\n", 2);
        at_line_start_ = true;
        if (piece_.size() >= kPieceSize)
            flush();
    }
    void flush() {
        if (piece_.empty())
            return;
        job_.write(piece_);
        piece_.clear();
    }
    // Nothing written yet counts as a line start.
    bool ends_line() const { return at_line_start_; }

  private:
    QueueJob& job_;
    std::string piece_;
    bool at_line_start_ = true;
};

} // namespace

long copy_message(FILE* spool, QueueJob& job) {
    PieceWriter out(job);
    std::vector<char> block(kReadSize);
    long nul_bytes = 0;
    bool held_cr = false; // a CR that may be the first half of CR LF
    size_t n;
    while ((n = std::fread(block.data(), 1, block.size(), spool)) > 0) {
        const char* p = block.data();
        const char* end = p + n;
        while (p < end) {
            if (held_cr) {
                held_cr = false;
                if (*p == '\n') {
                    out.put_line_end();
                    p++;
                    continue;
                }
                out.put("\r", 1);
            }
            const char* stop = plain_run_end(p, end);
            out.put(p, static_cast<size_t>(stop - p));
            if (stop == end)
                break;
            if (*stop == '\0')
                nul_bytes++;
            else if (*stop == '\r')
                held_cr = true;
            else
                out.put_line_end();
            p = stop + 1;
        }
    }
    // The last line gets its line end even when the file stops short of it.
    if (held_cr || !out.ends_line())
        out.put_line_end();
    out.flush();
    if (std::ferror(spool))
        job.mark_incomplete();
    return nul_bytes;
}
