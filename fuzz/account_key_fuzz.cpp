// Feeds arbitrary bytes to the account key's reader as the key file
// "QUORBIND.KEY", then stores the key it read and reads it back.
// Invariants: no crash; the key is always eight printable characters, the
// default one whenever the file is refused; a key taken from the file is its
// first eight characters; a stored key reads back unchanged and leaves the
// file owner-only.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <sys/stat.h>

#include "config/account_key.h"
#include "fuzz/fuzz_scratch.h"
#include "platform/baselib/baselib.h"

namespace {

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "account_key_fuzz: invariant broken: %s\n", what);
    std::abort();
}

const std::string& base_dir() {
    return fuzz_base_dir("qb-key-fuzz-");
}

void check_key(const char key[kAccountKeyLength + 1]) {
    if (key[kAccountKeyLength] != '\0' || !account_key_valid(key))
        broken("the key is not eight printable characters");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = base_dir() + "/QUORBIND.KEY";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    char key[kAccountKeyLength + 1];
    std::memset(key, 'X', sizeof key);
    std::string why;
    int loaded = load_account_key(key, &why);
    check_key(key);
    if (!loaded) {
        if (std::memcmp(key, kDefaultAccountKey, sizeof key) != 0)
            broken("a refused key file did not leave the default key");
        if (why.empty())
            broken("a refused key file without a reason");
        return 0;
    }
    if (size < kAccountKeyLength || std::memcmp(key, data, kAccountKeyLength) != 0)
        broken("the key is not the first eight characters of the file");

    if (!store_account_key(key, &why))
        broken("a key that was read could not be stored");
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || (st.st_mode & 077) != 0)
        broken("the stored key file is readable by others");
    char again[kAccountKeyLength + 1];
    if (!load_account_key(again, &why) || std::memcmp(again, key, sizeof key) != 0)
        broken("a stored key does not read back unchanged");
    return 0;
}
