/* The UI thread: the one thread on which window procedures run.
 *
 * A thread becomes the UI thread while it runs ui_run_loop or a modal
 * dialog's loop.  A send from any other thread is then queued and carried out
 * by the UI thread while the sender waits; with no loop running, a send is
 * carried out on the caller's thread.  Either way window state is touched by
 * one thread at a time. */
#ifndef QB_UI_THREAD_H
#define QB_UI_THREAD_H

#include "platform/ui/ui.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Runs the loop on the calling thread until ui_quit; returns the quit code,
 * or -1 when another thread already runs a loop. */
UI_API int ui_run_loop(void);
/* Carries out the queued work and pending painting, without waiting.  On the
 * UI thread (or with no loop running) returns the number of items done;
 * from any other thread while a loop runs: -1. */
UI_API int ui_pump(void);
/* Ends the outermost loop with code (any thread). */
UI_API void ui_quit(int code);
/* 1 on the thread that runs a loop now. */
UI_API int ui_is_ui_thread(void);
/* 1 while some thread runs a loop. */
UI_API int ui_loop_running(void);

/* Starts a thread running ui_run_loop and returns once it runs (1), or 0
 * when a loop already runs.  ui_stop_thread quits that loop and joins it. */
UI_API int ui_start_thread(void);
UI_API void ui_stop_thread(void);

#ifdef __cplusplus
}
#endif

#endif
