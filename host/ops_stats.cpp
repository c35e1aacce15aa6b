// Statistics operations.
#include "host/host_operations.h"
#include "host/host_services.h"

namespace qhost {

namespace {
Statistics* stats() {
    HostServices* host = host_services();
    if (host == nullptr)
        return nullptr;
    host->touch();
    return &host->stats;
}
} // namespace

void* QB_CDECL op_stats_register(const char* title) {
    Statistics* s = stats();
    return s ? s->register_group(title) : nullptr;
}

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
