// The work of _qpmi_init and _qpmi_startup, step by step.
#pragma once

#include "module/qpmi_records.h"

// 1 when the module is ready; 0 with the reason on the host's log or console.
int module_init(HOST_INTERFACE* host, MODULE_INFO* info);
// Registers the statistics and starts the worker (once).
void module_startup(MODULE_INFO* info);
// The statistics group titled by info, with the counters 3500, 3501, 3502.
void register_statistics(const MODULE_INFO* info);
// The state bits before the request, and the request applied when apply is set.
unsigned int module_state_bits(int apply, unsigned int request);
