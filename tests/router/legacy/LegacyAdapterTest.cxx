// Adapters of the older single-table interface, run through the bridge: data routed by a real
// route of a running service, and the bridge's own refusals and failure paths.
#include "router/legacy/LegacyAdapter.h"

#include "OlderAdapter.hpp"
#include "ServiceTestSupport.hpp"
#include "router/service/TopicRoute.h"

#include <algorithm>
#include <string>
#include <vector>

namespace qel::router::testing {
namespace {

// The whole event text has to match, including its suffix: "create_stream_reader In" would not
// find "create_stream_reader In in session".
bool traced(const std::vector<std::string> &trace, const std::string &event) {
    return std::find(trace.begin(), trace.end(), event) != trace.end();
}

// The index of the first occurrence. An event that is missing gives the trace's size, which is
// behind every recorded one, so it fails when it is expected to come before another.
size_t positionOf(const std::vector<std::string> &trace, const std::string &event) {
    return static_cast<size_t>(std::find(trace.begin(), trace.end(), event) - trace.begin());
}

// Runs the older table behind a real service, with one route from stream "In" to stream "Out".
// Tests may change the table, but only before start(), which hands it over.
class LegacyRouteTest : public ServiceTest {
protected:
    void start() {
        route_ = startRoute(older_.table(), {"Sample"},
                            portXml("input", "In") + portXml("output", "Out"));
    }

    // Null until start() has run. A fatal failure inside start() only leaves that function, so the
    // tests check HasFailure() before they go on.
    ROUTERTopicRoute *route_ = nullptr;
    OlderAdapter older_;
    // Samples are passed as addresses of these values, and the tests compare the addresses. They
    // are members so that they outlive every sample still on its way.
    int values_[3] = {1, 2, 3};
};

TEST_F(LegacyRouteTest, DataRoutesThroughTheBridgeAndEverythingGoesInOrder) {
    start();
    ASSERT_FALSE(HasFailure());
    // Two batches of two and one samples, to show that the order holds across separate takes as
    // well as within one.
    older_.push("In", {&values_[0], &values_[1]});
    older_.push("In", {&values_[2]});
    ASSERT_TRUE(waitFor([this] { return older_.written("Out").size() == 3; })) << log_.text();
    // Compares pointers: the route and the bridge hand on the plug-in's own samples, uncopied and
    // in order.
    EXPECT_EQ(older_.written("Out"), (std::vector<void *>{&values_[0], &values_[1], &values_[2]}));
    // Waited for on its own, since seeing the third write does not mean that its loan has already
    // been given back.
    EXPECT_TRUE(waitFor([this] { return older_.outstandingLoans() == 0; }));
    const std::vector<std::string> created = older_.trace();
    EXPECT_TRUE(traced(created, "create_stream_reader In in session"));
    EXPECT_TRUE(traced(created, "create_stream_writer Out in session"));

    ASSERT_TRUE(ROUTERService_stop(services_[0])) << log_.text();
    EXPECT_EQ(older_.liveObjects(), 0);
    EXPECT_TRUE(older_.deleted());
    const std::vector<std::string> trace = older_.trace();
    // Children go before their parents: both streams before the session they were made in, and the
    // session before its connection. An older plug-in may still use the parent while it deletes a
    // child.
    EXPECT_LT(positionOf(trace, "delete_stream_reader In"), positionOf(trace, "delete_session"));
    EXPECT_LT(positionOf(trace, "delete_stream_writer Out"), positionOf(trace, "delete_session"));
    EXPECT_LT(positionOf(trace, "delete_session"), positionOf(trace, "delete_connection"));
}

// Streams come from the older plug-in's discovery reader through the bridge's embedded reader
// and its listener: an auto route made for the announced stream routes its data.
TEST_F(LegacyRouteTest, AnnouncedStreamsAreDiscoveredThroughTheBridgeAndRouted) {
    // One connection is both source and destination. The input admits just the stream "Square",
    // and the output has no filter of its own.
    ROUTERService *service =
        create(configXml("<types><struct name=\"T\"><member name=\"x\" type=\"int32\"/></struct>"
                         "</types><routing_service name=\"S\"><domain_route name=\"D\">"
                         "<connection name=\"C\" plugin_name=\"test.adapter\"><register_type "
                         "name=\"Sample\" type_ref=\"T\"/></connection><session name=\"S1\">"
                         "<auto_route name=\"ar\"><input name=\"in\" connection=\"C\">"
                         "<allow_stream_name_filter>Square</allow_stream_name_filter></input>"
                         "<output name=\"out\" connection=\"C\"/></auto_route>"
                         "</session></domain_route></routing_service>"),
               "S");
    ASSERT_NE(service, nullptr) << log_.text();
    // Must come before the start, because the configuration refers to the plug-in by the name
    // given here and has no library to load it from. The cast passes the older table through the
    // same entry point that newer adapters use.
    ASSERT_TRUE(ROUTERService_attachAdapterPlugin(
        service, reinterpret_cast<ROUTERPluginInstance *>(older_.table()), "test.adapter"));
    ASSERT_TRUE(ROUTERService_start(service)) << log_.text();
    // The announcement goes through the discovery reader, so the engine must have created that
    // reader first.
    ASSERT_TRUE(waitFor([this] { return older_.discoveryHandle(0) != nullptr; }));
    older_.announce("Square", "Sample");
    ROUTERTopicRoute *route = nullptr;
    ASSERT_TRUE(waitFor([&] {
        // A route made by an auto route is named after it and the stream: "ar" and "Square" give
        // "ar@Square". It appears some time after the announcement, hence the polling.
        route = ROUTERService_findTopicRoute(service, "D", "S1", "ar@Square");
        return route != nullptr && ROUTERTopicRoute_isRunning(route);
    })) << log_.text();
    older_.push("Square", {&values_[0], &values_[1]});
    // Written under the input stream's name, since the output is given no other.
    ASSERT_TRUE(waitFor([this] { return older_.written("Square").size() == 2; })) << log_.text();
    ASSERT_TRUE(ROUTERService_stop(service)) << log_.text();
    // No wait is needed here, unlike in the running route above: the service has stopped, so every
    // loan has to be back.
    EXPECT_EQ(older_.outstandingLoans(), 0);
}

// The older interface has no read and no write with parameters: a processor asking for them gets
// the engine's error for a missing operation, while take keeps working.
TEST_F(LegacyRouteTest, ReadAndWriteWithParametersAreNotAvailable) {
    start();
    ASSERT_FALSE(HasFailure());
    QEL_RoutingServiceRoute *route = route_->_route;
    QEL_RoutingServiceLoanedSamples loan{};
    // Drops the messages of the start, so that the checks below can match only what these calls
    // log.
    log_.clear();
    EXPECT_FALSE(
        QEL_RoutingServiceInput_read(QEL_RoutingServiceRoute_get_input_at(route, 0), &loan));
    EXPECT_TRUE(log_.contains("read operation not available")) << log_.text();
    QEL_RoutingServiceWriteParams params{};
    EXPECT_FALSE(QEL_RoutingServiceOutput_write_w_params(
        QEL_RoutingServiceRoute_get_output_at(route, 0), &values_[0], &params));
    EXPECT_TRUE(log_.contains("write_w_params operation not available")) << log_.text();
}

// Without a session pair the connection is every session, and the older plug-in gets none.
TEST_F(LegacyRouteTest, AnAdapterWithoutSessionDeletionMakesNoSessions) {
    // Half a pair is enough to switch sessions off: the table still has its create function, yet
    // the trace must not show a call to it. Otherwise the plug-in would be left with sessions that
    // nobody can delete.
    older_.table()->connection_delete_session = nullptr;
    start();
    ASSERT_FALSE(HasFailure());
    older_.push("In", {&values_[0]});
    ASSERT_TRUE(waitFor([this] { return older_.written("Out").size() == 1; })) << log_.text();
    const std::vector<std::string> trace = older_.trace();
    EXPECT_FALSE(traced(trace, "create_session"));
    EXPECT_TRUE(traced(trace, "create_stream_reader In without session"));
    EXPECT_TRUE(traced(trace, "create_stream_writer Out without session"));
}

// Calls the bridge's function table directly, without a service, so each refusal and each null
// entry can be seen on its own.
class LegacyBridgeTest : public ServiceTest {
protected:
    QEL_RoutingServiceEnvironment env_{};
    OlderAdapter older_;
};

TEST_F(LegacyBridgeTest, WrappingNeedsTheThreeAdapterOperations) {
    struct Case {
        int missing; // 0 delete, 1 create connection, 2 delete connection
        const char *message;
        bool deletesOldTable;
    };
    // With no delete function there is no way to delete the older table, so the first case leaves
    // it alone. In the other two the failed wrap still takes the table over and deletes it.
    const Case cases[] = {
        {0, "delete adapter plugin function not defined", false},
        {1, "create connection function not defined", true},
        {2, "delete connection function not defined", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        // A new one for each case, because its table is altered and in two cases deleted.
        OlderAdapter older;
        QEL_RoutingServiceAdapterPlugin *table = older.table();
        if (c.missing == 0) {
            table->adapter_plugin_delete = nullptr;
        } else if (c.missing == 1) {
            table->adapter_plugin_create_connection = nullptr;
        } else {
            table->adapter_plugin_delete_connection = nullptr;
        }
        log_.clear();
        EXPECT_EQ(ROUTERLegacyAdapter_new(table, &env_), nullptr);
        EXPECT_TRUE(log_.contains(c.message)) << log_.text();
        EXPECT_TRUE(log_.contains("ROUTERLegacyAdapter initialization failure")) << log_.text();
        EXPECT_EQ(older.deleted(), c.deletesOldTable);
    }

    QEL_RoutingServiceAdapterPluginExt *bridge = ROUTERLegacyAdapter_new(older_.table(), &env_);
    ASSERT_NE(bridge, nullptr);
    // The engine tells a current adapter table by this value, so the bridge has to carry it even
    // though the table it wraps does not.
    EXPECT_EQ(bridge->_init, QEL_ROUTING_SERVICE_ADAPTER_PLUGIN_EXT_CLASS_ID);
    EXPECT_EQ(bridge->plugin_version.major, 3);
    EXPECT_EQ(bridge->plugin_version.minor, 2);
    EXPECT_EQ(bridge->plugin_version.release, 1);
    EXPECT_EQ(bridge->_rs_version.major, QEL_ROUTING_SERVICE_VERSION_MAJOR);
    // Deleting the bridge is passed on to the wrapped table, so the caller deletes just the
    // bridge.
    bridge->plugin_delete(bridge, &env_);
    EXPECT_TRUE(older_.deleted());
}

// What the engine's side of the listener saw: the reader it was last given, and how often it was
// called.
struct ListenerCalls {
    QEL_RoutingServiceStreamReaderExt *reader = nullptr;
    int count = 0;
};

void onData(QEL_RoutingServiceStreamReaderExt *reader, void *listenerData) {
    auto *calls = static_cast<ListenerCalls *>(listenerData);
    calls->reader = reader;
    ++calls->count;
}

TEST_F(LegacyBridgeTest, ConnectionsPresentWhatTheOlderTableOffers) {
    QEL_RoutingServiceAdapterPluginExt *bridge = ROUTERLegacyAdapter_new(older_.table(), &env_);
    ASSERT_NE(bridge, nullptr);
    ListenerCalls calls;
    // Stands in for the engine's listener on input discovery. The one for output discovery is
    // passed as null.
    const QEL_RoutingServiceStreamReaderListenerExt input{onData, &calls};
    QEL_RoutingServiceConnectionExt *connection = bridge->create_connection(
        bridge->adapter_plugin_data, "S", "G", nullptr, &input, nullptr, 0, nullptr, &env_);
    ASSERT_NE(connection, nullptr) << log_.text();
    // A null entry is how the connection says that an operation does not exist, so what the older
    // table cannot do must be null here and not a function that fails.
    EXPECT_NE(connection->create_session, nullptr);
    EXPECT_NE(connection->get_input_stream_discovery_reader, nullptr);
    EXPECT_EQ(connection->get_output_stream_discovery_reader, nullptr);
    EXPECT_EQ(connection->lookup_builtin_stream_reader, nullptr);
    EXPECT_EQ(connection->update, nullptr);
    EXPECT_STREQ(connection->to_string(connection->connection_data, &env_),
                 "older adapter connection");

    // One embedded reader, re-initialized on the handle of each call.
    QEL_RoutingServiceStreamReaderExt *first =
        connection->get_input_stream_discovery_reader(connection->connection_data, &env_);
    QEL_RoutingServiceStreamReaderExt *second =
        connection->get_input_stream_discovery_reader(connection->connection_data, &env_);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    // The second call has created a new older reader, handle 1, and the embedded bridge reader has
    // to point at that one and no longer at handle 0.
    EXPECT_EQ(reinterpret_cast<ROUTERLegacyStreamReader *>(second)->legacyStreamReader,
              older_.discoveryHandle(1));
    EXPECT_EQ(second->read, nullptr);
    EXPECT_EQ(second->take_w_selector, nullptr);
    EXPECT_EQ(second->create_stream_request, nullptr);

    // The older plug-in's callback reaches the engine's listener with the bridge reader.
    const QEL_RoutingServiceStreamReaderListener *told = older_.inputDiscoveryListener();
    ASSERT_NE(told, nullptr);
    // Plays the older plug-in announcing data on its own handle. The engine knows nothing of that
    // handle, so the bridge has to replace it with its own reader before it calls onData.
    told->on_data_available(older_.discoveryHandle(1), told->listener_data);
    EXPECT_EQ(calls.count, 1);
    EXPECT_EQ(calls.reader, second);

    // A reader created with an error is deleted again: the older plug-in keeps nothing.
    older_.readerErrorWithHandle = true;
    QEL_RoutingServiceStreamInfo info{};
    info.stream_name = const_cast<char *>("In");
    // The connection and its discovery objects are still alive, so the count is compared with this
    // value and not with zero.
    const int before = older_.liveObjects();
    EXPECT_EQ(connection->create_stream_reader(connection->connection_data, nullptr, &info, nullptr,
                                               nullptr, &env_),
              nullptr);
    EXPECT_TRUE(log_.contains("legacy stream reader creation failure")) << log_.text();
    EXPECT_TRUE(traced(older_.trace(), "delete_stream_reader In"));
    EXPECT_EQ(older_.liveObjects(), before);

    // The connection goes before the plug-in that made it. The count is read in between, to show
    // that deleting the connection alone releases all that is left of it, the discovery reader
    // included.
    bridge->delete_connection(bridge->adapter_plugin_data, connection, &env_);
    EXPECT_EQ(older_.liveObjects(), 0);
    bridge->plugin_delete(bridge, &env_);
}

} // namespace
} // namespace qel::router::testing
