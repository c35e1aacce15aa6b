// The worker's writes to the status panel, each skipped while there is none.
#pragma once

// Text of the status line (control 103).
void status_line_set(const char* text);
// "Poll now" (control 201) enabled or not.
void poll_button_enable(bool enable);
// The idle text with the local time of when: "Idle, next poll: h:mm:ss".
void format_idle_text(long long when, char* out, int size);
