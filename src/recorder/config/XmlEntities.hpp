// Readers of administration, monitoring, sessions, topics and topic groups.
#pragma once

#include "qel/recording/monitoring/MonitoringProperty.hpp"
#include "recorder/config/ElementIterator.hpp"
#include "recorder/config/PropertyAccessors.hpp"

#include <cstdint>
#include <string>

namespace qel::recording::config {

// The DDS domain through which a topic is recorded or replayed.
class TopicProperty {
public:
    QEL_RECORDING_PROPERTY(TopicProperty, int32_t, domain_id)

private:
    int32_t domain_id_ = 0;
};

class XmlMonitoring {
public:
    static void property(monitoring::MonitoringProperty &property,
                         const QELXMLUTILSObject *xml_monitoring);
    static void is_enabled(monitoring::MonitoringProperty &property,
                           const QELXMLUTILSObject *xml_monitoring);
    static void sampling_period(monitoring::MonitoringProperty &property,
                                const QELXMLUTILSObject *xml_monitoring);
    static void publication_period(monitoring::MonitoringProperty &property,
                                   const QELXMLUTILSObject *xml_monitoring);
    // Sets `domain_id` when the element has a `domain_id` child.
    static void domain_id(int32_t &domain_id, const QELXMLUTILSObject *xml_monitoring);
};

class XmlAdministration {
public:
    static void domain_id(int32_t &domain_id, const QELXMLUTILSObject *xml_administration);
    static void is_enabled(bool &enabled, const QELXMLUTILSObject *xml_administration);
};

class XmlSessionEntities {
public:
    static std::string get_name(const QELXMLUTILSObject *session_xml_object);
};

class XmlSession {
public:
    // Assigns the session's `default_participant_ref` when it has one.
    static void get_default_participant_ref(std::string &participant_ref,
                                            const QELXMLUTILSObject *session_xml_object);
    static bool has_topics(const QELXMLUTILSObject *session_xml_object);
    static bool has_topic_groups(const QELXMLUTILSObject *session_xml_object);
    static ElementIterator get_topics(const QELXMLUTILSObject *session_xml_object);
    static ElementIterator get_topic_groups(const QELXMLUTILSObject *session_xml_object);
};

class XmlTopic {
public:
    static std::string get_name(const QELXMLUTILSObject *topic_xml_object);
    // `topic_name`, else the element's name.
    static std::string get_topic_name(const QELXMLUTILSObject *topic_xml_object);
    // "Service::Session::Topic".
    static std::string get_topic_fqn(const QELXMLUTILSObject *topic_xml_object);
    static std::string get_registered_type_name(const QELXMLUTILSObject *topic_xml_object);
    // `participant_ref`, else the session's default; `connection_ref` of a stream.
    static std::string get_participant_ref(const QELXMLUTILSObject *topic_xml_object);
    static std::string get_default_participant_ref(const QELXMLUTILSObject *topic_xml_object);
    // The `domain_id` of the participant a topic or topic group names.
    static int32_t get_domain_for_topic(const QELXMLUTILSObject *topic_xml_object);
    static TopicProperty get_topic_property(const QELXMLUTILSObject *topic_xml_object);
};

class XmlTopicGroup {
public:
    static std::string get_participant_ref(const QELXMLUTILSObject *xml_topic_group);
    static std::string get_allow_topic_name_expr(const QELXMLUTILSObject *xml_topic_group);
    static std::string get_deny_topic_name_expr(const QELXMLUTILSObject *xml_topic_group);
    static std::string get_allow_type_name_expr(const QELXMLUTILSObject *xml_topic_group);
    static std::string get_deny_type_name_expr(const QELXMLUTILSObject *xml_topic_group);
};

} // namespace qel::recording::config
