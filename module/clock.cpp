#include "module/clock.h"

#include "platform/baselib/baselib.h"

MODULE_CLOCK g_clock = {&qb_time_now, &qb_monotonic_ms, &qb_sleep_ms};
