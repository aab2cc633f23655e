/* The transformation plug-in interface: a transformation converts the samples of one input or
 * output from one type to another. transform lends output samples made from the input samples;
 * neither returned array may be the input array itself. Every loan goes back through
 * return_loan. update is required only when an update is applied. */
#ifndef qel_routing_TransformationPlugin_h
#define qel_routing_TransformationPlugin_h

#include "qel/routing/AdapterPlugin.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void *QEL_RoutingServiceTransformation;

struct QEL_RoutingServiceTransformationPlugin;

typedef void (*QEL_RoutingServiceTransformationPlugin_DeleteFcn)(
    struct QEL_RoutingServiceTransformationPlugin *plugin,
    struct QEL_RoutingServiceEnvironment *env);

typedef QEL_RoutingServiceTransformation (*QEL_RoutingServiceTransformationPlugin_CreateTransformationFcn)(
    struct QEL_RoutingServiceTransformationPlugin *plugin,
    const struct QEL_RoutingServiceTypeInfo *input_type_info,
    const struct QEL_RoutingServiceTypeInfo *output_type_info,
    const struct QEL_RoutingServiceProperties *properties,
    struct QEL_RoutingServiceEnvironment *env);

typedef void (*QEL_RoutingServiceTransformationPlugin_DeleteTransformationFcn)(
    struct QEL_RoutingServiceTransformationPlugin *plugin,
    QEL_RoutingServiceTransformation transformation, struct QEL_RoutingServiceEnvironment *env);

typedef void (*QEL_RoutingServiceTransformationPlugin_TransformFcn)(
    QEL_RoutingServiceTransformation transformation, QEL_RoutingServiceSample **output_sample_list,
    QEL_RoutingServiceSampleInfo **output_info_list, int *output_count,
    QEL_RoutingServiceSample *input_sample_list, QEL_RoutingServiceSampleInfo *input_info_list,
    int input_count, struct QEL_RoutingServiceEnvironment *env);

typedef void (*QEL_RoutingServiceTransformationPlugin_ReturnLoanFcn)(
    QEL_RoutingServiceTransformation transformation, QEL_RoutingServiceSample *sample_list,
    QEL_RoutingServiceSampleInfo *info_list, int count, struct QEL_RoutingServiceEnvironment *env);

typedef void (*QEL_RoutingServiceTransformationPlugin_UpdateFcn)(
    QEL_RoutingServiceTransformation transformation,
    const struct QEL_RoutingServiceProperties *properties,
    struct QEL_RoutingServiceEnvironment *env);

typedef struct QEL_RoutingServiceTransformationPlugin {
    DDS_Long _init;
    struct QEL_RoutingServiceVersion _rs_version;
    struct QEL_RoutingServiceVersion plugin_version;
    QEL_RoutingServiceTransformationPlugin_DeleteFcn transformation_plugin_delete;
    QEL_RoutingServiceTransformationPlugin_CreateTransformationFcn
        transformation_plugin_create_transformation;
    QEL_RoutingServiceTransformationPlugin_DeleteTransformationFcn
        transformation_plugin_delete_transformation;
    QEL_RoutingServiceTransformationPlugin_TransformFcn transformation_transform;
    QEL_RoutingServiceTransformationPlugin_ReturnLoanFcn transformation_return_loan;
    QEL_RoutingServiceTransformationPlugin_UpdateFcn transformation_update;
    void *user_object; /* the plug-in's own data */
} QEL_RoutingServiceTransformationPlugin;

typedef QEL_RoutingServiceTransformationPlugin *(*QEL_RoutingServiceTransformationPlugin_CreateFcn)(
    const struct QEL_RoutingServiceProperties *properties,
    struct QEL_RoutingServiceEnvironment *env);

/**
 * @brief Sets the table's class number and the engine version it was built against; call it on
 *        every table before returning it (the engine refuses a table without it).
 */
static inline void
QEL_RoutingServiceTransformation_initialize(QEL_RoutingServiceTransformationPlugin *plugin) {
    QEL_RoutingServicePlugin_initialize_class(&plugin->_init, &plugin->_rs_version,
                                              QEL_ROUTING_SERVICE_TRANSFORMATION_PLUGIN_CLASS_ID);
}

#ifdef __cplusplus
}
#endif

#endif /* qel_routing_TransformationPlugin_h */
