/* A route's input: a stream port plus the adapter's stream reader the connection creates for it
 * while the input is enabled. Carries out the processor's reads and takes, through the input's
 * transformation when it has one, and hands every loan back exactly once. */
#ifndef router_service_StreamReader_h
#define router_service_StreamReader_h

#include "router/service/InputArrivals.h"
#include "router/service/RouteHandles.h"
#include "router/service/StreamPort.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*ROUTERStreamReaderListener_OnDataAvailableFnc)(void *listenerData,
                                                              struct ROUTERStreamReader *input);

struct ROUTERStreamReaderListener {
    void *_listenerData;
    ROUTERStreamReaderListener_OnDataAvailableFnc _onDataAvailable;
};

struct ROUTERStreamReader {
    struct ROUTERStreamPort parent; /* first: an input is a port */
    QEL_RoutingServiceStreamReaderExt *readerAdapter; /* set while enabled */
    struct ROUTERStreamReaderListener listener;
    void *sampleSelectorData;
    int newDataReceivedSinceLastRead;
    QEL_RoutingServiceInputImpl _inputImpl; /* the processors' handle */
    /* Samples the adapter delivered that a failing transformation could not pass on. */
    DDS_UnsignedLongLong _lostSampleCount;
    /* Set by the thread processing the route's events: the most samples a plain take returns
     * (0: the adapter's own limit). */
    int _takeLimit;
    /* The arrivals the adapter told of, noted by its listener threads. */
    struct ROUTERInputArrivals _arrivals;
};

struct ROUTERStreamReader *ROUTERStreamReader_new(struct ROUTERCfgFileRouteStreamPort *cfg,
                                                  struct ROUTERTopicRoute *route,
                                                  struct ROUTERServiceContext *context,
                                                  const struct ROUTERStreamReaderListener *listener,
                                                  struct ROUTERPluginManager *pluginManager);
void ROUTERStreamReader_delete(struct ROUTERStreamReader *self);
int ROUTERStreamReader_enable(struct ROUTERStreamReader *self);
int ROUTERStreamReader_disable(struct ROUTERStreamReader *self);
int ROUTERStreamReader_isEnabled(const struct ROUTERStreamReader *self);
/* The outcome is the environment's error and the out arguments; on every failure the out
 * arguments are cleared and every loan taken inside has been returned. */
void ROUTERStreamReader_readOrTakeI(struct ROUTERStreamReader *self,
                                    QEL_RoutingServiceSample **sampleList,
                                    QEL_RoutingServiceSampleInfo **infoList, int *sampleCount,
                                    int removeSamplesFromReceiveQueue,
                                    const QEL_RoutingServiceSelectorState *selector,
                                    struct QEL_RoutingServiceEnvironment *environment);
void ROUTERStreamReader_returnLoan(struct ROUTERStreamReader *self,
                                   QEL_RoutingServiceSample *sampleList,
                                   QEL_RoutingServiceSampleInfo *infoList, int count,
                                   struct QEL_RoutingServiceEnvironment *environment);
const struct QEL_RoutingServiceStreamInfo *
ROUTERStreamReader_getStreamInfo(struct ROUTERStreamReader *self);
QEL_RoutingServiceStreamReaderExt *ROUTERStreamReader_getStreamReader(struct ROUTERStreamReader *self);
int ROUTERStreamReader_hasReceivedNewDataSinceLastRead(const struct ROUTERStreamReader *self);
int ROUTERStreamReader_loadTransformation(struct ROUTERStreamReader *self,
                                          struct ROUTERCfgFileTransformation *cfg,
                                          struct ROUTERPluginManager *loader);
/* The listener given to the adapter; any thread. Its listener data is the input's listener cell
 * (StreamPortListener.h), never the input itself. */
void ROUTERStreamReader_onDataAvailable(QEL_RoutingServiceStreamReaderExt *streamReader,
                                        void *listenerData);
int ROUTERStreamReader_update(struct ROUTERCfgFileRouteStreamPort *cfg,
                              const struct ROUTERCfgFileRouteStreamPort *newCfg);
/* Discovery changed what the port's automatic QoS follows (see refreshStreamPortQos). */
int ROUTERStreamReader_refreshQos(struct ROUTERStreamReader *self);
int ROUTERStreamReader_updateI(DDS_Long *updated, struct ROUTERCfgFileRouteStreamPort *cfg,
                               const struct ROUTERCfgFileRouteStreamPort *newCfg);

#ifdef __cplusplus
}
#endif

#endif /* router_service_StreamReader_h */
