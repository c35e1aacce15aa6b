// Passwords and the account key do not stay behind in memory the account
// reader gives back.  Every block freed through operator delete in this
// program is looked through while a watch is armed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>
#include <string>
#include <vector>

#include "config/account_file.h"
#include "config/secret_wipe.h"
#include "tests/config/account_test_support.h"

namespace {

constexpr int kMaxNeedles = 4;
std::atomic<bool> g_armed{false};
const char* g_needles[kMaxNeedles] = {};
std::atomic<int> g_found[kMaxNeedles] = {};

void look_through(void* block) {
    if (block == nullptr || !g_armed.load())
        return;
    size_t size = malloc_usable_size(block);
    for (int k = 0; k < kMaxNeedles && g_needles[k] != nullptr; ++k) {
        if (memmem(block, size, g_needles[k], std::strlen(g_needles[k])) != nullptr)
            g_found[k]++;
    }
}

// Arms the watch for the needles (string literals: they are never freed).
class FreedMemoryWatch {
  public:
    explicit FreedMemoryWatch(std::vector<const char*> needles) {
        for (int k = 0; k < kMaxNeedles; ++k) {
            g_needles[k] = k < static_cast<int>(needles.size()) ? needles[k] : nullptr;
            g_found[k] = 0;
        }
        g_armed = true;
    }
    ~FreedMemoryWatch() { g_armed = false; }
    int found(int k) const { return g_found[k].load(); }
};

} // namespace

void* operator new(std::size_t size) {
    void* p = std::malloc(size != 0 ? size : 1);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

// Every single-object form is replaced, so that a sanitiser sees one allocator.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size != 0 ? size : 1);
}

void operator delete(void* p, const std::nothrow_t&) noexcept {
    look_through(p);
    std::free(p);
}

void operator delete(void* p) noexcept {
    look_through(p);
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    look_through(p);
    std::free(p);
}

namespace {

TEST(SecretWipe, ZeroesExactlyTheGivenBytes) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{7}, size_t{48}, size_t{200}}) {
        std::vector<unsigned char> buffer(size + 2, 0xAB);
        wipe_secret(buffer.data() + 1, size);
        EXPECT_EQ(buffer.front(), 0xAB) << size;
        EXPECT_EQ(buffer.back(), 0xAB) << size;
        for (size_t i = 1; i <= size; ++i)
            ASSERT_EQ(buffer[i], 0) << size << " at " << i;
    }
}

TEST(SecretWipe, StringLosesTheTailOfALongerTextToo) {
    std::string text(100, 's');
    text.assign("short");
    size_t capacity = text.capacity();
    wipe_secret(text);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(text.capacity(), capacity);
    text.resize(capacity);
    EXPECT_EQ(text, std::string(capacity, '\0'));
}

// The reader deciphered each definition into a heap line and freed it as it
// was, password in the clear; the key and the cipher state went back to the
// heap with the reader.  Hand-written plain lines carry the password too.
TEST(SecretWipe, AccountReaderLeftPasswordsAndKeyInFreedMemory) {
    const char* kKey = "Kx7#pQ2w";
    const char* kEnciphered = "enciphered-Pw-9f3kq7zLm";
    const char* kPlain = "plain-Pw-4hT8vR1cXe";
    struct Case {
        const char* what;
        bool enciphered;
    };
    for (const Case& c : {Case{"enciphered file", true}, Case{"hand-written file", false}}) {
        TempBaseDir base;
        base.write("QUORBIND.KEY", std::string(kKey) + "\n");
        if (c.enciphered) {
            EntryList list({make_entry("pop.a.test", "alice", kEnciphered, "alice")});
            std::string why;
            ASSERT_EQ(save_account_list(&list.list, &why, nullptr), 1) << why;
        } else {
            base.write("QUORBIND.DAT", std::string("pop.b.test,bob,") + kPlain + ",bob,-\n");
        }
        int entries = 0;
        FreedMemoryWatch watch({kKey, c.enciphered ? kEnciphered : kPlain});
        {
            std::string why;
            AccountReaderPtr reader(open_account_file(&why));
            ASSERT_TRUE(reader) << why;
            ACCOUNT_ENTRY entry;
            while (read_next_account(reader.get(), &entry)) {
                entries++;
                EXPECT_STREQ(entry.password, c.enciphered ? kEnciphered : kPlain) << c.what;
            }
            wipe_secret(&entry, sizeof entry);
        }
        EXPECT_EQ(entries, 1) << c.what;
        EXPECT_EQ(watch.found(0), 0) << c.what << ": the account key";
        EXPECT_EQ(watch.found(1), 0) << c.what << ": the password";
    }
}

} // namespace
