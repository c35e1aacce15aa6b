// Reading and writing the account file "QUORBIND.DAT" of the base directory.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "config/account.h"
#include "config/account_cipher.h"
#include "config/account_key.h"
#include "platform/baselib/baselib.h"

// Longest plain definition line the writer can produce: five texts at their
// limits, two numbers of 11 characters, the special headers and seven commas.
constexpr int kAccountLineMax = 471;
// Tag of the dialog's list nodes that hold definitions.
constexpr int kAccountListTag = 6200;

struct ACCOUNT_READER {
    FILE* file = nullptr;
    CIPHER_CONTEXT cipher{};
    int enciphered = 0;
    char key[kAccountKeyLength + 1] = {};
    // Lines passed over, for tools that must not rewrite a file they misread:
    // enciphered lines that gave no definition (a wrong key shows up here), and
    // plain lines after "[Encrypted]".
    int unreadable = 0;
    int ignored = 0;
    int read_error = 0; // the file ended by an error, not at its end
};

// Opens the account file for reading; null when it cannot be opened or the key
// file is unusable (why, when given, says which).
ACCOUNT_READER* open_account_file(std::string* why = nullptr);
// 1 with the next definition in entry; 0 at the end of the file.
int read_next_account(ACCOUNT_READER* reader, ACCOUNT_ENTRY* entry);
void close_account_file(ACCOUNT_READER* reader);

struct AccountReaderCloser {
    void operator()(ACCOUNT_READER* r) const { close_account_file(r); }
};
using AccountReaderPtr = std::unique_ptr<ACCOUNT_READER, AccountReaderCloser>;

// Parses one plain definition line (as read_next_account does after deciphering).
// Returns 1 with the definition in entry, 0 when the line is no definition.
int parse_account_line(const char* line, ACCOUNT_ENTRY* entry);
// Formats the plain definition line of entry into out (kAccountLineMax + 1 bytes).
void format_account_line(const ACCOUNT_ENTRY* entry, char out[kAccountLineMax + 1]);

// Why entry would not read back as it stands (fields shift, split or vanish), or
// null when it survives a write and a read.  Meant to be shown to the user.
const char* account_entry_problem(const ACCOUNT_ENTRY& entry);

// Fills account from entry and the module's settings.  Returns 1; 0 when the work
// directory is unset or longer than POP3_ACCOUNT holds (why, when given, gets a
// text for the console), and the record must then not be polled.
int fill_pop3_account(const ACCOUNT_ENTRY* entry, POP3_ACCOUNT* account,
                      const char** why = nullptr);

// Empties list and fills it with the file's definitions in file order.  Returns
// the number of definitions; -1 when the file exists but cannot be read (or the
// key file is unusable): such a list must not be saved.  unreadable, when given,
// gets the count of enciphered lines that gave no definition.
int load_account_list(LIST* list, int* unreadable = nullptr, std::string* why = nullptr);

// Writes the list as the new account file (with the account key, or with key
// when it is not null).  Returns 1 when the file was replaced; 0 when nothing on
// disk changed, with the reason in why.  A definition that would not read back
// (account_entry_problem) makes the whole save refuse.
int save_account_list(LIST* list, std::string* why = nullptr, const char* key = nullptr);
