// The one instance of the module-wide record.
#include "module/module_state.h"

MODULE_STATE g_state;
