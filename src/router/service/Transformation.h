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
void ROUTERTransformation_delete(struct ROUTERTransformation *self);
/* Takes the offered type as its input and/or output type, by registered type name. */
int ROUTERTransformation_provideTypeInformation(struct ROUTERTransformation *self,
                                                const struct QEL_RoutingServiceTypeInfo *typeInfo,
                                                const char *sourceConnection,
                                                int ignoreConnection);
int ROUTERTransformation_isInputTypeAvailable(const struct ROUTERTransformation *self);
int ROUTERTransformation_isOutputTypeAvailable(const struct ROUTERTransformation *self);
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
int ROUTERTransformation_update(struct ROUTERCfgFileTransformation *cfg,
                                const struct ROUTERCfgFileTransformation *newCfg,
                                DDS_Long *updated);

#ifdef __cplusplus
}
#endif

#endif /* router_service_Transformation_h */
