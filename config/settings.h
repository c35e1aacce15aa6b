// The module's settings in the host's settings file "QUORBIN.INI": MYNAME of the
// host's GENERAL section and the module's own "[QuorbinD]" section.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// Reads the settings into g_state (and the session-logging pair into the TCP/IP
// library).  1 when read; 0 after a fatal error, whose message is then on the
// console.
int read_settings();

// Rewinds file and reads to the line after the header of section name (case
// ignored).  1 when found; 0 at the end of the file.
int find_ini_section(FILE* file, const char* name);

// Writes the module's section into "QDCONFIG.$$$" of the base directory and has
// the host put it in place of "[QuorbinD]".  A file that cannot be written
// completely is not handed over.
void write_settings_section();

// Decimal reading of the settings' numbers: leading blanks, an optional sign,
// digits up to the first other character; 0 without digits.  Values from
// 2^31 to 2^32 - 1 are taken as the unsigned count they are (so that a value
// written with "%u" reads back unchanged); values beyond are held at the ends
// of the 32-bit range.
int settings_number(const char* text);

// The work directory is replaced by the dialog while the worker may copy it;
// both go through these, under g_state.settings_lock.
// Replaces scratch_dir with a copy of dir (null: no work directory).
void settings_replace_scratch_dir(const char* dir);
// Copies scratch_dir into out (at most size - 1 characters, always terminated).
// Returns its whole length, or -1 when no work directory is set.
int settings_copy_scratch_dir(char* out, size_t size);
// The whole work directory into out; false (out empty) when none is set.
bool settings_scratch_dir_text(std::string& out);
