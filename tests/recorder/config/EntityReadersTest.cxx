/*
 * Checks the readers that take names, references, domains, filters, monitoring and administration
 * settings out of parsed configuration XML. The entity tests share one document and look up its
 * elements by qualified name; the settings test parses small snippets of its own. A topic's domain
 * is found in steps: its own participant reference or else the session's default, then the
 * participant of that name, then its domain id. Readers that fill a caller's variable leave it
 * alone when the element is absent, so tests preset a value and check that it survives.
 */
#include "XmlSnippet.hpp"
#include "apputils/ServiceException.hpp"
#include "dds/core/Exception.hpp"
#include "recorder/config/XmlEntities.hpp"
#include "recorder/config/XmlService.hpp"

#include <gtest/gtest.h>

using namespace qel::recording::config;
using qel::apputils::ServiceException;
using qel::recording::monitoring::MonitoringProperty;
using qel::recording::testing::XmlSnippet;

namespace {
// Each entity stands for one case. Participant A has domain 5, B has no domain id and Bad has one
// that is no number. Session S defaults to A, so its topics can inherit, override or miss a
// participant; session Empty has no default, which leaves its topic without any reference.
const char *const SERVICE =
    "<dds><recording_service name='X'>"
    "<domain_participant name='A'><domain_id>5</domain_id></domain_participant>"
    "<domain_participant name='B'/>"
    "<domain_participant name='Bad'><domain_id>five</domain_id></domain_participant>"
    "<session name='S' default_participant_ref='A'>"
    "<topic name='Orders'><registered_type_name>O</registered_type_name></topic>"
    "<topic name='T' participant_ref='B'><topic_name>DDS_T</topic_name></topic>"
    "<topic name='Missing' participant_ref='Z'/>"
    "<topic name='Case' participant_ref='a'/>"
    "<topic name='Broken' participant_ref='Bad'/>"
    "<topic_group name='G'/>"
    "<topic_group name='F' participant_ref='B'><allow_topic_name_filter>Sq*"
    "</allow_topic_name_filter><deny_type_name_filter>X</deny_type_name_filter></topic_group>"
    "</session>"
    "<session name='Empty'><topic name='Lost'/></session>"
    "</recording_service></dds>";

// Names are joined with "::" from the service downwards, so "X::S::Orders" is topic Orders in
// session S of service X.
QELXMLUTILSObject *named(const XmlSnippet &xml, const char *qualified) {
    return QELXMLUTILSObject_lookUp(xml.root(), qualified);
}
} // namespace

TEST(EntityReaders, TopicsNamesAndDomains) {
    XmlSnippet xml(SERVICE);
    QELXMLUTILSObject *service = xml.find("recording_service");
    EXPECT_EQ(XmlService::get_name(service), "X");
    EXPECT_TRUE(XmlService::has_sessions(service));
    int participants = 0;
    // All three participants are counted, Bad included: walking over them does not read their
    // domain ids.
    for (ElementIterator it = XmlService::get_participants(service); !it.at_end(); ++it) {
        ++participants;
    }
    EXPECT_EQ(participants, 3);

    // Orders has neither a <topic_name> nor a participant_ref. Its name attribute therefore serves
    // as the topic name, and the session's default A supplies domain 5.
    QELXMLUTILSObject *orders = named(xml, "X::S::Orders");
    EXPECT_EQ(XmlTopic::get_topic_name(orders), "Orders");
    EXPECT_EQ(XmlTopic::get_topic_fqn(orders), "X::S::Orders");
    EXPECT_EQ(XmlTopic::get_registered_type_name(orders), "O");
    EXPECT_EQ(XmlTopic::get_participant_ref(orders), "A");
    EXPECT_EQ(XmlTopic::get_domain_for_topic(orders), 5);
    EXPECT_EQ(XmlTopic::get_topic_property(orders).domain_id(), 5);
    // A null topic yields a property with domain 0 instead of an error.
    EXPECT_EQ(XmlTopic::get_topic_property(nullptr).domain_id(), 0);
    QELXMLUTILSObject *t = named(xml, "X::S::T");
    EXPECT_EQ(XmlTopic::get_topic_name(t), "DDS_T");
    // B exists but gives no domain id, which reads as 0. A participant that cannot be found is an
    // error instead, as the table below shows.
    EXPECT_EQ(XmlTopic::get_domain_for_topic(t), 0);
    EXPECT_THROW(XmlTopic::get_registered_type_name(t), ServiceException);

    // The rows fail at different steps: Z and a name differing only in case match no participant,
    // "five" does not parse, and Lost has no reference to start from.
    const struct {
        const char *topic;
        const char *error;
    } refused[] = {
        {"X::S::Missing", "get_domain_for_topic:get domain_participant associated with this "
                          "topic or topic_group failure"},
        // Participant names compare exactly.
        {"X::S::Case", "get_domain_for_topic:get domain_participant associated with this "
                       "topic or topic_group failure"},
        {"X::S::Broken", "get_domain_for_topic:Failed to parse domain ID from string: five failure"},
        {"X::Empty::Lost", "get_domain_for_topic:get domain_participant_ref or session's "
                           "default_domain_participant_ref failure"},
    };
    for (const auto &c : refused) {
        try {
            XmlTopic::get_domain_for_topic(named(xml, c.topic));
            // Reached only when the call returned without throwing, which the catch block alone
            // would not notice.
            ADD_FAILURE() << c.topic;
        } catch (const ServiceException &e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

TEST(EntityReaders, SessionsAndTopicGroups) {
    XmlSnippet xml(SERVICE);
    QELXMLUTILSObject *session = named(xml, "X::S");
    EXPECT_EQ(XmlSessionEntities::get_name(session), "S");
    // A session without a default leaves the text as it was, so the preset must survive the first
    // call and be replaced by the second.
    std::string reference = "kept";
    XmlSession::get_default_participant_ref(reference, named(xml, "X::Empty"));
    EXPECT_EQ(reference, "kept");
    XmlSession::get_default_participant_ref(reference, session);
    EXPECT_EQ(reference, "A");
    EXPECT_TRUE(XmlSession::has_topics(session));
    EXPECT_TRUE(XmlSession::has_topic_groups(session));
    EXPECT_FALSE(XmlSession::has_topic_groups(named(xml, "X::Empty")));

    QELXMLUTILSObject *g = named(xml, "X::S::G");
    EXPECT_EQ(XmlTopicGroup::get_participant_ref(g), "A");
    // The domain lookup written for topics takes a topic group too, here by way of the session's
    // default.
    EXPECT_EQ(XmlTopic::get_domain_for_topic(g), 5);
    EXPECT_EQ(XmlTopicGroup::get_allow_topic_name_expr(g), "");
    EXPECT_EQ(XmlTopicGroup::get_deny_type_name_expr(g), "");
    QELXMLUTILSObject *f = named(xml, "X::S::F");
    EXPECT_EQ(XmlTopicGroup::get_participant_ref(f), "B");
    EXPECT_EQ(XmlTopicGroup::get_allow_topic_name_expr(f), "Sq*");
    EXPECT_EQ(XmlTopicGroup::get_deny_type_name_expr(f), "X");

    // On a <stream> the reference is read from connection_ref, through the same method as a
    // topic's participant_ref.
    XmlSnippet stream("<s><stream name='St' connection_ref='C1'/></s>");
    EXPECT_EQ(XmlTopic::get_participant_ref(stream.find("stream")), "C1");
}

TEST(EntityReaders, MonitoringAndAdministration) {
    // Unlike any period in the table, so a result of (9, 9) shows that the reader did not touch
    // the preset.
    const dds::core::Duration kept(9, 9);
    // An empty <monitoring> already means enabled. A period that is given replaces the preset as a
    // whole: with only <sec>2 the result is (2, 0), not (2, 9).
    const struct {
        const char *xml;
        bool enabled;
        dds::core::Duration sampling;
        dds::core::Duration publication;
    } cases[] = {
        {"<monitoring/>", true, kept, kept},
        {"<monitoring><enabled>false</enabled></monitoring>", false, kept, kept},
        {"<monitoring><statistics_sampling_period><sec>2</sec></statistics_sampling_period>"
         "<status_publication_period><nanosec>7</nanosec></status_publication_period></monitoring>",
         true, dds::core::Duration(2, 0), dds::core::Duration(0, 7)},
    };
    for (const auto &c : cases) {
        XmlSnippet xml(std::string("<recording_service name='X'>") + c.xml + "</recording_service>");
        MonitoringProperty property;
        property.sampling_period(kept).publication_period(kept);
        XmlService::get_monitoring_property(property, xml.root());
        EXPECT_EQ(property.is_enabled(), c.enabled) << c.xml;
        EXPECT_EQ(property.sampling_period(), c.sampling) << c.xml;
        EXPECT_EQ(property.publication_period(), c.publication) << c.xml;
    }
    XmlSnippet bad("<monitoring>\n<enabled>sometimes</enabled></monitoring>");
    MonitoringProperty property;
    try {
        XmlMonitoring::is_enabled(property, bad.root());
        ADD_FAILURE();
    } catch (const ServiceException &e) {
        EXPECT_STREQ(e.what(), "is_enabled:line 2: illegal value for <enabled>");
    }

    XmlSnippet admin("<administration><domain_id>42</domain_id></administration>");
    // Starts as false so that the change to true can only come from the <administration> element
    // being there.
    bool enabled = false;
    int32_t domain = -1;
    XmlAdministration::is_enabled(enabled, admin.root());
    XmlAdministration::domain_id(domain, admin.root());
    EXPECT_TRUE(enabled);
    EXPECT_EQ(domain, 42);
    XmlSnippet no_id("<administration/>");
    // Without a <domain_id> the 42 read before stays in place.
    XmlAdministration::domain_id(domain, no_id.root());
    EXPECT_EQ(domain, 42);
    XmlSnippet bad_id("<administration>\n<domain_id>x</domain_id></administration>");
    try {
        XmlAdministration::domain_id(domain, bad_id.root());
        ADD_FAILURE();
    } catch (const ServiceException &e) {
        EXPECT_STREQ(e.what(), "domain_id:line 2: unexpected text <domain_id>");
    }
    EXPECT_THROW(XmlAdministration::is_enabled(enabled, nullptr),
                 dds::core::PreconditionNotMetError);
}
