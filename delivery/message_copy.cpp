// Copying a spool file into its queue job, the same way for both delivery
// modes, so that one message gives one and the same job.
//
// Every line end goes to the host as CR LF, the line end of its interface,
// whether the spool file holds LF or CR LF.  A line longer than one piece goes
// over in several writes with nothing added between them: the host takes text
// as it comes, so the line arrives whole.  The host's write takes text, so a
// NUL byte cannot be handed over; it is dropped, counted, and the rest of its
// line still goes with the message.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "delivery/queue_job.h"

namespace {

// Text gathered before it goes to the job: large, so that a big message costs
// few host calls.  Each read is smaller: several messages are copied at once,
// and a read's cost is small beside its bytes' handling.
constexpr size_t kPieceSize = 64 * 1024;
constexpr size_t kReadSize = 16 * 1024;
constexpr size_t kFirstRoom = 4 * 1024;
constexpr size_t kPieceSlack = 1024; // a line that crosses the piece's size

// Where the next byte of one kind lies in [p, end), or end when there is none.
const char* next_of(const char* p, const char* end, char c) {
    const void* at = std::memchr(p, c, static_cast<size_t>(end - p));
    return at != nullptr ? static_cast<const char*>(at) : end;
}

// Finds where each run of plain text in a block ends: at a NUL, a CR or an LF,
// or the block's end.  CR and NUL are rare, so where the next of each lies is
// kept and looked for again only once passed: a line costs one search.
class RunFinder {
  public:
    RunFinder(const char* begin, const char* end)
        : end_(end), cr_(next_of(begin, end, '\r')), nul_(next_of(begin, end, '\0')) {}

    const char* run_end(const char* p) {
        if (cr_ < p)
            cr_ = next_of(p, end_, '\r');
        if (nul_ < p)
            nul_ = next_of(p, end_, '\0');
        const char* rare = cr_ < nul_ ? cr_ : nul_;
        return next_of(p, rare, '\n');
    }

  private:
    const char* end_;
    const char* cr_;
    const char* nul_;
};

class PieceWriter {
  public:
    explicit PieceWriter(QueueJob& job) : job_(job) {}

    void put(const char* text, size_t n) {
        if (n == 0)
            return;
        make_room(n);
        std::memcpy(room_.get() + size_, text, n);
        size_ += n;
        at_line_start_ = false;
        if (size_ >= kPieceSize)
            flush(); // a long line goes in several pieces
    }
    // Both bytes in one piece: a CR at the end of one write and its LF at the
    // start of the next would still be one line end, but need not be.
    void put_line_end() { put_line(nullptr, 0); }
    // A line's text and its line end: most lines are just that.
    void put_line(const char* text, size_t n) {
        make_room(n + 2);
        char* at = room_.get() + size_;
        if (n > 0)
            std::memcpy(at, text, n);
        at[n] = '\r';
        at[n + 1] = '\n';
        size_ += n + 2;
        at_line_start_ = true;
        if (size_ >= kPieceSize)
            flush();
    }
    void flush() {
        if (size_ == 0)
            return;
        room_[size_] = '\0';
        job_.write(room_.get(), size_);
        size_ = 0;
    }
    // Nothing written yet counts as a line start.
    bool ends_line() const { return at_line_start_; }

  private:
    // Most messages are far smaller than a piece: a piece's room is taken only
    // once a message needs more than the first room.  Growing a step at a
    // time would copy the piece over and over.  One byte more for the NUL the
    // host's write needs.
    void make_room(size_t n) {
        if (size_ + n < capacity_)
            return;
        size_t wanted = capacity_ == 0 && n < kFirstRoom
                            ? kFirstRoom
                            : std::max(size_ + n + 1, kPieceSize + kPieceSlack);
        auto bigger = std::make_unique_for_overwrite<char[]>(wanted);
        if (size_ > 0)
            std::memcpy(bigger.get(), room_.get(), size_);
        room_ = std::move(bigger);
        capacity_ = wanted;
    }

    QueueJob& job_;
    // Not cleared: only what was put is handed on.
    std::unique_ptr<char[]> room_;
    size_t size_ = 0;
    size_t capacity_ = 0;
    bool at_line_start_ = true;
};

} // namespace

long copy_message(FILE* spool, QueueJob& job) {
    PieceWriter out(job);
    // Not cleared: only what fread filled is read.
    auto block = std::make_unique_for_overwrite<char[]>(kReadSize);
    long nul_bytes = 0;
    bool held_cr = false; // a CR that may be the first half of CR LF
    size_t n;
    while ((n = std::fread(block.get(), 1, kReadSize, spool)) > 0) {
        const char* p = block.get();
        const char* end = p + n;
        RunFinder runs(p, end);
        while (p < end) {
            if (*p == '\0') { // left out, also between a CR and its LF
                nul_bytes++;
                p++;
                continue;
            }
            if (held_cr) {
                held_cr = false;
                if (*p == '\n') {
                    out.put_line_end();
                    p++;
                    continue;
                }
                out.put("\r", 1);
            }
            const char* stop = runs.run_end(p);
            if (stop != end && *stop == '\n') {
                out.put_line(p, static_cast<size_t>(stop - p));
                p = stop + 1;
                continue;
            }
            out.put(p, static_cast<size_t>(stop - p));
            if (stop == end)
                break;
            if (*stop == '\0')
                nul_bytes++;
            else
                held_cr = true;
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
