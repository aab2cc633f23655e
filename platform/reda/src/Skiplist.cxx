/*
 * Ordered container of user pointers behind a C interface, kept in a std::set of heap-allocated
 * nodes sorted by the caller's compare function. A description has to be marked initialized before
 * a list can be set up with it; the list then reaches its set through impl until it is finalized.
 * Lookups wrap the key in a temporary probe node so that the set can compare it with stored ones.
 * Each stored node knows its owner and its place in the set, so callers can step to a neighbour
 * from the node alone. User data is not freed here.
 */
#include "reda/Skiplist.h"

#include "RedaLog.hpp"

#include "log/Log.h"
#include "log/Messages.h"

#include <iterator>
#include <new>
#include <set>

namespace {

// Whatever compare reads in the user data must not change while an element is stored, or the set's
// order no longer holds and lookups miss elements.
struct NodeOrder {
    REDAOrderedDataType_compareFunction compare;
    bool operator()(const REDASkiplistNode *left, const REDASkiplistNode *right) const;
};

using NodeSet = std::set<REDASkiplistNode *, NodeOrder>;

struct SkiplistImpl {
    explicit SkiplistImpl(REDAOrderedDataType_compareFunction compare)
        : nodes(NodeOrder{compare}) {}
    NodeSet nodes;
};

} // namespace

// A std::set iterator stays valid while other elements come and go, so position holds until this
// very node is erased.
struct REDASkiplistNode {
    void *userData;
    SkiplistImpl *owner;
    NodeSet::iterator position;
};

// Defined down here because it needs the complete node type. Either side may be a probe, so
// compare has to accept a key in both positions. Elements for which it gives 0 count as the same.
bool NodeOrder::operator()(const REDASkiplistNode *left, const REDASkiplistNode *right) const {
    return compare(left->userData, right->userData) < 0;
}

namespace {

SkiplistImpl *implOf(const REDASkiplist *list) {
    return static_cast<SkiplistImpl *>(list->impl);
}

} // namespace

extern "C" {

// Allocates nothing: it records the numbers and sets the flag that REDASkiplist_init insists on.
int REDASkiplist_newDefaultAllocator(struct REDASkiplistDescription *description, int maxLevel,
                                     int param) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_SKIPLIST, description, return 0);
    description->maxLevel = maxLevel;
    description->param = param;
    description->initialized = 1;
    return 1;
}
QEL_REDA_C_BOUNDARY(0)

void REDASkiplist_deleteDefaultAllocator(struct REDASkiplistDescription *description) try {
    if (description != nullptr) {
        // Lists already set up with this description have their own set and go on working.
        description->initialized = 0;
    }
}
QEL_REDA_C_BOUNDARY()

int REDASkiplist_init(struct REDASkiplist *list, struct REDASkiplistDescription *description,
                      REDAOrderedDataType_compareFunction compare) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_SKIPLIST, list, return 0);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_SKIPLIST, description, return 0);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_SKIPLIST, compare, return 0);
    QELLog_precondition(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_SKIPLIST, !description->initialized,
                        return 0);
    // The old impl is overwritten unseen below, so a list in use must be finalized before it is
    // initialized again.
    SkiplistImpl *impl = new (std::nothrow) SkiplistImpl(compare);
    if (impl == nullptr) {
        QELLog_exception(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_SKIPLIST, QEL_LOG_INIT_FAILURE_s,
                         "skip list");
        return 0;
    }
    list->description = description;
    list->compare = compare;
    list->impl = impl;
    return 1;
}
QEL_REDA_C_BOUNDARY(0)

void REDASkiplist_finalize(struct REDASkiplist *list) try {
    // Finalizing resets impl to null, which makes a second call do nothing.
    if (list == nullptr || list->impl == nullptr) {
        return;
    }
    SkiplistImpl *impl = implOf(list);
    // The set holds plain pointers and would not free the nodes itself. User data stays with the
    // caller, who must collect it beforehand if the list has the last pointer to it.
    for (REDASkiplistNode *node : impl->nodes) {
        delete node;
    }
    delete impl;
    list->description = nullptr;
    list->compare = nullptr;
    list->impl = nullptr;
}
QEL_REDA_C_BOUNDARY()

struct REDASkiplistNode *REDASkiplist_assertNodeEA(struct REDASkiplist *list, int *alreadyExisted,
                                                   void *userData) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_SKIPLIST, list, return nullptr);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_SKIPLIST, list->impl,
                            return nullptr);
    SkiplistImpl *impl = implOf(list);
    if (alreadyExisted != nullptr) {
        *alreadyExisted = 0;
    }
    // The probe is never inserted, so its empty position does not matter.
    REDASkiplistNode probe{userData, impl, {}};
    auto found = impl->nodes.find(&probe);
    if (found != impl->nodes.end()) {
        if (alreadyExisted != nullptr) {
            *alreadyExisted = 1;
        }
        // The stored node keeps its own user data; the pointer passed in is not taken over, which
        // the caller can tell from alreadyExisted.
        return *found;
    }
    REDASkiplistNode *node = new (std::nothrow) REDASkiplistNode{userData, impl, {}};
    if (node == nullptr) {
        QELLog_exception(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_SKIPLIST, QEL_LOG_ADD_FAILURE_s,
                         "skip list node");
        return nullptr;
    }
    try {
        // At this point found is end() and serves just as a hint, so the set still sorts the node
        // into its place. The returned iterator must be saved because getNext and getPrev start
        // from it.
        node->position = impl->nodes.insert(found, node);
    } catch (const std::bad_alloc &) {
        // A failed insert leaves the set unchanged, so the node is still ours to free.
        delete node;
        QELLog_exception(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_SKIPLIST, QEL_LOG_ADD_FAILURE_s,
                         "skip list node");
        return nullptr;
    }
    return node;
}
QEL_REDA_C_BOUNDARY(nullptr)

struct REDASkiplistNode *REDASkiplist_findNode(const struct REDASkiplist *list, const void *key,
                                               int *preciseMatch) try {
    // Written first so that the caller reads a defined value even when a precondition fails.
    if (preciseMatch != nullptr) {
        *preciseMatch = 0;
    }
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_SKIPLIST, list, return nullptr);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_SKIPLIST, list->impl,
                            return nullptr);
    SkiplistImpl *impl = implOf(list);
    REDASkiplistNode probe{const_cast<void *>(key), impl, {}};
    // Finds the first element not below the key. With 10, 20 and 30 stored, key 20 gives 20 as a
    // precise match; 25 lands on 30 and steps back to 20; 35 lands on end() and steps back to 30;
    // 5 lands on the first element and gives null, as does any key on an empty list.
    auto after = impl->nodes.lower_bound(&probe);
    if (after != impl->nodes.end() && list->compare((*after)->userData, key) == 0) {
        if (preciseMatch != nullptr) {
            *preciseMatch = 1;
        }
        return *after;
    }
    return after == impl->nodes.begin() ? nullptr : *std::prev(after);
}
QEL_REDA_C_BOUNDARY(nullptr)

void *REDASkiplist_removeNodeEA(struct REDASkiplist *list, const void *key) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_SKIPLIST, list, return nullptr);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_SKIPLIST, list->impl,
                            return nullptr);
    SkiplistImpl *impl = implOf(list);
    REDASkiplistNode probe{const_cast<void *>(key), impl, {}};
    auto found = impl->nodes.find(&probe);
    if (found == impl->nodes.end()) {
        return nullptr;
    }
    REDASkiplistNode *node = *found;
    // Saved before the node is deleted, and handed back because the caller owns it. An absent key
    // also gives null, so a stored null cannot be told from a miss.
    void *userData = node->userData;
    impl->nodes.erase(found);
    delete node;
    return userData;
}
QEL_REDA_C_BOUNDARY(nullptr)

struct REDASkiplistNode *REDASkiplist_getFirstNode(const struct REDASkiplist *list) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_SKIPLIST, list, return nullptr);
    if (list->impl == nullptr || implOf(list)->nodes.empty()) {
        return nullptr;
    }
    return *implOf(list)->nodes.begin();
}
QEL_REDA_C_BOUNDARY(nullptr)

struct REDASkiplistNode *REDASkiplist_getLastNode(const struct REDASkiplist *list) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_SKIPLIST, list, return nullptr);
    if (list->impl == nullptr || implOf(list)->nodes.empty()) {
        return nullptr;
    }
    return *implOf(list)->nodes.rbegin();
}
QEL_REDA_C_BOUNDARY(nullptr)

struct REDASkiplistNode *REDASkiplistNode_getNext(const struct REDASkiplistNode *node) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_SKIPLIST, node, return nullptr);
    // Needs no search, but the node must still be in its list: removal and finalize free it.
    auto next = std::next(node->position);
    return next == node->owner->nodes.end() ? nullptr : *next;
}
QEL_REDA_C_BOUNDARY(nullptr)

struct REDASkiplistNode *REDASkiplistNode_getPrev(const struct REDASkiplistNode *node) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_SKIPLIST, node, return nullptr);
    if (node->position == node->owner->nodes.begin()) {
        return nullptr;
    }
    return *std::prev(node->position);
}
QEL_REDA_C_BOUNDARY(nullptr)

void *REDASkiplistNode_getUserData(const struct REDASkiplistNode *node) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_SKIPLIST, node, return nullptr);
    return node->userData;
}
QEL_REDA_C_BOUNDARY(nullptr)

int REDASkiplist_getNodeCount(const struct REDASkiplist *list) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_SKIPLIST, list, return 0);
    return list->impl == nullptr ? 0 : static_cast<int>(implOf(list)->nodes.size());
}
QEL_REDA_C_BOUNDARY(0)

} // extern "C"
