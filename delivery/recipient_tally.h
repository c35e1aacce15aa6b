// How many messages each recipient of a run was given.
#pragma once

#include "platform/baselib/baselib.h"

struct RECIPIENT_TALLY {
    char address[48];
    int count;
};

void tally_recipient(LIST* tally, const char* recipient);
