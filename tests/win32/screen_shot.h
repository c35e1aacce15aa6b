// The screen as the system shows it, saved as a PNG file: a test's picture of
// its windows, to be looked at.
#pragma once

#include <string>

// Saves the whole screen to path; false when it could not be read or written.
bool save_screen_png(const std::string& path);
