/* Reading a secret (a password) without showing it. */
#ifndef QB_SECRET_INPUT_H
#define QB_SECRET_INPUT_H

#include "platform/baselib/baselib.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reads one line from standard input into buf (size bytes, NUL-terminated, line
 * end removed).  When standard input is a terminal its echo is off while the
 * line is typed.  Returns the length read, or -1 at the end of the input or when
 * the line does not fit into buf, or QB_SECRET_HAS_NUL when the line holds a NUL
 * byte, which no C string can carry (buf is cleared in both cases). */
#define QB_SECRET_HAS_NUL (-2)
QB_API int qb_read_secret(char* buf, int size);

/* 1 when standard input is a terminal. */
QB_API int qb_stdin_is_terminal(void);

#ifdef __cplusplus
}
#endif

#endif
