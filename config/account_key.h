// The account key: the setting that keys the account file's cipher.  It lives in
// the owner-only key file "QUORBIND.KEY" of the base directory (first line = the
// key); without that file the module's default key applies.
#pragma once

#include <string>

constexpr int kAccountKeyLength = 8;

// The key used when no key file exists.
extern const char kDefaultAccountKey[kAccountKeyLength + 1];
// Starting value of the key schedule's generator (below 32768).
constexpr unsigned kCipherGeneratorStart = 21871;

// 1 when text is a usable key: at least 8 characters, the first 8 printable ASCII.
int account_key_valid(const char* text);

// Fills key (kAccountKeyLength + 1 bytes) with the account key: the key file's,
// or the default when there is no key file.  Returns 0, with the default in key
// and the reason in why (may be null), when a key file exists but cannot be read
// or its first line is no usable key; files must then be neither read nor written.
int load_account_key(char key[kAccountKeyLength + 1], std::string* why = nullptr);

// Replaces the key file with one holding key (owner-only, written through a
// temporary file and a rename).  Returns 1 on success.
int store_account_key(const char* key, std::string* why = nullptr);
