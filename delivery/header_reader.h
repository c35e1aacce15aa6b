// One header line of a spool file, continuation lines joined.
#pragma once

#include <cstdio>

void read_header_line(FILE* file, char* buffer, int size);
