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
// completely is not handed over.  False, with why, when the section was not
// replaced.
bool write_settings_section(std::string* why = nullptr);

// What the module's section holds.
struct SETTINGS_VALUES {
    bool has_scratch_dir = false;
    std::string scratch_dir;
    int timeout = 0;
    int poll_interval = 0;
    int pipelining = 1;
    std::string log_dir; // empty: no session-logging lines
    int log_mode = 0;
};
// The settings in use now.
SETTINGS_VALUES current_settings_values();

// The section written but not yet handed over, so that a Save can find out
// that it cannot be written before it changes anything else; the file goes
// when the object does.
class SettingsSectionFile {
  public:
    SettingsSectionFile() = default;
    ~SettingsSectionFile();
    SettingsSectionFile(const SettingsSectionFile&) = delete;
    SettingsSectionFile& operator=(const SettingsSectionFile&) = delete;

    // The section holding values; false, with why, when the file cannot be
    // written completely.
    bool write(const SETTINGS_VALUES& values, std::string* why);
    // Has the host put the file in place of "[QuorbinD]"; false, with why,
    // when it did not.
    bool hand_over(std::string* why);

  private:
    std::string path_;
};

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
