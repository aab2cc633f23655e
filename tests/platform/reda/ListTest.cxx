// Inline lists and the ordered container.
#include "reda/InlineList.h"
#include "reda/Skiplist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Item {
    REDAInlineListNode node; // first, so that a node is its item
    int value;
};

// The cast from node to item holds only while node is the first member of Item. With another
// member in front, value would be read from the wrong place.
std::vector<int> values(const REDAInlineList &list) {
    std::vector<int> result;
    for (REDAInlineListNode *node = REDAInlineList_getFirst(&list); node != nullptr;
         node = REDAInlineListNode_getNext(node)) {
        result.push_back(reinterpret_cast<Item *>(node)->value);
    }
    return result;
}

TEST(InlineListTest, AddRemoveAndWalk) {
    REDAInlineList list;
    REDAInlineList_init(&list);
    Item items[4];
    for (int i = 0; i < 4; ++i) {
        // A node has to start out as belonging to no list, because adding checks for that.
        REDAInlineListNode_init(&items[i].node);
        items[i].value = i;
    }
    EXPECT_EQ(REDAInlineList_getFirst(&list), nullptr);
    ASSERT_EQ(REDAInlineList_addNodeToBackEA(&list, &items[1].node), 1);
    ASSERT_EQ(REDAInlineList_addNodeToBackEA(&list, &items[2].node), 1);
    // The nodes go in as 1, 2, then 0 at the front, so the order 0, 1, 2 shows that both ends
    // work.
    ASSERT_EQ(REDAInlineList_addNodeToFrontEA(&list, &items[0].node), 1);
    EXPECT_EQ(values(list), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(REDAInlineList_getSize(&list), 3);
    EXPECT_EQ(REDAInlineList_getLast(&list), &items[2].node);
    EXPECT_EQ(REDAInlineListNode_getPrev(&items[2].node), &items[1].node);

    // A node is in one list at a time.
    REDAInlineList other;
    REDAInlineList_init(&other);
    // Refused because the node is in the first list. Adding it to that same list again is refused
    // too, since linking it twice would break the chain.
    EXPECT_EQ(REDAInlineList_addNodeToBackEA(&other, &items[1].node), 0);
    EXPECT_EQ(REDAInlineList_addNodeToFrontEA(&list, &items[1].node), 0);
    EXPECT_TRUE(REDAInlineList_isNodeInList(&list, &items[1].node));
    EXPECT_FALSE(REDAInlineList_isNodeInList(&other, &items[1].node));
    EXPECT_FALSE(REDAInlineList_isNodeInList(&list, &items[3].node));
    // Removal checks membership: a node of another list, or of none, gives 0 and both lists stay
    // as they were.
    EXPECT_EQ(REDAInlineList_removeNodeEA(&other, &items[1].node), 0);
    EXPECT_EQ(REDAInlineList_removeNodeEA(&list, &items[3].node), 0);
    EXPECT_EQ(values(list), (std::vector<int>{0, 1, 2}));

    // Middle, then both ends.
    ASSERT_EQ(REDAInlineList_removeNodeEA(&list, &items[1].node), 1);
    EXPECT_FALSE(REDAInlineList_isNodeInList(&list, &items[1].node));
    EXPECT_EQ(values(list), (std::vector<int>{0, 2}));
    // Taking out the first and then the only remaining node must clear both ends of the list, not
    // just the size.
    ASSERT_EQ(REDAInlineList_removeNodeEA(&list, &items[0].node), 1);
    ASSERT_EQ(REDAInlineList_removeNodeEA(&list, &items[2].node), 1);
    EXPECT_EQ(REDAInlineList_getSize(&list), 0);
    EXPECT_EQ(REDAInlineList_getFirst(&list), nullptr);
    EXPECT_EQ(REDAInlineList_getLast(&list), nullptr);

    // A removed node can join another list.
    ASSERT_EQ(REDAInlineList_addNodeToBackEA(&other, &items[1].node), 1);
    EXPECT_EQ(values(other), (std::vector<int>{1}));
}

// Compares the text and not the address, so two arrays with the same letters are one key.
int compareNames(const void *left, const void *right) {
    return std::strcmp(static_cast<const char *>(left), static_cast<const char *>(right));
}

std::vector<std::string> names(const REDASkiplist &list) {
    std::vector<std::string> result;
    for (REDASkiplistNode *node = REDASkiplist_getFirstNode(&list); node != nullptr;
         node = REDASkiplistNode_getNext(node)) {
        result.emplace_back(static_cast<const char *>(REDASkiplistNode_getUserData(node)));
    }
    return result;
}

TEST(SkiplistTest, KeepsOneNodePerKeyInComparatorOrder) {
    REDASkiplistDescription description{};
    // The list works with the allocator held in this description. It is therefore finalized before
    // the allocator is deleted at the end of the test.
    ASSERT_EQ(REDASkiplist_newDefaultAllocator(&description, 31, 6), 1);
    REDASkiplist list{};
    ASSERT_EQ(REDASkiplist_init(&list, &description, compareNames), 1);

    // The list keeps pointers to these arrays as user data. alpha and alpha2 have equal text but
    // different addresses, which makes it visible whose pointer was kept.
    char delta[] = "delta", alpha[] = "alpha", charlie[] = "charlie", alpha2[] = "alpha";
    int existed = -1;
    for (char *name : {delta, alpha, charlie}) {
        ASSERT_NE(REDASkiplist_assertNodeEA(&list, &existed, name), nullptr);
        EXPECT_EQ(existed, 0);
    }
    // An equal key gives back the node already there.
    REDASkiplistNode *node = REDASkiplist_assertNodeEA(&list, &existed, alpha2);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(existed, 1);
    // The first pointer stays. A caller that allocated data for an existing key still has to deal
    // with its own copy.
    EXPECT_EQ(REDASkiplistNode_getUserData(node), alpha);
    EXPECT_EQ(names(list), (std::vector<std::string>{"alpha", "charlie", "delta"}));
    EXPECT_EQ(REDASkiplist_getNodeCount(&list), 3);
    EXPECT_EQ(REDASkiplistNode_getUserData(REDASkiplist_getLastNode(&list)), delta);
    EXPECT_EQ(REDASkiplistNode_getPrev(REDASkiplist_getFirstNode(&list)), nullptr);

    // Find: precise, else the node just before the key, else none.
    int precise = -1;
    node = REDASkiplist_findNode(&list, "charlie", &precise);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(precise, 1);
    EXPECT_EQ(REDASkiplistNode_getUserData(node), charlie);
    // "bravo" falls between "alpha" and "charlie", so the answer is the node of "alpha" with
    // precise set to 0. A non-null result alone therefore does not mean that the key was found.
    node = REDASkiplist_findNode(&list, "bravo", &precise);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(precise, 0);
    EXPECT_EQ(REDASkiplistNode_getUserData(node), alpha);
    // "aaa" sorts before the first node, so there is no earlier one to return.
    EXPECT_EQ(REDASkiplist_findNode(&list, "aaa", &precise), nullptr);
    EXPECT_EQ(precise, 0);

    // Remove gives the user data back; removing a missing key changes nothing.
    EXPECT_EQ(REDASkiplist_removeNodeEA(&list, "charlie"), charlie);
    EXPECT_EQ(REDASkiplist_removeNodeEA(&list, "charlie"), nullptr);
    EXPECT_EQ(names(list), (std::vector<std::string>{"alpha", "delta"}));

    REDASkiplist_finalize(&list); // frees the remaining nodes
    EXPECT_EQ(REDASkiplist_getNodeCount(&list), 0);
    EXPECT_EQ(REDASkiplist_getFirstNode(&list), nullptr);
    // Finalizing an already emptied list must do no harm.
    REDASkiplist_finalize(&list);
    REDASkiplist_deleteDefaultAllocator(&description);
}

TEST(SkiplistTest, RemovingWhileWalking) {
    REDASkiplistDescription description{};
    ASSERT_EQ(REDASkiplist_newDefaultAllocator(&description, 31, 6), 1);
    REDASkiplist list{};
    ASSERT_EQ(REDASkiplist_init(&list, &description, compareNames), 1);
    char a[] = "a", b[] = "b", c[] = "c";
    // The flag for an existing node is optional, and null is passed for it here.
    for (char *name : {c, a, b}) {
        ASSERT_NE(REDASkiplist_assertNodeEA(&list, nullptr, name), nullptr);
    }
    // The plug-in manager's finalize pattern: take the first node until none is left.
    std::vector<std::string> removed;
    // The first node is fetched anew in each round, so no pointer to a removed node is followed.
    // Stepping on from the current node would read it after its removal.
    while (REDASkiplistNode *node = REDASkiplist_getFirstNode(&list)) {
        // The user data doubles as the key to remove. A null result would mean that the node was
        // not found, and the ASSERT then stops what would otherwise be an endless loop.
        void *data = REDASkiplist_removeNodeEA(&list, REDASkiplistNode_getUserData(node));
        ASSERT_NE(data, nullptr);
        removed.emplace_back(static_cast<const char *>(data));
    }
    EXPECT_EQ(removed, (std::vector<std::string>{"a", "b", "c"}));
    REDASkiplist_finalize(&list);
    REDASkiplist_deleteDefaultAllocator(&description);
}

} // namespace
