// The worker's wait between two passes of its loop, cut short when the host or
// the panel asks for something the worker must act on (a poll, a pause ending),
// so that a request is taken at once instead of at the next step.
#pragma once

// Ends the worker's current wait, or the next one if it is not waiting.
void poll_wake();
// Waits ms milliseconds, or until poll_wake is called.
void poll_wait_ms(unsigned ms);
