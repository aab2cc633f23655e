/* The C-compiled side of the plug-in header check. */
#ifndef tests_router_service_PluginHeadersC_h
#define tests_router_service_PluginHeadersC_h

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Carries C-compiled layout figures and plug-in tables to a C++ caller through functions with C
   linkage. The record holds plain integers only, so it can be exchanged even when the two
   languages disagree about the structs it describes. */
struct PluginHeadersCLayout {
    size_t guid, instanceHandle, time, duration, sampleIdentity, stringSeq, writeParams;
    size_t writeParamsHandle, writeParamsRelatedReader, routingWriteParams, selectorState;
    size_t selectorQueryData, environment, streamInfo;
    unsigned long routeEventKindAll;
};

/* Declared at file scope because a struct first named in a C parameter list would be a type local
   to that prototype. Incomplete types are enough for pointers. */
struct QEL_RoutingServiceProperties;
struct QEL_RoutingServiceEnvironment;
struct QEL_RoutingServiceAdapterPluginExt;
struct QEL_RoutingServiceProcessorPlugin;
struct QEL_RoutingServiceTransformationPlugin;

/* The caller owns the table and frees it through its delete member; null means memory ran out. */
struct QEL_RoutingServiceAdapterPluginExt *
PluginHeadersC_createAdapter(const struct QEL_RoutingServiceProperties *properties,
                             struct QEL_RoutingServiceEnvironment *env);
struct QEL_RoutingServiceProcessorPlugin *
PluginHeadersC_createProcessor(const struct QEL_RoutingServiceProperties *properties,
                               struct QEL_RoutingServiceEnvironment *env);
struct QEL_RoutingServiceTransformationPlugin *
PluginHeadersC_createTransformation(const struct QEL_RoutingServiceProperties *properties,
                                    struct QEL_RoutingServiceEnvironment *env);
void PluginHeadersC_layout(struct PluginHeadersCLayout *layout);

#ifdef __cplusplus
}
#endif

#endif
