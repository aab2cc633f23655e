/* Ordered containers ("skip lists"): user data kept in the order of a comparator, one node per
 * distinct key. The container never owns the user data. Not thread-safe: callers serialise
 * access (the "EA" suffix: the caller holds the exclusive area that guards the list).
 *
 * The description stands for the node allocator of a list; its level parameters are accepted for
 * compatibility and have no effect. */
#ifndef reda_Skiplist_h
#define reda_Skiplist_h

#ifdef __cplusplus
extern "C" {
#endif

/* Negative, zero or positive as left orders before, equal to or after right. */
typedef int (*REDAOrderedDataType_compareFunction)(const void *left, const void *right);

struct REDASkiplistDescription {
    int maxLevel;
    int param;
    int initialized;
};

struct REDASkiplistNode;

struct REDASkiplist {
    struct REDASkiplistDescription *description;
    REDAOrderedDataType_compareFunction compare;
    void *impl; /* private */
};

/* 1 on success. */
int REDASkiplist_newDefaultAllocator(struct REDASkiplistDescription *description, int maxLevel,
                                     int param);
void REDASkiplist_deleteDefaultAllocator(struct REDASkiplistDescription *description);

/* 1 on success. The description must outlive the list. */
int REDASkiplist_init(struct REDASkiplist *list, struct REDASkiplistDescription *description,
                      REDAOrderedDataType_compareFunction compare);
/* Frees the nodes (not the user data) and leaves the list zeroed; a zeroed list is a no-op. */
void REDASkiplist_finalize(struct REDASkiplist *list);

/* Inserts `userData` unless a node with an equal key exists; returns the new or the existing
 * node, and sets *alreadyExisted (may be NULL) to 1 in the second case. NULL on failure. */
struct REDASkiplistNode *REDASkiplist_assertNodeEA(struct REDASkiplist *list, int *alreadyExisted,
                                                   void *userData);
/* The node whose key equals `key` (*preciseMatch = 1); otherwise the last node ordered before
 * `key`, or NULL when there is none (*preciseMatch = 0). `preciseMatch` may be NULL. */
struct REDASkiplistNode *REDASkiplist_findNode(const struct REDASkiplist *list, const void *key,
                                               int *preciseMatch);
/* Removes the node whose key equals `key` and returns its user data; NULL when there is none. */
void *REDASkiplist_removeNodeEA(struct REDASkiplist *list, const void *key);

struct REDASkiplistNode *REDASkiplist_getFirstNode(const struct REDASkiplist *list);
struct REDASkiplistNode *REDASkiplist_getLastNode(const struct REDASkiplist *list);
struct REDASkiplistNode *REDASkiplistNode_getNext(const struct REDASkiplistNode *node);
struct REDASkiplistNode *REDASkiplistNode_getPrev(const struct REDASkiplistNode *node);
void *REDASkiplistNode_getUserData(const struct REDASkiplistNode *node);
int REDASkiplist_getNodeCount(const struct REDASkiplist *list);

#ifdef __cplusplus
}
#endif

#endif /* reda_Skiplist_h */
