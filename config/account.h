// Mailbox definitions: the account file's shape and the POP3 session's record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "config/account_cipher.h"

enum {
    ACCOUNT_HEADERS_ONLY = 1,
    ACCOUNT_DISABLED = 2,
    ACCOUNT_TLS_STLS = 4,
    ACCOUNT_TLS_DIRECT = 8,
};

struct ACCOUNT_ENTRY {
    char host[128];
    char username[48];
    char default_user[48];
    char password[48];
    char local_user[48];
    int32_t port;
    char special_headers[128];
    int32_t flags;
};

// The longest work directory: the record holds 79 characters, of which each
// mailbox's own spool directory inside the work directory takes ten.
constexpr size_t kWorkDirMax = 69;

struct POP3_ACCOUNT {
    char host[81];
    char username[48];
    char password[48];
    char scratch_dir[80];
    int32_t max_message_size;
    int32_t delete_after_retrieval;
    int32_t connection_type;
    int32_t timeout;
    int32_t port;
};
