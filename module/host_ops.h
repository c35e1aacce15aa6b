// Calls into the host, always through the module's copy of its record.
#pragma once

#include "module/module_state.h"

// Turns a slot's stored pointer into a function of type Fn. The cast is unchecked, so Fn must
// match the slot's real signature and calling convention. Nothing here tests for null either:
// g_state.host must be set and the slot filled before a wrapper is called, which is why log_text
// in the console looks at both first.
template <typename Fn> inline Fn host_slot(int slot) {
    return reinterpret_cast<Fn>(g_state.host->slots[slot]);
}

// The result is an untyped pointer, so the caller must know what the given index yields before
// casting it.
inline void* host_get_value(int index) {
    return host_slot<host_get_value_fn>(HOST_SLOT_GET_VALUE)(index);
}
inline int host_is_local_address(const char* address, char* out132, char* out128) {
    return host_slot<host_is_local_address_fn>(HOST_SLOT_IS_LOCAL_ADDRESS)(address, out132, out128);
}
inline int host_extract_address(char* dst, const char* src, int size) {
    return host_slot<host_extract_address_fn>(HOST_SLOT_EXTRACT_ADDRESS)(dst, src, size);
}
inline int host_next_address(char* dst256, const char* list, int position) {
    return host_slot<host_next_address_fn>(HOST_SLOT_NEXT_ADDRESS)(dst256, list, position);
}
inline void host_get_date_time(HOST_DATE_TIME* record) {
    host_slot<host_get_date_time_fn>(HOST_SLOT_GET_DATE_TIME)(record);
}
inline int host_replace_ini_section(const char* section, const char* path) {
    return host_slot<host_replace_ini_section_fn>(HOST_SLOT_REPLACE_INI_SECTION)(section, path);
}
inline int host_job_close(void* job) {
    return host_slot<host_job_close_fn>(HOST_SLOT_JOB_CLOSE)(job);
}
inline void host_job_dispose(void* job) {
    host_slot<host_job_dispose_fn>(HOST_SLOT_JOB_DISPOSE)(job);
}
inline int host_job_add_recipient(void* job, const char* address) {
    return host_slot<host_job_add_recipient_fn>(HOST_SLOT_JOB_ADD_RECIPIENT)(job, address);
}
inline int host_job_write(void* job, const char* text) {
    return host_slot<host_job_write_fn>(HOST_SLOT_JOB_WRITE)(job, text);
}
inline int host_show_help(int a, int b, int c) {
    return host_slot<host_show_help_fn>(HOST_SLOT_SHOW_HELP)(a, b, c);
}
inline char* host_format_date(char* buffer80) {
    return host_slot<host_format_date_fn>(HOST_SLOT_FORMAT_DATE)(buffer80);
}
inline void* host_stats_register(const char* title) {
    return host_slot<host_stats_register_fn>(HOST_SLOT_STATS_REGISTER)(title);
}
inline void* host_stats_define(void* group, const char* label, int id, int a, int b, int kind) {
    return host_slot<host_stats_define_fn>(HOST_SLOT_STATS_DEFINE)(group, label, id, a, b, kind);
}
// Takes a counter, whereas host_stats_add takes a group and an id. Both pointers are void*, so the
// compiler does not notice when one is passed for the other.
inline void host_stats_bump(void* counter, int amount) {
    host_slot<host_stats_bump_fn>(HOST_SLOT_STATS_BUMP)(counter, amount);
}
inline void host_stats_add(void* group, int id, int amount) {
    host_slot<host_stats_add_fn>(HOST_SLOT_STATS_ADD)(group, id, amount);
}
// Code and level are narrowed to 16 bits for the host's function, so values outside -32768 to
// 32767 change on the way: 70000 arrives as 4464.
inline void host_log_message(int code, int level, const char* text) {
    host_slot<host_log_message_fn>(HOST_SLOT_LOG_MESSAGE)(static_cast<int16_t>(code),
                                                          static_cast<int16_t>(level), text);
}
inline void* host_job_create(int a, const char* sender, int b, unsigned int flags) {
    return host_slot<host_job_create_fn>(HOST_SLOT_JOB_CREATE)(a, sender, b, flags);
}
