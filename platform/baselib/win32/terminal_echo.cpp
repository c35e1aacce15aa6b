#include "platform/baselib/terminal_echo.h"

#include <io.h>
#include <stdio.h>
#include <windows.h>

#include "platform/baselib/secret_input.h"

namespace qb_baselib {

namespace {

// The console's modes before echo went off; only one secret is read at a time.
DWORD g_saved = 0;

} // namespace

EchoOff::EchoOff() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (in == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &g_saved))
        return;
    active_ = SetConsoleMode(in, g_saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
}

EchoOff::~EchoOff() {
    if (active_) {
        SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), g_saved);
        // The typed line end was not echoed either.
        fputs("\n", stderr);
    }
}

} // namespace qb_baselib

extern "C" QB_API int qb_stdin_is_terminal(void) {
    return _isatty(_fileno(stdin)) ? 1 : 0;
}
