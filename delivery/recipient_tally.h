// How many messages each recipient of a run was given.
#pragma once

#include <string>
#include <unordered_map>

#include "platform/baselib/baselib.h"

struct RECIPIENT_TALLY {
    char address[48];
    int count;
};

void tally_recipient(LIST* tally, const char* recipient);
// The same with the run's index of the tally's entries (by their first 47
// characters in lower case), which it keeps up: a run naming many distinct
// recipients finds each entry at once instead of walking the list.
using TallyIndex = std::unordered_map<std::string, RECIPIENT_TALLY*>;
void tally_recipient(LIST* tally, const char* recipient, TallyIndex& index);
