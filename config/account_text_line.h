// Whole lines of a text file, however long, without their line end.
#pragma once

#include <cstdio>
#include <string>

// Reads the next line into line, its "\n", "\r\n" or "\r" removed, cut at a NUL
// byte.  Returns false at the end of the file.
bool read_account_text_line(FILE* f, std::string& line);
