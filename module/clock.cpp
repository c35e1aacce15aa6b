/*
 * Fills the clock table by position, in MODULE_CLOCK's field order.
 */
#include "module/clock.h"

#include "module/poll_wake.h"
#include "platform/baselib/baselib.h"

MODULE_CLOCK g_clock = {&qb_time_now, &qb_monotonic_ms, &poll_wait_ms};
