// Address operations: list elements, bare addresses, the local-address test.
#include <cstring>

#include "host/address_list.h"
#include "host/host_hooks.h"
#include "host/host_operations.h"
#include "host/local_address.h"

namespace qhost {

namespace {
constexpr size_t kElementSize = 256; // the module's work buffer
constexpr size_t kUserSize = 132;
constexpr size_t kDomainSize = 128;

void touch() {
    host_touch();
}
} // namespace

int QB_CDECL op_next_address(char* dst256, const char* list, int position) {
    touch();
    if (dst256 == nullptr)
        return position;
    dst256[0] = 0;
    if (list == nullptr || position < 0)
        return position < 0 ? 0 : position;
    std::string_view text(list);
    size_t pos = static_cast<size_t>(position);
    std::string element = next_list_element(text, &pos);
    // An element too long for the buffer is given as its bare address, which is
    // what the caller extracts from it anyway.  One without any address is
    // given as the null address: an empty element would end the caller's walk
    // and hide every element after it.
    if (element.size() >= kElementSize) {
        element = extract_bare_address(element);
        if (element.empty())
            element = "<>";
    }
    copy_bounded(dst256, kElementSize, element);
    return static_cast<int>(pos);
}

int QB_CDECL op_extract_address(char* dst, const char* src, int size) {
    touch();
    if (dst == nullptr || size <= 0)
        return 0;
    std::string bare = extract_bare_address(src ? std::string_view(src) : std::string_view());
    return static_cast<int>(copy_bounded(dst, static_cast<size_t>(size), bare));
}

int QB_CDECL op_is_local_address(const char* address, char* out132, char* out128) {
    touch();
    const LocalAddresses* locals = host_local_addresses();
    if (out132)
        out132[0] = 0;
    if (out128)
        out128[0] = 0;
    LocalMatch match;
    if (locals == nullptr || address == nullptr || !locals->resolve(address, &match))
        return 0;
    copy_bounded(out132, kUserSize, match.user);
    copy_bounded(out128, kDomainSize, match.domain);
    return 1;
}

} // namespace qhost
