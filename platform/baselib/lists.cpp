// Doubly linked lists with O(1) append and removal.  A list that copies its
// items keeps each copy in the same allocation as its node, right behind it.
#include "platform/baselib/baselib.h"

#include <cstddef>
#include <cstring>
#include <new>

namespace {

// The copy starts on the strictest alignment, so any record may be stored.
constexpr size_t kCopyOffset = (sizeof(LIST_NODE) + alignof(std::max_align_t) - 1) /
                               alignof(std::max_align_t) * alignof(std::max_align_t);

// Nodes are allocated on that alignment too: malloc promises less on some
// systems (8 bytes on 32-bit Windows, where max_align_t asks for 16).
constexpr std::align_val_t kNodeAlignment{alignof(std::max_align_t)};

void release_node(LIST_NODE* node) {
    ::operator delete(node, kNodeAlignment);
}

LIST_NODE* new_node(const LIST* list, const void* data) {
    size_t copy = list->item_size > 0 ? static_cast<size_t>(list->item_size) : 0;
    auto* node = static_cast<LIST_NODE*>(::operator new(
        copy ? kCopyOffset + copy : sizeof(LIST_NODE), kNodeAlignment, std::nothrow));
    if (node == nullptr) {
        return nullptr;
    }
    if (copy) {
        node->data = reinterpret_cast<char*>(node) + kCopyOffset;
        if (data != nullptr) {
            std::memcpy(node->data, data, copy);
        } else {
            std::memset(node->data, 0, copy);
        }
    } else {
        node->data = const_cast<void*>(data);
    }
    node->next = nullptr;
    node->prev = nullptr;
    node->flags = 0;
    node->tag = 0;
    return node;
}

} // namespace

extern "C" QB_API void setup_list(LIST* list, int item_size, int copy, int reserved) {
    (void)reserved;
    if (list == nullptr) {
        return;
    }
    del_list(list);
    list->item_size = item_size > 0 ? item_size : 0;
    list->flags = copy;
}

extern "C" QB_API LIST_NODE* add_list_item_a(LIST* list, const void* data, int tag) {
    if (list == nullptr) {
        return nullptr;
    }
    LIST_NODE* node = new_node(list, data);
    if (node == nullptr) {
        return nullptr;
    }
    node->tag = tag;
    node->prev = list->tail;
    if (list->tail != nullptr) {
        list->tail->next = node;
    } else {
        list->head = node;
    }
    list->tail = node;
    ++list->count;
    return node;
}

extern "C" QB_API void del_list_item(LIST* list, LIST_NODE* node) {
    if (list == nullptr || node == nullptr) {
        return;
    }
    if (node->prev != nullptr) {
        node->prev->next = node->next;
    } else {
        list->head = node->next;
    }
    if (node->next != nullptr) {
        node->next->prev = node->prev;
    } else {
        list->tail = node->prev;
    }
    --list->count;
    release_node(node);
}

extern "C" QB_API void del_list(LIST* list) {
    if (list == nullptr) {
        return;
    }
    LIST_NODE* node = list->head;
    while (node != nullptr) {
        LIST_NODE* next = node->next;
        release_node(node);
        node = next;
    }
    list->head = nullptr;
    list->tail = nullptr;
    list->count = 0;
}
