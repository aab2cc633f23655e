/*
 * Binds each of the three routing monitoring sample types to its type code getter and its CDR
 * serializer. The resulting constant tables let the status publisher handle the samples through
 * untyped pointers.
 */
#include "router/monitoring/MonitoringTypePlugins.h"

#include "RoutingServiceMonitoring.h"

namespace {

// Passing the generated serializer as a template argument gives each type its own plain function
// with one common signature. The cast is unchecked, so `sample` must really point to a `Sample`.
template <typename Sample,
          DDS_ReturnCode_t (*Serialize)(char *, DDS_UnsignedLong *, const Sample *)>
DDS_ReturnCode_t serialize(char *buffer, DDS_UnsignedLong *length, const void *sample) {
    return Serialize(buffer, length, static_cast<const Sample *>(sample));
}

} // namespace

extern "C" {

const ROUTERMonitoringTypePlugin ROUTERMonitoringTypePlugin_g_config = {
    QEL_RoutingService_Monitoring_Config_get_typecode,
    serialize<QEL_RoutingService_Monitoring_Config,
              QEL_RoutingService_Monitoring_ConfigPlugin_serialize_to_cdr_buffer>};

const ROUTERMonitoringTypePlugin ROUTERMonitoringTypePlugin_g_event = {
    QEL_RoutingService_Monitoring_Event_get_typecode,
    serialize<QEL_RoutingService_Monitoring_Event,
              QEL_RoutingService_Monitoring_EventPlugin_serialize_to_cdr_buffer>};

const ROUTERMonitoringTypePlugin ROUTERMonitoringTypePlugin_g_periodic = {
    QEL_RoutingService_Monitoring_Periodic_get_typecode,
    serialize<QEL_RoutingService_Monitoring_Periodic,
              QEL_RoutingService_Monitoring_PeriodicPlugin_serialize_to_cdr_buffer>};

} /* extern "C" */
