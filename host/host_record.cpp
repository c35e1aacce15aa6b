// The host record: every slot filled.
#include <cstring>
#include <string>
#include <utility>

#include "host/host_hooks.h"
#include "host/host_operations.h"

namespace qhost {

namespace {

// Stands in every slot the module does not use, so that a call through one of
// them shows up in the log instead of jumping to nowhere.
template <int Slot> int QB_CDECL unnamed_slot() {
    // The slot number is a template argument because a call brings no number with it: each
    // instantiation is a function of its own that knows its slot.
    host_log(LOG_CODE_SLOT, LOG_WARNING,
             "unsupported host operation in slot " + std::to_string(Slot) + " called");
    return 0;
}

// The fold expression makes one assignment per index, so every slot gets the address of its own
// instantiation.
template <int... Slots>
void fill_unnamed(HOST_INTERFACE* record, std::integer_sequence<int, Slots...>) {
    ((record->slots[Slots] = reinterpret_cast<void*>(&unnamed_slot<Slots>)), ...);
}

// The cast drops the type of fn, so the compiler cannot tell when a function is put in the wrong
// slot: its signature must be the one the module uses there.
template <typename Fn> void set(HOST_INTERFACE* record, int slot, Fn fn) {
    record->slots[slot] = reinterpret_cast<void*>(fn);
}

} // namespace

void build_host_record(HOST_INTERFACE* record) {
    std::memset(record, 0, sizeof *record);
    // The literal contains NUL bytes, so it is copied by the field's size; a string copy would
    // stop after "QBHOST".
    std::memcpy(record->header, "QBHOST\0\0\1\0", sizeof record->header);
    fill_unnamed(record, std::make_integer_sequence<int, HOST_SLOT_COUNT>{});
    set(record, HOST_SLOT_GET_VALUE, &op_get_value);
    set(record, HOST_SLOT_IS_LOCAL_ADDRESS, &op_is_local_address);
    set(record, HOST_SLOT_EXTRACT_ADDRESS, &op_extract_address);
    set(record, HOST_SLOT_NEXT_ADDRESS, &op_next_address);
    set(record, HOST_SLOT_GET_DATE_TIME, &op_get_date_time);
    set(record, HOST_SLOT_REPLACE_INI_SECTION, &op_replace_ini_section);
    set(record, HOST_SLOT_JOB_CLOSE, &op_job_close);
    set(record, HOST_SLOT_JOB_DISPOSE, &op_job_dispose);
    set(record, HOST_SLOT_JOB_ADD_RECIPIENT, &op_job_add_recipient);
    set(record, HOST_SLOT_JOB_WRITE, &op_job_write);
    set(record, HOST_SLOT_SHOW_HELP, &op_show_help);
    set(record, HOST_SLOT_FORMAT_DATE, &op_format_date);
    set(record, HOST_SLOT_STATS_REGISTER, &op_stats_register);
    set(record, HOST_SLOT_STATS_DEFINE, &op_stats_define);
    set(record, HOST_SLOT_STATS_BUMP, &op_stats_bump);
    set(record, HOST_SLOT_STATS_ADD, &op_stats_add);
    set(record, HOST_SLOT_LOG_MESSAGE, &op_log_message);
    set(record, HOST_SLOT_JOB_CREATE, &op_job_create);
}

} // namespace qhost
