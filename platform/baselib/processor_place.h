// Keeping a thread on one processor.  Threads that hand work to each other
// many times a second and mostly wait in between (for the disk) cost more in
// wake-ups than in work when the scheduler spreads them: each wake-up then
// starts an idle processor, which on a virtual machine is dearer than the
// woken thread's whole turn.  Each back end has its own form.
#pragma once

#include <cstdint>

namespace qb_internal {

// A processor and the set the thread that recorded it was allowed to use.
class ProcessorPlace {
  public:
    // Where the calling thread runs now; invalid where the back end cannot
    // tell or cannot keep a thread anywhere.
    static ProcessorPlace of_caller();
    bool valid() const { return processor_ >= 0; }
    // Keeps the calling thread on the recorded processor (true), or lets it
    // go back to the recorded set (false).  False when that failed.
    bool keep_caller(bool on_processor) const;

    // Processors a place can name: one bit each in allowed_.
    static constexpr int kWords = 16;
    static constexpr int kProcessors = 64 * kWords;

  private:
    int processor_ = -1;
    uint64_t allowed_[kWords] = {};
};

} // namespace qb_internal
