/* The engine-side holder of one port's transformation: creates the plug-in's transformation
 * once both its input and output types are known, runs it over a port's samples and hands its
 * loans back. */
#ifndef router_service_Transformation_h
#define router_service_Transformation_h

#include "qel/routing/TransformationPlugin.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERCfgFileTransformation;
struct ROUTERPluginManager;
struct ROUTERServiceContext;

struct ROUTERTransformation {
    struct ROUTERCfgFileTransformation *_cfg; /* its `object` is this host */
    QEL_RoutingServiceTransformationPlugin *_plugin; /* owned by the plug-in manager */
    QEL_RoutingServiceTransformation _transformation; /* set while enabled */
    struct QEL_RoutingServiceTypeInfo _inputTypeInfo;
    struct QEL_RoutingServiceTypeInfo _outputTypeInfo;
    int _isInputTypeAvailable;
    int _isOutputTypeAvailable;
    struct QEL_RoutingServiceEnvironment _env;
    struct ROUTERServiceContext *_context;
    char *_pluginName;
};

struct ROUTERTransformation *ROUTERTransformation_new(struct ROUTERCfgFileTransformation *cfg,
                                                      struct ROUTERPluginManager *loader,
                                                      struct ROUTERServiceContext *context);
int ROUTERTransformation_initialize(struct ROUTERTransformation *self,
                                    struct ROUTERCfgFileTransformation *cfg,
                                    struct ROUTERPluginManager *loader,
                                    struct ROUTERServiceContext *context);
/* Deletes a live instance (a plug-in error is logged), then releases the names. */
void ROUTERTransformation_finalize(struct ROUTERTransformation *self);
void ROUTERTransformation_delete(struct ROUTERTransformation *self);
/* A type once available stays so; setting it again changes nothing. */
int ROUTERTransformation_setInputTypeInformation(struct ROUTERTransformation *self,
                                                 const struct QEL_RoutingServiceTypeInfo *typeInfo);
int ROUTERTransformation_setOutputTypeInformation(struct ROUTERTransformation *self,
                                                  const struct QEL_RoutingServiceTypeInfo *typeInfo);
/* Takes the offered type as its input and/or output type, by registered type name, from any
 * connection. 0 when a side the offer fed is still not available. */
int ROUTERTransformation_provideTypeInformation(struct ROUTERTransformation *self,
                                                const struct QEL_RoutingServiceTypeInfo *typeInfo,
                                                const char *sourceConnection,
                                                int ignoreConnection);
int ROUTERTransformation_isInputTypeAvailable(const struct ROUTERTransformation *self);
int ROUTERTransformation_isOutputTypeAvailable(const struct ROUTERTransformation *self);
/* Both types known: the plug-in's transformation can be created. */
int ROUTERTransformation_isReady(const struct ROUTERTransformation *self);
int ROUTERTransformation_enable(struct ROUTERTransformation *self);
int ROUTERTransformation_disable(struct ROUTERTransformation *self);
int ROUTERTransformation_isEnabled(const struct ROUTERTransformation *self);
const char *ROUTERTransformation_getPluginName(const struct ROUTERTransformation *self);
/* 1 when the plug-in reported no error; the output lists are a loan of the transformation. */
int ROUTERTransformation_transform(struct ROUTERTransformation *self,
                                   QEL_RoutingServiceSample **outSamples,
                                   QEL_RoutingServiceSampleInfo **outInfos, int *outCount,
                                   QEL_RoutingServiceSample *inSamples,
                                   QEL_RoutingServiceSampleInfo *inInfos, int inCount);
int ROUTERTransformation_returnLoan(struct ROUTERTransformation *self,
                                    QEL_RoutingServiceSample *samples,
                                    QEL_RoutingServiceSampleInfo *infos, int count);
/* Only the properties may change; the plug-in is told first. */
int ROUTERTransformation_update(struct ROUTERCfgFileTransformation *cfg,
                                const struct ROUTERCfgFileTransformation *newCfg,
                                DDS_Long *updated);

#ifdef __cplusplus
}
#endif

#endif /* router_service_Transformation_h */
