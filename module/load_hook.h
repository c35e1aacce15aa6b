// The library's load and unload hook, as the operating system's loader calls it
// (on a platform without such a hook, module/entry/library_entry.cpp calls it).
#pragma once

enum {
    QB_REASON_PROCESS_DETACH = 0,
    QB_REASON_PROCESS_ATTACH = 1,
    QB_REASON_THREAD_ATTACH = 2,
    QB_REASON_THREAD_DETACH = 3,
};

// Attach: keeps the instance and registers the status panel's window class;
// 0 refuses the load.  Detach: runs the unload routines and ends the use of the
// TCP/IP library.  Other reasons: nothing.  Returns 1 otherwise.
int qpmi_library_entry(void* instance, int reason, void* reserved);

// True after an attach that failed; _qpmi_init then refuses to start, for
// loaders that cannot turn a failed attach into a failed load.
bool module_load_failed();

// Routines run at detach, newest first (the worker registers free_settings).
// Returns false when the table is full.
bool register_unload_routine(void (*routine)());
