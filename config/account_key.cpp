/*
 * Loads and replaces the one-line key file, with account_key_valid as the gate in both directions.
 * Loading first puts the default key in the caller's buffer and overwrites it once the file's line
 * has passed the test. Storing tests the key before it touches the disk, so a refused key leaves
 * the present file alone. Failures give their reason through set_why, which accepts a null target.
 */
#include "config/account_key.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/baselib/baselib.h"
#include "platform/baselib/file_handle.h"
#include "resources/string_ids.h"
#include "resources/strings.h"

const char kDefaultAccountKey[kAccountKeyLength + 1] = "Qd7%mZ2k";

namespace {

const char kKeyFileName[] = "QUORBIND.KEY";
const char kKeyTempName[] = "QD_KEY.$$$";

void set_why(std::string* why, const std::string& text) {
    if (why)
        *why = text;
}

} // namespace

int account_key_valid(const char* text) {
    if (!text)
        return 0;
    // A text shorter than eight characters stops here at its terminator, which is below 32, so
    // nothing past its end is read.
    for (int i = 0; i < kAccountKeyLength; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 32 || c > 126)
            return 0;
    }
    return 1;
}

int load_account_key(char key[kAccountKeyLength + 1], std::string* why) {
    std::memcpy(key, kDefaultAccountKey, sizeof kDefaultAccountKey);
    char path[PTH_MAX];
    if (!pth_make_path(path, "base:", kKeyFileName)) {
        set_why(why, string_text(IDS_WHY_NO_BASE_DIR));
        return 0;
    }
    // The existence test keeps a missing file, which means the default key, apart from one that
    // cannot be opened, which is an error.
    if (check_existence(path) == 0)
        return 1;
    FileHandle f(std::fopen(path, "r"));
    if (!f) {
        set_why(why, format_string(IDS_WHY_KEY_FILE_UNREADABLE, path));
        return 0;
    }
    char line[256] = {};
    // An empty file becomes an empty line and fails the test below instead of selecting the
    // default.
    if (!std::fgets(line, sizeof line, f.get()))
        line[0] = '\0';
    trim_newline(line);
    if (!account_key_valid(line)) {
        set_why(why, format_string(IDS_WHY_KEY_FILE_BAD, path));
        return 0;
    }
    // Characters after the eighth are dropped: "abcdefghXY" gives "abcdefgh".
    std::memcpy(key, line, kAccountKeyLength);
    key[kAccountKeyLength] = '\0';
    return 1;
}

int store_account_key(const char* key, std::string* why) {
    if (!account_key_valid(key)) {
        set_why(why, string_text(IDS_WHY_KEY_INVALID));
        return 0;
    }
    char path[PTH_MAX], temp[PTH_MAX];
    if (!pth_make_path(path, "base:", kKeyFileName) ||
        !pth_make_path(temp, "base:", kKeyTempName)) {
        set_why(why, string_text(IDS_WHY_NO_BASE_DIR));
        return 0;
    }
    std::remove(temp);
    FileHandle f(qb_fopen_private(temp, "w"));
    if (!f) {
        set_why(why, format_string(IDS_WHY_CANNOT_CREATE, temp));
        return 0;
    }
    std::fprintf(f.get(), "%.8s\n", key);
    // release() gives up the handle, so FileHandle does not close the file a second time.
    if (!qb_commit_file(f.release(), temp, path)) {
        set_why(why, format_string(IDS_WHY_CANNOT_WRITE, path));
        return 0;
    }
    return 1;
}
