/* The base library: paths in the host's base directory, line and keyword
 * handling, linked lists, directory search, random numbers, and the few file,
 * thread and time services that the module needs from an operating system.
 *
 * One instance per process: the host sets the base directory, the module reads
 * it.  Every function is safe to call from any thread unless it says otherwise.
 */
#ifndef QB_BASELIB_H
#define QB_BASELIB_H

#include <stdint.h>
#include <stdio.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#if defined(QB_BUILDING_BASELIB)
#define QB_API __declspec(dllexport)
#else
#define QB_API __declspec(dllimport)
#endif
#define QB_DIRSEP '\\'
#define QB_DIRSEP_STR "\\"
#else
#define QB_API __attribute__((visibility("default")))
#define QB_DIRSEP '/'
#define QB_DIRSEP_STR "/"
#endif

/* Longest path any pth_* call produces, terminator included. */
#define PTH_MAX 260

/* ---- paths ---------------------------------------------------------------- */

/* Sets the directory that the alias "base:" stands for.  Called once by the host
 * at start-up, before the module is loaded. */
QB_API void pth_set_base_directory(const char* dir);
QB_API const char* pth_get_base_directory(void);

/* Joins dir and name into out (PTH_MAX bytes).  dir is a directory path or the
 * alias "base:"; name may be empty.  Returns 1, or 0 with out empty when the
 * result would not fit or the base directory is unset. */
QB_API int pth_make_path(char* out, const char* dir, const char* name);

/* Creates a directory and every missing parent.  Returns 1 on success (also
 * when it already exists as a directory), 0 on failure. */
QB_API int pth_create_path(const char* path);

/* Creates the directory path (its parent must exist) readable by its owner
 * only, and makes its entry durable in the parent.  Returns 1 when path is
 * such a directory of this user afterwards (also when it already was), 0 when
 * it cannot be made or something else of that name is there (a link too). */
QB_API int qb_create_private_dir(const char* path);

/* 0: nothing of that name exists; 1: a file; 2: a directory; 3: something else. */
QB_API int check_existence(const char* path);

/* ---- lines and keywords ---------------------------------------------------- */

#define PARSE_KEYWORD_SIZE 60
#define PARSE_VALUE_SIZE 120

/* Splits line at its first sep into keyword (PARSE_KEYWORD_SIZE bytes) and value
 * (PARSE_VALUE_SIZE bytes), both trimmed of blanks and the line end, each cut to
 * its buffer.  Returns 1 when the line holds a keyword; 0 for blank lines and
 * comments (first non-blank character ';' or '*'). */
QB_API int parse_line(const char* line, char* keyword, char* value, char sep);

/* Removes a trailing "\n", "\r\n" or "\r".  Returns line. */
QB_API char* trim_newline(char* line);
/* Removes trailing blanks, tabs and line ends.  Returns text. */
QB_API char* trim_trailing_whitespace(char* text);
/* Returns the first character of text that is not a blank or a tab. */
QB_API char* skipws(const char* text);

/* ---- lists ------------------------------------------------------------------ */

typedef struct LIST_NODE {
    struct LIST_NODE* next;
    struct LIST_NODE* prev;
    uint16_t flags; /* owned by whoever shows the list: bit 0 selected, bit 2 focus */
    int tag;
    void* data;
} LIST_NODE;

typedef struct LIST {
    LIST_NODE* head;
    LIST_NODE* tail;
    int count;
    int item_size; /* > 0: add_list_item_a copies item_size bytes and owns the copy */
    int flags;
} LIST;

/* Empties list (freeing its nodes and the copies it owns) and sets it up for
 * items of item_size bytes (0: the caller's pointers are stored as given and
 * stay the caller's).  A list must be zero-filled or set up before the first
 * call.  copy and reserved are kept for the caller's own meaning. */
QB_API void setup_list(LIST* list, int item_size, int copy, int reserved);
/* Appends a node; returns it, or null when memory ran out. */
QB_API LIST_NODE* add_list_item_a(LIST* list, const void* data, int tag);
/* Unlinks and frees node (and the copy the list owns). */
QB_API void del_list_item(LIST* list, LIST_NODE* node);
/* Frees every node; the list is empty afterwards and keeps its item size. */
QB_API void del_list(LIST* list);

/* ---- directory search ------------------------------------------------------- */

typedef struct FF_BLOCK {
    char name[256]; /* the found file's name, first as the callers rely on */
    int64_t size;
    int attributes;
    void* handle;          /* search state; owned by the library */
    char pattern[PTH_MAX]; /* the file-name pattern, e.g. "*.QDD" */
} FF_BLOCK;

/* Starts a search for pattern (a directory and a file-name pattern with * and ?,
 * matched without regard to case).  Only regular files are returned, never
 * links to them.  attributes
 * and reserved are 0 for plain files.  Returns 0 when a file was found (its name
 * is in block->name), nonzero when there is none; the block must be ended with
 * ff_endfind in both cases. */
QB_API int ff_findfirst(const char* pattern, FF_BLOCK* block, int attributes, int reserved);
/* 0 when a further file was found. */
QB_API int ff_findnext(FF_BLOCK* block);
QB_API void ff_endfind(FF_BLOCK* block);

/* ---- random numbers --------------------------------------------------------- */

QB_API void g_randomize(void);
/* A number from 0 to range - 1 (0 when range < 1). */
QB_API int g_random(int range);

/* ---- files: durability and secrecy ------------------------------------------ */

/* Opens like fopen, but a file it creates is readable and writable by its owner
 * only, from the first byte on, and a last path component that is a symbolic
 * link is refused (errno ELOOP). */
QB_API FILE* qb_fopen_private(const char* path, const char* mode);
/* Opens like qb_fopen_private, but always as a new file: whatever stands under
 * the name (a stale file, a planted link) is removed first and the file is then
 * created exclusively, never through a link. */
QB_API FILE* qb_fopen_fresh(const char* path, const char* mode);
/* Creates a new owner-only file from a template ending in "XXXXXX" (replaced in
 * place by a name that did not exist) and opens it for writing. */
QB_API FILE* qb_fopen_unique(char* path_template);
/* Opens an existing file for reading only when it is a regular file that this
 * user owns, reached without following a link; null (errno ELOOP, EPERM or the
 * open's error) otherwise. */
QB_API FILE* qb_fopen_owned(const char* path, const char* mode);
/* Opens an existing file of this user's for writing afresh, emptied first: only
 * a plain file with no other name, reached without following a link; null
 * (errno ELOOP, EPERM or the open's error) otherwise.  mode starts with 'w'. */
QB_API FILE* qb_fopen_reused(const char* path, const char* mode);
/* Cuts path to nothing under the same conditions as qb_fopen_reused.  Returns
 * 1 when it is so emptied. */
QB_API int qb_empty_file_at(const char* path);
/* Flushes stream and forces its data to disk.  Returns 1 on success. */
QB_API int qb_fsync_file(FILE* stream);
/* Forces a directory's entries (creations, renames, removals) to disk. */
QB_API int qb_fsync_dir(const char* dir);
/* Flushes stream and starts writing its data to disk without waiting, so that
 * a later sync finds most of it written.  Only a hint: returns 1 when the
 * flush succeeded, whether or not the system took the hint. */
QB_API int qb_start_writeback(FILE* stream);
/* The next byte of a stream that the calling thread alone reads, as getc,
 * without taking the stream's lock for every byte. */
static inline int qb_getc_alone(FILE* stream) {
#if defined(_WIN32)
    return _getc_nolock(stream);
#else
    return getc_unlocked(stream);
#endif
}
/* Flushes stream and cuts its file where the stream stands, dropping what an
 * earlier, longer text left beyond it.  Unlike emptying a file and writing it
 * again, this frees none of the space the file keeps (on some file systems
 * every freed piece waits for the device).  A file that does not reach beyond
 * the stream is left as it is.  Returns 1 on success. */
QB_API int qb_cut_file_here(FILE* stream);
/* Forces the data of every named file to disk, the syncs issued together so
 * that the file system can serve them in few steps, not one after another.
 * The directory entries are not included (qb_fsync_dir).  Returns 1 when every
 * file is on disk, 0 when any could not be opened or synced. */
QB_API int qb_sync_files(const char* const* paths, int count);
/* Removes files on threads of its own, so that the caller does not wait while
 * the file system frees their space (on some file systems a removal waits for
 * the device, and freeing a large file's pages takes long).  A removal is only
 * a request until qb_remove_queue_close, which waits for every one.  Each added
 * file gets a ticket (1, 2, ...); the tickets of removals that failed can be
 * taken. */
typedef struct QB_REMOVE_QUEUE QB_REMOVE_QUEUE;
/* Never null: without a thread of its own the queue removes each file at once. */
QB_API QB_REMOVE_QUEUE* qb_remove_queue_open(void);
/* Asks for path's removal (copied); returns its ticket, 0 when it cannot.
 * bytes is the file's size as the caller knows it (0 when it does not): large
 * files are started on at once, small ones gathered for a few at a time. */
QB_API int qb_remove_queue_add(QB_REMOVE_QUEUE* queue, const char* path, int64_t bytes);
/* Asks for path to be emptied instead, under the name emptied_path (replacing
 * what stood there), so that its file can be written again later; where that
 * rename fails, path is removed.  The ticket fails only when path stays. */
QB_API int qb_remove_queue_add_emptied(QB_REMOVE_QUEUE* queue, const char* path,
                                       const char* emptied_path, int64_t bytes);
/* The ticket of a removal that failed and was not yet taken, or 0.  With wait
 * set, every removal asked for is done first. */
QB_API int qb_remove_queue_failure(QB_REMOVE_QUEUE* queue, int wait);
/* Waits for every removal and releases the queue (untaken failures are lost). */
QB_API void qb_remove_queue_close(QB_REMOVE_QUEUE* queue);
/* Tasks run beside the caller on a few threads of the window's own, and taken
 * back in the order they were added, each with its result: a caller whose calls
 * each wait for the device lets several of those waits overlap.  Tasks added
 * and not yet taken are pending; the caller bounds how many it keeps. */
typedef struct QB_TASK_WINDOW QB_TASK_WINDOW;
typedef int (*QB_TASK)(void* arg);
/* Never null: without a thread each task runs at once, in qb_task_window_add. */
QB_API QB_TASK_WINDOW* qb_task_window_open(int threads);
/* Starts run(arg) beside the caller; 0 (nothing started) when it cannot. */
QB_API int qb_task_window_add(QB_TASK_WINDOW* window, QB_TASK run, void* arg);
/* The same for a task that does little work of its own and mostly waits (for
 * the device, a lock or another thread): it runs on the processor that the
 * window was opened on, so that the hand-overs of many such tasks wake no
 * other processor.  A task added the other way may run on any. */
QB_API int qb_task_window_add_light(QB_TASK_WINDOW* window, QB_TASK run, void* arg);
/* Keeps the calling thread on that processor too (keep 1), or lets it go
 * where it was allowed before (keep 0); the one thread that opened the window
 * and adds its tasks. */
QB_API void qb_task_window_keep_caller(QB_TASK_WINDOW* window, int keep);
/* How many tasks were added and not yet taken. */
QB_API int qb_task_window_pending(QB_TASK_WINDOW* window);
/* Waits for the oldest pending task to end and takes it: its argument and its
 * result.  0 when none is pending. */
QB_API int qb_task_window_take(QB_TASK_WINDOW* window, void** arg, int* result);
/* Runs every pending task to its end, then releases the window; results not
 * taken are lost. */
QB_API void qb_task_window_close(QB_TASK_WINDOW* window);
/* Renames from onto to, replacing to atomically.  Returns 1 on success. */
QB_API int qb_rename_replace(const char* from, const char* to);
/* Renames from to to only when nothing of the name to exists; an existing to is
 * never replaced (0 with errno EEXIST).  Returns 1 on success. */
QB_API int qb_rename_noreplace(const char* from, const char* to);
/* Puts a file written through stream under the name temp in the place of path,
 * whole or not at all: stream is synced and closed (always), temp renamed onto
 * path and the directory synced; a stream with its error mark set (a write
 * failed) is not put in place.  Returns 1 when all of it is on disk; 0 with
 * errno telling why, temp removed when the rename was not made. */
QB_API int qb_commit_file(FILE* stream, const char* temp, const char* path);
/* The directory part of path (without the last separator) into out (PTH_MAX). */
QB_API int qb_dirname(const char* path, char* out);

/* What identifies one version of a file: a file replaced by a rename, or written
 * in place, gets a different stamp.  exists is 0 when there is no such file. */
typedef struct QB_FILE_STAMP {
    int exists;
    uint64_t device;
    uint64_t inode;
    int64_t size;
    int64_t modified_ns;
    int64_t changed_ns;
} QB_FILE_STAMP;
/* The stamp of the file named path (as an open of it would reach it); 1, or 0
 * when it cannot be asked (stamp->exists is then 0 too). */
QB_API int qb_file_stamp(const char* path, QB_FILE_STAMP* stamp);
/* The stamp of an open stream's file. */
QB_API int qb_file_stamp_of(FILE* stream, QB_FILE_STAMP* stamp);
/* 1 when both stamps name the same version of a file (or both no file). */
QB_API int qb_file_stamp_equal(const QB_FILE_STAMP* a, const QB_FILE_STAMP* b);

/* A lock that other processes see: an exclusive lock on the file path (created
 * owner-only when missing, never through a link).  Waits up to wait_ms for a
 * holder to let go.  Returns a handle >= 0, or -1 (errno EWOULDBLOCK when the
 * wait ran out).  Two handles of one process exclude each other as well. */
QB_API int qb_lock_file(const char* path, unsigned wait_ms);
QB_API void qb_unlock_file(int handle);

/* The state of a directory that is to hold private files. */
enum {
    QB_DIR_PRIVATE = 0,       /* a directory of this user that no other user can write */
    QB_DIR_CREATED = 1,       /* it was missing and has been created owner-only */
    QB_DIR_NOT_CREATED = -1,  /* it was missing and could not be created */
    QB_DIR_NOT_A_DIR = -2,    /* the name stands for something else */
    QB_DIR_OTHERS_WRITE = -3, /* another user owns it, or its group or others may write */
};
/* Checks path as a directory for private files, creating it (and its missing
 * parents) owner-only when it does not exist. */
QB_API int qb_private_directory(const char* path);

/* Keeps the process's memory out of core dumps and out of reach of other
 * processes of the same user (debuggers).  Returns 1 on success. */
QB_API int qb_disable_core_dumps(void);

/* ---- threads and time -------------------------------------------------------- */

typedef void (*qb_thread_fn)(void* arg);
/* Starts a detached thread.  A stack smaller than the platform's TLS and
 * sanitizer needs is raised to that.  Returns 1 when the thread was started. */
QB_API int qb_start_thread(qb_thread_fn fn, void* arg, unsigned stack_size);
QB_API void qb_sleep_ms(unsigned ms);
/* Seconds since 1970. */
QB_API int64_t qb_time_now(void);
/* Milliseconds on a clock that only moves forward and does not follow changes
 * of the wall clock: for schedules and time-outs. */
QB_API int64_t qb_monotonic_ms(void);
/* Local time of t: hour, minute, second (any pointer may be null). */
QB_API void qb_local_hms(int64_t t, int* hour, int* minute, int* second);
/* Local time of t broken down into out; 0 with out zero-filled when t cannot
 * be converted. */
QB_API int qb_local_time(int64_t t, struct tm* out);
/* This process's id, for names that must differ between processes. */
QB_API long qb_process_id(void);

/* A wake-up signal for one waiting thread: set by any thread, consumed by the
 * wait that it ends (or by the next wait, when none is waiting yet). */
typedef struct QB_EVENT QB_EVENT;
QB_API QB_EVENT* qb_event_create(void);
QB_API void qb_event_destroy(QB_EVENT* e);
QB_API void qb_event_set(QB_EVENT* e);
/* Waits until the event is set or ms milliseconds have passed.  Returns 1 when
 * it was set (and clears it), 0 on time-out. */
QB_API int qb_event_wait(QB_EVENT* e, unsigned ms);

/* A plain mutual-exclusion lock, for the few places where threads meet. */
typedef struct QB_MUTEX QB_MUTEX;
QB_API QB_MUTEX* qb_mutex_create(void);
QB_API void qb_mutex_destroy(QB_MUTEX* m);
QB_API void qb_mutex_lock(QB_MUTEX* m);
QB_API void qb_mutex_unlock(QB_MUTEX* m);

#ifdef __cplusplus
}
#endif

#endif
