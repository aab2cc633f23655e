/* Compiled as C with the engine's public headers alone on the include path: a plug-in author
 * needs nothing else. Builds one table of each class with the initialize helpers and reports
 * the layout of the records that cross the interface, which the C++ side compares with the
 * engine's own view of them. */
#include <stddef.h>
#include <stdlib.h>

#include "PluginHeadersC.h"
#include "qel/routing/AdapterPlugin.h"
#include "qel/routing/LegacyAdapterPlugin.h"
#include "qel/routing/ProcessorPlugin.h"
#include "qel/routing/Route.h"
#include "qel/routing/TransformationPlugin.h"

/* Allocates a zeroed plug-in table, has the helper of its class initialize it and then stores a
   matching delete function in it, so the table carries the means to free itself. Ownership passes
   to the caller, who ends it through that delete member, which keeps calloc and free in the same C
   unit. Separately, the layout function writes sizes and offsets, as the C compiler computes them,
   into a record the caller supplies. */
static void deleteAdapter(QEL_RoutingServiceAdapterPluginExt *self,
                          struct QEL_RoutingServiceEnvironment *env) {
    (void)env;
    free(self);
}

/* Each class has its own delete function because the member's signature names its own table type;
   sharing one would need a cast between function types. */
static void deleteProcessor(QEL_RoutingServiceProcessorPlugin *self,
                            struct QEL_RoutingServiceEnvironment *env) {
    (void)env;
    free(self);
}

static void deleteTransformation(QEL_RoutingServiceTransformationPlugin *self,
                                 struct QEL_RoutingServiceEnvironment *env) {
    (void)env;
    free(self);
}

QEL_RoutingServiceAdapterPluginExt *
PluginHeadersC_createAdapter(const struct QEL_RoutingServiceProperties *properties,
                             struct QEL_RoutingServiceEnvironment *env) {
    /* Zeroing leaves members that neither the helper nor the code below sets as null or 0, not as
       stray values. The conversion from void pointer without a cast is valid in C only. */
    QEL_RoutingServiceAdapterPluginExt *table = calloc(1, sizeof(*table));
    (void)properties;
    (void)env;
    /* Checked before the helper, which is to fill the table through this pointer. The caller sees
       the failure as a null table. */
    if (table == NULL) {
        return NULL;
    }
    /* Comes before the assignments below, so nothing the helper writes can replace them. */
    QEL_RoutingServiceAdapter_initialize(table);
    /* Only this create function sets a plug-in version; the other two leave that to zeroing and
       their helper. */
    table->plugin_version.major = 2;
    table->plugin_delete = deleteAdapter;
    return table;
}

QEL_RoutingServiceProcessorPlugin *
PluginHeadersC_createProcessor(const struct QEL_RoutingServiceProperties *properties,
                               struct QEL_RoutingServiceEnvironment *env) {
    QEL_RoutingServiceProcessorPlugin *table = calloc(1, sizeof(*table));
    (void)properties;
    (void)env;
    if (table == NULL) {
        return NULL;
    }
    QEL_RoutingServiceProcessor_initialize(table);
    table->plugin_delete = deleteProcessor;
    return table;
}

QEL_RoutingServiceTransformationPlugin *
PluginHeadersC_createTransformation(const struct QEL_RoutingServiceProperties *properties,
                                    struct QEL_RoutingServiceEnvironment *env) {
    QEL_RoutingServiceTransformationPlugin *table = calloc(1, sizeof(*table));
    (void)properties;
    (void)env;
    if (table == NULL) {
        return NULL;
    }
    QEL_RoutingServiceTransformation_initialize(table);
    /* This class names its delete member differently from the other two, which use plugin_delete. */
    table->transformation_plugin_delete = deleteTransformation;
    return table;
}

/* Assigns each field of the record, so the caller need not prepare it. A new field needs a line
   here and a matching check on the C++ side. */
void PluginHeadersC_layout(struct PluginHeadersCLayout *layout) {
    layout->guid = sizeof(DDS_GUID_t);
    layout->instanceHandle = sizeof(DDS_InstanceHandle_t);
    layout->time = sizeof(DDS_Time_t);
    layout->duration = sizeof(DDS_Duration_t);
    layout->sampleIdentity = sizeof(DDS_SampleIdentity_t);
    layout->stringSeq = sizeof(struct DDS_StringSeq);
    layout->writeParams = sizeof(struct DDS_WriteParams_t);
    /* Offsets show what a size cannot: two members of equal size that change places leave sizeof
       as it was. */
    layout->writeParamsHandle = offsetof(struct DDS_WriteParams_t, handle);
    layout->writeParamsRelatedReader = offsetof(struct DDS_WriteParams_t, related_reader_guid);
    layout->routingWriteParams = sizeof(QEL_RoutingServiceWriteParams);
    layout->selectorState = sizeof(QEL_RoutingServiceSelectorState);
    layout->selectorQueryData = offsetof(QEL_RoutingServiceSelectorState, query_data);
    layout->environment = sizeof(struct QEL_RoutingServiceEnvironment);
    layout->streamInfo = sizeof(struct QEL_RoutingServiceStreamInfo);
    /* Widened to unsigned long to keep the sign visible: where long has 64 bits, a constant of -1
       would arrive as 0xFFFFFFFFFFFFFFFF and not as 0xFFFFFFFF. */
    layout->routeEventKindAll = (unsigned long)QEL_ROUTING_SERVICE_ROUTE_EVENT_ALL;
}
