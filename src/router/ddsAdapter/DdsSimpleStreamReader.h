/* One DataReader, whatever its type, as a stream reader: loans of dynamic data read or taken
 * straight from the DataReader, content queries, and the DataReader's listener, which logs its
 * statuses and tells the engine of arriving data. */
#ifndef router_ddsAdapter_DdsSimpleStreamReader_h
#define router_ddsAdapter_DdsSimpleStreamReader_h

#include "dds/DataReader.h"
#include "qel/routing/AdapterPlugin.h"
#include "reda/InlineList.h"

struct ROUTERDdsSimpleStreamReader {
    struct REDAInlineListNode _node;
    QEL_RoutingServiceStreamReaderExt _parent;
    DDS_DataReader *reader; /* not owned */
    char *_resourceIdFullName;
    QEL_RoutingServiceStreamReaderListenerExt _rsInputListener;
};

int ROUTERDdsSimpleStreamReader_initializeWithListener(
    struct ROUTERDdsSimpleStreamReader *self, DDS_DataReader *reader, const char *inputCfgName,
    const QEL_RoutingServiceStreamReaderListenerExt *rsInputListener);
void ROUTERDdsSimpleStreamReader_finalize(struct ROUTERDdsSimpleStreamReader *self);
/* Installs the DataReader's listener; with a data-available call in `rsInputListener`, calls
 * it once at once, for what the DataReader may already hold. */
int ROUTERDdsSimpleStreamReader_setReaderListener(
    struct ROUTERDdsSimpleStreamReader *self,
    const QEL_RoutingServiceStreamReaderListenerExt *rsInputListener);
/* Removes the DataReader's listener; once it returned 1 no callback reaches the reader. */
int ROUTERDdsSimpleStreamReader_removeReaderListener(struct ROUTERDdsSimpleStreamReader *self);

/* The read or take of every table operation; `selector` NULL for the plain ones. Returns the
 * DataReader's return code. */
DDS_ReturnCode_t ROUTERDdsSimpleStreamReader_readOrTakeI(
    struct ROUTERDdsSimpleStreamReader *self, QEL_RoutingServiceSample **outSampleArray,
    QEL_RoutingServiceSampleInfo **outInfoArray, int *sampleCount, int take,
    const QEL_RoutingServiceSelectorState *selector, struct QEL_RoutingServiceEnvironment *env);
void ROUTERDdsSimpleStreamReader_returnLoanI(struct ROUTERDdsSimpleStreamReader *self,
                                             QEL_RoutingServiceSample *sampleArray,
                                             QEL_RoutingServiceSampleInfo *infoArray, int count,
                                             struct QEL_RoutingServiceEnvironment *env);

QEL_RoutingServiceSelectorStateQueryData ROUTERDdsSimpleStreamReader_createContentQuery(
    void *streamReaderData, QEL_RoutingServiceSelectorStateQueryData queryData,
    const QEL_RoutingServiceSelectorContent *content, struct QEL_RoutingServiceEnvironment *env);
void ROUTERDdsSimpleStreamReader_deleteContentQuery(
    void *streamReaderData, QEL_RoutingServiceSelectorStateQueryData queryData,
    struct QEL_RoutingServiceEnvironment *env);
void ROUTERDdsSimpleStreamReader_getGuid(void *streamReaderData, DDS_GUID_t *guid,
                                         struct QEL_RoutingServiceEnvironment *env);

#endif /* router_ddsAdapter_DdsSimpleStreamReader_h */
