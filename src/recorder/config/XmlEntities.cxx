/*
 * Reads the service, monitoring, administration, session and topic elements of the configuration
 * on demand, straight from the DOM and without keeping any state. Most readers look at one
 * attribute or child; the participant and domain lookups also climb from a topic to its session
 * and service. Optional settings either get a default or leave the caller's value alone, depending
 * on the reader, while text that does not parse raises a ServiceException. The iterators and
 * pointers handed out refer to the DOM, so it has to outlive them.
 */
#include "recorder/config/XmlEntities.hpp"

#include "apputils/ServiceException.hpp"
#include "dds/core/Exception.hpp"
#include "ddsxml/Messages.h"
#include "ddsxml/XmlParser.h"
#include "log/Messages.h"
#include "recorder/config/XmlService.hpp"
#include "reda/String.h"

namespace qel::recording::config {

namespace {

// True when there is no `enabled` child, else its boolean value.
bool enabled_child(const QELXMLUTILSObject *element) {
    const QELXMLUTILSObject *enabled = child(element, ENABLED_TAG);
    // Writing the parent element is enough to switch the feature on; it takes an explicit false to
    // switch it off.
    if (enabled == nullptr) {
        return true;
    }
    int value = 0;
    // Text that is not a boolean is an error with its line number, so a typing mistake does not
    // silently become true or false.
    if (!REDAString_strToBoolean(QELXMLUTILSObject_getText(enabled), &value)) {
        throw apputils::ServiceException("is_enabled", &QELXML_LOG_PARSER_ILLEGAL_VALUE_ds,
                                         QELXMLUTILSObject_getLineNumber(enabled),
                                         ENABLED_TAG.c_str());
    }
    return value != 0;
}

// Shared by monitoring and administration. The argument is both input and output: without the
// child it keeps the value the caller put in, so callers should set their default first.
void domain_id_child(int32_t &domain_id, const QELXMLUTILSObject *element) {
    const QELXMLUTILSObject *id = child(element, DOMAIN_ID_TAG);
    if (id == nullptr) {
        return;
    }
    long value = 0;
    // Parsed as long and then checked against 0 to INT32_MAX, so the cast below cannot change the
    // value, even where long has 64 bits.
    if (!REDAString_strToLong(QELXMLUTILSObject_getText(id), &value) || value < 0 ||
        value > INT32_MAX) {
        throw apputils::ServiceException("domain_id", &QELXML_LOG_PARSER_UNEXPECTED_TEXT_FAILURE_ds,
                                         QELXMLUTILSObject_getLineNumber(id), "domain_id");
    }
    domain_id = static_cast<int32_t>(value);
}

// Expects a direct child of a session, since only the immediate parent is looked at. Having no
// parent gives an empty string here, not an error.
std::string session_default_participant_ref(const QELXMLUTILSObject *element) {
    const QELXMLUTILSObject *session = QELXMLUTILSObject_getParent(element);
    return session != nullptr ? attribute(session, DEFAULT_PARTICIPANT_REF_ATTR) : "";
}

} // namespace

// ---- Service ---------------------------------------------------------------------------------

std::string XmlService::get_name(const QELXMLUTILSObject *xml_service) {
    QEL_DDSCPP_EXPECTS(xml_service != NULL);
    return attribute(xml_service, NAME_TAG);
}

// Looks only at direct children of the service, and stops at whether one exists; get_sessions()
// walks them.
bool XmlService::has_sessions(const QELXMLUTILSObject *service_object) {
    QEL_DDSCPP_EXPECTS(service_object != NULL);
    return child(service_object, SESSION_TAG) != nullptr;
}

ElementIterator XmlService::get_sessions(const QELXMLUTILSObject *service_object) {
    return ElementIterator(service_object, SESSION_TAG);
}

ElementIterator XmlService::get_participants(const QELXMLUTILSObject *service_object) {
    return ElementIterator(service_object, DOMAIN_PARTICIPANT_TAG);
}

QELXMLUTILSObject *XmlService::xml_administration(const QELXMLUTILSObject *service_object) {
    return child(service_object, ADMINISTRATION_TAG);
}

QELXMLUTILSObject *XmlService::xml_monitoring(const QELXMLUTILSObject *service_object) {
    return child(service_object, MONITORING_TAG);
}

// Without a monitoring element the property stays exactly as passed in, its enabled flag included.
// With one, the flag is overwritten even when the element has no "enabled" child.
void XmlService::get_monitoring_property(monitoring::MonitoringProperty &property,
                                         const QELXMLUTILSObject *service_object) {
    if (const QELXMLUTILSObject *monitoring = xml_monitoring(service_object)) {
        XmlMonitoring::property(property, monitoring);
    }
}

// ---- Monitoring and administration -----------------------------------------------------------

void XmlMonitoring::property(monitoring::MonitoringProperty &property,
                             const QELXMLUTILSObject *xml_monitoring) {
    // Comes first and checks the pointer for null before the two period readers use it. The domain
    // ID is not read here; callers get it through domain_id().
    is_enabled(property, xml_monitoring);
    sampling_period(property, xml_monitoring);
    publication_period(property, xml_monitoring);
}

void XmlMonitoring::is_enabled(monitoring::MonitoringProperty &property,
                               const QELXMLUTILSObject *xml_monitoring) {
    QEL_DDSCPP_EXPECTS(xml_monitoring != NULL);
    property.is_enabled(enabled_child(xml_monitoring));
}

// The property is only touched when the child exists, so a period set earlier remains in force
// otherwise.
void XmlMonitoring::sampling_period(monitoring::MonitoringProperty &property,
                                    const QELXMLUTILSObject *xml_monitoring) {
    if (const QELXMLUTILSObject *period = child(xml_monitoring, SAMPLING_PERIOD_TAG)) {
        dds::core::Duration value;
        duration(value, period);
        property.sampling_period(value);
    }
}

void XmlMonitoring::publication_period(monitoring::MonitoringProperty &property,
                                       const QELXMLUTILSObject *xml_monitoring) {
    if (const QELXMLUTILSObject *period = child(xml_monitoring, PUBLICATION_PERIOD_TAG)) {
        // The period is read into a local first, so the property is not changed if reading the
        // duration throws.
        dds::core::Duration value;
        duration(value, period);
        property.publication_period(value);
    }
}

void XmlMonitoring::domain_id(int32_t &domain_id, const QELXMLUTILSObject *xml_monitoring) {
    QEL_DDSCPP_EXPECTS(xml_monitoring != NULL);
    domain_id_child(domain_id, xml_monitoring);
}

void XmlAdministration::domain_id(int32_t &domain_id, const QELXMLUTILSObject *xml_administration) {
    QEL_DDSCPP_EXPECTS(xml_administration != NULL);
    domain_id_child(domain_id, xml_administration);
}

// Unlike domain_id(), this always overwrites the argument, because a missing child means true.
void XmlAdministration::is_enabled(bool &enabled, const QELXMLUTILSObject *xml_administration) {
    QEL_DDSCPP_EXPECTS(xml_administration != NULL);
    enabled = enabled_child(xml_administration);
}

// ---- Sessions --------------------------------------------------------------------------------

std::string XmlSessionEntities::get_name(const QELXMLUTILSObject *session_xml_object) {
    QEL_DDSCPP_EXPECTS(session_xml_object != NULL);
    return attribute(session_xml_object, NAME_TAG);
}

void XmlSession::get_default_participant_ref(std::string &participant_ref,
                                             const QELXMLUTILSObject *session_xml_object) {
    // The current value is passed in as the fallback, so the caller's reference is meant to
    // survive a session without the attribute.
    participant_ref = attribute(session_xml_object, DEFAULT_PARTICIPANT_REF_ATTR, participant_ref);
}

bool XmlSession::has_topics(const QELXMLUTILSObject *session_xml_object) {
    return child(session_xml_object, TOPIC_TAG) != nullptr;
}

bool XmlSession::has_topic_groups(const QELXMLUTILSObject *session_xml_object) {
    return child(session_xml_object, TOPIC_GROUP_TAG) != nullptr;
}

// Topics and topic groups are walked separately, so the relative order of the two in the document
// is not visible to callers.
ElementIterator XmlSession::get_topics(const QELXMLUTILSObject *session_xml_object) {
    return ElementIterator(session_xml_object, TOPIC_TAG);
}

ElementIterator XmlSession::get_topic_groups(const QELXMLUTILSObject *session_xml_object) {
    return ElementIterator(session_xml_object, TOPIC_GROUP_TAG);
}

// ---- Topics ----------------------------------------------------------------------------------

std::string XmlTopic::get_name(const QELXMLUTILSObject *topic_xml_object) {
    QEL_DDSCPP_EXPECTS(topic_xml_object != NULL);
    return attribute(topic_xml_object, NAME_TAG);
}

std::string XmlTopic::get_topic_name(const QELXMLUTILSObject *topic_xml_object) {
    QEL_DDSCPP_EXPECTS(topic_xml_object != NULL);
    // The topic name is optional: the name of the configuration element stands in for it, so a
    // topic "Square" without the child uses "Square" as its topic name.
    return child_text(topic_xml_object, TOPIC_NAME_TAG, get_name(topic_xml_object));
}

std::string XmlTopic::get_topic_fqn(const QELXMLUTILSObject *topic_xml_object) {
    QEL_DDSCPP_EXPECTS(topic_xml_object != NULL);
    // The library function takes a non-const pointer, which is the only reason for the cast.
    const char *name =
        QELXMLUTILSObject_getFullyQualifiedName(const_cast<QELXMLUTILSObject *>(topic_xml_object));
    const std::string fqn = name != nullptr ? name : "";
    // The rfind call with position 0 is a starts-with test. "::Service::Session::Topic" becomes
    // "Service::Session::Topic"; a name without the leading separator is returned unchanged, as is
    // an empty one.
    return fqn.rfind("::", 0) == 0 ? fqn.substr(2) : fqn;
}

std::string XmlTopic::get_registered_type_name(const QELXMLUTILSObject *topic_xml_object) {
    QEL_DDSCPP_EXPECTS(topic_xml_object != NULL);
    const QELXMLUTILSObject *type = child(topic_xml_object, REGISTERED_TYPE_NAME_TAG);
    // There is nothing to fall back on for the type, so in contrast to the topic name this child
    // is mandatory.
    if (type == nullptr) {
        throw apputils::ServiceException("get_registered_type_name", &QEL_LOG_GET_FAILURE_s,
                                         "registered_type_name");
    }
    return QELXMLUTILSObject_getText(type);
}

// Finds the participant or connection of a topic. An attribute on the topic itself wins, even an
// empty one; only a missing attribute leads to the session default. The result may be empty, which
// callers have to handle.
std::string XmlTopic::get_participant_ref(const QELXMLUTILSObject *topic_xml_object) {
    QEL_DDSCPP_EXPECTS(topic_xml_object != NULL);
    // A stream names its connection in another attribute, and the session's default participant is
    // not applied to it at this point.
    if (STREAM_TAG == QELXMLUTILSObject_getTagName(topic_xml_object)) {
        return attribute(topic_xml_object, CONNECTION_REF_ATTR);
    }
    const char *reference =
        QELXMLUTILSObject_getAttribute(topic_xml_object, PARTICIPANT_REF_ATTR.c_str());
    return reference != nullptr ? reference : session_default_participant_ref(topic_xml_object);
}

std::string XmlTopic::get_default_participant_ref(const QELXMLUTILSObject *topic_xml_object) {
    QEL_DDSCPP_EXPECTS(topic_xml_object != NULL);
    // This check is what separates the method from the helper, which would report a missing parent
    // as an empty reference.
    if (QELXMLUTILSObject_getParent(topic_xml_object) == nullptr) {
        throw apputils::ServiceException("get_default_participant_ref", &QEL_LOG_GET_FAILURE_s,
                                         "parent session");
    }
    return session_default_participant_ref(topic_xml_object);
}

// Resolves a topic or topic group to a domain ID in two steps: find the participant's name, then
// search the service for the participant declared under it. A topic referring to "P1", in a
// service where "P1" has domain_id 7, gives 7.
int32_t XmlTopic::get_domain_for_topic(const QELXMLUTILSObject *topic_xml_object) {
    QEL_DDSCPP_EXPECTS(topic_xml_object != NULL);
    const char *context = "get_domain_for_topic";
    // Topic groups go through their own reader, everything else through the topic one, which also
    // covers streams.
    std::string reference = TOPIC_GROUP_TAG == QELXMLUTILSObject_getTagName(topic_xml_object)
                                ? XmlTopicGroup::get_participant_ref(topic_xml_object)
                                : get_participant_ref(topic_xml_object);
    // Catches what the readers above let through: an attribute that is present but empty, or a
    // stream without a connection reference. Both get the session's default here.
    if (reference.empty()) {
        reference = get_default_participant_ref(topic_xml_object);
    }
    if (reference.empty()) {
        throw apputils::ServiceException(
            context, &QEL_LOG_GET_FAILURE_s,
            "domain_participant_ref or session's default_domain_participant_ref");
    }
    // A topic with its own reference gets this far without its parent having been checked, so both
    // levels above are tested before the search.
    const QELXMLUTILSObject *session = QELXMLUTILSObject_getParent(topic_xml_object);
    if (session == nullptr) {
        throw apputils::ServiceException(context, &QEL_LOG_GET_FAILURE_s,
                                         "parent session of this topic or topic_group");
    }
    const QELXMLUTILSObject *service = QELXMLUTILSObject_getParent(session);
    if (service == nullptr) {
        throw apputils::ServiceException(context, &QEL_LOG_GET_FAILURE_s,
                                         "parent service of this topic or topic_group");
    }
    for (ElementIterator it = XmlService::get_participants(service); !it.at_end(); ++it) {
        const char *name = QELXMLUTILSObject_getAttribute(*it, NAME_TAG.c_str());
        // The error applies to an unnamed participant met before the match. One placed after it is
        // never looked at, since the search returns at the first match.
        if (name == nullptr) {
            throw apputils::ServiceException(context, &QEL_LOG_NULL_OBJECT);
        }
        if (reference != name) {
            continue;
        }
        const QELXMLUTILSObject *domain_id = child(*it, DOMAIN_ID_TAG);
        // A participant without the child uses domain 0, which is not the same as a participant
        // that is not found; that one ends in the exception below.
        if (domain_id == nullptr) {
            return 0;
        }
        DDS_XMLContext xml_context = DDS_XML_CONTEXT_INITIALIZER;
        const char *text = QELXMLUTILSObject_getText(domain_id);
        const DDS_Long value = DDS_XMLHelper_str_to_int(text, &xml_context);
        // The error is the only sign of bad text, so it is tested before the value is returned.
        if (xml_context.error != 0) {
            throw apputils::ServiceException(context, &QEL_LOG_ANY_FAILURE_ss,
                                             "Failed to parse domain ID from string: ", text);
        }
        return value;
    }
    throw apputils::ServiceException(
        context, &QEL_LOG_GET_FAILURE_s,
        "domain_participant associated with this topic or topic_group");
}

// Accepts null, unlike the other topic readers, and then reports domain 0. For a real element the
// lookup errors of get_domain_for_topic() pass through.
TopicProperty XmlTopic::get_topic_property(const QELXMLUTILSObject *topic_xml_object) {
    return TopicProperty().domain_id(
        topic_xml_object != nullptr ? get_domain_for_topic(topic_xml_object) : 0);
}

std::string XmlTopicGroup::get_participant_ref(const QELXMLUTILSObject *xml_topic_group) {
    QEL_DDSCPP_EXPECTS(xml_topic_group != NULL);
    // The reverse of the test in XmlTopic: whatever is not a topic group is taken to name a
    // connection, with no session default.
    if (TOPIC_GROUP_TAG != QELXMLUTILSObject_getTagName(xml_topic_group)) {
        return attribute(xml_topic_group, CONNECTION_REF_ATTR);
    }
    const char *reference =
        QELXMLUTILSObject_getAttribute(xml_topic_group, PARTICIPANT_REF_ATTR.c_str());
    // A group follows the same rule as a topic: its own attribute first, then the default of the
    // enclosing session.
    return reference != nullptr ? reference : session_default_participant_ref(xml_topic_group);
}

// This reader and the three after it return the filter text as written. The expression syntax is
// not checked in this class, so it has to be dealt with where the filter is applied.
std::string XmlTopicGroup::get_allow_topic_name_expr(const QELXMLUTILSObject *xml_topic_group) {
    QEL_DDSCPP_EXPECTS(xml_topic_group != NULL);
    return child_text(xml_topic_group, ALLOW_TOPIC_FILTER_TAG);
}

std::string XmlTopicGroup::get_deny_topic_name_expr(const QELXMLUTILSObject *xml_topic_group) {
    QEL_DDSCPP_EXPECTS(xml_topic_group != NULL);
    return child_text(xml_topic_group, DENY_TOPIC_FILTER_TAG);
}

std::string XmlTopicGroup::get_allow_type_name_expr(const QELXMLUTILSObject *xml_topic_group) {
    QEL_DDSCPP_EXPECTS(xml_topic_group != NULL);
    return child_text(xml_topic_group, ALLOW_TYPE_FILTER_TAG);
}

std::string XmlTopicGroup::get_deny_type_name_expr(const QELXMLUTILSObject *xml_topic_group) {
    QEL_DDSCPP_EXPECTS(xml_topic_group != NULL);
    return child_text(xml_topic_group, DENY_TYPE_FILTER_TAG);
}

} // namespace qel::recording::config
