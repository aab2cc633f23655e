/*
 * Composes the content filter with which a provider takes each source's samples through the remote
 * provider selected for it or straight from the source, joined with an optional user filter. A
 * change list carries the selections: isFilterChangeRequired compares it with the current ones,
 * updateContentFilter replaces them, and generate must then be called to get the new text. The
 * whole filter asks its provider list and user filter for their texts, and the list asks its
 * providers. Builders own the texts they return, so callers must not free them;
 * generateCustomFilter encodes the same selections into a separate text.
 */
#include "persistence/sync/SyncContentFilterBuilder.h"
#include "osapi/ObjectLifeCycle.hpp"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "dds/SyncFilter.h"
#include "osapi/Heap.h"
#include "persistence/sync/SyncHolders.h"
#include "persistence/sync/SyncStateInternal.h"

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_SYNC

// Matches a sample whose @rsg.v is zero, meaning that it came without a re-publisher.
static const char ORIGINAL_PROVIDER_CLAUSE[] = "@rsg.v = &hex(0)";
/* The provider's own exclusion term, "@sg.v <> &hex(<32 digits>) AND ". */
static const size_t SELF_EXCLUSION_LENGTH = sizeof("@sg.v <> &hex() AND ") - 1 + 32;
/* Room kept per exclusion term of the provider-list expression (the term itself is 55). */
static const size_t PROVIDER_EXCLUSION_RESERVE = 81;

/* Formats into a buffer of exactly the measured length; NULL (logged with the three texts) when
 * measuring, allocating or formatting fails. */
static char *formatExactlyV(const char *lengthText, const char *stringText, const char *exprText,
                            const char *format, va_list args) {
    va_list measure;
    // Formatting uses up an argument list, so the measuring pass works on a copy and leaves `args`
    // unread for the second pass.
    va_copy(measure, args);
    const int length = vsnprintf(NULL, 0, format, measure);
    va_end(measure);
    if (length < 0) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE, lengthText);
        return NULL;
    }
    // The measured length leaves out the terminator, hence the extra octet: "(%s)" with "x > 5"
    // measures 7 and gets 8.
    char *text = (char *)QELOsapiHeap_allocateArray((size_t)length + 1, 1);
    if (text == NULL) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ALLOCATE_TEMPLATE, stringText);
        return NULL;
    }
    if (vsnprintf(text, (size_t)length + 1, format, args) < 0) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE, exprText);
        QELOsapiHeap_free(text);
        return NULL;
    }
    return text;
}

// Variadic front of formatExactlyV. The text returned belongs to the caller, who releases it with
// QELOsapiHeap_free; on NULL the failure has already been logged.
static char *formatExactly(const char *lengthText, const char *stringText, const char *exprText,
                           const char *format, ...) {
    va_list args;
    va_start(args, format);
    char *text = formatExactlyV(lengthText, stringText, exprText, format, args);
    va_end(args);
    return text;
}

// Copies the text together with its terminator. A failed allocation gives NULL without a log
// message, so the caller has to report it.
static char *copyText(const char *text) {
    size_t length = strlen(text);
    char *copy = (char *)QELOsapiHeap_allocateArray(length + 1, 1);
    if (copy != NULL) {
        memcpy(copy, text, length + 1);
    }
    return copy;
}

/* ---- filter change information ---- */

struct PERSISTENCESyncFilterChangeInfo *
PERSISTENCESyncFilterChangeInfo_new(const DDS_GUID_t *source, const DDS_GUID_t *remoteProvider,
                                    const DDS_SequenceNumber_t *lastPublishedSn) {
    struct PERSISTENCESyncFilterChangeInfo *self = NULL;
    PERSISTENCELog_preconditionNull(SUBMODULE, source, return NULL);
    PERSISTENCELog_preconditionNull(SUBMODULE, remoteProvider, return NULL);
    PERSISTENCELog_preconditionNull(SUBMODULE, lastPublishedSn, return NULL);
    self = qel::osapi::allocateObject<PERSISTENCESyncFilterChangeInfo>(
        PERSISTENCELog_path(SUBMODULE),
        qel::osapi::OutOfMemory::named(QEL_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                       "PERSISTENCESyncFilterChangeInfo instance"));
    if (self == NULL) {
        return NULL;
    }
    REDAInlineListNode_init(&self->node);
    // The GUIDs and the sequence number are stored by value, so the caller's own may change or go
    // away afterwards.
    self->sourceVirtualGuid = *source;
    self->selectedRemoteProviderVirtualGuid = *remoteProvider;
    self->lastPublishedVirtualSN = *lastPublishedSn;
    return self;
}

void PERSISTENCESyncFilterChangeInfo_delete(struct PERSISTENCESyncFilterChangeInfo *self) {
    qel::osapi::freeObject(self);
}

// Must run before changes are added, as it sets up the empty list. The provider GUID is copied,
// but the topic is kept as a bare pointer, may be null and is not released by finalize.
int PERSISTENCESyncFilterChangeInfoList_initialize(struct PERSISTENCESyncFilterChangeInfoList *self,
                                                   const DDS_GUID_t *providerGuid,
                                                   struct PERSISTENCEServiceTopic *serviceTopic) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, providerGuid, return 0);
    REDAInlineList_init(&self->list);
    self->providerVirtualGuid = *providerGuid;
    self->serviceTopic = serviceTopic;
    return 1;
}

// Appends one selection: which source, through which remote provider, and the last sequence number
// published. Null arguments are caught when the entry is made. An entry equal to one already in
// the list is not looked for and goes in a second time.
int PERSISTENCESyncFilterChangeInfoList_addChangeInfo(
    struct PERSISTENCESyncFilterChangeInfoList *self, const DDS_GUID_t *source,
    const DDS_GUID_t *remoteProvider, const DDS_SequenceNumber_t *lastPublishedSn) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    struct PERSISTENCESyncFilterChangeInfo *info =
        PERSISTENCESyncFilterChangeInfo_new(source, remoteProvider, lastPublishedSn);
    if (info == NULL) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE,
                                 "PERSISTENCESyncFilterChangeInfo instance");
        return 0;
    }
    REDAInlineList_addNodeToBackEA(&self->list, &info->node);
    return 1;
}

void PERSISTENCESyncFilterChangeInfoList_finalize(
    struct PERSISTENCESyncFilterChangeInfoList *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return );
    struct REDAInlineListNode *node;
    while ((node = REDAInlineList_getFirst(&self->list)) != NULL) {
        // The node is unlinked before it is freed, since unlinking works on the node itself.
        REDAInlineList_removeNodeEA(&self->list, node);
        // The cast from node to entry holds only while `node` is the first member of the
        // structure. The walks over change lists and provider builders depend on the same layout.
        PERSISTENCESyncFilterChangeInfo_delete((struct PERSISTENCESyncFilterChangeInfo *)node);
    }
    // The list is now empty, so a second finalize finds nothing to free.
    DDS_GUID_zero(&self->providerVirtualGuid);
}

/* ---- samples straight from their source ---- */

struct PERSISTENCEOriginalProviderBuilder *PERSISTENCEOriginalProviderBuilder_new(void) {
    struct PERSISTENCEOriginalProviderBuilder *self = NULL;
    self = qel::osapi::allocateObject<PERSISTENCEOriginalProviderBuilder>(
        PERSISTENCELog_path(SUBMODULE),
        qel::osapi::OutOfMemory::named(QEL_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                       "original provider builder"));
    if (self == NULL) {
        return NULL;
    }
    // This text depends on no input, so it is made once at creation, and generate only hands it
    // out.
    self->resultingFilterExpr = copyText(ORIGINAL_PROVIDER_CLAUSE);
    if (self->resultingFilterExpr == NULL) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                 "original provider filter expression string");
        // No text exists yet at this point, so freeing the object alone is enough.
        qel::osapi::freeObject(self);
        return NULL;
    }
    return self;
}

void PERSISTENCEOriginalProviderBuilder_delete(struct PERSISTENCEOriginalProviderBuilder *self) {
    if (self == NULL) {
        return;
    }
    QELOsapiHeap_free(self->resultingFilterExpr);
    qel::osapi::freeObject(self);
}

const char *
PERSISTENCEOriginalProviderBuilder_generate(struct PERSISTENCEOriginalProviderBuilder *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return NULL);
    return self->resultingFilterExpr;
}

/* ---- one selected remote provider ---- */

struct PERSISTENCEProviderBuilder *
PERSISTENCEProviderBuilder_new(const DDS_GUID_t *source, const DDS_GUID_t *remoteProvider,
                               const DDS_SequenceNumber_t *lastPublishedSn) {
    struct PERSISTENCEProviderBuilder *self = NULL;
    PERSISTENCELog_preconditionNull(SUBMODULE, source, return NULL);
    PERSISTENCELog_preconditionNull(SUBMODULE, remoteProvider, return NULL);
    PERSISTENCELog_preconditionNull(SUBMODULE, lastPublishedSn, return NULL);
    self = qel::osapi::allocateObject<PERSISTENCEProviderBuilder>(
        PERSISTENCELog_path(SUBMODULE),
        qel::osapi::OutOfMemory::named(QEL_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "provider builder"));
    if (self == NULL) {
        return NULL;
    }
    REDAInlineListNode_init(&self->node);
    // Source, remote provider and sequence number are set here and changed nowhere else in the
    // builder's code, which is what lets generate keep its text once it is built. The text pointer
    // is not set, so generate relies on the allocation leaving it null.
    self->sourceGuid = *source;
    self->remoteProviderGuid = *remoteProvider;
    self->lastPublishedSn = *lastPublishedSn;
    return self;
}

void PERSISTENCEProviderBuilder_delete(struct PERSISTENCEProviderBuilder *self) {
    if (self == NULL) {
        return;
    }
    QELOsapiHeap_free(self->resultingFilterExpr);
    qel::osapi::freeObject(self);
}

// Builds the provider's clause on the first call and returns the same text afterwards. If
// formatting fails, the pointer stays NULL and the next call tries again.
const char *PERSISTENCEProviderBuilder_generate(struct PERSISTENCEProviderBuilder *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return NULL);
    if (self->resultingFilterExpr != NULL) {
        return self->resultingFilterExpr;
    }
    /* A source that is its own selected provider reaches us only straight, with no
     * re-publisher. */
    DDS_GUID_t republisher = DDS_GUID_equals(&self->remoteProviderGuid, &self->sourceGuid)
                                 ? DDS_GUID_UNKNOWN
                                 : self->remoteProviderGuid;
    // The last part compares a sequence number held in two halves, the high one signed and the low
    // one unsigned. With 0 and 41 as last published, 0/42 passes by its low half and 1/0 by its
    // high half, while 0/41 is held back as already published. The equality on the high half is
    // needed, or a low half above 41 would let older numbers through.
    self->resultingFilterExpr =
        formatExactly("length for provider filter expression", "provider filter expression string",
                      "provider filter expression",
                      "(@rsg.v = &hex(" SYNC_GUID_FORMAT
                      ") OR @rsg.v = &hex(0)) AND @si.wg.v = &hex(" SYNC_GUID_FORMAT
                      ") AND (@si.sn.h > %d OR (@si.sn.h = %d AND @si.sn.l > %u))",
                      SYNC_GUID_ARGS(&republisher), SYNC_GUID_ARGS(&self->sourceGuid),
                      (int)self->lastPublishedSn.high, (int)self->lastPublishedSn.high,
                      (unsigned)self->lastPublishedSn.low);
    return self->resultingFilterExpr;
}

/* ---- the list of selected remote providers ---- */

struct PERSISTENCEProviderListBuilder *
PERSISTENCEProviderListBuilder_new(const DDS_GUID_t *providerGuid) {
    struct PERSISTENCEProviderListBuilder *self = NULL;
    PERSISTENCELog_preconditionNull(SUBMODULE, providerGuid, return NULL);
    self = qel::osapi::allocateObject<PERSISTENCEProviderListBuilder>(
        PERSISTENCELog_path(SUBMODULE),
        qel::osapi::OutOfMemory::named(QEL_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                       "provider list builder"));
    if (self == NULL) {
        return NULL;
    }
    self->providerGuid = *providerGuid;
    REDAInlineList_init(&self->providerBuilders);
    // The clause for direct samples is needed even when no provider is selected, so the list
    // cannot exist without its builder.
    self->originalProviderBuilder = PERSISTENCEOriginalProviderBuilder_new();
    if (self->originalProviderBuilder == NULL) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE,
                                 "original provider builder");
        qel::osapi::freeObject(self);
        return NULL;
    }
    return self;
}

void PERSISTENCEProviderListBuilder_delete(struct PERSISTENCEProviderListBuilder *self) {
    if (self == NULL) {
        return;
    }
    // Clearing the providers also frees the list's own cached text, so that text needs no separate
    // release here.
    PERSISTENCEProviderListBuilder_clearProviders(self);
    PERSISTENCEOriginalProviderBuilder_delete(self->originalProviderBuilder);
    qel::osapi::freeObject(self);
}

// Walks the builders in list order by casting each node to its builder. The step reads the current
// builder after the body has run, so the body must not unlink or free it; clearProviders takes the
// first node repeatedly for that reason.
#define FOR_EACH_PROVIDER(list, provider)                                                          \
    for (struct PERSISTENCEProviderBuilder *provider =                                             \
             (struct PERSISTENCEProviderBuilder *)REDAInlineList_getFirst(list);                   \
         provider != NULL;                                                                         \
         provider =                                                                                \
             (struct PERSISTENCEProviderBuilder *)REDAInlineListNode_getNext(&provider->node))

// Gives one bracketed expression: first the samples that come straight from sources with no
// selected provider, then one OR branch per provider. With provider P and one selected source S it
// reads "((@sg.v <> &hex(P) AND @rsg.v = &hex(0) AND @si.wg.v <> &hex(S)) OR (clause of S))". With
// no providers just the first branch remains, still within both pairs of brackets.
const char *PERSISTENCEProviderListBuilder_generate(struct PERSISTENCEProviderListBuilder *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return NULL);
    // The cached text is valid until a provider is added or the list is cleared; both drop it.
    if (self->resultingFilterExpr != NULL) {
        return self->resultingFilterExpr;
    }
    const char *original =
        PERSISTENCEOriginalProviderBuilder_generate(self->originalProviderBuilder);
    size_t count = (size_t)REDAInlineList_getSize(&self->providerBuilders);
    // Two opening brackets, the provider's own exclusion, the direct clause and two closing
    // brackets. Without providers this is 2 + 52 + 16 + 2 = 72, exactly the length of the text.
    size_t reserve =
        2 + SELF_EXCLUSION_LENGTH + strlen(original) + 2 + PROVIDER_EXCLUSION_RESERVE * count;
    FOR_EACH_PROVIDER(&self->providerBuilders, provider) {
        // Besides measuring, this pass makes each provider build its text. The last loop reads
        // those texts directly from the builders, so it must not run before this one.
        const char *providerString = PERSISTENCEProviderBuilder_generate(provider);
        PERSISTENCELog_preconditionNull(SUBMODULE, providerString, return NULL);
        // The 6 are " OR (" and the closing bracket around each provider's clause.
        reserve += strlen(providerString) + 6;
    }
    char *text = (char *)QELOsapiHeap_allocateArray(reserve + 1, 1);
    if (text == NULL) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                 "provider list filter expression string");
        return NULL;
    }
    /* A sample of a source with no selected remote provider that the provider put into
     * circulation is one it holds: taken again, it would only come back as a copy. */
    size_t used =
        (size_t)snprintf(text, reserve + 1, "((@sg.v <> &hex(" SYNC_GUID_FORMAT ") AND %s",
                         SYNC_GUID_ARGS(&self->providerGuid), original);
    // Each source with a selected provider is kept out of the direct branch. Otherwise its samples
    // with old sequence numbers would pass there and get round the limit in the provider's own
    // clause.
    FOR_EACH_PROVIDER(&self->providerBuilders, provider) {
        // Appending at `used` with the space still left cannot cut the text short: each term takes
        // 55 octets out of the 81 reserved for it.
        used += (size_t)snprintf(text + used, reserve + 1 - used,
                                 " AND @si.wg.v <> &hex(" SYNC_GUID_FORMAT ")",
                                 SYNC_GUID_ARGS(&provider->sourceGuid));
    }
    used += (size_t)snprintf(text + used, reserve + 1 - used, ")");
    FOR_EACH_PROVIDER(&self->providerBuilders, provider) {
        used += (size_t)snprintf(text + used, reserve + 1 - used, " OR (%s)",
                                 provider->resultingFilterExpr);
    }
    snprintf(text + used, reserve + 1 - used, ")");
    self->resultingFilterExpr = text;
    return text;
}

// On success the list owns the builder; on 0 the caller still does and must delete it. Duplicates
// are not looked for.
int PERSISTENCEProviderListBuilder_addProvider(struct PERSISTENCEProviderListBuilder *self,
                                               struct PERSISTENCEProviderBuilder *provider) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, provider, return 0);
    if (!REDAInlineList_addNodeToBackEA(&self->providerBuilders, &provider->node)) {
        return 0;
    }
    // The cached text lacks the new provider, so it is dropped and the next generate builds it
    // again.
    PERSISTENCEProviderListBuilder_clearExpression(self);
    return 1;
}

// Looks for a builder with both the same source and the same selected provider. The last published
// sequence number is not compared, so an entry that differs in it alone still counts as found.
int PERSISTENCEProviderListBuilder_findProvider(
    const struct PERSISTENCEProviderListBuilder *self,
    const struct PERSISTENCESyncFilterChangeInfo *info) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, info, return 0);
    FOR_EACH_PROVIDER(&self->providerBuilders, provider) {
        if (DDS_GUID_equals(&provider->sourceGuid, &info->sourceVirtualGuid) &&
            DDS_GUID_equals(&provider->remoteProviderGuid,
                            &info->selectedRemoteProviderVirtualGuid)) {
            return 1;
        }
    }
    return 0;
}

int PERSISTENCEProviderListBuilder_clearProviders(struct PERSISTENCEProviderListBuilder *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    struct REDAInlineListNode *node;
    while ((node = REDAInlineList_getFirst(&self->providerBuilders)) != NULL) {
        // Unlinked first, so that the list does not hold a freed builder while the loop goes on.
        REDAInlineList_removeNodeEA(&self->providerBuilders, node);
        PERSISTENCEProviderBuilder_delete((struct PERSISTENCEProviderBuilder *)node);
    }
    // A text built from the deleted providers must not be returned by a later generate.
    PERSISTENCEProviderListBuilder_clearExpression(self);
    return 1;
}

void PERSISTENCEProviderListBuilder_clearExpression(struct PERSISTENCEProviderListBuilder *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return );
    QELOsapiHeap_free(self->resultingFilterExpr);
    // The NULL is what makes generate build the text again; without it the freed text would be
    // returned.
    self->resultingFilterExpr = NULL;
}

/* ---- the group's own filter ---- */

int PERSISTENCESyncContentFilter_isCompleteExpression(const char *expression) {
    if (expression == NULL) {
        return 0;
    }
    // Open brackets at the current position, and whether anything apart from blanks and brackets
    // has been seen. The user filter is later placed inside brackets of its own, so it must be
    // whole by itself.
    int depth = 0;
    int hasToken = 0;
    for (const char *c = expression; *c != '\0'; ++c) {
        if (*c == '\'' || *c == '"' || *c == '`') {
            /* A literal runs to its closing quote; SQL doubles a quote inside it. */
            const char quote = *c;
            for (;;) {
                ++c;
                if (*c == '\0') {
                    // The text ended inside a literal, whose missing quote would swallow the
                    // closing bracket added later.
                    return 0;
                }
                if (*c == quote) {
                    // In 'it''s' the quote after "it" is followed by another, so both are stepped
                    // over and the literal goes on. The quote after "s" stands alone and ends it.
                    // Brackets inside a literal are thereby not counted.
                    if (c[1] != quote) {
                        break;
                    }
                    ++c;
                }
            }
            hasToken = 1;
        } else if (*c == '(') {
            ++depth;
        } else if (*c == ')') {
            // The test is made at each closing bracket and not just at the end: "a = 1) OR (b = 2"
            // has equal numbers of both, but its first bracket takes the depth to -1. Put in
            // brackets, it would close them early.
            if (--depth < 0) {
                return 0;
            }
        } else if (*c != ' ' && *c != '\t' && *c != '\n' && *c != '\r') {
            hasToken = 1;
        }
    }
    // "()" and blank text are balanced but hold no condition, so they are refused too.
    return depth == 0 && hasToken;
}

struct PERSISTENCEUserFilterBuilder *PERSISTENCEUserFilterBuilder_new(const char *expression) {
    struct PERSISTENCEUserFilterBuilder *self = NULL;
    PERSISTENCELog_preconditionNull(SUBMODULE, expression, return NULL);
    // Refuses a text that would not stay within the brackets put round it below. An empty string
    // fails here as well, so a caller with no user filter has to pass NULL to the whole builder.
    PERSISTENCELog_precondition(
        SUBMODULE, !PERSISTENCESyncContentFilter_isCompleteExpression(expression), return NULL);
    self = qel::osapi::allocateObject<PERSISTENCEUserFilterBuilder>(
        PERSISTENCELog_path(SUBMODULE),
        qel::osapi::OutOfMemory::named(QEL_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "user filter builder"));
    if (self == NULL) {
        return NULL;
    }
    // The brackets keep an OR in the user's text from reaching past it. Since AND binds tighter,
    // "P AND a = 1 OR b = 2" would pass any sample with b = 2 whatever P says; with "(a = 1 OR b =
    // 2)" P still applies.
    self->resultingFilterExpr =
        formatExactly("length for user filter expression", "user filter expression string",
                      "user filter expression", "(%s)", expression);
    if (self->resultingFilterExpr == NULL) {
        qel::osapi::freeObject(self);
        return NULL;
    }
    return self;
}

void PERSISTENCEUserFilterBuilder_delete(struct PERSISTENCEUserFilterBuilder *self) {
    if (self == NULL) {
        return;
    }
    QELOsapiHeap_free(self->resultingFilterExpr);
    qel::osapi::freeObject(self);
}

const char *PERSISTENCEUserFilterBuilder_generate(struct PERSISTENCEUserFilterBuilder *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return NULL);
    return self->resultingFilterExpr;
}

/* ---- the whole filter ---- */

struct PERSISTENCESyncContentFilterBuilder *
PERSISTENCESyncContentFilterBuilder_new(const DDS_GUID_t *providerGuid, const char *userFilter,
                                        int syncEnabled) {
    struct PERSISTENCESyncContentFilterBuilder *self = NULL;
    self = qel::osapi::allocateObject<PERSISTENCESyncContentFilterBuilder>(
        PERSISTENCELog_path(SUBMODULE),
        qel::osapi::OutOfMemory::named(QEL_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                       "PERSISTENCESyncContentFilterBuilder instance"));
    if (self == NULL) {
        return NULL;
    }
    if (!PERSISTENCESyncContentFilterBuilder_initialize(self, providerGuid, userFilter,
                                                        syncEnabled)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_INITIALIZE_TEMPLATE,
                                 "PERSISTENCESyncContentFilterBuilder");
        // Also right for a builder that is only half set up: finalize passes the missing parts on
        // as null pointers, which their delete functions accept.
        PERSISTENCESyncContentFilterBuilder_delete(self);
        return NULL;
    }
    return self;
}

// Creates the parts asked for: the provider list if syncEnabled is set and the user filter if one
// is given. Neither is required, and a builder without parts is valid. It does not release parts
// from an earlier call, and on failure it leaves those already made for finalize.
int PERSISTENCESyncContentFilterBuilder_initialize(struct PERSISTENCESyncContentFilterBuilder *self,
                                                   const DDS_GUID_t *providerGuid,
                                                   const char *userFilter, int syncEnabled) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, providerGuid, return 0);
    if (syncEnabled) {
        self->providerListBuilder = PERSISTENCEProviderListBuilder_new(providerGuid);
        if (self->providerListBuilder == NULL) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE,
                                     "provider list builder");
            return 0;
        }
    }
    if (userFilter != NULL) {
        self->userFilterBuilder = PERSISTENCEUserFilterBuilder_new(userFilter);
        if (self->userFilterBuilder == NULL) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE,
                                     "user filter builder");
            return 0;
        }
    }
    return 1;
}

void PERSISTENCESyncContentFilterBuilder_finalize(
    struct PERSISTENCESyncContentFilterBuilder *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return );
    QELOsapiHeap_free(self->resultingFilterExpr);
    // Each pointer is cleared after its release, so finalize followed by delete does not free
    // anything twice.
    self->resultingFilterExpr = NULL;
    PERSISTENCEProviderListBuilder_delete(self->providerListBuilder);
    self->providerListBuilder = NULL;
    PERSISTENCEUserFilterBuilder_delete(self->userFilterBuilder);
    self->userFilterBuilder = NULL;
}

void PERSISTENCESyncContentFilterBuilder_delete(struct PERSISTENCESyncContentFilterBuilder *self) {
    if (self == NULL) {
        return;
    }
    PERSISTENCESyncContentFilterBuilder_finalize(self);
    qel::osapi::freeObject(self);
}

const char *
PERSISTENCESyncContentFilterBuilder_generate(struct PERSISTENCESyncContentFilterBuilder *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return NULL);
    // The text is built anew on every call, because the provider list may have changed without
    // this object being told. A pointer returned earlier is invalid from here on, even if the call
    // then fails.
    QELOsapiHeap_free(self->resultingFilterExpr);
    self->resultingFilterExpr = NULL;

    /* A part that cannot produce its text has logged why; the whole filter then fails rather
     * than pass more than it should. */
    const char *parts[2] = {NULL, NULL};
    size_t partCount = 0;
    if (self->providerListBuilder != NULL) {
        parts[partCount++] = PERSISTENCEProviderListBuilder_generate(self->providerListBuilder);
    }
    if (self->userFilterBuilder != NULL) {
        parts[partCount++] = PERSISTENCEUserFilterBuilder_generate(self->userFilterBuilder);
    }
    // With no parts there is no filter, and NULL is returned without a log message.
    // PERSISTENCESyncContentFilterBuilder_hasActiveFilter tells this case from a failure.
    if (partCount == 0) {
        return NULL;
    }
    size_t reserve = 0;
    for (size_t i = 0; i < partCount; ++i) {
        if (parts[i] == NULL) {
            return NULL;
        }
        // The 5 are the " AND " between two parts. The first part has none in front of it, so its
        // share stays unused.
        reserve += strlen(parts[i]) + 5;
    }
    char *text = (char *)QELOsapiHeap_allocateArray(reserve + 1, 1);
    if (text == NULL) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                 "sync content filter expression string");
        return NULL;
    }
    size_t used = 0;
    for (size_t i = 0; i < partCount; ++i) {
        // The parts can be joined as they are, since each comes with its own outer brackets:
        // "((...)) AND (x > 5)". A single part is copied without a joining word.
        used += (size_t)snprintf(text + used, reserve + 1 - used, "%s%s", i == 0 ? "" : " AND ",
                                 parts[i]);
    }
    self->resultingFilterExpr = text;
    return text;
}

char *PERSISTENCESyncContentFilterBuilder_generateCustomFilter(
    const struct PERSISTENCESyncContentFilterBuilder *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return NULL);
    PERSISTENCELog_preconditionNull(SUBMODULE, self->providerListBuilder, return NULL);
    // The record is given its initialize and finalize functions as template arguments, and the
    // early return below relies on it to clean up after itself.
    PERSISTENCERecord<DDS_Filter_ReplicationFilter, DDS_Filter_ReplicationFilter_initialize,
                      DDS_Filter_ReplicationFilter_finalize>
        filter;
    const DDS_Long count =
        (DDS_Long)REDAInlineList_getSize(&self->providerListBuilder->providerBuilders);
    memcpy(filter->self_guid.value, self->providerListBuilder->providerGuid.value, 16);
    if (self->userFilterBuilder != NULL) {
        // This is the user's text with the brackets already round it, not the text as it was first
        // given.
        filter->user_filter = DDS_String_dup(self->userFilterBuilder->resultingFilterExpr);
    }
    // The sequence is set to its full length first, so that each index used in the loop refers to
    // an existing element. A count of 0 is allowed and skips the loop.
    if (!DDS_Filter_SourceComponentSeq_ensure_length(&filter->source_components, count, count)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                 "replication filter source components");
        return NULL;
    }
    DDS_Long i = 0;
    // Components are written in list order, one for each provider, with the same three values that
    // the provider's text clause is built from.
    FOR_EACH_PROVIDER(&self->providerListBuilder->providerBuilders, provider) {
        struct DDS_Filter_SourceComponent *c =
            DDS_Filter_SourceComponentSeq_get_reference(&filter->source_components, i++);
        memcpy(c->source_virtual_guid.value, provider->sourceGuid.value, 16);
        memcpy(c->selected_remote_provider.value, provider->remoteProviderGuid.value, 16);
        c->last_published_virtual_sn.high = provider->lastPublishedSn.high;
        c->last_published_virtual_sn.low = provider->lastPublishedSn.low;
    }
    char *text = DDS_SyncFilter_encodeReplicationFilter(filter.get());
    if (text == NULL) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "encode replication filter");
    }
    // The builder keeps no reference to this text, so unlike the result of generate it is not
    // released by finalize.
    return text;
}

// Says whether there is a part to generate from, without building any text. A provider list counts
// even while it holds no providers.
int PERSISTENCESyncContentFilterBuilder_hasActiveFilter(
    const struct PERSISTENCESyncContentFilterBuilder *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    return self->providerListBuilder != NULL || self->userFilterBuilder != NULL;
}

// Compares pairs of source and selected provider, regardless of their order. A new last published
// sequence number alone does not call for a change. The comparison presumes that no pair occurs
// twice.
int PERSISTENCESyncContentFilterBuilder_isFilterChangeRequired(
    const struct PERSISTENCESyncContentFilterBuilder *self,
    const struct PERSISTENCESyncFilterChangeInfoList *list) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, list, return 0);
    if (self->providerListBuilder == NULL) {
        return 0;
    }
    // Different sizes settle it at once. They are needed as well, because the loop looks up only
    // the entries of the change list and would miss a provider that has been dropped from it.
    if (REDAInlineList_getSize(&list->list) !=
        REDAInlineList_getSize(&self->providerListBuilder->providerBuilders)) {
        return 1;
    }
    for (struct REDAInlineListNode *node = REDAInlineList_getFirst(&list->list); node != NULL;
         node = REDAInlineListNode_getNext(node)) {
        if (!PERSISTENCEProviderListBuilder_findProvider(
                self->providerListBuilder, (const struct PERSISTENCESyncFilterChangeInfo *)node)) {
            return 1;
        }
    }
    return 0;
}

// Replaces all providers by those of the change list; an empty list leaves none. The old ones are
// deleted first, so after a 0 they are gone and just the entries added up to then remain. The
// whole filter's text is not rebuilt here, so generate has to be called next.
int PERSISTENCESyncContentFilterBuilder_updateContentFilter(
    struct PERSISTENCESyncContentFilterBuilder *self,
    const struct PERSISTENCESyncFilterChangeInfoList *list) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, list, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, self->providerListBuilder, return 0);
    if (!PERSISTENCEProviderListBuilder_clearProviders(self->providerListBuilder)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_DELETE_TEMPLATE,
                                 "current providers from provider list builder");
        return 0;
    }
    for (struct REDAInlineListNode *node = REDAInlineList_getFirst(&list->list); node != NULL;
         node = REDAInlineListNode_getNext(node)) {
        const struct PERSISTENCESyncFilterChangeInfo *info =
            (const struct PERSISTENCESyncFilterChangeInfo *)node;
        // The new builder copies the values, so the change list stays the caller's and may be
        // finalized after this call.
        struct PERSISTENCEProviderBuilder *provider = PERSISTENCEProviderBuilder_new(
            &info->sourceVirtualGuid, &info->selectedRemoteProviderVirtualGuid,
            &info->lastPublishedVirtualSN);
        if (provider == NULL) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE,
                                     "provider builder");
            return 0;
        }
        if (!PERSISTENCEProviderListBuilder_addProvider(self->providerListBuilder, provider)) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ADD_TEMPLATE,
                                     "provider builder to provider list builder");
            // The list did not take the builder, so it still belongs to this function.
            PERSISTENCEProviderBuilder_delete(provider);
            return 0;
        }
    }
    return 1;
}
