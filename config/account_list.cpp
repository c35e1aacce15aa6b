// The dialog's list of definitions, loaded from the account file.
#include "config/account_file.h"
#include "resources/string_ids.h"
#include "resources/strings.h"

int load_account_list(LIST* list, int* unreadable, std::string* why) {
    setup_list(list, sizeof(ACCOUNT_ENTRY), 1, 0);
    if (unreadable)
        *unreadable = 0;
    char path[PTH_MAX];
    if (!pth_make_path(path, "base:", "QUORBIND.DAT")) {
        if (why)
            *why = string_text(IDS_WHY_NO_BASE_DIR);
        return -1;
    }
    char key[kAccountKeyLength + 1];
    if (!load_account_key(key, why))
        return -1;
    // No file is an empty list; a file that is there but unreadable is not.
    if (check_existence(path) == 0)
        return 0;
    AccountReaderPtr reader(open_account_file(why));
    if (!reader)
        return -1;
    int count = 0;
    ACCOUNT_ENTRY entry;
    while (read_next_account(reader.get(), &entry)) {
        if (!add_list_item_a(list, &entry, kAccountListTag)) {
            if (why)
                *why = string_text(IDS_WHY_NO_MEMORY);
            return -1;
        }
        count++;
    }
    if (unreadable)
        *unreadable = reader->unreadable;
    if (reader->read_error) {
        if (why)
            *why = format_string(IDS_WHY_READING_FAILED, path);
        return -1;
    }
    return count;
}
