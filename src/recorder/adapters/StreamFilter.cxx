/*
 * Decides which configured topics and topic groups a discovered stream belongs to. add_all_filters
 * reads the configuration once into a list of filters, each tied to the full name of its element,
 * and passes_filters then tests a stream against them and returns the names that accept it. The
 * filters must therefore be added before streams are tested; an empty list accepts nothing.
 */
#include "recorder/adapters/StreamFilter.hpp"

#include "recorder/config/XmlEntities.hpp"
#include "recorder/config/XmlService.hpp"
#include "recorder/log/RecorderLog.hpp"
#include "reda/String.h"

namespace qel::recording::adapters {

namespace {

// The expression is a comma-separated list, and one matching element is enough. A null name is
// compared as an empty string.
bool matches(const std::string &expression, const char *name) {
    return REDAString_hasMatchingElement(expression.c_str(), name != nullptr ? name : "", ',') != 0;
}

} // namespace

StreamFilter::StreamFilter(const std::string &topic_fqn, const std::string &allow_type_name_expr,
                           const std::string &allow_topic_name_expr,
                           const std::string &deny_type_name_expr,
                           const std::string &deny_topic_name_expr)
    : topic_fqn_(topic_fqn), allow_type_name_expr_(allow_type_name_expr),
      allow_topic_name_expr_(allow_topic_name_expr), deny_type_name_expr_(deny_type_name_expr),
      deny_topic_name_expr_(deny_topic_name_expr) {}

// An empty expression sets no condition, and a deny match wins over an allow match. With
// "Square,Circle" allowed and "Circle" denied as topic names, Square passes and Circle does not.
bool StreamFilter::passes_filter(const QEL_RoutingServiceStreamInfo &stream_info) const {
    const char *type_name = stream_info.type_info.type_name;
    const char *stream_name = stream_info.stream_name;
    return (allow_type_name_expr_.empty() || matches(allow_type_name_expr_, type_name)) &&
           (allow_topic_name_expr_.empty() || matches(allow_topic_name_expr_, stream_name)) &&
           (deny_type_name_expr_.empty() || !matches(deny_type_name_expr_, type_name)) &&
           (deny_topic_name_expr_.empty() || !matches(deny_topic_name_expr_, stream_name));
}

void StreamFilterCollection::add_all_filters(const QELXMLUTILSObject *service_element) {
    for (config::ElementIterator session = config::XmlService::get_sessions(service_element);
         !session.at_end(); ++session) {
        for (config::ElementIterator group = config::XmlSession::get_topic_groups(*session);
             !group.at_end(); ++group) {
            filters_.emplace_back(config::XmlTopic::get_topic_fqn(*group),
                                  config::XmlTopicGroup::get_allow_type_name_expr(*group),
                                  config::XmlTopicGroup::get_allow_topic_name_expr(*group),
                                  config::XmlTopicGroup::get_deny_type_name_expr(*group),
                                  config::XmlTopicGroup::get_deny_topic_name_expr(*group));
        }
        for (config::ElementIterator topic = config::XmlSession::get_topics(*session);
             !topic.at_end(); ++topic) {
            // A single topic is a filter whose allowed topic name is the topic's own; type and
            // deny expressions stay empty, so a stream of that name passes whatever its type.
            filters_.emplace_back(config::XmlTopic::get_topic_fqn(*topic), "",
                                  config::XmlTopic::get_topic_name(*topic), "", "");
        }
    }
    // The test covers the whole collection, so one topic in one session is enough to leave out the
    // implicit groups, even for sessions that define nothing.
    if (!filters_.empty()) {
        return;
    }
    const std::string service_name = config::XmlService::get_name(service_element);
    std::string text = "Configuration '" + service_name +
                       "' has no topics or topic groups defined. Adding filters for implicit "
                       "topic groups: \n";
    int number = 0;
    for (config::ElementIterator participant =
             config::XmlService::get_participants(service_element);
         !participant.at_end(); ++participant, ++number) {
        const char *name = QELXMLUTILSObject_getName(*participant);
        const std::string participant_name = name != nullptr ? name : "";
        // For service "rec" and participant "dp0" this gives
        // "::rec::ImplicitSession_dp0::ImplicitTopicGroup". The name has to agree with that of the
        // implicit group, as passes_filters returns it as the only link to it.
        const std::string fqn =
            "::" + service_name + "::ImplicitSession_" + participant_name + "::ImplicitTopicGroup";
        filters_.emplace_back(fqn, "", "*", "", "");
        text += "    Implicit filter " + std::to_string(number) +
                ":\n        Domain Participant name: " + participant_name +
                "\n        Topic Group FQN: " + fqn + "\n";
    }
    RECORDERLog_debug(RECORDER_SUBMODULE_MASK_STORAGE_ADAPTER, QEL_LOG_ANY_s, text.c_str());
}

// Tests every filter instead of stopping at the first match, since a stream may belong to a topic
// and to several groups. Names come in the order the filters were added, and the result is empty
// when none accepts the stream.
std::vector<std::string>
StreamFilterCollection::passes_filters(const QEL_RoutingServiceStreamInfo &stream_info) const {
    std::vector<std::string> fqns;
    for (const StreamFilter &filter : filters_) {
        if (filter.passes_filter(stream_info)) {
            fqns.push_back(filter.topic_fqn());
        }
    }
    return fqns;
}

} // namespace qel::recording::adapters
