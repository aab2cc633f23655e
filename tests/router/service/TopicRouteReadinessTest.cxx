// When a route's port may be enabled and when it must go, by creation mode, type availability,
// domain match and the ports of the other side.
#include "router/service/StreamPort.h"
#include "router/service/TopicRoute.h"

#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qel::router::testing {
namespace {

constexpr int IMMEDIATE = ROUTER_XML_STREAM_PORT_CREATION_MODE_IMMEDIATE;
constexpr int DOMAIN = ROUTER_XML_STREAM_PORT_CREATION_MODE_ON_DOMAIN_MATCH;
constexpr int ROUTE = ROUTER_XML_STREAM_PORT_CREATION_MODE_ON_ROUTE_MATCH;
constexpr int DOMAIN_OR_ROUTE = ROUTER_XML_STREAM_PORT_CREATION_MODE_ON_DOMAIN_OR_ROUTE_MATCH;
constexpr int DOMAIN_AND_ROUTE = ROUTER_XML_STREAM_PORT_CREATION_MODE_ON_DOMAIN_AND_ROUTE_MATCH;
constexpr int OTHER = ROUTER_XML_STREAM_PORT_CREATION_MODE_ANOTHER_TAG;

// The three inputs that the table varies for each port: its creation mode, whether its type is
// known and whether its stream has matched in the domain.
struct PortState {
    int mode;
    bool typed;
    bool matched;
};

// A port reduced to what readiness reads, with its information entry.
struct Port {
    ROUTERStreamPort port{};
    ROUTERTopicRouteStreamPortInfo *info = nullptr;

    // The type flag belongs to the port but the match flag belongs to the entry, so the match can
    // be set only after the entry has been created.
    explicit Port(const PortState &state) {
        port._creationMode = state.mode;
        port._isStreamTypeAvailable = state.typed ? 1 : 0;
        info = ROUTERTopicRouteStreamPortInfo_new(&port);
        info->streamMatch = state.matched ? 1 : 0;
    }
    // The entry must already be out of any list when this runs, because its node goes away with
    // it.
    ~Port() { ROUTERTopicRouteStreamPortInfo_delete(info); }
};

// Readiness and the need to disable are expected separately because they are not opposites. No row
// has both true, but both can be false, meaning an enabled port may stay and a disabled one is not
// enabled.
struct Case {
    const char *label;
    PortState self;
    std::vector<PortState> peers; // empty: no peers at all
    bool ready;
    bool mustDisable;
};

// Each row sets up one port and its peers and checks both answers. Take a typed port in route mode
// whose peers are typedImmediate and unmatchedDomain: the second peer lacks the domain match its
// own mode demands, so the port is not ready and must be disabled. With typedImmediate and another
// typed route-mode port as peers it is ready, so two ports that wait on the route do not block
// each other.
TEST(TopicRouteReadinessTest, CreationModesDecideReadinessAndDisabling) {
    // This peer satisfies its own mode and never stands in the way of a route match; the next two
    // each fail for one reason, a missing domain match and a missing type.
    const PortState typedImmediate{IMMEDIATE, true, false};
    const PortState unmatchedDomain{DOMAIN, true, false};
    const PortState untyped{IMMEDIATE, false, false};
    const Case cases[] = {
        {"immediate with a type", {IMMEDIATE, true, false}, {}, true, false},
        {"any mode without a type", {IMMEDIATE, false, true}, {}, false, true},
        {"other mode without a type", {OTHER, false, true}, {}, false, true},
        {"domain match", {DOMAIN, true, true}, {}, true, false},
        {"domain match lost", {DOMAIN, true, false}, {typedImmediate}, false, true},
        {"route match without peers", {ROUTE, true, false}, {}, true, false},
        {"route match with ready peers",
         {ROUTE, true, false},
         {typedImmediate, {ROUTE, true, false}},
         true,
         false},
        {"route match, a peer without its domain match",
         {ROUTE, true, true},
         {typedImmediate, unmatchedDomain},
         false,
         true},
        {"route match, a peer without a type", {ROUTE, true, false}, {untyped}, false, true},
        {"domain or route: domain alone",
         {DOMAIN_OR_ROUTE, true, true},
         {unmatchedDomain},
         true,
         false},
        {"domain or route: route alone",
         {DOMAIN_OR_ROUTE, true, false},
         {typedImmediate},
         true,
         false},
        {"domain or route: neither",
         {DOMAIN_OR_ROUTE, true, false},
         {unmatchedDomain},
         false,
         true},
        {"domain and route: both", {DOMAIN_AND_ROUTE, true, true}, {typedImmediate}, true, false},
        {"domain and route: no domain match",
         {DOMAIN_AND_ROUTE, true, false},
         {typedImmediate},
         false,
         true},
        {"domain and route: a peer must go",
         {DOMAIN_AND_ROUTE, true, true},
         {untyped},
         false,
         true},
        {"another mode keeps its state", {OTHER, true, true}, {typedImmediate}, false, false},
        {"a peer of another mode prevents a route match but never demands disabling",
         {ROUTE, true, false},
         {{OTHER, true, true}},
         false,
         false},
    };
    qel::testing::LogCapture log;
    for (const Case &c : cases) {
        // Adds the row's label to any failure message from this iteration, since all rows share
        // the same two expectations.
        SCOPED_TRACE(c.label);
        Port self(c.self);
        // Peers are held by pointer so that growth of the vector does not move them: each entry
        // was created from the address of its port, and copying a Port would delete the entry
        // twice.
        std::vector<std::unique_ptr<Port>> peers;
        REDAInlineList peerList;
        REDAInlineList_init(&peerList);
        for (const PortState &peer : c.peers) {
            peers.push_back(std::make_unique<Port>(peer));
            REDAInlineList_addNodeToBackEA(&peerList, &peers.back()->info->_node);
        }
        // The port under test is not in the list it is judged against, so only the other side
        // influences the result. The engine returns an int, which is reduced to a bool for the
        // comparison.
        EXPECT_EQ(ROUTERTopicRouteStreamPortInfo_isReadyToEnableStreamPort(self.info, &peerList) !=
                      0,
                  c.ready);
        EXPECT_EQ(ROUTERTopicRouteStreamPortInfo_needToDisableStreamPort(self.info, &peerList) != 0,
                  c.mustDisable);
        // Unlinks the entries before the vector destroys the ports and, with them, the entries.
        for (auto &peer : peers) {
            REDAInlineList_removeNodeEA(&peerList, &peer->info->_node);
        }
    }
}

// Covers adding, finding and removing entries by port address. The ports are left zeroed because
// only their identity matters here.
TEST(TopicRouteReadinessTest, EntriesAreIndexedOnceAndAPortIsListedOnce) {
    qel::testing::LogCapture log;
    ROUTERStreamPort a{};
    ROUTERStreamPort b{};
    REDAInlineList list;
    REDAInlineList_init(&list);
    ASSERT_TRUE(ROUTERTopicRoute_addTopicRouteStreamPortInfo(&list, &a));
    ASSERT_TRUE(ROUTERTopicRoute_addTopicRouteStreamPortInfo(&list, &b));
    // The second attempt for the same port has to fail and leave a log message, and the lookups
    // that follow still find a at index 0 and b at index 1.
    EXPECT_FALSE(ROUTERTopicRoute_addTopicRouteStreamPortInfo(&list, &a));
    EXPECT_TRUE(log.contains("StreamPort already in list")) << log.text();
    EXPECT_EQ(ROUTERTopicRoute_findTopicRouteStreamPortInfo(&list, &a)->_index, 0);
    EXPECT_EQ(ROUTERTopicRoute_findTopicRouteStreamPortInfo(&list, &b)->_index, 1);
    ASSERT_TRUE(ROUTERTopicRoute_removeTopicRouteStreamPortInfo(&list, &a));
    // The entry is already gone, so a repeated removal reports failure instead of passing
    // silently.
    EXPECT_FALSE(ROUTERTopicRoute_removeTopicRouteStreamPortInfo(&list, &a));
    EXPECT_TRUE(log.contains("StreamPort does not belong to this route"));
    // Removing a does not renumber the rest: b keeps index 1 although it is now the only entry, so
    // an index is not a position in the list.
    EXPECT_EQ(ROUTERTopicRoute_findTopicRouteStreamPortInfo(&list, &b)->_index, 1);
    ASSERT_TRUE(ROUTERTopicRoute_removeTopicRouteStreamPortInfo(&list, &b));
}

} // namespace
} // namespace qel::router::testing
