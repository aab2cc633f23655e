// Route settings: defaults per kind, parsing of every setting, common set-up refusals and the
// merge of updates.
#include "CfgTestSupport.hpp"

#include "router/config/CfgFileSession.h"

#include <functional>

namespace qel::router::testing {
namespace {

using CfgFileTopicRouteTest = CfgTest;

// Port fragment that the topic_route cases append after their settings: an input on participant 1
// and an output on participant 2, both for topic Square. The names matter, since
// UpdateCopiesMirrorTheTargetsPorts expects "out" and "Square" to reappear on a stub port.
const char *const kTopicPorts =
    "<input name=\"in\" participant=\"1\"><topic_name>Square</topic_name>"
    "</input><output name=\"out\" participant=\"2\"><topic_name>Square"
    "</topic_name></output>";

// Loads a route and a topic_route into the same session, so one set of assertions runs on both and
// the kind-dependent defaults stand out. The second argument of configuration() supplies the
// session's periodic action, which neither route overrides.
TEST_F(CfgFileTopicRouteTest, DefaultsDependOnTheRouteKind) {
    ASSERT_TRUE(loadObjects(
        configuration(std::string("<route name=\"R\"><dds_input name=\"in\" participant=\"1\"/>"
                                  "<dds_output name=\"out\" participant=\"2\"/></route>") +
                          "<topic_route name=\"T\">" + kTopicPorts + "</topic_route>",
                      "<periodic_action><sec>2</sec><nanosec>5</nanosec></periodic_action>")));
    // R is declared first and T second. Their expected indexes 0 and 1 show that numbering runs
    // across both kinds in document order; a separate count per kind would give T index 0.
    struct Case {
        const char *name;
        bool topicKind;
        DDS_Long index;
    } cases[] = {{"R", false, 0}, {"T", true, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both kinds are read through the same record type, and the settings they share sit in its
        // _parent part.
        ROUTERCfgFileTopicRoute *record = route(c.name);
        ASSERT_NE(record, nullptr);
        const ROUTERCfgFileAbstractRoute &r = record->_parent;
        // The comparison with 0 turns the flag into a bool, so it can be matched with topicKind.
        // This flag and the next three are on for a topic_route and off for a route.
        EXPECT_EQ(r._isTopicKind != 0, c.topicKind);
        EXPECT_EQ(r.propagateDispose != 0, c.topicKind);
        EXPECT_EQ(r.propagateUnregister != 0, c.topicKind);
        EXPECT_EQ(r.optimizeSimpleRouting != 0, c.topicKind);
        EXPECT_TRUE(r.enabled);
        EXPECT_TRUE(r.routeTypes);
        EXPECT_TRUE(r.dataAvailableEventEnabled);
        EXPECT_FALSE(r.filterPropagation.enabled);
        EXPECT_EQ(r.filterPropagation.maxEventCount, 1);
        // The proxy holds a mode even while it is off, so the mode alone does not tell whether the
        // proxy runs; isEnabled does.
        EXPECT_EQ(r.streamQueryProxy.mode, ROUTER_STREAM_QUERY_PROXY_MODE_PROPAGATION);
        EXPECT_FALSE(r.streamQueryProxy.isEnabled);
        EXPECT_EQ(r.processingOrder.configurationIndex, c.index);
        // Routes without their own periodic action take the session's.
        EXPECT_TRUE(r.periodicActionEnabled);
        EXPECT_EQ(r.periodicActionPeriod.sec, 2);
        EXPECT_EQ(r.periodicActionPeriod.nanosec, 5u);
        ASSERT_NE(r.fullName, nullptr);
        // The full name starts below the service: D::Sess::R, without the leading S that the paths
        // given to updateCopy() carry.
        EXPECT_EQ(std::string(r.fullName), "D::Sess::" + std::string(c.name));
        EXPECT_EQ(ROUTERCfgFileAbstractRoute_getInputCount(&r), 1);
        EXPECT_EQ(ROUTERCfgFileAbstractRoute_getOutputCount(&r), 1);
        EXPECT_NE(ROUTERCfgFileAbstractRoute_lookUpStreamPort(&r, "in"), nullptr);
        EXPECT_EQ(ROUTERCfgFileAbstractRoute_lookUpStreamPort(&r, "missing"), nullptr);
    }
}

// One row of the settings table. A row either expects a refusal, with failure set and check left
// null, or a successful load, with failure null and check filled.
struct SettingCase {
    const char *label;
    const char *settings; // children of a topic_route, before its ports
    const char *failure;  // logged text when the load must fail, else nullptr
    // Must be set whenever failure is null: the loop calls it without testing it, and calling an
    // empty std::function throws std::bad_function_call.
    std::function<void(const ROUTERCfgFileAbstractRoute &)> check;
};

// Places each row's settings inside a topic_route named T and expects either a logged refusal or
// certain values in the record. In the row on shadowing, the stream_query_proxy holds the
// lower-case mode that the row before it shows to be refused, so a successful load proves that
// this element is not evaluated once topic_query_proxy is there.
TEST_F(CfgFileTopicRouteTest, SettingsAreParsedAndBadValuesRefused) {
    const SettingCase cases[] = {
        {"filter propagation: delay alone stays off",
         "<filter_propagation><max_event_delay><sec>1</sec></max_event_delay></filter_propagation>",
         nullptr,
         [](const ROUTERCfgFileAbstractRoute &r) {
             // A delay of 1 second is stored, yet it does not switch the feature on as the count
             // in the next row does.
             EXPECT_FALSE(r.filterPropagation.enabled);
             EXPECT_EQ(r.filterPropagation.maxEventDelay.sec, 1);
         }},
        {"filter propagation: a count switches it on",
         "<filter_propagation><max_event_count>5</max_event_count></filter_propagation>", nullptr,
         [](const ROUTERCfgFileAbstractRoute &r) {
             EXPECT_TRUE(r.filterPropagation.enabled);
             EXPECT_EQ(r.filterPropagation.maxEventCount, 5);
         }},
        {"filter propagation: enabled false wins over a count",
         "<filter_propagation><enabled>false</enabled><max_event_count>5</max_event_count>"
         "</filter_propagation>",
         nullptr,
         [](const ROUTERCfgFileAbstractRoute &r) { EXPECT_FALSE(r.filterPropagation.enabled); }},
        {"filter propagation: enabled alone keeps the defaults",
         "<filter_propagation><enabled>true</enabled></filter_propagation>", nullptr,
         [](const ROUTERCfgFileAbstractRoute &r) {
             // _isEnabledPresent records that the element was written, apart from its value. That
             // lets an explicit choice be told from one implied by another setting.
             EXPECT_TRUE(r.filterPropagation.enabled);
             EXPECT_TRUE(r.filterPropagation._isEnabledPresent);
             EXPECT_EQ(r.filterPropagation.maxEventCount, 1);
             // The delay defaults to infinite. This is why the later row that gives just
             // LENGTH_UNLIMITED as its count is refused: with the delay left out, both limits
             // would be infinite.
             EXPECT_EQ(r.filterPropagation.maxEventDelay.sec, DDS_DURATION_INFINITE_SEC);
         }},
        {"filter propagation: count 0",
         "<filter_propagation><max_event_count>0</max_event_count></filter_propagation>",
         "max_event_count must be greater than 0", nullptr},
        {"filter propagation: both infinite",
         "<filter_propagation><max_event_count>LENGTH_UNLIMITED</max_event_count>"
         "</filter_propagation>",
         "max_event_count max_event_delay cannot be both infinite", nullptr},
        {"filter propagation: zero delay",
         "<filter_propagation><max_event_delay><sec>0</sec><nanosec>0</nanosec></max_event_delay>"
         "</filter_propagation>",
         "value cannot be zero", nullptr},
        {"periodic action of zero",
         "<periodic_action><sec>0</sec><nanosec>0</nanosec></periodic_action>",
         "period cannot be set to zero", nullptr},
        {"periodic action of infinite seconds",
         "<periodic_action><sec>DURATION_INFINITE_SEC</sec><nanosec>1</nanosec></periodic_action>",
         "period cannot be set to infinite", nullptr},
        {"periodic action", "<periodic_action><sec>3</sec></periodic_action>", nullptr,
         [](const ROUTERCfgFileAbstractRoute &r) {
             // A period of 3 seconds without nanosec is accepted. The two rows above mark the
             // limits: 0 s with 0 ns is refused, and so is DURATION_INFINITE_SEC even when it is
             // paired with an ordinary 1 ns.
             EXPECT_TRUE(r.periodicActionEnabled);
             EXPECT_EQ(r.periodicActionPeriod.sec, 3);
         }},
        {"query proxy: a mode alone enables it",
         "<stream_query_proxy><mode>DISPATCH</mode></stream_query_proxy>", nullptr,
         [](const ROUTERCfgFileAbstractRoute &r) {
             // The proxy is on because a mode was given, while _isEnabledPresent stays false
             // because no enabled element was written.
             EXPECT_TRUE(r.streamQueryProxy.isEnabled);
             EXPECT_FALSE(r.streamQueryProxy._isEnabledPresent);
             EXPECT_EQ(r.streamQueryProxy.mode, ROUTER_STREAM_QUERY_PROXY_MODE_DISPATCH);
         }},
        {"query proxy: enabled false wins over a mode",
         "<stream_query_proxy><enabled>false</enabled><mode>DISPATCH</mode></stream_query_proxy>",
         nullptr,
         [](const ROUTERCfgFileAbstractRoute &r) { EXPECT_FALSE(r.streamQueryProxy.isEnabled); }},
        {"query proxy: modes are case-sensitive",
         "<stream_query_proxy><mode>dispatch</mode></stream_query_proxy>", "element <mode>",
         nullptr},
        {"query proxy: topic_query_proxy shadows stream_query_proxy",
         "<topic_query_proxy><enabled>false</enabled></topic_query_proxy>"
         "<stream_query_proxy><mode>dispatch</mode></stream_query_proxy>",
         nullptr,
         [](const ROUTERCfgFileAbstractRoute &r) { EXPECT_FALSE(r.streamQueryProxy.isEnabled); }},
        {"optimisation forced by name",
         "<simple_route_optimization>FORCE_ENABLED</simple_route_optimization>", nullptr,
         [](const ROUTERCfgFileAbstractRoute &r) {
             // FORCE_ENABLED sets two fields: the assignment mode becomes FORCE and the
             // optimisation itself is on. The number 2 in the next row selects the same mode.
             EXPECT_EQ(r._optimizeSimpleRoutingAssignmentMode, ROUTERValueAssignmentMode_FORCE);
             EXPECT_TRUE(r.optimizeSimpleRouting);
         }},
        {"optimisation forced by 2", "<simple_route_optimization>2</simple_route_optimization>",
         nullptr,
         [](const ROUTERCfgFileAbstractRoute &r) {
             EXPECT_EQ(r._optimizeSimpleRoutingAssignmentMode, ROUTERValueAssignmentMode_FORCE);
         }},
        {"optimisation switched off",
         "<simple_route_optimization>false</simple_route_optimization>", nullptr,
         [](const ROUTERCfgFileAbstractRoute &r) {
             // A plain false leaves the assignment mode at AUTO and just clears the flag. As a
             // topic_route has the optimisation on by default, the presence flag confirms that the
             // value came from the document.
             EXPECT_EQ(r._optimizeSimpleRoutingAssignmentMode, ROUTERValueAssignmentMode_AUTO);
             EXPECT_FALSE(r.optimizeSimpleRouting);
             EXPECT_TRUE(r._isOptimizeSimpleRoutingPresent);
         }},
        {"flags and slot",
         "<route_types>false</route_types><publish_with_original_info>true"
         "</publish_with_original_info><propagate_dispose>false</propagate_dispose>"
         "<enable_data_on_inputs>false</enable_data_on_inputs><slot>7</slot>",
         nullptr,
         [](const ROUTERCfgFileAbstractRoute &r) {
             EXPECT_FALSE(r.routeTypes);
             EXPECT_TRUE(r.publishWithOriginalInfo);
             EXPECT_FALSE(r.propagateDispose);
             // The default markers are kept per setting: propagate_dispose was written, so its
             // marker is cleared, while propagate_unregister was left out and stays marked as
             // default.
             EXPECT_FALSE(r._isDefaultPropagateDispose);
             EXPECT_TRUE(r._isDefaultPropagateUnregister);
             EXPECT_FALSE(r.dataAvailableEventEnabled);
             EXPECT_EQ(r.processingOrder.slot, 7);
         }},
        {"a bad boolean", "<route_types>maybe</route_types>", "element <route_types>", nullptr},
    };
    for (const SettingCase &c : cases) {
        SCOPED_TRACE(c.label);
        // The rows reuse the route name T, so each one starts from a fresh parser.
        freshParser();
        const bool loaded = loadObjects(configuration(std::string("<topic_route name=\"T\">") +
                                                      c.settings + kTopicPorts + "</topic_route>"));
        // A refusal must be reported as well as returned, so the logged text is checked too. The
        // row then ends, as there is no loaded route to inspect and its check is empty.
        if (c.failure != nullptr) {
            EXPECT_FALSE(loaded);
            EXPECT_TRUE(logged(c.failure)) << log_.text();
            continue;
        }
        // A fatal assertion, because the check below reads a route that exists only after a
        // successful load. It also ends the test, so the rows after a failing one do not run.
        ASSERT_TRUE(loaded) << log_.text();
        c.check(route("T")->_parent);
    }
}

// Covers both reasons for refusing enabled filter propagation: the kind of route, and a
// transformation on a port of a topic_route. The last row is the counterpart, where the same
// filter with plain ports must load.
TEST_F(CfgFileTopicRouteTest, FilterPropagationOnlyOnTopicRoutesWithoutTransformations) {
    // Uses an explicit enabled element, so the feature is requested without any count and the
    // refusals cannot be about a bad limit.
    const char *filter = "<filter_propagation><enabled>true</enabled></filter_propagation>";
    struct Case {
        std::string routes;
        const char *failure;
    } cases[] = {
        {std::string("<route name=\"R\">") + filter + "<dds_input participant=\"1\"/></route>",
         "filter propagation cannot be enabled in AutoRoute or Route"},
        {std::string("<auto_route name=\"A\">") + filter + "</auto_route>",
         "filter propagation cannot be enabled in AutoRoute or Route"},
        {std::string("<topic_route name=\"T\">") + filter +
             "<input participant=\"1\"/><output participant=\"2\"><transformation "
             "plugin_name=\"L::X\"><input_type_name>Square</input_type_name></transformation>"
             "</output></topic_route>",
         "filter propagation cannot be enabled when transformations are present"},
        {std::string("<topic_route name=\"T\">") + filter + kTopicPorts + "</topic_route>",
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.routes);
        freshParser();
        const bool loaded = loadObjects(configuration(c.routes));
        // The expected result follows from the row: a null failure means the load must succeed,
        // and any text means it must fail.
        EXPECT_EQ(loaded, c.failure == nullptr) << log_.text();
        if (c.failure != nullptr) {
            EXPECT_TRUE(logged(c.failure)) << log_.text();
        }
    }
}

// Follows settings from a route down to its ports. R sets original timestamps and switches off
// unregister propagation, and it has one port on a connection and one on a participant. Plain has
// the same connection port without any settings, for comparison.
TEST_F(CfgFileTopicRouteTest, RouteSettingsReachItsPorts) {
    ASSERT_TRUE(loadObjects(configuration(
        "<route name=\"R\"><publish_with_original_timestamp>true</publish_with_original_timestamp>"
        "<propagate_unregister>false</propagate_unregister><input name=\"gi\" connection=\"C\"/>"
        "<dds_output name=\"do\" participant=\"2\"/></route>"
        "<route name=\"Plain\"><input name=\"gi\" connection=\"C\"/></route>")))
        << log_.text();
    // For the port on a connection, the timestamp setting arrives as a property with the value
    // "yes".
    const ROUTERCfgFileStreamPort &generic = routePort("R", "gi")->_parent;
    EXPECT_STREQ(QEL_RoutingServiceProperties_lookup_property(
                     &generic.properties, ROUTER_PUBLISH_WITH_ORIGINAL_TIMESTAMP_PROPERTY_NAME),
                 "yes");
    EXPECT_FALSE(generic.propagateUnregister);
    // The DDS port keeps its single reserved entry.
    const ROUTERCfgFileStreamPort &dds = routePort("R", "do")->_parent;
    // A fatal assertion, because the next line reads entry 0. The count of 1 also shows that the
    // timestamp property is not added to the DDS port.
    ASSERT_EQ(dds.properties.count, 1);
    EXPECT_STREQ(dds.properties.properties[0].name, ROUTER_BUILTIN_DDS_ADAPTER_PORT_PROPERTY_NAME);
    EXPECT_FALSE(dds.propagateUnregister);
    // R does not set propagate_dispose. The port reports true even though a route's own default is
    // false, as the first test shows, so an omitted setting must not be taken as copied down.
    EXPECT_TRUE(dds.propagateDispose);
    // Without the timestamp setting no property is added, which ties the "yes" above to the
    // route's setting and not to the kind of port.
    EXPECT_EQ(routePort("Plain", "gi")->_parent.properties.count, 0);
}

// Puts a topic_route, a route and an auto_topic_route into one session, with a processor, a
// transformation and several ports left unnamed on purpose.
TEST_F(CfgFileTopicRouteTest, ATypicalConfigurationPassesTheSchema) {
    // Processors and transformations get automatic names before validation.
    EXPECT_TRUE(load(configuration(
        std::string("<topic_route name=\"T\"><filter_propagation><max_event_count>3"
                    "</max_event_count></filter_propagation>") +
        kTopicPorts +
        "</topic_route><route name=\"R\"><processor plugin_name=\"Lib::Proc\"/>"
        "<dds_input participant=\"1\"><transformation plugin_name=\"Lib::Tr\"/></dds_input>"
        "<output connection=\"C\"><creation_mode>ON_ROUTE_MATCH</creation_mode></output></route>"
        "<auto_topic_route name=\"A\"><input participant=\"1\"><allow_topic_name_filter>S*"
        "</allow_topic_name_filter></input><output participant=\"2\"/></auto_topic_route>")))
        << log_.text();
    // The service is requested as a second step, so the configuration has to get through both
    // load() and loadService().
    EXPECT_NE(loadService(), nullptr) << log_.text();
}

// Written out by hand because configuration() places its routes inside a session, and here the
// route has to sit directly under the domain_route.
TEST_F(CfgFileTopicRouteTest, RouteOutsideASessionIsRefused) {
    const std::string text = "<dds><routing_service name=\"S\"><domain_route name=\"D\">"
                             "<participant name=\"1\"/><route name=\"R\"/></domain_route>"
                             "</routing_service></dds>";
    EXPECT_FALSE(loadObjects(text));
    EXPECT_TRUE(logged("invalid parent")) << log_.text();
}

// Applies the same partial update twice to a live route. The first pass shows how written, omitted
// and retained settings are merged, and the second shows that an update without differences is
// reported as such.
TEST_F(CfgFileTopicRouteTest, UpdatesMergeTheChangeableSettings) {
    ASSERT_TRUE(
        loadObjects(configuration(std::string("<topic_route name=\"T\"><route_types>false"
                                              "</route_types><publish_with_original_info>true"
                                              "</publish_with_original_info><propagate_dispose>"
                                              "false</propagate_dispose>") +
                                  kTopicPorts + "</topic_route>")));
    ROUTERCfgFileTopicRoute *live = route("T");
    ASSERT_NE(live, nullptr);
    // Guards the starting point. The default for a topic_route is true, so the later check for
    // true proves a reset only if the value was false before the update.
    ASSERT_FALSE(live->_parent.propagateDispose);

    // Left-out settings: propagate_dispose and route_types go back to their defaults,
    // publish_with_original_info keeps its value.
    QELXMLUTILSObject *copy =
        updateCopy("S::D::Sess::T",
                   "<topic_route><periodic_action><sec>4</sec></periodic_action></topic_route>");
    // updateCopy() returns null when it refuses the text, so the copy has to be checked before its
    // user data is read.
    ASSERT_NE(copy, nullptr) << log_.text();
    // The parsed record hangs on the XML object as user data. It is reached through the copy and
    // must not be used after deleteCopy().
    auto *update = static_cast<ROUTERCfgFileTopicRoute *>(QELXMLUTILSObject_getUserData(copy));
    DDS_Long updated = 0;
    // The return value and the out parameter tell different things: 1 means that the merge
    // succeeded, while updated says whether the live route changed.
    ASSERT_EQ(ROUTERCfgFileTopicRoute_update(&updated, live, update), 1) << log_.text();
    // The copy goes away before the live route is examined, so the checks below also show that the
    // merged values do not depend on it.
    deleteCopy(copy);
    EXPECT_EQ(updated, 1);
    EXPECT_TRUE(live->_parent.propagateDispose);
    EXPECT_TRUE(live->_parent.routeTypes);
    EXPECT_TRUE(live->_parent.publishWithOriginalInfo);
    EXPECT_TRUE(live->_parent.periodicActionEnabled);
    EXPECT_EQ(live->_parent.periodicActionPeriod.sec, 4);
    // The live element took the new setting.
    EXPECT_NE(QELXMLUTILSObject_getFirstChildWithTag(element("S::D::Sess::T"), "periodic_action"),
              nullptr);

    // The same update again changes nothing.
    copy = updateCopy("S::D::Sess::T",
                      "<topic_route><periodic_action><sec>4</sec></periodic_action></topic_route>");
    ASSERT_NE(copy, nullptr);
    // Reset first, because the earlier call left 1 here and the point of this pass is to see 0.
    // The call itself still returns 1, as having nothing to change is not a failure.
    updated = 0;
    ASSERT_EQ(ROUTERCfgFileTopicRoute_update(
                  &updated, live,
                  static_cast<ROUTERCfgFileTopicRoute *>(QELXMLUTILSObject_getUserData(copy))),
              1);
    deleteCopy(copy);
    EXPECT_EQ(updated, 0);
}

// An update may not change the structure of its target. T has one input and one output and NoOut
// has no output, so the rows try to add a second input, a first output and a transformation.
TEST_F(CfgFileTopicRouteTest, UpdateCopiesMirrorTheTargetsPorts) {
    ASSERT_TRUE(loadObjects(configuration(
        std::string("<topic_route name=\"T\">") + kTopicPorts + "</topic_route>" +
        "<topic_route name=\"NoOut\"><input name=\"in\" participant=\"1\"/></topic_route>")));
    struct Case {
        const char *path;
        const char *text;
        const char *failure;
    } refused[] = {
        {"S::D::Sess::T", "<topic_route><input name=\"in\"/><input name=\"in2\"/></topic_route>",
         "inputs cannot be added in an update operation"},
        {"S::D::Sess::NoOut", "<topic_route><output name=\"out\"/></topic_route>",
         "outputs cannot be added in an update operation"},
        {"S::D::Sess::T", "<topic_route><transformation plugin_name=\"L::X\"/></topic_route>",
         "transformation cannot be added in an update operation"},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.text);
        // The rows share one loaded configuration, since the targets must stay in place. The log
        // is therefore cleared by hand, so that a message from an earlier row cannot satisfy this
        // one.
        log_.clear();
        EXPECT_EQ(updateCopy(c.path, c.text), nullptr);
        EXPECT_TRUE(logged(c.failure)) << log_.text();
    }

    // Without ports the copy gets stubs that stand for the target's first input and output.
    QELXMLUTILSObject *copy = updateCopy("S::D::Sess::T", "<topic_route/>");
    ASSERT_NE(copy, nullptr) << log_.text();
    auto *update = static_cast<ROUTERCfgFileTopicRoute *>(QELXMLUTILSObject_getUserData(copy));
    // The update text names no ports at all, so whatever is found here was created for the copy.
    // The name "out" and the topic Square checked below can come only from the target.
    ROUTERCfgFileRouteStreamPort *stubOut =
        ROUTERCfgFileTopicRoute_getFirstOutputStreamPort(update);
    ASSERT_NE(stubOut, nullptr);
    EXPECT_STREQ(QELXMLUTILSObject_getName(stubOut->_parent.xmlObject), "out");
    EXPECT_STREQ(stubOut->streamName, "Square");
    // Compares pointers: the stub leads to the live port record itself and not to an equal
    // duplicate, which lets an update find the port it stands for.
    EXPECT_EQ(ROUTERXmlObject_getUpdateTargetExtensionObject(stubOut->_parent.xmlObject),
              routePort("T", "out"));
    EXPECT_NE(ROUTERCfgFileTopicRoute_getFirstInputStreamPort(update), nullptr);
    // Comes last because stubOut and update are reached through the copy.
    deleteCopy(copy);
}

} // namespace
} // namespace qel::router::testing
