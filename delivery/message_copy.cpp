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

#include "delivery/queue_job.h"

namespace {

// One write to the host: at most this many bytes and the terminator.
constexpr size_t kPieceSize = 8192;
constexpr size_t kReadSize = 8192;

class PieceWriter {
  public:
    explicit PieceWriter(QueueJob& job) : job_(job) { piece_.reserve(kPieceSize); }

    void put(char c) {
        if (piece_.size() + 1 >= kPieceSize)
            flush();
        piece_.push_back(c);
        last_ = c;
    }
    void put_line_end() {
        // Both bytes in one piece: a CR at the end of one write and its LF at
        // the start of the next would still be one line end, but need not be.
        if (piece_.size() + 2 >= kPieceSize)
            flush();
        put('\r');
        put('\n');
    }
    void flush() {
        if (piece_.empty())
            return;
        job_.write(piece_.c_str());
        piece_.clear();
    }
    bool ends_line() const { return last_ == '\n' || last_ == '\0'; }

  private:
    QueueJob& job_;
    std::string piece_;
    char last_ = '\0'; // nothing written yet counts as a line start
};

} // namespace

long copy_message(FILE* spool, QueueJob& job) {
    PieceWriter out(job);
    char block[kReadSize];
    long nul_bytes = 0;
    bool held_cr = false; // a CR that may be the first half of CR LF
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, spool)) > 0) {
        for (size_t i = 0; i < n; i++) {
            char c = block[i];
            if (c == '\0') {
                nul_bytes++;
                continue;
            }
            if (held_cr) {
                held_cr = false;
                if (c == '\n') {
                    out.put_line_end();
                    continue;
                }
                out.put('\r');
            }
            if (c == '\r')
                held_cr = true;
            else if (c == '\n')
                out.put_line_end();
            else
                out.put(c);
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
