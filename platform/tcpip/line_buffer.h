// The read buffer of a connection: one receive fills it, lines are served from
// it.  Kept free of sockets so that its splitting of lines can be checked with
// any sequence of chunks.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>

#include "platform/tcpip/deadline.h"
#include "platform/tcpip/tcpip.h"

namespace qtcpip {

class LineBuffer {
  public:
    static constexpr std::size_t kDefaultCapacity = 64 * 1024;

    explicit LineBuffer(std::size_t capacity = kDefaultCapacity)
        : data_(new char[capacity]), capacity_(capacity) {}

    // Bytes received but not yet handed out.
    std::size_t buffered() const { return end_ - begin_; }

    // Copies the next line, line end included, into out and NUL-terminates it:
    // at most size - 1 characters (and at most the capacity), so a longer line
    // comes back in pieces.  At the end of the stream the unterminated rest is
    // returned as a last piece.  fill(dst, room) is called for more bytes and
    // returns an IoResult.  Returns the length, or -1 with error set.
    template <class Fill> int get_line(char* out, int size, Fill&& fill, int& error) {
        if (out == nullptr || size < 2) {
            error = TCP_ERR_BAD_ARGUMENT;
            return -1;
        }
        std::size_t limit = static_cast<std::size_t>(size) - 1;
        if (limit > capacity_) {
            limit = capacity_;
        }
        for (;;) {
            std::size_t avail = buffered();
            std::size_t look = avail < limit ? avail : limit;
            const char* start = data_.get() + begin_;
            if (const void* nl = std::memchr(start, '\n', look)) {
                return take(out, static_cast<const char*>(nl) - start + 1);
            }
            if (avail >= limit) {
                return take(out, limit);
            }
            IoResult got = refill(fill);
            if (got.error != 0) {
                error = got.error;
                return -1;
            }
            if (got.bytes == 0) {
                if (buffered() > 0) {
                    return take(out, buffered());
                }
                error = TCP_ERR_CLOSED;
                return -1;
            }
        }
    }

  private:
    int take(char* out, std::size_t n) {
        std::memcpy(out, data_.get() + begin_, n);
        out[n] = '\0';
        begin_ += n;
        if (begin_ == end_) {
            begin_ = end_ = 0;
        }
        return static_cast<int>(n);
    }

    template <class Fill> IoResult refill(Fill& fill) {
        // Moving the unread rest to the front costs no more than the room it
        // frees, and a fuller read means fewer reads per body.
        if (begin_ > 0 && (end_ == capacity_ || begin_ >= end_ - begin_)) {
            std::memmove(data_.get(), data_.get() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        IoResult got = fill(data_.get() + end_, capacity_ - end_);
        if (got.error == 0 && got.bytes > 0) {
            end_ += static_cast<std::size_t>(got.bytes);
        }
        return got;
    }

    std::unique_ptr<char[]> data_;
    std::size_t capacity_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

} // namespace qtcpip
