// The operations the host hands to the module in its record, with the
// signatures of the record's slots.
#pragma once

#include "module/qpmi_records.h"

namespace qhost {

void* QB_CDECL op_get_value(int index);
int QB_CDECL op_is_local_address(const char* address, char* out132, char* out128);
int QB_CDECL op_extract_address(char* dst, const char* src, int size);
int QB_CDECL op_next_address(char* dst256, const char* list, int position);
void QB_CDECL op_get_date_time(HOST_DATE_TIME* record);
int QB_CDECL op_replace_ini_section(const char* section, const char* path);
int QB_CDECL op_job_close(void* job);
void QB_CDECL op_job_dispose(void* job);
int QB_CDECL op_job_add_recipient(void* job, const char* address);
int QB_CDECL op_job_write(void* job, const char* text);
int QB_CDECL op_show_help(int a, int b, int c);
char* QB_CDECL op_format_date(char* buffer80);
void* QB_CDECL op_stats_register(const char* title);
void* QB_CDECL op_stats_define(void* group, const char* label, int id, int a, int b, int kind);
void QB_CDECL op_stats_bump(void* counter, int amount);
void QB_CDECL op_stats_add(void* group, int id, int amount);
void QB_CDECL op_log_message(int16_t code, int16_t level, const char* text);
void* QB_CDECL op_job_create(int a, const char* sender, int b, unsigned int flags);

// Fills every slot: the operations above where the module uses them, and for
// every other slot a function that logs its slot number and returns 0.
void build_host_record(HOST_INTERFACE* record);

// Statistics id of the counter of poll cycles; --once watches it.
constexpr int kPollCycleCounter = 3502;

} // namespace qhost
