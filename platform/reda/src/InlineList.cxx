/*
 * Doubly linked list whose links live inside the nodes, so adding and removing allocate nothing
 * and the caller keeps ownership of the node memory. A node's inlineList field names the list it
 * is in and is null outside of one: add requires it null, remove requires it to be the given list,
 * and the membership test just compares it. Nodes and lists must therefore be initialized before
 * first use. Nothing here locks, so callers that share a list between threads have to serialize
 * access themselves.
 */
#include "reda/InlineList.h"

#include "RedaLog.hpp"

#include "log/Log.h"

extern "C" {

// Must not run on a linked node: its neighbours would go on pointing at it while it has forgotten
// them.
void REDAInlineListNode_init(struct REDAInlineListNode *node) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_LIST, node, return );
    node->inlineList = nullptr;
    node->prev = nullptr;
    node->next = nullptr;
}
QEL_REDA_C_BOUNDARY()

void REDAInlineList_init(struct REDAInlineList *list) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_LIST, list, return );
    list->head = nullptr;
    list->tail = nullptr;
    list->size = 0;
}
QEL_REDA_C_BOUNDARY()

int REDAInlineList_addNodeToFrontEA(struct REDAInlineList *list,
                                    struct REDAInlineListNode *node) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_LIST, list, return 0);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_LIST, node, return 0);
    // The macro takes the condition that is refused. A node already in a list, this one included,
    // would have its links overwritten and break the chain it is in.
    QELLog_precondition(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_LIST, node->inlineList != nullptr,
                        return 0);
    node->inlineList = list;
    node->prev = nullptr;
    node->next = list->head;
    // An empty list has no old head to link back, and the new node becomes the tail as well.
    if (list->head != nullptr) {
        list->head->prev = node;
    } else {
        list->tail = node;
    }
    list->head = node;
    ++list->size;
    return 1;
}
QEL_REDA_C_BOUNDARY(0)

int REDAInlineList_addNodeToBackEA(struct REDAInlineList *list,
                                   struct REDAInlineListNode *node) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_LIST, list, return 0);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_LIST, node, return 0);
    QELLog_precondition(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_LIST, node->inlineList != nullptr,
                        return 0);
    node->inlineList = list;
    node->next = nullptr;
    node->prev = list->tail;
    if (list->tail != nullptr) {
        list->tail->next = node;
    } else {
        list->head = node;
    }
    list->tail = node;
    ++list->size;
    return 1;
}
QEL_REDA_C_BOUNDARY(0)

int REDAInlineList_removeNodeEA(struct REDAInlineList *list, struct REDAInlineListNode *node) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_LIST, list, return 0);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_LIST, node, return 0);
    // Unlinking through another list would change that list's size, and perhaps its ends, for a
    // node it does not contain.
    QELLog_precondition(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_LIST, node->inlineList != list,
                        return 0);
    // A missing neighbour means that the node is at that end, so the list's own pointer moves
    // instead. Removing B from A, B, C links A and C; removing a sole node leaves head and tail
    // null.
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
    // Cleared links let the node be added again, but a loop that removes as it walks has to fetch
    // the next node first.
    node->inlineList = nullptr;
    node->prev = nullptr;
    node->next = nullptr;
    --list->size;
    return 1;
}
QEL_REDA_C_BOUNDARY(0)

struct REDAInlineListNode *REDAInlineList_getFirst(const struct REDAInlineList *list) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_LIST, list, return nullptr);
    return list->head;
}
QEL_REDA_C_BOUNDARY(nullptr)

struct REDAInlineListNode *REDAInlineList_getLast(const struct REDAInlineList *list) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_LIST, list, return nullptr);
    return list->tail;
}
QEL_REDA_C_BOUNDARY(nullptr)

struct REDAInlineListNode *REDAInlineListNode_getNext(const struct REDAInlineListNode *node) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_LIST, node, return nullptr);
    return node->next;
}
QEL_REDA_C_BOUNDARY(nullptr)

struct REDAInlineListNode *REDAInlineListNode_getPrev(const struct REDAInlineListNode *node) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_LIST, node, return nullptr);
    return node->prev;
}
QEL_REDA_C_BOUNDARY(nullptr)

int REDAInlineList_isNodeInList(const struct REDAInlineList *list,
                                const struct REDAInlineListNode *node) try {
    // Takes constant time, with no walk. A null argument counts as not in the list and is not
    // logged.
    return list != nullptr && node != nullptr && node->inlineList == list;
}
QEL_REDA_C_BOUNDARY(0)

int REDAInlineList_getSize(const struct REDAInlineList *list) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_LIST, list, return 0);
    return list->size;
}
QEL_REDA_C_BOUNDARY(0)

} // extern "C"
