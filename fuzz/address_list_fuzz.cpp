// Feeds arbitrary header values to the host's address-list parser the way the
// module walks them: element by element through the host record's operations,
// with buffers of exactly the size the module lends, then the bare address of
// each element and the local-address test.
// Input: one byte choosing the size of the extraction buffer (1 to 256), then
// the header value (up to its first NUL, as the module passes C texts).
// Invariants: no crash or overrun; the walk moves forward and ends; elements
// are non-empty and trimmed; a text is never cut inside a UTF-8 sequence; an
// element judged local keeps a local address, of the same user, once the
// module has reduced it to the bare address that it records.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "host/address_lexer.h"
#include "host/address_list.h"
#include "host/host_operations.h"
#include "host/local_address.h"

namespace {

[[noreturn]] void broken(const char* what, const std::string& text) {
    std::fprintf(stderr, "address_list_fuzz: invariant broken: %s: [%s]\n", what, text.c_str());
    std::abort();
}

const qhost::LocalAddresses& locals() {
    static const qhost::LocalAddresses kLocals({"alice", "bob", "Carol.X", "d+e"},
                                               {"example.com", "local", "[127.0.0.1]"});
    return kLocals;
}

bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The length a lead byte announces (1 for any other byte).
std::size_t announced(char c) {
    unsigned char b = static_cast<unsigned char>(c);
    return b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
}

// True when a cut at n splits a sequence: a lead byte at most three bytes
// before n, only continuation bytes after it, announcing more than it got.
bool splits_a_sequence(const std::string& text, std::size_t n) {
    if (n >= text.size() || !is_continuation(text[n]))
        return false;
    for (std::size_t back = 1; back <= 3 && back <= n; ++back)
        if (!is_continuation(text[n - back]))
            return announced(text[n - back]) > back;
    return false;
}

// dst holds as much of text as fits, less only a sequence that did not fit.
void check_bounded(const char* dst, std::size_t size, const std::string& text) {
    std::size_t n = std::strlen(dst);
    std::size_t room = text.size() < size - 1 ? text.size() : size - 1;
    if (n > room)
        broken("copy overran its size", text);
    if (text.compare(0, n, dst) != 0)
        broken("the copy is no prefix of the text", text);
    if (splits_a_sequence(text, n))
        broken("the copy was cut inside a UTF-8 sequence", text);
    if (n < room && (announced(text[n]) == 1 || room - n >= announced(text[n])))
        broken("the copy is shorter than the room and the sequences allow", text);
}

void check_local_judgement(const std::string& element, const char* bare) {
    qhost::LocalMatch a, b;
    bool whole = locals().resolve(element, &a);
    bool recorded = bare[0] != '\0' && locals().resolve(bare, &b);
    if (whole && !recorded)
        broken("a local element lost its local address when it was recorded", element);
    if (whole && a.user != b.user)
        broken("the recorded address resolves to another user", element);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    std::size_t extract_size = static_cast<std::size_t>(data[0]) + 1;
    std::string list(reinterpret_cast<const char*>(data + 1), size - 1);
    list.resize(std::strlen(list.c_str()));

    // The module's buffers, heap-allocated at their exact size so that any
    // write beyond them is seen.
    auto element = std::make_unique<char[]>(256);
    auto bare = std::make_unique<char[]>(extract_size);
    int position = 0;
    for (std::size_t steps = 0;; ++steps) {
        if (steps > list.size() + 1)
            broken("the walk does not end", list);
        int next = qhost::op_next_address(element.get(), list.c_str(), position);
        if (element[0] == '\0') {
            if (static_cast<std::size_t>(next) != list.size())
                broken("the walk ended before the end of the list", list);
            break;
        }
        if (next <= position || static_cast<std::size_t>(next) > list.size())
            broken("the position did not move forward within the list", list);
        position = next;
        std::string text(element.get());
        if (text.size() > 255)
            broken("the element overran the buffer", list);
        // A text cut to the buffer may end inside a quoted string's blanks; the
        // cut steps back over at most three bytes of a character it would split.
        bool cut = text.size() + 3 >= 255;
        if (qhost::is_address_space(text.front()) || (!cut && qhost::is_address_space(text.back())))
            broken("the element is not trimmed", text);
        qhost::op_extract_address(bare.get(), element.get(), static_cast<int>(extract_size));
        check_bounded(bare.get(), extract_size, qhost::extract_bare_address(text));
        if (extract_size == 256)
            check_local_judgement(text, bare.get());
    }
    return 0;
}
