// The module's string table: every text shown to the user, by number.
#pragma once

#include <cstddef>
#include <string>

struct STRING_ENTRY {
    int id;
    const char* text;
};

// The library instance whose string resources are used, where the platform
// has them (set when the library is attached; until then the table serves).
void set_string_instance(void* instance);

// The whole table, sorted by id (for building the library's resources).
const STRING_ENTRY* string_table(int* count);

// Copies string id into buffer (at most size - 1 characters, always
// terminated).  Returns the length copied, 0 when the id has no string.
int load_string(int id, char* buffer, int size);
// The whole string, or null when the id has no string.
const char* string_text(int id);
// The string formatted as printf does with the arguments, whatever its
// length; empty when the id has no string.  The caller passes the arguments
// the text's conversions ask for.
std::string format_string(int id, ...);
