// Routes and auto routes changed by remote administration while data flows: a publisher on
// domain A, a subscriber on domain B, and between them only what administration creates.
#include "RemoteAdminFixture.hpp"

#include "DdsTestSupport.hpp"
#include "FailingAllocation.hpp"
#include "router/config/CfgFileRouteStreamPort.h"
#include "router/service/Session.h"
#include "router/service/TopicRoute.h"
#include "xml/Object.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

namespace qel::router::testing {
namespace {

using Node = qel::dds::testing::Node;

const std::string kSessionPath = "/routing_services/RS/domain_routes/DR/sessions/S";
const std::string kRoutePath = kSessionPath + "/routes/R";

// A route from "Square" on A to "Square" on B, reliable on both sides, with an optional filter.
std::string routeXml(const std::string &filter = "", bool enabled = true) {
    const std::string filterXml =
        filter.empty() ? ""
                       : "<content_filter><expression>" + filter + "</expression></content_filter>";
    return std::string("<topic_route name=\"R\"") + (enabled ? "" : " enabled=\"false\"") +
           "><input name=\"in\" participant=\"A\"><topic_name>Square"
           "</topic_name><registered_type_name>ShapeType</registered_type_name>" +
           filterXml +
           "<datareader_qos><reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability>"
           "<history><kind>KEEP_ALL_HISTORY_QOS</kind></history></datareader_qos></input>"
           "<output name=\"out\" participant=\"B\"><topic_name>Square</topic_name>"
           "<registered_type_name>ShapeType</registered_type_name><datawriter_qos><reliability>"
           "<kind>RELIABLE_RELIABILITY_QOS</kind></reliability><history><kind>"
           "KEEP_ALL_HISTORY_QOS</kind></history></datawriter_qos></output></topic_route>";
}

// The body of a "str://" command: the XML quoted, as a foreign program sends it.
std::string str(const std::string &xml) {
    return "str://\"" + xml + "\"";
}

class RemoteRouteTest : public RemoteAdminTest {
protected:
    void SetUp() override {
        RemoteAdminTest::SetUp();
        ASSERT_NE(source_.participant, nullptr);
        ASSERT_NE(sink_.participant, nullptr);
        writer_ = source_.writer(false);
        reader_ = sink_.reader();
        ASSERT_NE(writer_, nullptr);
        ASSERT_NE(reader_, nullptr);
    }

    // Creates the service and, unless told otherwise, starts it, with the host's interceptor
    // when one is given.
    void start(const QEL_RoutingServiceConfigInterceptor *interceptor = nullptr,
               bool started = true) {
        create(serviceXml(), "RS", started, interceptor);
    }

    // Service "RS" with administration on the test domain and participants "A" and "B" that
    // know the shape type; session "S" starts without routes.
    std::string serviceXml() const {
        const std::string registerType =
            "<register_type name=\"ShapeType\" type_ref=\"ShapeType\"/>";
        return "<dds><types><struct name=\"ShapeType\" extensibility=\"final\"><member "
               "name=\"color\" type=\"string\" stringMaxLength=\"32\" key=\"true\"/><member "
               "name=\"x\" type=\"int32\"/><member name=\"y\" type=\"int32\"/></struct></types>"
               "<routing_service name=\"RS\"><administration><domain_id>" +
               domain() +
               "</domain_id></administration><domain_route name=\"DR\"><participant "
               "name=\"A\"><domain_id>" +
               std::to_string(domainA_) + "</domain_id>" + registerType +
               "</participant><participant name=\"B\"><domain_id>" + std::to_string(domainB_) +
               "</domain_id>" + registerType +
               "</participant><session name=\"S\"/></domain_route></routing_service></dds>";
    }

    bool command(int action, const std::string &resource, const std::string &body) {
        Reply reply;
        if (!send(reply, {action, resource, body, ""})) {
            ADD_FAILURE() << "no reply to " << resource;
            return false;
        }
        EXPECT_TRUE(reply.ok()) << resource << ": " << reply.text();
        return reply.ok();
    }

    // The publisher reaches the route's input and the route's output the subscriber.
    bool connected() {
        return waitFor([&] {
            DDS_SubscriptionMatchedStatus status;
            return qel::dds::testing::matched(writer_, 1) &&
                   DDS_DataReader_get_subscription_matched_status(reader_, &status) ==
                       DDS_RETCODE_OK &&
                   status.current_count >= 1;
        });
    }

    // Neither the publisher nor the subscriber has a match left: the route's reader and writer
    // are gone. Says which side still has one.
    ::testing::AssertionResult disconnected() {
        DDS_PublicationMatchedStatus published{};
        DDS_SubscriptionMatchedStatus subscribed{};
        const bool gone = waitFor([&] {
            return DDS_DataWriter_get_publication_matched_status(writer_, &published) ==
                       DDS_RETCODE_OK &&
                   DDS_DataReader_get_subscription_matched_status(reader_, &subscribed) ==
                       DDS_RETCODE_OK &&
                   published.current_count == 0 && subscribed.current_count == 0;
        });
        if (gone) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "publisher matched " << published.current_count
                                             << ", subscriber matched " << subscribed.current_count;
    }

    // Written with the source timestamp given, else with the writer's clock.
    void write(int x, const DDS_Time_t *timestamp = nullptr) {
        DDS_DynamicData *sample = source_.sample("RED", x, 0);
        DDS_WriteParams_t params = DDS_WRITEPARAMS_DEFAULT;
        if (timestamp != nullptr) {
            params.source_timestamp = *timestamp;
        }
        EXPECT_EQ(DDS_DataWriter_write_w_params_untyped_generalI(writer_, sample, &params),
                  DDS_RETCODE_OK);
        DDS_DynamicData_delete(sample);
    }

    // Every x the subscriber got so far.
    const std::vector<int> &received() {
        std::vector<qel::dds::testing::ShapeSample> samples;
        qel::dds::testing::takeAll(reader_, samples);
        for (const auto &sample : samples) {
            if (sample.valid) {
                received_.push_back(sample.x);
                timestamps_.push_back(sample.sourceTimestamp.sec);
            }
        }
        return received_;
    }

    // Waits until x arrived; what came with it is in received().
    bool arrives(int x) {
        return waitFor([&] {
            const std::vector<int> &got = received();
            return std::find(got.begin(), got.end(), x) != got.end();
        });
    }

    // Writes x and sees it reach the route's input but not the subscriber.
    ::testing::AssertionResult heldByTheRoute(int x) {
        write(x);
        DDS_Duration_t wait = {20, 0};
        if (DDS_DataWriter_wait_for_acknowledgments(writer_, &wait) != DDS_RETCODE_OK) {
            return ::testing::AssertionFailure() << x << " did not reach the route";
        }
        std::this_thread::sleep_for(300ms); // a running route would have forwarded it by now
        const std::vector<int> &got = received();
        if (std::find(got.begin(), got.end(), x) != got.end()) {
            return ::testing::AssertionFailure() << x << " went through";
        }
        return ::testing::AssertionSuccess();
    }

    ROUTERTopicRoute *route() const { return ROUTERService_findTopicRoute(impl(), "DR", "S", "R"); }

    int domainA_ = qel::testing::reserveDomainId();
    int domainB_ = qel::testing::reserveDomainId();
    Node source_{domainA_};
    Node sink_{domainB_};
    DDS_DataWriter *writer_ = nullptr;
    DDS_DataReader *reader_ = nullptr;
    std::vector<int> received_;
    std::vector<DDS_Long> timestamps_; // the source timestamps' seconds of received_
};

TEST_F(RemoteRouteTest, ARouteCreatedRemotelyCarriesDataPausesResumesAndGoesWithItsDeletion) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(command(QEL_Service_Admin_CREATE_ACTION, kSessionPath, str(routeXml())));
    ASSERT_NE(route(), nullptr);
    ASSERT_TRUE(connected()) << log_.text();
    write(1);
    ASSERT_TRUE(arrives(1)) << log_.text();

    // Paused, the route leaves what reached its input there.
    ASSERT_TRUE(command(QEL_Service_Admin_UPDATE_ACTION, kRoutePath + "/state", "PAUSED"));
    // The route's own thread takes the change.
    ASSERT_TRUE(waitFor([&] { return !ROUTERTopicRoute_isRunning(route()); }));
    EXPECT_TRUE(heldByTheRoute(2));
    // Running again, it forwards what it held and what comes after.
    ASSERT_TRUE(command(QEL_Service_Admin_UPDATE_ACTION, kRoutePath + "/state", "RUNNING"));
    write(3);
    ASSERT_TRUE(arrives(3)) << log_.text();
    EXPECT_EQ(received(), (std::vector<int>{1, 2, 3}));

    ASSERT_TRUE(command(QEL_Service_Admin_DELETE_ACTION, kRoutePath, ""));
    EXPECT_EQ(route(), nullptr);
    EXPECT_TRUE(disconnected());
    EXPECT_EQ(getConfiguration().find("topic_route"), std::string::npos);
}

TEST_F(RemoteRouteTest, RequestsThatDoNotApplyChangeNothingAndSaySo) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(command(QEL_Service_Admin_CREATE_ACTION, kSessionPath, str(routeXml())));
    ASSERT_TRUE(connected()) << log_.text();
    write(1);
    ASSERT_TRUE(arrives(1)) << log_.text();
    const std::string configuration = getConfiguration();
    const std::string notXml = dir_ + "/not.xml";
    {
        std::ofstream out(notXml);
        out << "this is no XML";
    }
    const std::string missing = "/routing_services/RS/domain_routes/NOPE";
    const struct {
        int action;
        std::string resource;
        std::string body;
        std::string text; // in the error reply
    } cases[] = {
        {QEL_Service_Admin_DELETE_ACTION, missing + "/config", "",
         "resource not found: " + missing},
        {QEL_Service_Admin_DELETE_ACTION, kSessionPath + "/config", "",
         "no configuration resource at " + kSessionPath + "/config"},
        {QEL_Service_Admin_CREATE_ACTION, missing + "/config", "",
         "resource not found: " + missing},
        {QEL_Service_Admin_CREATE_ACTION, "/routing_services/RS/config", "file://" + notXml,
         "load service"},
        {QEL_Service_Admin_GET_ACTION, missing, "", "resource not found: " + missing},
        {QEL_Service_Admin_GET_ACTION, kSessionPath + "/routes/NOPE/config", "",
         "resource not found: " + kSessionPath + "/routes/NOPE"},
    };
    int x = 2;
    for (const auto &c : cases) {
        for (const bool overDds : {true, false}) {
            Reply reply;
            if (overDds) {
                ASSERT_TRUE(send(reply, {c.action, c.resource, c.body, ""})) << c.resource;
            } else {
                execute(reply, {c.action, c.resource, c.body, ""});
            }
            const std::string where = c.resource + (overDds ? " over DDS" : " in process");
            ASSERT_TRUE(reply.received) << where;
            EXPECT_EQ(reply.value.retcode, QEL_Service_Admin_ERROR_RETCODE) << where;
            EXPECT_NE(reply.text().find(c.text), std::string::npos)
                << where << ": " << reply.text();
            // The message alone: where in the code it was logged stays in the log.
            EXPECT_EQ(reply.text().find(".cxx"), std::string::npos) << reply.text();
            // The service runs as it did, under its name, and routes.
            ASSERT_NE(impl()->xmlService, nullptr) << where;
            EXPECT_STREQ(impl()->property.service_name, "RS");
            EXPECT_TRUE(QEL_RoutingService_is_started(service_)) << where;
            EXPECT_EQ(getConfiguration(), configuration) << where;
            write(x);
            ASSERT_TRUE(arrives(x)) << where << log_.text();
            ++x;
        }
    }
}

TEST_F(RemoteRouteTest, ANewConfigurationThatCannotStartGivesWayToTheRunningOne) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(command(QEL_Service_Admin_CREATE_ACTION, kSessionPath, str(routeXml())));
    ASSERT_TRUE(connected()) << log_.text();
    // Loads, but its domain 300 cannot be joined when the service starts again.
    std::string broken = serviceXml();
    broken.replace(broken.find("</routing_service>"), 0,
                   "<domain_route name=\"Broken\"><participant name=\"q\"><domain_id>300"
                   "</domain_id></participant></domain_route>");
    Reply reply;
    ASSERT_TRUE(send(
        reply, {QEL_Service_Admin_CREATE_ACTION, "/routing_services/RS/config", str(broken), ""}));
    EXPECT_FALSE(reply.ok());
    ASSERT_NE(impl()->xmlService, nullptr);
    EXPECT_TRUE(QEL_RoutingService_is_started(service_));
    EXPECT_EQ(getConfiguration().find("Broken"), std::string::npos);
    ASSERT_NE(route(), nullptr) << "the route made by administration came back too";
    ASSERT_TRUE(connected()) << log_.text();
    write(1);
    EXPECT_TRUE(arrives(1)) << log_.text();
}

TEST_F(RemoteRouteTest, ARouteCreatedBeforeTheServiceStartsIsBuiltWithIt) {
    ASSERT_NO_FATAL_FAILURE(start(nullptr, false));
    ASSERT_TRUE(command(QEL_Service_Admin_CREATE_ACTION, kSessionPath, str(routeXml())));
    EXPECT_EQ(route(), nullptr) << "only the configuration has it";
    ASSERT_TRUE(QEL_RoutingService_start(service_)) << log_.text();
    ASSERT_NE(route(), nullptr);
    ASSERT_TRUE(connected()) << log_.text();
    write(1);
    EXPECT_TRUE(arrives(1)) << log_.text();
}

TEST_F(RemoteRouteTest, AnUpdatedFilterReachesTheRunningRoute) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(command(QEL_Service_Admin_CREATE_ACTION, kSessionPath, str(routeXml("x >= 10"))));
    ASSERT_TRUE(connected()) << log_.text();
    // One instance keeps its order: had 5 passed the filter, it would come before 15.
    write(5);
    write(15);
    ASSERT_TRUE(arrives(15)) << log_.text();
    EXPECT_EQ(received(), std::vector<int>{15});

    // The input of the running route gets a new filter, and another one.
    const struct {
        const char *filter;
        int refused;
        int passed;
    } updates[] = {{"x &lt; 10", 16, 6}, {"x = 20", 7, 20}};
    std::vector<int> expected = {15};
    for (const auto &update : updates) {
        ASSERT_TRUE(command(QEL_Service_Admin_UPDATE_ACTION, kRoutePath + "/inputs/in",
                            str(std::string("<input><content_filter><expression>") + update.filter +
                                "</expression></content_filter></input>")));
        write(update.refused);
        write(update.passed);
        ASSERT_TRUE(arrives(update.passed)) << update.filter << log_.text();
        expected.push_back(update.passed);
        EXPECT_EQ(received(), expected) << update.filter;
    }
    // The configuration says what the route does.
    EXPECT_NE(getConfiguration().find("x = 20"), std::string::npos);
}

// A filter given to a running input that had none filters from then on: what came before stays
// delivered once, what the filter refuses no longer passes.
TEST_F(RemoteRouteTest, AFilterAddedToARunningUnfilteredInputFilters) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(command(QEL_Service_Admin_CREATE_ACTION, kSessionPath, str(routeXml())));
    ASSERT_TRUE(connected()) << log_.text();
    write(1);
    ASSERT_TRUE(arrives(1)) << log_.text();
    ASSERT_TRUE(command(QEL_Service_Admin_UPDATE_ACTION, kRoutePath + "/inputs/in",
                        str("<input><content_filter><expression>x &gt;= 10</expression>"
                            "</content_filter></input>")));
    // One instance keeps its order: had 5 passed the filter, it would come before 15.
    write(5);
    write(15);
    ASSERT_TRUE(arrives(15)) << log_.text();
    EXPECT_EQ(received(), (std::vector<int>{1, 15}));
    EXPECT_NE(getConfiguration().find("x &gt;= 10"), std::string::npos);
}

// A running route's input and output take a QoS update as creation builds their QoS: their own
// QoS again, or a change of what a live reader or writer can change, is applied; a policy the
// middleware cannot change on a live entity is refused, naming it, and nothing changes.
TEST_F(RemoteRouteTest, AQosUpdateOfARunningPortChangesWhatCanChangeAndNamesWhatCannot) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(command(QEL_Service_Admin_CREATE_ACTION, kSessionPath, str(routeXml())));
    ASSERT_TRUE(connected()) << log_.text();
    const std::string reliableKeepAll =
        "<reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability><history><kind>"
        "KEEP_ALL_HISTORY_QOS</kind></history>";
    const std::string purge = "<reader_data_lifecycle><autopurge_nowriter_samples_delay><sec>"
                              "30</sec><nanosec>0</nanosec></autopurge_nowriter_samples_delay>"
                              "</reader_data_lifecycle>";
    const std::string lifespan =
        "<lifespan><duration><sec>30</sec><nanosec>0</nanosec></duration></lifespan>";
    const std::string deadline =
        "<deadline><period><sec>30</sec><nanosec>0</nanosec></period></deadline>";
    const struct {
        const char *port;
        std::string qos;
        const char *refusedPolicy; // NULL: accepted
    } updates[] = {
        {"inputs/in", "<datareader_qos>" + reliableKeepAll + "</datareader_qos>", nullptr},
        {"outputs/out", "<datawriter_qos>" + reliableKeepAll + "</datawriter_qos>", nullptr},
        {"inputs/in", "<datareader_qos>" + reliableKeepAll + purge + "</datareader_qos>", nullptr},
        {"outputs/out", "<datawriter_qos>" + reliableKeepAll + lifespan + "</datawriter_qos>",
         nullptr},
        {"inputs/in", "<datareader_qos>" + reliableKeepAll + deadline + "</datareader_qos>",
         "deadline"},
        {"inputs/in",
         "<datareader_qos><reliability><kind>BEST_EFFORT_RELIABILITY_QOS</kind></reliability>"
         "</datareader_qos>",
         "reliability"},
        {"outputs/out",
         "<datawriter_qos>" + reliableKeepAll +
             "<durability><kind>TRANSIENT_LOCAL_DURABILITY_QOS</kind></durability>"
             "</datawriter_qos>",
         "durability"},
    };
    int x = 0;
    for (const auto &update : updates) {
        SCOPED_TRACE(update.port + (" " + update.qos));
        const std::string kind = std::string(update.port) == "inputs/in" ? "input" : "output";
        Reply reply;
        ASSERT_TRUE(send(reply, {QEL_Service_Admin_UPDATE_ACTION, kRoutePath + "/" + update.port,
                                 str("<" + kind + ">" + update.qos + "</" + kind + ">"), ""}));
        if (update.refusedPolicy == nullptr) {
            EXPECT_TRUE(reply.ok()) << reply.text();
        } else {
            EXPECT_FALSE(reply.ok());
            EXPECT_NE(reply.text().find(update.refusedPolicy), std::string::npos) << reply.text();
        }
        // The route goes on routing, reliably.
        write(++x);
        EXPECT_TRUE(arrives(x)) << log_.text();
    }
}

TEST_F(RemoteRouteTest, AnUpdatedRouteTakesItsNewSettingsWhileRunning) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(command(QEL_Service_Admin_CREATE_ACTION, kSessionPath, str(routeXml())));
    ASSERT_TRUE(connected()) << log_.text();
    const DDS_Time_t original = {1000, 0};
    // The route publishes with its own clock until it is told to keep the original time.
    write(1, &original);
    ASSERT_TRUE(arrives(1)) << log_.text();
    ASSERT_TRUE(command(QEL_Service_Admin_UPDATE_ACTION, kRoutePath,
                        str("<topic_route><publish_with_original_timestamp>true"
                            "</publish_with_original_timestamp></topic_route>")));
    write(2, &original);
    ASSERT_TRUE(arrives(2)) << log_.text();
    ASSERT_EQ(timestamps_.size(), 2u);
    EXPECT_NE(timestamps_[0], original.sec);
    EXPECT_EQ(timestamps_[1], original.sec);
}

TEST_F(RemoteRouteTest, RouteStatesFollowEnableAndDisable) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(command(QEL_Service_Admin_CREATE_ACTION, kSessionPath, str(routeXml("", false))));
    ASSERT_NE(route(), nullptr);
    EXPECT_FALSE(ROUTERTopicRoute_isEnabled(route()));
    // A disabled route can neither pause nor run.
    for (const char *state : {"PAUSED", "RUNNING"}) {
        Reply reply;
        ASSERT_TRUE(
            send(reply, {QEL_Service_Admin_UPDATE_ACTION, kRoutePath + "/state", state, ""}));
        EXPECT_FALSE(reply.ok()) << state;
    }
    ASSERT_TRUE(command(QEL_Service_Admin_UPDATE_ACTION, kRoutePath + "/state", "ENABLED"));
    ASSERT_TRUE(connected()) << log_.text();
    write(1);
    ASSERT_TRUE(arrives(1)) << log_.text();
    ASSERT_TRUE(command(QEL_Service_Admin_UPDATE_ACTION, kRoutePath + "/state", "DISABLED"));
    EXPECT_TRUE(disconnected());
    EXPECT_NE(route(), nullptr) << "disabled, not deleted";
}

// An auto route that takes the topics its input allows, reliable on both sides.
std::string autoRouteXml(const std::string &allowed, const std::string &name = " name=\"AR\"") {
    return "<auto_topic_route" + name + "><input participant=\"A\"><allow_topic_name_filter>" +
           allowed +
           "</allow_topic_name_filter><allow_registered_type_name_filter>*"
           "</allow_registered_type_name_filter><datareader_qos><reliability><kind>"
           "RELIABLE_RELIABILITY_QOS</kind></reliability></datareader_qos></input><output "
           "participant=\"B\"><allow_topic_name_filter>*</allow_topic_name_filter>"
           "<allow_registered_type_name_filter>*</allow_registered_type_name_filter>"
           "<datawriter_qos><reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability>"
           "</datawriter_qos></output></auto_topic_route>";
}

TEST_F(RemoteRouteTest, AnAutoRouteCreatedRemotelyMakesRoutesThatGoWithIt) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(
        command(QEL_Service_Admin_CREATE_ACTION, kSessionPath, str(autoRouteXml("Square"))));
    ASSERT_NE(ROUTERService_findAutoTopicRoute(impl(), "DR", "S", "AR"), nullptr);
    ASSERT_TRUE(connected()) << log_.text();
    write(1);
    ASSERT_TRUE(arrives(1)) << log_.text();

    const auto setState = [&](const std::string &autoRoute, const char *state) {
        return command(QEL_Service_Admin_UPDATE_ACTION,
                       kSessionPath + "/auto_routes/" + autoRoute + "/state", state);
    };
    const auto generatedRoute = [&] { return ROUTERSession_getFirstTopicRoute(session("S")); };
    ASSERT_TRUE(setState("AR", "PAUSED"));
    ASSERT_TRUE(setState("AR", "RUNNING"));
    write(2);
    ASSERT_TRUE(arrives(2)) << log_.text();

    // What an auto route allows changes only while its configuration is disabled.
    Reply refused;
    ASSERT_TRUE(send(refused, {QEL_Service_Admin_UPDATE_ACTION, kSessionPath + "/auto_routes/AR",
                               str(autoRouteXml("Circle", "")), ""}));
    EXPECT_FALSE(refused.ok());
    EXPECT_NE(refused.text().find("Filters can only be changed when disabled"), std::string::npos)
        << refused.text();
    ASSERT_TRUE(setState("AR", "DISABLED"));
    EXPECT_EQ(generatedRoute(), nullptr);
    EXPECT_TRUE(disconnected());
    // One configured disabled takes a new filter and routes what it allows once enabled.
    ASSERT_TRUE(command(QEL_Service_Admin_CREATE_ACTION, kSessionPath,
                        str(autoRouteXml("Circle", " name=\"Off\" enabled=\"false\""))));
    ASSERT_TRUE(command(QEL_Service_Admin_UPDATE_ACTION, kSessionPath + "/auto_routes/Off",
                        str(autoRouteXml("Square", ""))));
    EXPECT_EQ(generatedRoute(), nullptr);
    ASSERT_TRUE(setState("Off", "ENABLED"));
    ASSERT_NE(generatedRoute(), nullptr);
    ASSERT_TRUE(connected()) << log_.text();
    write(3);
    ASSERT_TRUE(arrives(3)) << log_.text();

    // A route an auto route made goes with its generated configuration; the auto route stays.
    const std::string generatedName = ROUTERTopicRoute_getName(generatedRoute());
    ASSERT_TRUE(
        command(QEL_Service_Admin_DELETE_ACTION, kSessionPath + "/routes/" + generatedName, ""));
    EXPECT_EQ(generatedRoute(), nullptr);
    EXPECT_EQ(getConfiguration().find(generatedName), std::string::npos);
    EXPECT_TRUE(disconnected());
    ASSERT_NE(ROUTERService_findAutoTopicRoute(impl(), "DR", "S", "Off"), nullptr);

    // Deleted, an auto route takes the routes it made along.
    ASSERT_TRUE(setState("Off", "DISABLED"));
    ASSERT_TRUE(setState("Off", "ENABLED"));
    ASSERT_NE(generatedRoute(), nullptr);
    for (const char *autoRoute : {"Off", "AR"}) {
        ASSERT_TRUE(command(QEL_Service_Admin_DELETE_ACTION,
                            kSessionPath + "/auto_routes/" + autoRoute, ""));
        EXPECT_EQ(ROUTERService_findAutoTopicRoute(impl(), "DR", "S", autoRoute), nullptr);
    }
    EXPECT_EQ(generatedRoute(), nullptr);
    EXPECT_TRUE(disconnected());
    const std::string document = getConfiguration();
    EXPECT_EQ(document.find("auto_topic_route"), std::string::npos);
    EXPECT_EQ(document.find("topic_route"), std::string::npos) << "generated routes went too";
}

TEST_F(RemoteRouteTest, AFailedRouteCreateLeavesNothingBehind) {
    ASSERT_NO_FATAL_FAILURE(start());
    struct Case {
        const char *what;
        std::string xml;
    } cases[] = {
        {"unknown participant",
         std::string(routeXml()).replace(routeXml().find("\"B\""), 3, "\"Nowhere\"")},
        {"unknown processor",
         std::string(routeXml())
             .insert(routeXml().find("<input"), "<processor plugin_name=\"No.Such\"/>")},
    };
    for (const Case &c : cases) {
        Reply reply;
        ASSERT_TRUE(send(reply, {QEL_Service_Admin_CREATE_ACTION, kSessionPath, str(c.xml), ""}));
        EXPECT_FALSE(reply.ok()) << c.what;
        EXPECT_EQ(route(), nullptr) << c.what;
        EXPECT_EQ(getConfiguration().find("topic_route"), std::string::npos) << c.what;
    }
    // The session takes a good route afterwards.
    ASSERT_TRUE(command(QEL_Service_Admin_CREATE_ACTION, kSessionPath, str(routeXml())));
    ASSERT_TRUE(connected()) << log_.text();
}

// Runs the command through the host's public call into the caller's own reply record, whose
// text the service copies; with `failing`, the nth allocation of the size fails meanwhile. The
// number of allocations that failed.
int executeFailing(QEL_RoutingService *service, Reply &reply, const Command &command,
                   std::size_t size, int nth) {
    QEL_Service_Admin_CommandRequest request;
    QEL_Service_Admin_CommandRequest_initialize(&request);
    QEL_RoutingServiceAdminSupport_setAction(&request, command.action);
    DDS_String_replace(&request.resource_identifier, command.resource.c_str());
    DDS_String_replace(&request.string_body, command.body.c_str());
    QEL_Service_Admin_CommandReply *slot = &reply.value;
    int failed = 0;
    {
        FailingAllocation failing(size, nth, FailingAllocation::Counted::alsoOsHeap);
        QEL_RoutingService_execute_command(service, &slot, &request);
        failed = failing.failed();
    }
    reply.received = slot == &reply.value;
    QEL_Service_Admin_CommandRequest_finalize(&request);
    return failed;
}

// Runs `command` while its first allocation of any size fails, then its second, and so on,
// until the service takes it; `refused` checks what each refusal left. Whether it was taken.
bool takenOnceNoAllocationFails(QEL_RoutingService *service, const Command &command,
                                const std::function<void(int nth)> &refused) {
    for (int nth = 1; nth < 10000 && !::testing::Test::HasFailure(); ++nth) {
        Reply reply;
        executeFailing(service, reply, command, FailingAllocation::anySize, nth);
        if (reply.ok())
            return true;
        refused(nth);
    }
    return false;
}

// A route command whose reply text cannot be copied still says what happened: an OK reply is a
// done change, an error reply one that did not happen, whichever of the allocations of the
// text's size fails.
TEST_F(RemoteRouteTest, ARouteCommandsReplySaysWhatHappenedWhenItsTextCannotBeCopied) {
    ASSERT_NO_FATAL_FAILURE(start());
    const struct {
        int action;
        std::string resource;
        std::string body;
        bool routeBefore;
    } commands[] = {
        {QEL_Service_Admin_CREATE_ACTION, kSessionPath, str(routeXml()), false},
        {QEL_Service_Admin_DELETE_ACTION, kRoutePath, "", true},
    };
    const std::size_t textSize = sizeof("entity created OK");
    for (const auto &command : commands) {
        SCOPED_TRACE(command.resource);
        for (int nth = 1; nth < 1000; ++nth) {
            if ((route() != nullptr) != command.routeBefore) {
                ASSERT_TRUE(command.routeBefore
                                ? QEL_RoutingService_create_entity(service_, "DR::S", nullptr,
                                                                   routeXml().c_str())
                                : QEL_RoutingService_delete_entity(service_, "DR::S::R"));
            }
            Reply reply;
            const int failed =
                executeFailing(service_, reply,
                               {command.action, command.resource, command.body, ""}, textSize, nth);
            ASSERT_TRUE(reply.received);
            const bool routeAfter = route() != nullptr;
            EXPECT_EQ(routeAfter != command.routeBefore, reply.ok())
                << "allocation " << nth << " failed; the reply: " << reply.text();
            if (failed == 0 || HasFailure()) {
                EXPECT_TRUE(reply.ok()) << reply.text();
                break;
            }
        }
    }
}

// A filter given to a running unfiltered input while any one allocation fails is either taken
// or leaves nothing behind: the filter given again is taken, and filters.
TEST_F(RemoteRouteTest, AFilterThatCouldNotBeAddedToARunningInputCanBeAddedAgain) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(command(QEL_Service_Admin_CREATE_ACTION, kSessionPath, str(routeXml())));
    ASSERT_TRUE(connected()) << log_.text();
    const Command update = {QEL_Service_Admin_UPDATE_ACTION, kRoutePath + "/inputs/in",
                            str("<input><content_filter><expression>x &gt;= 10</expression>"
                                "</content_filter></input>"),
                            ""};
    ASSERT_TRUE(takenOnceNoAllocationFails(service_, update, [](int) {})) << log_.text();
    // One instance keeps its order: had 5 passed the filter, it would come before 15.
    write(5);
    write(15);
    ASSERT_TRUE(arrives(15)) << log_.text();
    EXPECT_EQ(received(), std::vector<int>{15});
    EXPECT_NE(getConfiguration().find("x &gt;= 10"), std::string::npos);
}

// A route update that fails, whichever allocation fails, leaves the route's configuration as it
// was; once it is taken, the route publishes with the original timestamps it now keeps.
TEST_F(RemoteRouteTest, AFailedRouteUpdateLeavesItsConfigurationAsItWas) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(command(QEL_Service_Admin_CREATE_ACTION, kSessionPath, str(routeXml())));
    ASSERT_TRUE(connected()) << log_.text();
    const std::string before = getConfiguration();
    const Command update = {QEL_Service_Admin_UPDATE_ACTION, kRoutePath,
                            str("<topic_route><publish_with_original_timestamp>true"
                                "</publish_with_original_timestamp></topic_route>"),
                            ""};
    ASSERT_TRUE(takenOnceNoAllocationFails(service_, update, [&](int nth) {
        EXPECT_EQ(getConfiguration(), before) << "allocation " << nth << " failed";
    })) << log_.text();
    EXPECT_NE(getConfiguration().find("<publish_with_original_timestamp>true"), std::string::npos);
    const DDS_Time_t original = {1000, 0};
    write(1, &original);
    ASSERT_TRUE(arrives(1)) << log_.text();
    ASSERT_EQ(timestamps_.size(), 1u);
    EXPECT_EQ(timestamps_[0], original.sec);
}

TEST_F(RemoteRouteTest, TheHostsInterceptorSeesEachRouteCommandAndMayRefuseIt) {
    HostInterceptor host{&service_, {}, {}};
    const QEL_RoutingServiceConfigInterceptor interceptor = {&host, HostInterceptor::onRequest};
    ASSERT_NO_FATAL_FAILURE(start(&interceptor));
    ASSERT_TRUE(command(QEL_Service_Admin_CREATE_ACTION, kSessionPath, str(routeXml())));
    ASSERT_TRUE(connected()) << log_.text();
    write(1);
    ASSERT_TRUE(arrives(1)) << log_.text();
    ASSERT_TRUE(command(QEL_Service_Admin_UPDATE_ACTION, kRoutePath + "/state", "PAUSED"));
    ASSERT_TRUE(waitFor([&] { return !ROUTERTopicRoute_isRunning(route()); }));
    ASSERT_TRUE(command(QEL_Service_Admin_UPDATE_ACTION, kRoutePath + "/state", "RUNNING"));
    Reply refused;
    ASSERT_TRUE(send(refused, {QEL_Service_Admin_DELETE_ACTION, kRoutePath, "", ""}));
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.text(), "refused by the host");
    write(2);
    EXPECT_TRUE(arrives(2)) << "the route still runs";
    // The interceptor may still be returning the last reply: the service goes before it does.
    destroy();
    EXPECT_EQ(host.seen, (std::vector<std::string>{kSessionPath, kRoutePath + "/state",
                                                   kRoutePath + "/state", kRoutePath}));
}

TEST_F(RemoteRouteTest, ThePublicCallsRunRouteCommandsInProcess) {
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(QEL_RoutingService_lookup_processor(service_, "DR::S::R"), nullptr);
    ASSERT_TRUE(QEL_RoutingService_create_entity(service_, "DR::S", nullptr, routeXml().c_str()));
    ASSERT_TRUE(connected()) << log_.text();
    write(1);
    ASSERT_TRUE(arrives(1)) << log_.text();
    EXPECT_NE(QEL_RoutingService_lookup_processor(service_, "DR::S::R"), nullptr);

    // Detached from its session's processing, the route holds what comes in.
    ASSERT_TRUE(QEL_RoutingService_detach_route(service_, route()->_route));
    EXPECT_TRUE(heldByTheRoute(2));
    ASSERT_TRUE(QEL_RoutingService_attach_route(service_, route()->_route));
    ASSERT_TRUE(arrives(2)) << log_.text();

    // A state command run by the host itself.
    QEL_Service_Admin_CommandRequest request;
    QEL_Service_Admin_CommandRequest_initialize(&request);
    QEL_RoutingServiceAdminSupport_setAction(&request, QEL_Service_Admin_UPDATE_ACTION);
    DDS_String_replace(&request.resource_identifier, (kRoutePath + "/state").c_str());
    ASSERT_TRUE(QEL_RoutingServiceAdminSupport_set_state_in_request(&request, QEL_Service_PAUSED));
    QEL_Service_Admin_CommandReply *reply = nullptr;
    QEL_RoutingService_execute_command(service_, &reply, &request);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->retcode, QEL_Service_Admin_OK_RETCODE) << reply->string_body;
    QEL_RoutingService_return_reply(service_, reply);
    QEL_Service_Admin_CommandRequest_finalize(&request);
    EXPECT_TRUE(waitFor([&] { return !ROUTERTopicRoute_isRunning(route()); }));

    ASSERT_TRUE(QEL_RoutingService_delete_entity(service_, "DR::S::R"));
    EXPECT_EQ(route(), nullptr);
    EXPECT_TRUE(disconnected());
    EXPECT_EQ(QEL_RoutingService_lookup_processor(service_, "DR::S::R"), nullptr);
}

// Serves the shape type for the stream "Provided" only.
DDS_TypeCode *g_providedType = nullptr;
DDS_TypeCode *provideShapes(const char *streamName) {
    return std::strcmp(streamName, "Provided") == 0 ? g_providedType : nullptr;
}

TEST_F(RemoteRouteTest, TheHostsTypeProviderTypesPortsOfBuiltinTypeNames) {
    ASSERT_NO_FATAL_FAILURE(start());
    g_providedType = source_.type;
    QEL_RoutingService_set_type_provider_function(provideShapes);
    // A port's type comes from the provider when its connection does not register the name.
    const auto typeOf = [&](const char *route) {
        std::string xml = routeXml();
        xml.replace(xml.find("\"R\""), 3, std::string("\"") + route + "\"");
        for (size_t at = xml.find("Square"); at != std::string::npos; at = xml.find("Square")) {
            xml.replace(at, 6, "Provided");
        }
        for (size_t at = xml.find("ShapeType"); at != std::string::npos;
             at = xml.find("ShapeType")) {
            xml.replace(at, 9, "DDS::String");
        }
        EXPECT_TRUE(QEL_RoutingService_create_entity(service_, "DR::S", nullptr, xml.c_str()))
            << log_.text();
        // The public look-up gives the element; its configuration is the element's user data.
        auto *element = static_cast<QELXMLUTILSObject *>(QEL_RoutingService_lookup_xml_entity(
            service_, QEL_ROUTING_SERVICE_ENTITY_KIND_INPUT,
            ("DR::S::" + std::string(route) + "::in").c_str()));
        auto *port = element != nullptr ? static_cast<ROUTERCfgFileRouteStreamPort *>(
                                              QELXMLUTILSObject_getUserData(element))
                                        : nullptr;
        return port != nullptr ? ROUTERCfgFileRouteStreamPort_getTypeCode(port) : nullptr;
    };
    EXPECT_EQ(typeOf("WithProvider"), g_providedType);
    QEL_RoutingService_set_type_provider_function(nullptr);
    EXPECT_NE(typeOf("WithoutProvider"), g_providedType);
}

} // namespace
} // namespace qel::router::testing
