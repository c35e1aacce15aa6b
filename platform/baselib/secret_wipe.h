// Wipes of passwords and keys that the optimiser keeps.  A plain memset of a
// buffer that is about to be freed or go out of scope is a dead store, and
// compilers drop it: these write through volatile, which they may not drop.
#pragma once

#include <cstddef>
#include <string>

inline void wipe_secret(void* data, std::size_t size) {
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i)
        p[i] = 0;
}

// The string's whole buffer, not only its present text: a shorter line read
// into it later leaves the tail of a longer one behind.
inline void wipe_secret(std::string& text) {
    text.resize(text.capacity());
    wipe_secret(text.data(), text.size());
    text.clear();
}

// A whole plain record (an account, a list entry) that holds a password.
template <typename Record> void wipe_secret_record(Record& record) {
    wipe_secret(&record, sizeof record);
}
