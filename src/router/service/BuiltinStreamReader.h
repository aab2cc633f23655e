/* A connection's wrapper of one of its adapter's discovery readers, whose samples are stream
 * information records. The adapter's reader belongs to the adapter connection. */
#ifndef router_service_BuiltinStreamReader_h
#define router_service_BuiltinStreamReader_h

#include "qel/routing/AdapterPlugin.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERConnection;
struct ROUTERServiceContext;

struct ROUTERBuiltinStreamReader {
    struct ROUTERConnection *connection;
    QEL_RoutingServiceStreamReaderExt *builtinReaderAdapter;
    struct QEL_RoutingServiceEnvironment _env;
    /* Takes that failed in a row: their announcements stay counted for a bounded retry. */
    int _failedTakes;
};

#define ROUTER_BUILTIN_STREAM_READER_TAKE_RETRY_MAX 3

struct ROUTERBuiltinStreamReader *
ROUTERBuiltinStreamReader_new(struct ROUTERConnection *connection,
                              QEL_RoutingServiceStreamReaderExt *builtinReaderAdapter,
                              struct ROUTERServiceContext *context);
void ROUTERBuiltinStreamReader_delete(struct ROUTERBuiltinStreamReader *self);
int ROUTERBuiltinStreamReader_initialize(struct ROUTERBuiltinStreamReader *self,
                                         struct ROUTERConnection *connection,
                                         QEL_RoutingServiceStreamReaderExt *builtinReaderAdapter,
                                         struct ROUTERServiceContext *context);
void ROUTERBuiltinStreamReader_finalize(struct ROUTERBuiltinStreamReader *self);
int ROUTERBuiltinStreamReader_take(struct ROUTERBuiltinStreamReader *self,
                                   QEL_RoutingServiceSample **sampleList,
                                   QEL_RoutingServiceSampleInfo **infoList, int *count);
int ROUTERBuiltinStreamReader_returnLoan(struct ROUTERBuiltinStreamReader *self,
                                         QEL_RoutingServiceSample *sampleList,
                                         QEL_RoutingServiceSampleInfo *infoList, int count);

#ifdef __cplusplus
}
#endif

#endif /* router_service_BuiltinStreamReader_h */
