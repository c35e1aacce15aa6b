// SIGINT and SIGTERM end the host.  They are blocked in every thread and taken
// with sigtimedwait by the main thread, so no work ever runs in a handler.
#pragma once

namespace qhost {

// Blocks SIGINT and SIGTERM in the calling thread, and so in every thread it
// starts afterwards (call it before any thread exists); ignores SIGPIPE.
void block_stop_signals();

// Waits up to ms milliseconds; the signal number that arrived, or 0.
int wait_for_stop_signal(int ms);

} // namespace qhost
