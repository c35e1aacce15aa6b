// The reader that the poll cycle and the dialog share.  Lines are taken whole,
// however long, so that an enciphered line is deciphered in one piece and the
// cipher state stays in step with the writer's.
#include <cstring>
#include <string>

#include "config/account_file.h"
#include "config/account_text_line.h"
#include "platform/baselib/secret_wipe.h"
#include "resources/string_ids.h"
#include "resources/strings.h"

namespace {

const char kAccountFileName[] = "QUORBIND.DAT";

// Compares the whole line without regard to ASCII case, so the writer's "[Encrypted]" matches.
bool is_encrypted_marker(const std::string& line) {
    static const char kMarker[] = "[encrypted]";
    if (line.size() != sizeof kMarker - 1)
        return false;
    for (size_t i = 0; i < line.size(); i++) {
        char c = line[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kMarker[i])
            return false;
    }
    return true;
}

} // namespace

ACCOUNT_READER* open_account_file(std::string* why) {
    auto reader = std::make_unique<ACCOUNT_READER>();
    if (!load_account_key(reader->key, why))
        return nullptr;
    char path[PTH_MAX];
    if (!pth_make_path(path, "base:", kAccountFileName)) {
        if (why)
            *why = string_text(IDS_WHY_NO_BASE_DIR);
        return nullptr;
    }
    reader->file = std::fopen(path, "r");
    if (!reader->file) {
        if (why)
            *why = format_string(IDS_WHY_CANNOT_OPEN, path);
        return nullptr;
    }
    // The caller now owns the reader and has to end it with close_account_file, which also wipes
    // the key.
    return reader.release();
}

int read_next_account(ACCOUNT_READER* reader, ACCOUNT_ENTRY* entry) {
    std::string line;
    while (read_account_text_line(reader->file, line)) {
        // Skipped before any deciphering, so comments and empty lines do not advance the cipher
        // state.
        if (line.empty() || line[0] == ';' || line[0] == '*')
            continue;
        if (is_encrypted_marker(line)) {
            // Keys the cipher anew at the marker, just as the writer does after writing it. From
            // here the state runs on from line to line, so the definitions must be read in file
            // order.
            cipher_key_with(&reader->cipher, reader->key);
            reader->enciphered = 1;
            continue;
        }
        const char* plain = line.c_str();
        if (reader->enciphered) {
            if (line[0] != '$') {
                reader->ignored++;
                continue;
            }
            // Deciphers in place behind the "$", which is not part of the enciphered text.
            cipher_line(&reader->cipher, line.data() + 1);
            plain = line.c_str() + 1;
        }
        // The line holds the password in the clear, however it came.
        int parsed = parse_account_line(plain, entry);
        // Must come after parsing, because plain points into line; the entry holds its own copies
        // by then.
        wipe_secret(line);
        if (parsed)
            return 1;
        // The two counts differ in effect: an unreadable enciphered line makes the dialog refuse
        // to save, while an ignored one does not.
        if (reader->enciphered)
            reader->unreadable++;
        else
            reader->ignored++;
    }
    // The loop ends the same way at the end of the file and on a read error; this flag lets the
    // caller tell them apart.
    if (std::ferror(reader->file))
        reader->read_error = 1;
    // The entry may still hold the previous definition with its password.
    std::memset(entry, 0, sizeof *entry);
    return 0;
}

void close_account_file(ACCOUNT_READER* reader) {
    if (!reader)
        return;
    if (reader->file)
        std::fclose(reader->file);
    wipe_secret(reader->key, sizeof reader->key);
    wipe_secret(&reader->cipher, sizeof reader->cipher);
    delete reader;
}
