// Feeds arbitrary bytes to the account reader as "QUORBIND.DAT", then checks
// that every definition it returns is well formed and, when it may be written,
// survives a save and a second read unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "config/account_file.h"
#include "fuzz/fuzz_scratch.h"
#include "platform/baselib/baselib.h"

namespace {

// The first call also sets the library's base directory, so it has to come before the account file
// is opened.
const std::string& base_dir() {
    return fuzz_base_dir("qb_acct_fuzz_");
}

// Taking the array by reference keeps its size N, so the search covers the whole field and never
// runs past it.
template <size_t N> void require_terminated(const char (&field)[N]) {
    if (!std::memchr(field, '\0', N))
        std::abort();
}

std::vector<ACCOUNT_ENTRY> read_all() {
    std::vector<ACCOUNT_ENTRY> out;
    AccountReaderPtr reader(open_account_file());
    // No reader counts as no accounts, the same result as a file without a definition.
    if (!reader)
        return out;
    ACCOUNT_ENTRY e;
    while (read_next_account(reader.get(), &e)) {
        require_terminated(e.host);
        require_terminated(e.username);
        require_terminated(e.password);
        require_terminated(e.local_user);
        require_terminated(e.default_user);
        require_terminated(e.special_headers);
        if (e.port == 0 || e.host[0] == '\0' || e.username[0] == '\0')
            std::abort();
        out.push_back(e);
    }
    return out;
}

void check_round_trip(const std::vector<ACCOUNT_ENTRY>& entries) {
    LIST list{};
    setup_list(&list, sizeof(ACCOUNT_ENTRY), 1, 0);
    bool writable = true;
    for (const auto& e : entries) {
        // Once false it stays false: a single entry with a problem rules out saving the whole
        // list, though the remaining entries are still added.
        writable = writable && account_entry_problem(e) == nullptr;
        add_list_item_a(&list, &e, kAccountListTag);
    }
    if (writable) {
        if (!save_account_list(&list))
            std::abort();
        std::vector<ACCOUNT_ENTRY> again = read_all();
        // Sizes are compared first, so memcmp stays inside both vectors. It compares whole
        // structures, so bytes behind a field's terminator must match too.
        if (again.size() != entries.size() ||
            (!entries.empty() &&
             std::memcmp(again.data(), entries.data(), entries.size() * sizeof entries[0]) != 0))
            std::abort();
    }
    del_list(&list);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string dat = base_dir() + "/QUORBIND.DAT";
    // Opening with "wb" empties the file, which drops what the previous input's save wrote;
    // closing it flushes the bytes before read_all opens it.
    FILE* f = std::fopen(dat.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    check_round_trip(read_all());
    return 0;
}
