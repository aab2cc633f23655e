/* Inline lists: intrusive doubly linked lists. A record that lives in a list starts with (or
 * embeds) a REDAInlineListNode; the list never allocates. A node is in at most one list at a
 * time and knows which. Not thread-safe: callers serialise access (the "EA" suffix: the caller
 * holds the exclusive area that guards the list). */
#ifndef reda_InlineList_h
#define reda_InlineList_h

#ifdef __cplusplus
extern "C" {
#endif

struct REDAInlineList;

struct REDAInlineListNode {
    struct REDAInlineList *inlineList; /* the list the node is in, or NULL */
    struct REDAInlineListNode *prev;
    struct REDAInlineListNode *next;
};

struct REDAInlineList {
    struct REDAInlineListNode *head;
    struct REDAInlineListNode *tail;
    int size;
};

/* A zeroed node or list is initialized as well. */
#define REDA_INLINE_LIST_NODE_INITIALIZER                                                          \
    { 0, 0, 0 }
#define REDA_INLINE_LIST_INITIALIZER                                                               \
    { 0, 0, 0 }

void REDAInlineListNode_init(struct REDAInlineListNode *node);
void REDAInlineList_init(struct REDAInlineList *list);

/* 1 on success; 0 when an argument is NULL or the node is already in a list. */
int REDAInlineList_addNodeToFrontEA(struct REDAInlineList *list, struct REDAInlineListNode *node);
int REDAInlineList_addNodeToBackEA(struct REDAInlineList *list, struct REDAInlineListNode *node);
/* 1 on success; 0 when the node is not in this list. The node is left initialized. */
int REDAInlineList_removeNodeEA(struct REDAInlineList *list, struct REDAInlineListNode *node);

struct REDAInlineListNode *REDAInlineList_getFirst(const struct REDAInlineList *list);
struct REDAInlineListNode *REDAInlineList_getLast(const struct REDAInlineList *list);
struct REDAInlineListNode *REDAInlineListNode_getNext(const struct REDAInlineListNode *node);
struct REDAInlineListNode *REDAInlineListNode_getPrev(const struct REDAInlineListNode *node);

int REDAInlineList_isNodeInList(const struct REDAInlineList *list,
                                const struct REDAInlineListNode *node);
int REDAInlineList_getSize(const struct REDAInlineList *list);

#ifdef __cplusplus
}
#endif

#endif /* reda_InlineList_h */
