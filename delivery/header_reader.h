// One header line of a spool file, continuation lines joined.
#pragma once

#include <cstdio>
#include <string>

// The next header field, unfolded, into out; empty at the end of the header
// (an empty line) or of the file.  No other thread may read file meanwhile.
void read_header_line(FILE* file, std::string* out);
