// Statistics operations.
#include "host/host_hooks.h"
#include "host/host_operations.h"
#include "host/statistics.h"

namespace qhost {

namespace {
// Returns the statistics after host_touch has run, so an operation built on it need not make that
// call itself. Null is possible, and the operations answer it with null or by doing nothing.
Statistics* stats() {
    host_touch();
    return host_statistics();
}
} // namespace

void* QB_CDECL op_stats_register(const char* title) {
    Statistics* s = stats();
    return s ? s->register_group(title) : nullptr;
}

// The two unnamed ints are accepted but not used.
void* QB_CDECL op_stats_define(void* group, const char* label, int id, int, int, int kind) {
    Statistics* s = stats();
    return s ? s->define(group, label, id, kind) : nullptr;
}

void QB_CDECL op_stats_bump(void* counter, int amount) {
    if (Statistics* s = stats())
        s->bump(counter, amount);
}

void QB_CDECL op_stats_add(void* group, int id, int amount) {
    if (Statistics* s = stats())
        s->add(group, id, amount);
}

} // namespace qhost
