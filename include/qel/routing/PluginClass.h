/* What every plug-in root table begins with: the class number in `_init`, the engine version
 * the plug-in was built against in `_rs_version`, and the plug-in's own version. The engine
 * refuses a table whose class number is none of these, and warns (but accepts) when the major,
 * minor or release of `_rs_version` differ from its own. */
#ifndef qel_routing_PluginClass_h
#define qel_routing_PluginClass_h

#include "qel/Version.h"
#include "qel/routing/Infrastructure.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QEL_ROUTING_SERVICE_ADAPTER_PLUGIN_CLASS_ID 7654321 /* older single-table adapter */
#define QEL_ROUTING_SERVICE_ADAPTER_PLUGIN_EXT_CLASS_ID 8283884
#define QEL_ROUTING_SERVICE_PROCESSOR_PLUGIN_CLASS_ID 8765432
#define QEL_ROUTING_SERVICE_TRANSFORMATION_PLUGIN_CLASS_ID 9876543

/* The engine version plug-ins built against these headers report. */
#define QEL_ROUTING_SERVICE_VERSION_MAJOR QEL_VERSION_MAJOR
#define QEL_ROUTING_SERVICE_VERSION_MINOR QEL_VERSION_MINOR
#define QEL_ROUTING_SERVICE_VERSION_RELEASE QEL_VERSION_RELEASE
#define QEL_ROUTING_SERVICE_VERSION_REVISION QEL_VERSION_REVISION

/**
 * @brief Writes a table's class number into `*init` and this header's engine version into
 *        `*rs_version`; the initialize helper of each table kind calls it. Neither may be NULL.
 */
static inline void QEL_RoutingServicePlugin_initialize_class(
    DDS_Long *init, struct QEL_RoutingServiceVersion *rs_version, DDS_Long class_id) {
    *init = class_id;
    rs_version->major = QEL_ROUTING_SERVICE_VERSION_MAJOR;
    rs_version->minor = QEL_ROUTING_SERVICE_VERSION_MINOR;
    rs_version->release = QEL_ROUTING_SERVICE_VERSION_RELEASE;
    rs_version->revision = QEL_ROUTING_SERVICE_VERSION_REVISION;
}

#ifdef __cplusplus
}
#endif

#endif /* qel_routing_PluginClass_h */
