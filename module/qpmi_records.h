/* Record layouts shared between the host and the module.
 *
 * This header is the whole contract the host may include: the host's interface
 * record, the module-information record and the list description.  The byte
 * offsets are fixed by the 32-bit host; on a 64-bit build every slot is
 * pointer-wide and the order is kept, so a slot index is (byte - 10) / 4.
 */
#ifndef QPMI_RECORDS_H
#define QPMI_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "platform/ui/list_description.h"

#if defined(_WIN32) && !defined(_WIN64)
#define QB_CDECL __cdecl
#else
#define QB_CDECL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Slot indices of the operations the module uses. */
enum HOST_SLOT {
    HOST_SLOT_GET_VALUE = 0,            /* byte 10 */
    HOST_SLOT_IS_LOCAL_ADDRESS = 1,     /* byte 14 */
    HOST_SLOT_EXTRACT_ADDRESS = 3,      /* byte 22 */
    HOST_SLOT_NEXT_ADDRESS = 4,         /* byte 26 */
    HOST_SLOT_GET_DATE_TIME = 9,        /* byte 46 */
    HOST_SLOT_REPLACE_INI_SECTION = 11, /* byte 54 */
    HOST_SLOT_JOB_CLOSE = 17,           /* byte 78 */
    HOST_SLOT_JOB_DISPOSE = 19,         /* byte 86 */
    HOST_SLOT_JOB_ADD_RECIPIENT = 25,   /* byte 110 */
    HOST_SLOT_JOB_WRITE = 26,           /* byte 114 */
    HOST_SLOT_SHOW_HELP = 47,           /* byte 198 */
    HOST_SLOT_FORMAT_DATE = 50,         /* byte 210 */
    HOST_SLOT_STATS_REGISTER = 78,      /* byte 322 */
    HOST_SLOT_STATS_DEFINE = 80,        /* byte 330 */
    HOST_SLOT_STATS_BUMP = 82,          /* byte 338 */
    HOST_SLOT_STATS_ADD = 83,           /* byte 342 */
    HOST_SLOT_LOG_MESSAGE = 87,         /* byte 358 */
    HOST_SLOT_JOB_CREATE = 228,         /* byte 922 */
    HOST_SLOT_COUNT = 231
};

/* host_get_value indices */
enum { HOST_VALUE_MY_NAME = 3, HOST_VALUE_LIST_HANDLE = 4, HOST_VALUE_OWNER_WINDOW = 6 };

/* The date-time record of host_get_date_time: 8 bytes. */
typedef struct HOST_DATE_TIME {
    uint8_t day;     /* 1..31 */
    uint8_t month;   /* 1..12 */
    uint8_t year;    /* years since 1900, modulo 256 */
    uint8_t hour;    /* byte 3 */
    uint8_t minute;  /* byte 4 */
    uint8_t second;  /* byte 5 */
    uint8_t weekday; /* 0 = Sunday */
    uint8_t reserved;
} HOST_DATE_TIME;

typedef void*(QB_CDECL* host_get_value_fn)(int index);
typedef int(QB_CDECL* host_is_local_address_fn)(const char* address, char* out132, char* out128);
typedef int(QB_CDECL* host_extract_address_fn)(char* dst, const char* src, int size);
typedef int(QB_CDECL* host_next_address_fn)(char* dst256, const char* list, int position);
typedef void(QB_CDECL* host_get_date_time_fn)(HOST_DATE_TIME* record);
typedef int(QB_CDECL* host_replace_ini_section_fn)(const char* section, const char* path);
typedef int(QB_CDECL* host_job_close_fn)(void* job);
typedef void(QB_CDECL* host_job_dispose_fn)(void* job);
typedef int(QB_CDECL* host_job_add_recipient_fn)(void* job, const char* address);
typedef int(QB_CDECL* host_job_write_fn)(void* job, const char* text);
typedef int(QB_CDECL* host_show_help_fn)(int a, int b, int c);
typedef char*(QB_CDECL* host_format_date_fn)(char* buffer80);
typedef void*(QB_CDECL* host_stats_register_fn)(const char* title);
typedef void*(QB_CDECL* host_stats_define_fn)(void* group, const char* label, int id, int a, int b,
                                              int kind);
typedef void(QB_CDECL* host_stats_bump_fn)(void* counter, int amount);
typedef void(QB_CDECL* host_stats_add_fn)(void* group, int id, int amount);
typedef void(QB_CDECL* host_log_message_fn)(int16_t code, int16_t level, const char* text);
typedef void*(QB_CDECL* host_job_create_fn)(int a, const char* sender, int b, unsigned int flags);
typedef int(QB_CDECL* host_generic_fn)(void);

#pragma pack(push, 1)
typedef struct HOST_INTERFACE {
    unsigned char header[10];
    void* slots[HOST_SLOT_COUNT];
} HOST_INTERFACE;

/* The host owns this record; the module writes only its two fixed places. */
typedef struct MODULE_INFO {
    char short_name[12]; /* byte 0 */
    char host_area[136];
    char title[32]; /* byte 148 */
    char host_area2[76];
} MODULE_INFO;
#pragma pack(pop)

/* The record a list control asks its parent to fill (message 1611): the
 * window layer's own, under the name the host and the module use. */
typedef UI_LIST_DESCRIPTION LIST_DESCRIPTION;

#define HOST_INTERFACE_SLOT_OFFSET(k) (10 + (k) * sizeof(void*))

#if defined(__cplusplus)
static_assert(offsetof(MODULE_INFO, title) == 148, "MODULE_INFO title at byte 148");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(HOST_INTERFACE) == 934, "HOST_INTERFACE is 934 bytes on 32-bit");
static_assert(offsetof(HOST_INTERFACE, slots) + 4 * HOST_SLOT_JOB_CREATE == 922, "job_create");
static_assert(offsetof(HOST_INTERFACE, slots) + 4 * HOST_SLOT_LOG_MESSAGE == 358, "log");
static_assert(offsetof(HOST_INTERFACE, slots) + 4 * HOST_SLOT_STATS_ADD == 342, "stats_add");
static_assert(offsetof(LIST_DESCRIPTION, draw) == 8, "LIST_DESCRIPTION draw at 8");
static_assert(offsetof(LIST_DESCRIPTION, host_value) == 16, "LIST_DESCRIPTION host_value at 16");
static_assert(offsetof(LIST_DESCRIPTION, window) == 20, "LIST_DESCRIPTION window at 20");
#else
static_assert(sizeof(HOST_INTERFACE) == 10 + HOST_SLOT_COUNT * sizeof(void*), "packed slots");
#endif
#endif

/* The seven exports. */
#ifndef QPMI_EXPORT
#if defined(_WIN32)
#define QPMI_EXPORT __declspec(dllexport)
#else
#define QPMI_EXPORT __attribute__((visibility("default")))
#endif
#endif

typedef int(QB_CDECL* qpmi_init_fn)(const char* text, HOST_INTERFACE* host, MODULE_INFO* info);
typedef int(QB_CDECL* qpmi_startup_fn)(MODULE_INFO* info);
typedef unsigned int(QB_CDECL* qpmi_state_fn)(int apply, unsigned int request);
typedef int(QB_CDECL* qpmi_can_process_fn)(void);
typedef int(QB_CDECL* qpmi_config_fn)(void);
typedef void*(QB_CDECL* qpmi_create_dialog_fn)(void* parent);
typedef int(QB_CDECL* qpmi_shutdown_fn)(int flag);

/* _qpmi_state bits */
enum {
    QPMI_STATE_ACTIVE = 0x00001,
    QPMI_STATE_INACTIVE = 0x00002,
    QPMI_STATE_INVERT_ACTIVE = 0x00004,
    QPMI_STATE_PAUSED = 0x00040,
    QPMI_STATE_RUNNING = 0x00080,
    QPMI_STATE_INVERT_PAUSED = 0x00100,
    QPMI_STATE_POLL_NOW = 0x00400,
    QPMI_STATE_NO_CONNECTIONS = 0x10000
};

#ifdef __cplusplus
}
#endif

#endif
