// JSON whose every string buffer is wiped when it goes back to the heap: the
// parser's own token buffer included, so a token read from a file or a
// sign-in service's answer leaves no copy behind.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/baselib/secret_wipe.h"

template <typename T> struct WipingAllocator {
    using value_type = T;
    WipingAllocator() = default;
    template <typename U> WipingAllocator(const WipingAllocator<U>&) {}
    T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* p, std::size_t n) {
        wipe_secret(p, n * sizeof(T));
        std::allocator<T>().deallocate(p, n);
    }
    template <typename U> bool operator==(const WipingAllocator<U>&) const { return true; }
    template <typename U> bool operator!=(const WipingAllocator<U>&) const { return false; }
};

using SecretText = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;
using SecretJson = nlohmann::basic_json<std::map, std::vector, SecretText>;

inline std::string plain_text(const SecretText& s) {
    return std::string(s.data(), s.size());
}

// Reads JSON text; false (out null) when it is not well-formed or holds what
// these files never do (fractions, nesting deeper than 32).
bool read_secret_json(const SecretText& text, SecretJson& out);
