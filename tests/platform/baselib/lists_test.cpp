/*
 * Checks the LIST functions for setting up, appending, deleting one node and emptying the whole
 * list. The arguments of setup_list choose between two modes: the list either owns a copy of each
 * item, or merely stores the caller's pointer. Tests that change the links pass the list to
 * walk(), which compares both directions with the count and the ends. Each list is zeroed before
 * its first setup_list, because that call also frees whatever nodes the list already holds.
 */
#include "platform/baselib/baselib.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Mixes text, a double and a 64-bit integer, so a copy at a badly aligned address or of the wrong
// length would show.
struct Record {
    char name[40];
    double weight;
    long long id;
};

// Walks the list both ways and checks that the links, count, head and tail agree.
std::vector<int> walk(const LIST& list) {
    // The data of every node is read as an int, so this suits only lists filled with ints.
    std::vector<int> forward;
    const LIST_NODE* last = nullptr;
    for (const LIST_NODE* n = list.head; n != nullptr; n = n->next) {
        // As last starts out null, this also requires the head to have no predecessor.
        EXPECT_EQ(n->prev, last);
        forward.push_back(*static_cast<const int*>(n->data));
        last = n;
    }
    EXPECT_EQ(list.tail, last);
    EXPECT_EQ(static_cast<int>(forward.size()), list.count);
    std::vector<int> backward;
    for (const LIST_NODE* n = list.tail; n != nullptr; n = n->prev) {
        // Inserting at the front turns the tail-to-head order round again, so both vectors can be
        // compared directly.
        backward.insert(backward.begin(), *static_cast<const int*>(n->data));
    }
    EXPECT_EQ(forward, backward);
    return forward;
}

// Counts from zero and gives null past the end; index 2 takes two steps from the head.
LIST_NODE* nth(const LIST& list, int index) {
    LIST_NODE* n = list.head;
    while (index-- > 0 && n != nullptr) {
        n = n->next;
    }
    return n;
}

TEST(Lists, CopyModeOwnsAnAlignedCopy) {
    LIST list{};
    setup_list(&list, sizeof(Record), 1, 0);
    Record r{};
    std::strcpy(r.name, "first");
    r.weight = 1.5;
    r.id = 42;
    LIST_NODE* node = add_list_item_a(&list, &r, 6200);
    ASSERT_NE(node, nullptr);
    // The source is changed after the append, so only a real copy still reads "first" and 42.
    std::strcpy(r.name, "changed");
    r.id = 7;
    ASSERT_NE(node->data, static_cast<void*>(&r));
    auto* copy = static_cast<Record*>(node->data);
    EXPECT_STREQ(copy->name, "first");
    EXPECT_EQ(copy->id, 42);
    EXPECT_DOUBLE_EQ(copy->weight, 1.5);
    // The list cannot know the type of its items, so their storage must suit the strictest
    // standard alignment.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(node->data) % alignof(std::max_align_t), 0u);
    del_list(&list);
}

TEST(Lists, CopyModeWithoutDataGivesZeroedItem) {
    LIST list{};
    setup_list(&list, sizeof(Record), 1, 0);
    // Null data in copy mode still makes an item of full size, filled with zero bytes.
    LIST_NODE* node = add_list_item_a(&list, nullptr, 1);
    ASSERT_NE(node, nullptr);
    const Record zero{};
    EXPECT_EQ(std::memcmp(node->data, &zero, sizeof zero), 0);
    del_list(&list);
}

TEST(Lists, PointerModeStoresTheCallersPointer) {
    LIST list{};
    // An item size of 0 with the copy argument 0 selects pointer mode.
    setup_list(&list, 0, 0, 0);
    std::string text = "a console line";
    LIST_NODE* node = add_list_item_a(&list, text.c_str(), 3);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->data, static_cast<const void*>(text.c_str()));
    del_list_item(&list, node);
    // The text is still the caller's; the list must not have freed it.
    EXPECT_EQ(text, "a console line");
    EXPECT_EQ(list.count, 0);
}

TEST(Lists, NodeCarriesTagAndFlags) {
    LIST list{};
    setup_list(&list, sizeof(int), 1, 0);
    // Negative and zero tags are included to show that they are stored like others.
    const int tags[] = {6200, -1, 0, 6201};
    for (int i = 0; i < 4; ++i) {
        LIST_NODE* node = add_list_item_a(&list, &i, tags[i]);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->flags, 0) << "a new node starts unselected";
        // The values 0x8005 to 0x8008 use the top bit of 16, so a signed or narrower field would
        // fail the comparison below.
        node->flags = static_cast<uint16_t>(0x8005 + i);
    }
    int i = 0;
    for (LIST_NODE* n = list.head; n != nullptr; n = n->next, ++i) {
        EXPECT_EQ(n->tag, tags[i]);
        EXPECT_EQ(n->flags, 0x8005 + i);
    }
    del_list(&list);
}

struct DeleteCase {
    const char* where;
    int index;
    std::vector<int> left;
};

TEST(Lists, DeleteHeadTailAndMiddleKeepsLinks) {
    // Each list starts as 0 to 4, where value equals index: deleting index 2 leaves 0, 1, 3, 4.
    const DeleteCase cases[] = {{"head", 0, {1, 2, 3, 4}},
                                {"middle", 2, {0, 1, 3, 4}},
                                {"before tail", 3, {0, 1, 2, 4}},
                                {"tail", 4, {0, 1, 2, 3}}};
    for (const DeleteCase& c : cases) {
        SCOPED_TRACE(c.where);
        LIST list{};
        setup_list(&list, sizeof(int), 1, 0);
        for (int v = 0; v < 5; ++v) {
            ASSERT_NE(add_list_item_a(&list, &v, v), nullptr);
        }
        del_list_item(&list, nth(list, c.index));
        EXPECT_EQ(walk(list), c.left);
        // The list stays usable at both ends.
        int extra = 9;
        // An append goes through the tail, so after deleting node 4 the new 9 must hang on node 3.
        add_list_item_a(&list, &extra, 0);
        std::vector<int> want = c.left;
        want.push_back(9);
        EXPECT_EQ(walk(list), want);
        del_list(&list);
    }
}

TEST(Lists, DeletingTheOnlyNodeEmptiesTheList) {
    LIST list{};
    setup_list(&list, sizeof(int), 1, 0);
    int v = 1;
    del_list_item(&list, add_list_item_a(&list, &v, 0));
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.tail, nullptr);
    EXPECT_EQ(list.count, 0);
}

TEST(Lists, RollingWindowKeepsTheNewestItems) {
    // The console's pattern: append a line, drop the oldest past the limit.
    LIST list{};
    setup_list(&list, sizeof(int), 1, 0);
    for (int v = 0; v < 1000; ++v) {
        add_list_item_a(&list, &v, 0);
        // The count first reaches 101 at v = 100, when the head, 0, is dropped. After v = 999 the
        // items 900 to 999 are left.
        if (list.count > 100) {
            del_list_item(&list, list.head);
        }
    }
    std::vector<int> got = walk(list);
    ASSERT_EQ(got.size(), 100u);
    EXPECT_EQ(got.front(), 900);
    EXPECT_EQ(got.back(), 999);
    del_list(&list);
}

TEST(Lists, SetupOnAFilledListFreesItAndTakesTheNewSize) {
    // The leak checker of the sanitizer build proves the old nodes are freed.
    LIST list{};
    setup_list(&list, sizeof(Record), 1, 0);
    Record r{};
    for (int i = 0; i < 10; ++i) {
        add_list_item_a(&list, &r, 6200);
    }
    // There is no del_list before this call: setup_list itself has to release the ten Record nodes
    // before it switches to the smaller size.
    setup_list(&list, sizeof(int), 1, 0);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.tail, nullptr);
    EXPECT_EQ(list.item_size, static_cast<int>(sizeof(int)));
    int v = 5;
    add_list_item_a(&list, &v, 0);
    EXPECT_EQ(walk(list), std::vector<int>{5});
    // Also covers the change from copy mode to pointer mode while an item is still held.
    setup_list(&list, 0, 0, 0);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.item_size, 0);
}

TEST(Lists, DelListKeepsTheItemSize) {
    LIST list{};
    setup_list(&list, sizeof(int), 1, 0);
    for (int v = 0; v < 3; ++v) {
        add_list_item_a(&list, &v, 0);
    }
    // Only the nodes go; the mode and item size stay, so the list can be filled again without
    // another setup_list.
    del_list(&list);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.item_size, static_cast<int>(sizeof(int)));
    int v = 8;
    LIST_NODE* node = add_list_item_a(&list, &v, 0);
    ASSERT_NE(node, nullptr);
    EXPECT_NE(node->data, static_cast<void*>(&v)) << "still copies after del_list";
    del_list(&list);
}

} // namespace
