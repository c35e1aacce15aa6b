// The for-clause of a "Received:" header.
#pragma once

// The address of the first for-clause in the text of a "Received:" header
// after its keyword, into out (256 bytes); empty when there is none.
void find_received_for(const char* text, char* out);
