// The seven entry points the host calls.
#pragma once

#include "module/qpmi_records.h"

extern "C" {
QPMI_EXPORT int QB_CDECL _qpmi_init(const char* text, HOST_INTERFACE* host, MODULE_INFO* info);
QPMI_EXPORT int QB_CDECL _qpmi_startup(MODULE_INFO* info);
QPMI_EXPORT unsigned int QB_CDECL _qpmi_state(int apply, unsigned int request);
QPMI_EXPORT int QB_CDECL _qpmi_can_process(void);
QPMI_EXPORT int QB_CDECL _qpmi_config(void);
QPMI_EXPORT void* QB_CDECL _qpmi_create_dialog(void* parent);
QPMI_EXPORT int QB_CDECL _qpmi_shutdown(int flag);
}

// The slots of HOST_INTERFACE that the module calls; _qpmi_init refuses a
// record in which one of them is empty.
extern const int kUsedHostSlots[];
extern const int kUsedHostSlotCount;
