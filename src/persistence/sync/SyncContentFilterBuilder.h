/* The content filter of a persisted topic's synchronisation reader: it passes only the samples
 * this provider is missing. Made of part builders, each formatting its clause once; the builder
 * joins them and remembers the remote providers currently built in. */
#ifndef persistence_sync_SyncContentFilterBuilder_h
#define persistence_sync_SyncContentFilterBuilder_h

#include "dds/Infrastructure.h"
#include "reda/InlineList.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PERSISTENCEServiceTopic;

/* One source's selection for one provider. */
struct PERSISTENCESyncFilterChangeInfo {
    struct REDAInlineListNode node;
    DDS_GUID_t sourceVirtualGuid;
    DDS_GUID_t selectedRemoteProviderVirtualGuid;
    DDS_SequenceNumber_t lastPublishedVirtualSN;
};

/* A provider's selection, one entry per source with a selected remote provider. */
struct PERSISTENCESyncFilterChangeInfoList {
    struct REDAInlineList list;
    DDS_GUID_t providerVirtualGuid;
    /* Not owned. */
    struct PERSISTENCEServiceTopic *serviceTopic;
};

struct PERSISTENCESyncFilterChangeInfo *
PERSISTENCESyncFilterChangeInfo_new(const DDS_GUID_t *source, const DDS_GUID_t *remoteProvider,
                                    const DDS_SequenceNumber_t *lastPublishedSn);
void PERSISTENCESyncFilterChangeInfo_delete(struct PERSISTENCESyncFilterChangeInfo *self);

int PERSISTENCESyncFilterChangeInfoList_initialize(struct PERSISTENCESyncFilterChangeInfoList *self,
                                                   const DDS_GUID_t *providerGuid,
                                                   struct PERSISTENCEServiceTopic *serviceTopic);
int PERSISTENCESyncFilterChangeInfoList_addChangeInfo(
    struct PERSISTENCESyncFilterChangeInfoList *self, const DDS_GUID_t *source,
    const DDS_GUID_t *remoteProvider, const DDS_SequenceNumber_t *lastPublishedSn);
void PERSISTENCESyncFilterChangeInfoList_finalize(struct PERSISTENCESyncFilterChangeInfoList *self);

struct PERSISTENCEOriginalProviderBuilder {
    char *resultingFilterExpr;
};

struct PERSISTENCEProviderBuilder {
    struct REDAInlineListNode node;
    DDS_GUID_t sourceGuid;
    DDS_GUID_t remoteProviderGuid;
    DDS_SequenceNumber_t lastPublishedSn;
    char *resultingFilterExpr;
};

/* The samples the provider misses: those of every source with no selected remote provider that
 * come straight from it and that the provider did not put into circulation, and those of each
 * selected one past what the provider holds of it. */
struct PERSISTENCEProviderListBuilder {
    DDS_GUID_t providerGuid;
    char *resultingFilterExpr;
    struct PERSISTENCEOriginalProviderBuilder *originalProviderBuilder;
    struct REDAInlineList providerBuilders;
};

struct PERSISTENCEUserFilterBuilder {
    char *resultingFilterExpr;
};

struct PERSISTENCESyncContentFilterBuilder {
    char *resultingFilterExpr;
    struct PERSISTENCEProviderListBuilder *providerListBuilder;
    struct PERSISTENCEUserFilterBuilder *userFilterBuilder;
};

struct PERSISTENCEOriginalProviderBuilder *PERSISTENCEOriginalProviderBuilder_new(void);
void PERSISTENCEOriginalProviderBuilder_delete(struct PERSISTENCEOriginalProviderBuilder *self);
const char *
PERSISTENCEOriginalProviderBuilder_generate(struct PERSISTENCEOriginalProviderBuilder *self);

struct PERSISTENCEProviderBuilder *
PERSISTENCEProviderBuilder_new(const DDS_GUID_t *source, const DDS_GUID_t *remoteProvider,
                               const DDS_SequenceNumber_t *lastPublishedSn);
void PERSISTENCEProviderBuilder_delete(struct PERSISTENCEProviderBuilder *self);
const char *PERSISTENCEProviderBuilder_generate(struct PERSISTENCEProviderBuilder *self);

struct PERSISTENCEProviderListBuilder *
PERSISTENCEProviderListBuilder_new(const DDS_GUID_t *providerGuid);
void PERSISTENCEProviderListBuilder_delete(struct PERSISTENCEProviderListBuilder *self);
const char *PERSISTENCEProviderListBuilder_generate(struct PERSISTENCEProviderListBuilder *self);
int PERSISTENCEProviderListBuilder_addProvider(struct PERSISTENCEProviderListBuilder *self,
                                               struct PERSISTENCEProviderBuilder *provider);
int PERSISTENCEProviderListBuilder_findProvider(const struct PERSISTENCEProviderListBuilder *self,
                                                const struct PERSISTENCESyncFilterChangeInfo *info);
int PERSISTENCEProviderListBuilder_clearProviders(struct PERSISTENCEProviderListBuilder *self);
void PERSISTENCEProviderListBuilder_clearExpression(struct PERSISTENCEProviderListBuilder *self);

/* NULL when the expression is not one complete expression (see
 * PERSISTENCESyncContentFilter_isCompleteExpression). */
struct PERSISTENCEUserFilterBuilder *PERSISTENCEUserFilterBuilder_new(const char *expression);
void PERSISTENCEUserFilterBuilder_delete(struct PERSISTENCEUserFilterBuilder *self);
const char *PERSISTENCEUserFilterBuilder_generate(struct PERSISTENCEUserFilterBuilder *self);

/* 1 when the text is one non-empty expression whose parentheses, outside quoted literals, all
 * close within it: spliced between "(" and ")" it can neither end the enclosing group early nor
 * leave it open, so it cannot undo the synchronisation clauses it is joined to. */
int PERSISTENCESyncContentFilter_isCompleteExpression(const char *expression);

struct PERSISTENCESyncContentFilterBuilder *
PERSISTENCESyncContentFilterBuilder_new(const DDS_GUID_t *providerGuid, const char *userFilter,
                                        int syncEnabled);
int PERSISTENCESyncContentFilterBuilder_initialize(struct PERSISTENCESyncContentFilterBuilder *self,
                                                   const DDS_GUID_t *providerGuid,
                                                   const char *userFilter, int syncEnabled);
void PERSISTENCESyncContentFilterBuilder_finalize(struct PERSISTENCESyncContentFilterBuilder *self);
void PERSISTENCESyncContentFilterBuilder_delete(struct PERSISTENCESyncContentFilterBuilder *self);
/* The SQL filter text, owned by the builder until the next call; NULL when there is no filter or
 * on failure. */
const char *
PERSISTENCESyncContentFilterBuilder_generate(struct PERSISTENCESyncContentFilterBuilder *self);
/* The replication filter record of the builder's own provider, providers and user clause,
 * encoded for the built-in synchronisation filter class (DDS_SYNCFILTER_NAME); a new text the
 * caller frees with DDS_String_free, NULL without synchronisation or on failure. */
char *PERSISTENCESyncContentFilterBuilder_generateCustomFilter(
    const struct PERSISTENCESyncContentFilterBuilder *self);
int PERSISTENCESyncContentFilterBuilder_hasActiveFilter(
    const struct PERSISTENCESyncContentFilterBuilder *self);
int PERSISTENCESyncContentFilterBuilder_isFilterChangeRequired(
    const struct PERSISTENCESyncContentFilterBuilder *self,
    const struct PERSISTENCESyncFilterChangeInfoList *list);
int PERSISTENCESyncContentFilterBuilder_updateContentFilter(
    struct PERSISTENCESyncContentFilterBuilder *self,
    const struct PERSISTENCESyncFilterChangeInfoList *list);

#ifdef __cplusplus
}
#endif

#endif /* persistence_sync_SyncContentFilterBuilder_h */
