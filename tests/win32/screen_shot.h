// The screen as the system shows it, saved as a PNG file: a test's picture of
// its windows, to be looked at.
#pragma once

#include <string>

#include <cstdint>
#include <vector>
#include <windows.h>

// Saves the whole screen to path; false when it could not be read or written.
bool save_screen_png(const std::string& path);

// The pixels of a rectangle of the screen, row by row, as 0x00RRGGBB; empty
// when the screen could not be read.
std::vector<uint32_t> read_screen(const RECT& area);
