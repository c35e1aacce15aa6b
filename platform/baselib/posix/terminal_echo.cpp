#include "platform/baselib/terminal_echo.h"

#include <termios.h>
#include <unistd.h>

#include "platform/baselib/secret_input.h"

namespace qb_baselib {

namespace {

// The modes before echo went off; only one secret is read at a time.
termios g_saved{};

} // namespace

EchoOff::EchoOff() {
    if (tcgetattr(STDIN_FILENO, &g_saved) != 0)
        return;
    termios quiet = g_saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
}

EchoOff::~EchoOff() {
    if (active_)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
}

} // namespace qb_baselib

extern "C" QB_API int qb_stdin_is_terminal(void) {
    return isatty(STDIN_FILENO) ? 1 : 0;
}
