/*
 * Remembers, per pair of source GUID and instance handle, the highest sequence number received,
 * and tells from it whether a sample is already known. The states sit in a skiplist ordered by
 * source and then by instance, so the states of one source can be removed as one contiguous
 * stretch. Adding or raising an entry and checking a sample both look it up through findState. The
 * list does not free the states it refers to: they are allocated here and freed here once their
 * node is removed.
 */
#include "persistence/sync/SyncReaderState.h"
#include "osapi/ObjectLifeCycle.hpp"

#include "osapi/Heap.h"
#include "persistence/sync/SyncLog.h"

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_SYNC

// Orders the two halves as one number, `high` first: high 1, low 0 comes after high 0, low 9.
// Neither pointer may be null.
int PERSISTENCESyncSequenceNumber_compare(const DDS_SequenceNumber_t *left,
                                          const DDS_SequenceNumber_t *right) {
    if (left->high != right->high) {
        return left->high < right->high ? -1 : 1;
    }
    if (left->low != right->low) {
        return left->low < right->low ? -1 : 1;
    }
    return 0;
}

// The list's ordering. Only the two key fields are read, so lastReceivedVirtualSN may change in a
// stored state without disturbing the order, while the key fields must not.
int PERSISTENCESyncSourceInstanceStateKey_compare(const void *left, const void *right) {
    PERSISTENCELog_preconditionNull(SUBMODULE, left, return -1);
    PERSISTENCELog_preconditionNull(SUBMODULE, right, return 1);
    const auto *l = static_cast<const PERSISTENCESyncSourceInstanceState *>(left);
    const auto *r = static_cast<const PERSISTENCESyncSourceInstanceState *>(right);
    const int bySource = DDS_GUID_compare(&l->sourceVirtualGuid, &r->sourceVirtualGuid);
    return bySource != 0 ? bySource
                         : DDS_InstanceHandle_compare(&l->instanceHandle, &r->instanceHandle);
}

/* Makes the state's list; what was made is left to PERSISTENCESyncReaderState_delete. */
static int initializeReaderState(struct PERSISTENCESyncReaderState *me) {
    if (!REDASkiplist_newDefaultAllocator(&me->sourceInstanceStateListDesc, 14, 2)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE,
                                 "skiplist allocator");
        return 0;
    }
    // Set before the list is made, so that after a failure there PERSISTENCESyncReaderState_delete
    // still gives the allocator back.
    me->sourceInstanceStateListDescInitialized = 1;
    if (!REDASkiplist_init(&me->sourceInstanceStateList, &me->sourceInstanceStateListDesc,
                           PERSISTENCESyncSourceInstanceStateKey_compare)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE, "skiplist");
        return 0;
    }
    return 1;
}

struct PERSISTENCESyncReaderState *PERSISTENCESyncReaderState_new(void) {
    struct PERSISTENCESyncReaderState *me = NULL;
    me = qel::osapi::allocateObject<PERSISTENCESyncReaderState>(
        PERSISTENCELog_path(SUBMODULE),
        qel::osapi::OutOfMemory::named(QEL_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                       "struct PERSISTENCESyncReaderState"));
    if (me == NULL) {
        return NULL;
    }
    if (!initializeReaderState(me)) {
        PERSISTENCESyncReaderState_delete(me);
        return NULL;
    }
    return me;
}

// Also takes an object whose initialization failed halfway, hence the tests of `impl` and of the
// allocator flag. The list is finalized before the allocator it was made with.
void PERSISTENCESyncReaderState_delete(struct PERSISTENCESyncReaderState *me) {
    if (me == NULL) {
        return;
    }
    struct REDASkiplistNode *node;
    while (me->sourceInstanceStateList.impl != NULL &&
           (node = REDASkiplist_getFirstNode(&me->sourceInstanceStateList)) != NULL) {
        void *data = REDASkiplistNode_getUserData(node);
        // The state is the key by which its node is removed, so it is freed only afterwards.
        REDASkiplist_removeNodeEA(&me->sourceInstanceStateList, data);
        QELOsapiHeap_free(data);
    }
    REDASkiplist_finalize(&me->sourceInstanceStateList);
    if (me->sourceInstanceStateListDescInitialized) {
        REDASkiplist_deleteDefaultAllocator(&me->sourceInstanceStateListDesc);
    }
    QELOsapiHeap_free(me);
}

static struct PERSISTENCESyncSourceInstanceState *
findState(const struct PERSISTENCESyncReaderState *me, const DDS_GUID_t *source,
          const DDS_InstanceHandle_t *instance) {
    // lastReceivedVirtualSN stays unset in this key, since the comparison does not read it.
    struct PERSISTENCESyncSourceInstanceState key;
    key.sourceVirtualGuid = *source;
    key.instanceHandle = *instance;
    int precise = 0;
    struct REDASkiplistNode *node =
        REDASkiplist_findNode(&me->sourceInstanceStateList, &key, &precise);
    // The search can also return a neighbouring node when nothing matches exactly; `precise` tells
    // the two apart.
    return node != NULL && precise ? static_cast<struct PERSISTENCESyncSourceInstanceState *>(
                                         REDASkiplistNode_getUserData(node))
                                   : NULL;
}

// Everything up to the stored number counts as received: with 10 stored, 8 and 10 give 1 and 11
// gives 0. A pair without a state gives 0, as does a null argument.
int PERSISTENCESyncReaderState_isSampleAlreadyReceived(
    const struct PERSISTENCESyncReaderState *me, const DDS_GUID_t *sourceVirtualGuid,
    const DDS_InstanceHandle_t *instanceHandle, const DDS_SequenceNumber_t *sampleVirtualSN) {
    PERSISTENCELog_preconditionNull(SUBMODULE, me, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, sourceVirtualGuid, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, instanceHandle, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, sampleVirtualSN, return 0);
    const struct PERSISTENCESyncSourceInstanceState *state =
        findState(me, sourceVirtualGuid, instanceHandle);
    return state != NULL && PERSISTENCESyncSequenceNumber_compare(
                                sampleVirtualSN, &state->lastReceivedVirtualSN) <= 0;
}

int PERSISTENCESyncReaderState_assertSourceInstanceState(
    struct PERSISTENCESyncReaderState *me, const DDS_GUID_t *sourceVirtualGuid,
    const DDS_SequenceNumber_t *lastReceivedVirtualSN, const DDS_InstanceHandle_t *instanceHandle) {
    PERSISTENCELog_preconditionNull(SUBMODULE, me, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, sourceVirtualGuid, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, lastReceivedVirtualSN, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, instanceHandle, return 0);
    struct PERSISTENCESyncSourceInstanceState *state =
        findState(me, sourceVirtualGuid, instanceHandle);
    if (state != NULL) {
        // The stored number only goes up: with 10 held, 7 changes nothing and 12 replaces it. Both
        // count as success.
        if (PERSISTENCESyncSequenceNumber_compare(&state->lastReceivedVirtualSN,
                                                  lastReceivedVirtualSN) < 0) {
            state->lastReceivedVirtualSN = *lastReceivedVirtualSN;
        }
        return 1;
    }
    (state = qel::osapi::allocateObject<PERSISTENCESyncSourceInstanceState>(
         PERSISTENCELog_path(SUBMODULE)));
    if (state == NULL) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE,
                                 "PERSISTENCESyncSourceInstanceState");
        return 0;
    }
    // The key fields have to be filled in before the insertion, which places the node by comparing
    // them.
    state->sourceVirtualGuid = *sourceVirtualGuid;
    state->instanceHandle = *instanceHandle;
    state->lastReceivedVirtualSN = *lastReceivedVirtualSN;
    if (REDASkiplist_assertNodeEA(&me->sourceInstanceStateList, NULL, state) == NULL) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                 "PERSISTENCESyncSourceInstanceState node");
        // The list did not take the state, so it still has to be freed here.
        QELOsapiHeap_free(state);
        return 0;
    }
    return 1;
}

void PERSISTENCESyncReaderState_removeSourceInstances(struct PERSISTENCESyncReaderState *me,
                                                      const DDS_GUID_t *sourceVirtualGuid,
                                                      const DDS_InstanceHandle_t *instanceHandle) {
    PERSISTENCELog_preconditionNull(SUBMODULE, me, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, sourceVirtualGuid, return );
    // A handle limits the removal to that one pair, while a null pointer means all instances of
    // the source. A pointer to DDS_HANDLE_NIL is not null and removes only the state stored under
    // nil.
    if (instanceHandle != NULL) {
        struct PERSISTENCESyncSourceInstanceState *state =
            findState(me, sourceVirtualGuid, instanceHandle);
        if (state != NULL) {
            REDASkiplist_removeNodeEA(&me->sourceInstanceStateList, state);
            QELOsapiHeap_free(state);
        }
        return;
    }
    // The source's nodes lie together, after the last node ordered before (source, nil).
    struct PERSISTENCESyncSourceInstanceState first;
    first.sourceVirtualGuid = *sourceVirtualGuid;
    first.instanceHandle = DDS_HANDLE_NIL;
    struct REDASkiplistNode *node =
        REDASkiplist_findNode(&me->sourceInstanceStateList, &first, NULL);
    // Null means nothing sorts at or before the key, so the scan starts at the head of the list; a
    // node before the key means starting at the next one; an exact match is itself the start. If
    // the source has no states, the start is null or belongs to another source, and the loop
    // removes nothing.
    node = node == NULL ? REDASkiplist_getFirstNode(&me->sourceInstanceStateList)
                        : (PERSISTENCESyncSourceInstanceStateKey_compare(
                               REDASkiplistNode_getUserData(node), &first) < 0
                               ? REDASkiplistNode_getNext(node)
                               : node);
    while (node != NULL) {
        auto *state = static_cast<struct PERSISTENCESyncSourceInstanceState *>(
            REDASkiplistNode_getUserData(node));
        if (!DDS_GUID_equals(&state->sourceVirtualGuid, sourceVirtualGuid)) {
            break;
        }
        // The successor is read before the removal, which takes the node away.
        node = REDASkiplistNode_getNext(node);
        REDASkiplist_removeNodeEA(&me->sourceInstanceStateList, state);
        QELOsapiHeap_free(state);
    }
}

// Counts pairs, not sources: one source with three instances gives 3.
int PERSISTENCESyncReaderState_getSourceInstanceCount(const struct PERSISTENCESyncReaderState *me) {
    PERSISTENCELog_preconditionNull(SUBMODULE, me, return 0);
    return REDASkiplist_getNodeCount(&me->sourceInstanceStateList);
}
