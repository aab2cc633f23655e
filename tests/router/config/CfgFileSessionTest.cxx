// Sessions: thread pools, periodic actions, adapter records, routes and updates.
#include "CfgTestSupport.hpp"

#include "router/config/CfgFileAbstractRoute.h"
#include "router/config/CfgFileDomainRoute.h"
#include "router/config/CfgFileParticipant.h"
#include "router/config/CfgFileService.h"
#include "router/config/CfgFileSession.h"

#include <cstring>
#include <string>

namespace qel::router::testing {
namespace {

using CfgFileSessionTest = CfgTest;

// Wraps session markup in service "S" with one domain route "D", so a session named "T" is
// afterwards found as "S::D::T". The two extra arguments place markup on either side of the
// session, which lets a test choose the element order. A caller that passes its own `after`
// replaces the default participant "P" and has to declare the connections it wants.
std::string serviceWithSession(const std::string &session, const std::string &before = "",
                               const std::string &after = "<participant name=\"P\"/>") {
    return "<dds><routing_service name=\"S\"><domain_route name=\"D\">" + before + session + after +
           "</domain_route></routing_service></dds>";
}

// One table row: markup placed inside a session, and the outcome expected from loading the service
// around it.
struct SessionCase {
    const char *content;
    // Only a fragment of the log text, matched by containment, so the wording around it may change
    // freely.
    const char *message; // NULL: accepted
};

TEST_F(CfgFileSessionTest, InvalidSessionSettingsAreRefused) {
    // The rows sit on both sides of each limit: size 0 is accepted and -5 refused, one nanosecond
    // is accepted and zero refused. An empty <periodic_action> counts as a zero period, so it
    // fails with the same message as an explicit 0/0.
    const SessionCase cases[] = {
        {"<thread_pool><size>LENGTH_UNLIMITED</size></thread_pool>",
         "thread pool size cannot be set to unlimited"},
        {"<thread_pool><size>-5</size></thread_pool>", "thread pool size cannot be negative"},
        {"<thread_pool><size>0</size></thread_pool>", nullptr},
        {"<thread_pool><mask>STDIO||FLOATING_POINT</mask></thread_pool>", "mask value"},
        {"<periodic_action><sec>0</sec><nanosec>0</nanosec></periodic_action>",
         "period cannot be set to zero"},
        {"<periodic_action/>", "period cannot be set to zero"},
        {"<periodic_action><sec>DURATION_INFINITE_SEC</sec></periodic_action>",
         "period cannot be set to infinite"},
        {"<periodic_action><nanosec>1</nanosec></periodic_action>", nullptr},
        {"<auto_configure_publisher_qos>perhaps</auto_configure_publisher_qos>",
         "auto_configure_publisher_qos"},
    };
    for (const SessionCase &c : cases) {
        SCOPED_TRACE(c.content);
        freshParser();
        // With schema validation off the bad value gets past load(), which must succeed below, and
        // it is loadService() that has to refuse it.
        property_.enforce_xsd_validation = DDS_BOOLEAN_FALSE;
        // Cleared for each row because several rows expect the same message; text left from an
        // earlier row would satisfy the check.
        log_.clear();
        ASSERT_TRUE(load(
            serviceWithSession(std::string("<session name=\"T\">") + c.content + "</session>")));
        // Comparing two conditions covers both outcomes: a row without a message needs a service,
        // a row with one needs a null result.
        EXPECT_EQ(loadService() != nullptr, c.message == nullptr) << log_.text();
        if (c.message != nullptr) {
            EXPECT_TRUE(log_.contains(c.message)) << log_.text();
        }
    }
}

TEST_F(CfgFileSessionTest, SessionThreadPoolAndQos) {
    ASSERT_TRUE(load(serviceWithSession(R"xml(<session name="T" enabled="false">
        <thread_pool>
          <size>4</size>
          <priority>THREAD_PRIORITY_HIGH</priority>
          <stack_size>65536</stack_size>
          <cpu_list><element>3</element><element>1</element><element>2</element></cpu_list>
          <cpu_rotation>THREAD_SETTINGS_CPU_RR_ROTATION</cpu_rotation>
        </thread_pool>
        <auto_configure_publisher_qos>true</auto_configure_publisher_qos>
        <property><value><element><name>k</name><value>v</value></element></value></property>
        <subscriber_qos><partition><name><element>p1</element></name></partition></subscriber_qos>
      </session>)xml")))
        << log_.text();
    ASSERT_NE(loadService(), nullptr) << log_.text();
    // The cast is unchecked, so the path must name a session. The null test that follows guards
    // the field accesses.
    auto *session = static_cast<ROUTERCfgFileSession *>(object("S::D::T"));
    ASSERT_NE(session, nullptr);
    EXPECT_FALSE(session->enabled);
    const DDS_AsyncWaitSetProperty_t &pool = session->asyncWaitSetProperty;
    EXPECT_EQ(pool.thread_pool_size, 4);
    // The symbolic priority is stored as this number; the text itself is not kept in the thread
    // settings.
    EXPECT_EQ(pool.thread_settings.priority, -9999999);
    EXPECT_EQ(pool.thread_settings.stack_size, 65536);
    // The CPU list keeps the order of the document: 3, 1, 2 gives 3 at index 0 and 2 at index 2,
    // where a sorted list would give 1 and 3. The length is asserted first because the buffer is
    // then indexed directly.
    ASSERT_EQ(pool.thread_settings.cpu_list._length, 3);
    EXPECT_EQ(pool.thread_settings.cpu_list._contiguous_buffer[0], 3);
    EXPECT_EQ(pool.thread_settings.cpu_list._contiguous_buffer[2], 2);
    EXPECT_EQ(pool.thread_settings.cpu_rotation, 1);
    // The two automatic settings are independent: naming the publisher one leaves the subscriber
    // one off.
    EXPECT_TRUE(session->autoConfigurePublisherQos);
    EXPECT_FALSE(session->autoConfigureSubscriberQos);
    EXPECT_STREQ(QEL_RoutingServiceProperties_lookup_property(&session->adapter_properties, "k"),
                 "v");
    // These flags record whether the session states its own QoS. Only <subscriber_qos> appears in
    // the markup, so only that flag is cleared.
    EXPECT_FALSE(session->_isDefaultSubscriberQos);
    EXPECT_TRUE(session->_isDefaultPublisherQos);
    ASSERT_EQ(ROUTERCfgFileSession_getSubscriberQos(session)->partition.name._length, 1);
    EXPECT_STREQ(session->subscriberQos.partition.name._contiguous_buffer[0], "p1");
}

TEST_F(CfgFileSessionTest, OlderSessionSettingsAreStillRead) {
    // Not in the schema, but read when the configuration is not validated.
    property_.enforce_xsd_validation = DDS_BOOLEAN_FALSE;
    // Three older spellings at once: <thread> in place of <thread_pool>, a <period> nested inside
    // <periodic_action>, and <active_route_action>.
    ASSERT_TRUE(load(serviceWithSession(R"xml(<session name="T">
        <thread><size>5</size></thread>
        <periodic_action><period><sec>4</sec></period></periodic_action>
        <active_route_action>
          <min_active_routes>3</min_active_routes>
          <max_active_routes_delay><sec>1</sec><nanosec>500</nanosec></max_active_routes_delay>
        </active_route_action>
      </session>)xml")))
        << log_.text();
    ASSERT_NE(loadService(), nullptr) << log_.text();
    auto *session = static_cast<ROUTERCfgFileSession *>(object("S::D::T"));
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->asyncWaitSetProperty.thread_pool_size, 5);
    EXPECT_EQ(session->periodicActionPeriod.sec, 4);
    // The active route settings end up in the wait set property: the minimum of 3 routes becomes
    // the event count, and the delay of 1 s and 500 ns becomes the event delay.
    EXPECT_EQ(session->asyncWaitSetProperty.max_event_count, 3);
    EXPECT_EQ(session->asyncWaitSetProperty.max_event_delay.sec, 1);
    EXPECT_EQ(session->asyncWaitSetProperty.max_event_delay.nanosec, 500u);
}

TEST_F(CfgFileSessionTest, EverySessionGetsOneAdapterRecordPerConnection) {
    // The first session precedes the domain route's participant and connection.
    ASSERT_TRUE(load(serviceWithSession("<session name=\"Early\"/>", "",
                                        "<participant name=\"P\"/>"
                                        "<connection name=\"C\" plugin_name=\"X::Y\"/>"
                                        "<session name=\"Late\"/>")))
        << log_.text();
    ASSERT_NE(loadService(), nullptr) << log_.text();
    auto *participant = static_cast<ROUTERCfgFileAbstractConnection *>(object("S::D::P"));
    auto *connection = static_cast<ROUTERCfgFileAbstractConnection *>(object("S::D::C"));
    ASSERT_NE(participant, nullptr);
    ASSERT_NE(connection, nullptr);
    // Both sessions must give the same result. "Early" is read before "P" and "C" appear, so its
    // records cannot depend on the connections already being known at that point.
    for (const char *name : {"S::D::Early", "S::D::Late"}) {
        SCOPED_TRACE(name);
        auto *session = static_cast<ROUTERCfgFileSession *>(object(name));
        ASSERT_NE(session, nullptr);
        ROUTERCfgFileSessionAdapterInfo *dds =
            ROUTERCfgFileSession_findSessionAdapterInfo(session, participant);
        ROUTERCfgFileSessionAdapterInfo *other =
            ROUTERCfgFileSession_findSessionAdapterInfo(session, connection);
        ASSERT_NE(dds, nullptr);
        ASSERT_NE(other, nullptr);
        // The kind of connection picks the property list: the participant gets the DDS list, the
        // plugin connection the adapter list. Addresses are compared, so a record has to point
        // into its own session and not at a copy or at the other session.
        EXPECT_EQ(dds->properties, &session->dds_properties);
        EXPECT_EQ(other->properties, &session->adapter_properties);
    }
}

TEST_F(CfgFileSessionTest, SessionRoutesAreCountedAndGetThePeriodicAction) {
    ASSERT_NE(parser(), nullptr);
    ASSERT_TRUE(load(serviceWithSession(R"xml(<session name="T">
        <periodic_action><sec>2</sec></periodic_action>
        <route name="Own"><periodic_action><sec>1</sec></periodic_action></route>
        <auto_route name="Auto"/>
        <topic_route name="Plain"/>
      </session>)xml")))
        << log_.text();
    ASSERT_NE(loadService(), nullptr) << log_.text();
    auto *session = static_cast<ROUTERCfgFileSession *>(object("S::D::T"));
    ASSERT_NE(session, nullptr);
    // "Own" and "Plain" are counted; "Auto" is not, as automatic routes are kept apart from topic
    // routes.
    EXPECT_EQ(ROUTERCfgFileSession_getCfgFileTopicRouteCount(session), 2);
    auto *own = static_cast<ROUTERCfgFileAbstractRoute *>(object("S::D::T::Own"));
    auto *plain = static_cast<ROUTERCfgFileAbstractRoute *>(object("S::D::T::Plain"));
    auto *automatic = static_cast<ROUTERCfgFileAbstractRoute *>(object("S::D::T::Auto"));
    ASSERT_NE(own, nullptr);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(automatic, nullptr);
    // A route's own period wins over the session's: "Own" keeps 1 s, while "Plain" and "Auto"
    // state none and take the session's 2 s.
    EXPECT_EQ(own->periodicActionPeriod.sec, 1);
    EXPECT_TRUE(plain->periodicActionEnabled);
    EXPECT_EQ(plain->periodicActionPeriod.sec, 2);
    EXPECT_EQ(automatic->periodicActionPeriod.sec, 2);
    // The getters return other pointer types than the abstract route used here, so only the
    // addresses are compared.
    EXPECT_EQ(reinterpret_cast<void *>(ROUTERCfgFileSession_getFirstTopicRoute(session)), own);
    // Iteration follows document order and steps over the automatic route that stands between
    // "Own" and "Plain".
    EXPECT_EQ(reinterpret_cast<void *>(ROUTERCfgFileSession_getNextTopicRoute(
                  session, ROUTERCfgFileSession_getFirstTopicRoute(session))),
              plain);
    EXPECT_EQ(reinterpret_cast<void *>(ROUTERCfgFileSession_getFirstAutoTopicRoute(session)),
              automatic);
    // "Auto" is the only automatic route, so asking for the one after it ends the iteration with
    // null.
    EXPECT_EQ(ROUTERCfgFileSession_getNextAutoTopicRoute(
                  session, ROUTERCfgFileSession_getFirstAutoTopicRoute(session)),
              nullptr);
}

// Applies three updates in turn to one live session. Each starts from the state the previous one
// left, so the order of the blocks matters.
TEST_F(CfgFileSessionTest, SessionUpdateRaisesTheFlagOnlyForRealChanges) {
    ASSERT_TRUE(load(serviceWithSession(R"xml(<session name="T">
        <thread_pool><size>2</size>
          <cpu_list><element>1</element><element>2</element><element>3</element><element>4</element></cpu_list>
        </thread_pool>
        <property><value><element><name>k</name><value>v</value></element></value></property>
        <publisher_qos><partition><name><element>live</element></name></partition></publisher_qos>
      </session>)xml")))
        << log_.text();
    ASSERT_NE(loadService(), nullptr) << log_.text();
    auto *live = static_cast<ROUTERCfgFileSession *>(object("S::D::T"));
    ASSERT_NE(live, nullptr);

    // The same property, no QoS: nothing for the running session to do.
    QELXMLUTILSObject *copy =
        updateCopy("S::D::T", "<session><property><value><element><name>k</name><value>v</value>"
                              "</element></value></property></session>");
    ASSERT_NE(copy, nullptr) << log_.text();
    auto *update = static_cast<ROUTERCfgFileSession *>(QELXMLUTILSObject_getUserData(copy));
    // The first DDS property holds the address of the session that owns it. An update copy must
    // therefore point to itself, although its other values come from the live session.
    EXPECT_EQ(update->dds_properties.properties[0].value, update);
    EXPECT_EQ(update->asyncWaitSetProperty.thread_settings.cpu_list._length, 4)
        << "an update copy starts from the live values";
    // Must start at 0: an update that finds no change leaves the flag as it was, so the zero
    // checked below is this one.
    DDS_Long updated = 0;
    ASSERT_EQ(ROUTERCfgFileSession_update(live, update, &updated), 1) << log_.text();
    EXPECT_EQ(updated, 0);
    EXPECT_STREQ(live->publisherQos.partition.name._contiguous_buffer[0], "live");
    // The live session must still point to itself after the update; taking over the copy's pointer
    // would leave it dangling once the copy is deleted.
    EXPECT_EQ(live->dds_properties.properties[0].value, live);
    deleteCopy(copy);

    // A changed property, a shorter CPU list and a periodic action gained by the update.
    copy = updateCopy("S::D::T", "<session><thread_pool><size>2</size><cpu_list>"
                                 "<element>7</element><element>8</element><element>9</element>"
                                 "</cpu_list></thread_pool>"
                                 "<periodic_action><sec>3</sec></periodic_action>"
                                 "<property><value><element><name>k</name><value>w</value>"
                                 "</element></value></property></session>");
    ASSERT_NE(copy, nullptr) << log_.text();
    update = static_cast<ROUTERCfgFileSession *>(QELXMLUTILSObject_getUserData(copy));
    // A CPU list in the update replaces the inherited one and is not appended to it: four live
    // entries plus three new ones give 3, starting with 7.
    ASSERT_EQ(update->asyncWaitSetProperty.thread_settings.cpu_list._length, 3);
    EXPECT_EQ(update->asyncWaitSetProperty.thread_settings.cpu_list._contiguous_buffer[0], 7);
    ASSERT_EQ(ROUTERCfgFileSession_update(live, update, &updated), 1) << log_.text();
    // The flag was still 0 from the first update, so this 1 comes from the second.
    EXPECT_EQ(updated, 1);
    EXPECT_STREQ(QEL_RoutingServiceProperties_lookup_property(&live->adapter_properties, "k"), "w");
    EXPECT_TRUE(live->periodicActionEnabled);
    EXPECT_EQ(live->periodicActionPeriod.sec, 3) << "the period goes with the switch";
    // The live list shrinks from 4 entries to 3. Checking the last index shows that the new values
    // arrived and not just the new length.
    ASSERT_EQ(live->asyncWaitSetProperty.thread_settings.cpu_list._length, 3);
    EXPECT_EQ(live->asyncWaitSetProperty.thread_settings.cpu_list._contiguous_buffer[2], 9);
    deleteCopy(copy);

    // A new publisher QoS starts from the live one.
    copy = updateCopy("S::D::T", "<session><publisher_qos><entity_factory>"
                                 "<autoenable_created_entities>false"
                                 "</autoenable_created_entities></entity_factory>"
                                 "</publisher_qos></session>");
    ASSERT_NE(copy, nullptr) << log_.text();
    update = static_cast<ROUTERCfgFileSession *>(QELXMLUTILSObject_getUserData(copy));
    // Reset because the previous update left it at 1, which would make the next check pass by
    // itself.
    updated = 0;
    ASSERT_EQ(ROUTERCfgFileSession_update(live, update, &updated), 1) << log_.text();
    EXPECT_EQ(updated, 1);
    EXPECT_FALSE(live->publisherQos.entity_factory.autoenable_created_entities);
    // The update markup names only the entity factory setting. The partition "live" survives
    // because the new QoS was built on top of the live one.
    ASSERT_EQ(live->publisherQos.partition.name._length, 1);
    EXPECT_STREQ(live->publisherQos.partition.name._contiguous_buffer[0], "live");
}

TEST_F(CfgFileSessionTest, SessionCopyReportsItsFailures) {
    ASSERT_TRUE(load(serviceWithSession(
        "<session name=\"T\"><property><value><element><name>k</name><value>v</value>"
        "</element></value></property></session>")))
        << log_.text();
    ASSERT_NE(loadService(), nullptr) << log_.text();
    auto *live = static_cast<ROUTERCfgFileSession *>(object("S::D::T"));
    ASSERT_NE(live, nullptr);
    // A destination whose lists hold another kind of values cannot take the copy.
    ROUTERCfgFileSession broken;
    // The members are set up one by one instead of through a session initializer, so the property
    // lists start in the plain state that does not suit the source's string values. The source
    // holds k=v, so there is a value to copy.
    std::memset(&broken, 0, sizeof broken);
    QEL_RoutingServiceProperties_initialize(&broken.dds_properties);
    QEL_RoutingServiceProperties_initialize(&broken.adapter_properties);
    DDS_AsyncWaitSetProperty_t_initialize(&broken.asyncWaitSetProperty);
    DDS_SubscriberQos_initialize(&broken.subscriberQos);
    DDS_PublisherQos_initialize(&broken.publisherQos);
    REDAInlineList_init(&broken._sessionAdapterInfoList);
    // Failure is reported by a null result.
    EXPECT_EQ(ROUTERCfgFileSession_copy(&broken, live), nullptr);
    // The destination still belongs to the caller after a failed copy, so it is finalized here
    // whatever the copy had already filled in.
    ROUTERCfgFileSession_finalize(&broken);
}

} // namespace
} // namespace qel::router::testing
