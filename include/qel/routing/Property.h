/* The record from which a host creates a routing engine. */
#ifndef qel_routing_Property_h
#define qel_routing_Property_h

#include "qel/routing/Infrastructure.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Verbosities of the property record: masks of the logger's level bits. */
#define QEL_ROUTING_SERVICE_LOG_VERBOSITY_SILENT 0
#define QEL_ROUTING_SERVICE_LOG_VERBOSITY_EXCEPTIONS 3
#define QEL_ROUTING_SERVICE_LOG_VERBOSITY_WARNINGS 7
#define QEL_ROUTING_SERVICE_LOG_VERBOSITY_INFO 31
#define QEL_ROUTING_SERVICE_LOG_VERBOSITY_ALL 63
#define QEL_ROUTING_SERVICE_LOG_VERBOSITY_DEBUG 191

#define QEL_ROUTING_SERVICE_MAX_REGISTERED_TRANSPORTS 8

/* The middleware's transport-plug-in create function, carried as it is. */
typedef void *(*QEL_RoutingServiceTransportCreateFunction)(void);

struct QEL_RoutingServiceTransportConfig {
    char *alias;
    QEL_RoutingServiceTransportCreateFunction create_function;
};

struct QEL_RoutingServiceProperty {
    char *cfg_file;
    const char **cfg_strings;
    DDS_Long cfg_strings_count;
    char *service_name;
    char *application_name;
    DDS_Boolean enforce_xsd_validation;
    DDS_Long service_verbosity;
    DDS_Long dds_verbosity;
    DDS_Long domain_id_base;
    char *plugin_search_path;
    DDS_Boolean dont_start_service;
    DDS_Boolean enable_administration;
    DDS_Long administration_domain_id;
    DDS_Boolean enable_monitoring;
    DDS_Long monitoring_domain_id;
    char *internal_clock;
    DDS_Boolean skip_default_files;
    DDS_Boolean identify_execution;
    struct QEL_RoutingServiceTransportConfig
        registered_transports[QEL_ROUTING_SERVICE_MAX_REGISTERED_TRANSPORTS];
    DDS_Long registered_transports_count;
    struct QEL_RoutingServiceProperties user_environment;
    /* Internal: set in a record filled by QEL_RoutingServiceProperty_copy, which then owns its
     * own copies of cfg_strings, so the host may release its record after creating the engine. */
    DDS_Boolean _cfg_strings_owned;
};

/* Equal field for field to a record fresh from QEL_RoutingServiceProperty_initialize. */
extern const struct QEL_RoutingServiceProperty QEL_ROUTING_SERVICE_PROPERTY_DEFAULT;

/* The record's functions work on the caller's record only, take no lock and never throw. */

/**
 * @brief Gives the record the defaults (QEL_ROUTING_SERVICE_PROPERTY_DEFAULT); whatever it held
 *        is not freed.
 * @retval DDS_BOOLEAN_TRUE  done.
 * @retval DDS_BOOLEAN_FALSE `self` is NULL (not logged).
 */
DDS_Boolean QEL_RoutingServiceProperty_initialize(struct QEL_RoutingServiceProperty *self);
/**
 * @brief Fills `dest` (an initialized record) with a deep copy of `source`: strings, the
 *        configuration strings, transports and user environment; the transports' create
 *        functions are carried as they are.
 * @retval dest the copy, freed with QEL_RoutingServiceProperty_finalize.
 * @retval NULL out of memory or an invalid transport count (logged), or a NULL argument (not
 *              logged); `dest` may hold a part of the copy, which its finalize frees.
 */
struct QEL_RoutingServiceProperty *
QEL_RoutingServiceProperty_copy(struct QEL_RoutingServiceProperty *dest,
                                const struct QEL_RoutingServiceProperty *source);
/**
 * @brief Frees what the record owns and leaves it empty; finalizing twice, or NULL, does
 *        nothing more.
 */
void QEL_RoutingServiceProperty_finalize(struct QEL_RoutingServiceProperty *self);

#ifdef __cplusplus
}
#endif

#endif /* qel_routing_Property_h */
