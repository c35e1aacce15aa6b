// The end of the console's life: the library is being unloaded.
#pragma once

// Frees every line; the console is empty afterwards.
void console_release();
