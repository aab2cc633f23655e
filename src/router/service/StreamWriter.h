/* A route's output: a stream port plus the adapter's stream writer the connection creates for it
 * while the output is enabled. Carries out the processor's writes, through the output's
 * transformation when it has one, and passes the adapter's stream requests to the route. */
#ifndef router_service_StreamWriter_h
#define router_service_StreamWriter_h

#include "router/service/RouteHandles.h"
#include "router/service/StreamPort.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*ROUTERStreamWriterListener_OnOutputStreamRequestFnc)(
    void *listenerData, struct ROUTERStreamWriter *output,
    const QEL_RoutingServiceOutputStreamRequestStatus *status);

struct ROUTERStreamWriterListener {
    void *_listenerData;
    ROUTERStreamWriterListener_OnOutputStreamRequestFnc _onOutputStreamRequestReceived;
};

struct ROUTERStreamWriter {
    struct ROUTERStreamPort parent;                   /* first: an output is a port */
    QEL_RoutingServiceStreamWriterExt *writerAdapter; /* set while enabled */
    struct ROUTERStreamWriterListener listener;
    QEL_RoutingServiceOutputImpl _outputImpl; /* the processors' handle */
    /* Set by a control thread while the route goes: a write the readers hold back is then not
     * tried again. Accessed atomically. */
    int _interrupted;
};

struct ROUTERStreamWriter *ROUTERStreamWriter_new(struct ROUTERCfgFileRouteStreamPort *cfg,
                                                  struct ROUTERTopicRoute *route,
                                                  struct ROUTERServiceContext *context,
                                                  const struct ROUTERStreamWriterListener *listener,
                                                  struct ROUTERPluginManager *pluginManager);
void ROUTERStreamWriter_delete(struct ROUTERStreamWriter *self);
int ROUTERStreamWriter_enable(struct ROUTERStreamWriter *self);
int ROUTERStreamWriter_disable(struct ROUTERStreamWriter *self);
int ROUTERStreamWriter_isEnabled(const struct ROUTERStreamWriter *self);
/* Makes a write blocked by slow readers give up within the writer's blocking time (1), or lets
 * writes wait for the readers again (0). */
void ROUTERStreamWriter_interrupt(struct ROUTERStreamWriter *self, int interrupted);
/* Returns the number written; a write the readers hold back past the writer's blocking time is
 * tried again until it goes or the output is interrupted. A failure (also a failed transformation
 * or a disabled output) leaves an error in the environment. `params` NULL writes with `write`. */
int ROUTERStreamWriter_write(struct ROUTERStreamWriter *self,
                             const QEL_RoutingServiceSample *sampleList,
                             const QEL_RoutingServiceSampleInfo *infoList, int count,
                             const QEL_RoutingServiceWriteParams *params,
                             struct QEL_RoutingServiceEnvironment *environment);
const struct QEL_RoutingServiceStreamInfo *
ROUTERStreamWriter_getStreamInfo(struct ROUTERStreamWriter *self);
QEL_RoutingServiceStreamWriterExt *
ROUTERStreamWriter_getStreamWriter(struct ROUTERStreamWriter *self);
int ROUTERStreamWriter_loadTransformation(struct ROUTERStreamWriter *self,
                                          struct ROUTERCfgFileTransformation *cfg,
                                          struct ROUTERPluginManager *loader);
/* The listener given to the adapter; any thread. Its listener data is the output's listener cell
 * (StreamPortListener.h), never the output itself. */
void ROUTERStreamWriter_onOutputStreamRequestReceived(
    QEL_RoutingServiceStreamWriterExt *streamWriter, void *listenerData,
    const QEL_RoutingServiceOutputStreamRequestStatus *status);
int ROUTERStreamWriter_update(struct ROUTERCfgFileRouteStreamPort *cfg,
                              const struct ROUTERCfgFileRouteStreamPort *newCfg);
/* Discovery changed what the port's automatic QoS follows (see refreshStreamPortQos). */
int ROUTERStreamWriter_refreshQos(struct ROUTERStreamWriter *self);
int ROUTERStreamWriter_updateI(DDS_Long *updated, struct ROUTERCfgFileRouteStreamPort *cfg,
                               const struct ROUTERCfgFileRouteStreamPort *newCfg);

#ifdef __cplusplus
}
#endif

#endif /* router_service_StreamWriter_h */
