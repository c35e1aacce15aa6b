// The program: set up the host, load and run the module, stop on a signal.
#pragma once

namespace qhost {

// Exit statuses.
enum {
    EXIT_OK = 0,
    EXIT_INIT_FAILED = 1, // the host or the module could not be set up
    EXIT_ONCE_TIMEOUT = 2,
    EXIT_ONCE_INTERRUPTED = 3,
    EXIT_USAGE = 64
};

// Runs the host; returns the exit status.  The host's state is left in place
// for the module's worker thread, which runs until the process ends: the
// caller ends the process with _Exit, without static destructors.
int run_host(int argc, char** argv);

} // namespace qhost
