// Writing the account file anew.  The new file is written owner-only beside the
// old one, forced to disk and renamed into place, so a reader sees either the
// old file or the new one, never a part; "QUORBIND.BAK" keeps the old file.
#include <cstring>
#include <mutex>
#include <string>

#include "config/account_file.h"
#include "config/account_text_line.h"
#include "platform/baselib/file_handle.h"
#include "resources/string_ids.h"
#include "resources/strings.h"

namespace {

const char kDatName[] = "QUORBIND.DAT";
const char kTempName[] = "QD_TEMP.$$$";
const char kBackupName[] = "QUORBIND.BAK";

struct SavePaths {
    char dat[PTH_MAX];
    char temp[PTH_MAX];
    char backup[PTH_MAX];
    char dir[PTH_MAX];
};

// Two saves from this process never interleave on the temporary file.
std::mutex g_save_mutex;

bool fail(std::string* why, const std::string& text) {
    if (why)
        *why = text;
    return false;
}

bool make_paths(SavePaths& p) {
    return pth_make_path(p.dat, "base:", kDatName) && pth_make_path(p.temp, "base:", kTempName) &&
           pth_make_path(p.backup, "base:", kBackupName) && qb_dirname(p.dat, p.dir);
}

bool check_entries(LIST* list, std::string* why) {
    int index = 1;
    for (LIST_NODE* node = list->head; node; node = node->next, index++) {
        const auto* e = static_cast<const ACCOUNT_ENTRY*>(node->data);
        if (const char* problem = account_entry_problem(*e)) {
            char host[sizeof e->host + 1] = {};
            std::memcpy(host, e->host, sizeof e->host);
            return fail(why, format_string(IDS_WHY_DEFINITION, index, host, problem));
        }
    }
    return true;
}

// Empty lines and comments of the old file go first into the new one.
bool copy_comments(FILE* old_file, FILE* out) {
    std::string line;
    while (read_account_text_line(old_file, line)) {
        if (line.empty() || line[0] == ';' || line[0] == '*') {
            if (std::fprintf(out, "%s\n", line.c_str()) < 0)
                return false;
        }
    }
    return !std::ferror(old_file);
}

bool write_definitions(LIST* list, const char* key, FILE* out) {
    if (std::fputs("[Encrypted]\n", out) < 0)
        return false;
    CIPHER_CONTEXT ctx;
    cipher_key_with(&ctx, key);
    char line[kAccountLineMax + 1];
    for (LIST_NODE* node = list->head; node; node = node->next) {
        format_account_line(static_cast<const ACCOUNT_ENTRY*>(node->data), line);
        cipher_line(&ctx, line);
        if (std::fprintf(out, "$%s\n", line) < 0)
            return false;
    }
    return true;
}

bool write_temp_file(LIST* list, const char* key, const SavePaths& p, std::string* why) {
    FileHandle old_file;
    if (check_existence(p.dat) != 0) {
        old_file.reset(std::fopen(p.dat, "r"));
        if (!old_file)
            return fail(why, format_string(IDS_WHY_CANNOT_READ, p.dat));
    }
    // A temporary file left by an earlier failure may carry wider permissions.
    std::remove(p.temp);
    FileHandle out(qb_fopen_private(p.temp, "w"));
    if (!out)
        return fail(why, format_string(IDS_WHY_CANNOT_CREATE, p.temp));
    bool ok = (!old_file || copy_comments(old_file.get(), out.get())) &&
              write_definitions(list, key, out.get()) && qb_fsync_file(out.get());
    ok = std::fclose(out.release()) == 0 && ok;
    if (!ok) {
        std::remove(p.temp);
        return fail(why, format_string(IDS_WHY_CANNOT_WRITE, p.temp));
    }
    return true;
}

// The old file is copied, not renamed, so that "QUORBIND.DAT" never goes missing.
bool write_backup(const SavePaths& p) {
    FileHandle in(std::fopen(p.dat, "rb"));
    if (!in)
        return false;
    std::remove(p.backup);
    FileHandle out(qb_fopen_private(p.backup, "wb"));
    if (!out)
        return false;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in.get())) > 0) {
        if (std::fwrite(buf, 1, n, out.get()) != n)
            return false;
    }
    bool ok = !std::ferror(in.get()) && qb_fsync_file(out.get());
    return std::fclose(out.release()) == 0 && ok;
}

} // namespace

int save_account_list(LIST* list, std::string* why, const char* key) {
    char own_key[kAccountKeyLength + 1];
    if (!key) {
        if (!load_account_key(own_key, why))
            return 0;
        key = own_key;
    } else if (!account_key_valid(key)) {
        return fail(why, string_text(IDS_WHY_KEY_INVALID));
    }
    if (!check_entries(list, why))
        return 0;
    SavePaths p;
    if (!make_paths(p))
        return fail(why, string_text(IDS_WHY_NO_BASE_DIR));

    std::lock_guard<std::mutex> guard(g_save_mutex);
    if (!write_temp_file(list, key, p, why))
        return 0;
    if (check_existence(p.dat) != 0 && !write_backup(p)) {
        std::remove(p.temp);
        return fail(why, format_string(IDS_WHY_BACKUP_NOT_WRITTEN, p.backup));
    }
    if (!qb_rename_replace(p.temp, p.dat)) {
        std::remove(p.temp);
        return fail(why, format_string(IDS_WHY_CANNOT_REPLACE, p.dat));
    }
    qb_fsync_dir(p.dir);
    return 1;
}
