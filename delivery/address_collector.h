// The local addresses of a header value into the recipient file.
#pragma once

#include <cstdio>

int collect_local_addresses(FILE* rcpts, const char* value);
