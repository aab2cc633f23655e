// Readers of a service element (`recording_service`, `replay_service` or `converter`).
#pragma once

#include "qel/recording/monitoring/MonitoringProperty.hpp"
#include "recorder/config/ElementIterator.hpp"
#include "recorder/config/PlaybackProperty.hpp"
#include "recorder/config/StorageProperty.hpp"

#include <string>

namespace qel::recording::config {

class XmlService {
public:
    static std::string get_name(const QELXMLUTILSObject *xml_service);
    static bool has_sessions(const QELXMLUTILSObject *service_object);
    static ElementIterator get_sessions(const QELXMLUTILSObject *service_object);
    static ElementIterator get_participants(const QELXMLUTILSObject *service_object);
    static QELXMLUTILSObject *xml_administration(const QELXMLUTILSObject *service_object);
    static QELXMLUTILSObject *xml_monitoring(const QELXMLUTILSObject *service_object);
    // Overrides the property from the service's `monitoring` element, when it has one.
    static void get_monitoring_property(monitoring::MonitoringProperty &property,
                                        const QELXMLUTILSObject *service_object);
    // The first `domain_participant` whose name is exactly `name`, or null.
    static QELXMLUTILSObject *get_participant_by_name(const QELXMLUTILSObject *service_object,
                                                      const std::string &name);

    // The storage of the record and replay roles (written in the record role).
    static StorageProperty get_storage(const QELXMLUTILSObject *service_object);
    static StorageProperty get_input_storage(const QELXMLUTILSObject *service_object);
    static StorageProperty get_output_storage(const QELXMLUTILSObject *service_object);
    static const std::string &storage_resource_name();

    static PlaybackProperty get_playback_property(const QELXMLUTILSObject *service_object);
    static DebugProperty get_debug_property(const QELXMLUTILSObject *debug_object);
    static TimeRangeProperty get_time_range_property(const QELXMLUTILSObject *service_object);
};

} // namespace qel::recording::config
