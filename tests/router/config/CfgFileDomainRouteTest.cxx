// Domain routes: structure checks, the enabled attribute, look-ups, iteration and updates.
#include "CfgTestSupport.hpp"

#include "router/config/CfgFileAbstractConnection.h"
#include "router/config/CfgFileDomainRoute.h"
#include "router/config/CfgFileService.h"
#include "router/config/CfgFileSession.h"

#include <string>

namespace qel::router::testing {
namespace {

using CfgFileDomainRouteTest = CfgTest;

// One row of the structure check: the markup put inside the domain route, and whether loadService
// is then expected to return a service.
struct DomainRouteCase {
    const char *content;
    bool accepted;
};

// Loading the text succeeds for each row; a refusal comes from loadService, when objects are built
// from the elements. A lone session is refused, while an empty route or a lone participant passes.
// In the last row the session precedes its connection, so the check has to look at the finished
// route and not at what was read before the session.
TEST_F(CfgFileDomainRouteTest, SessionsNeedAConnection) {
    const DomainRouteCase cases[] = {
        {"<session name=\"T\"/>", false},
        {"", true},
        {"<participant name=\"P\"/>", true},
        {"<session name=\"T\"/><connection name=\"C\" plugin_name=\"X::Y\"/>", true},
    };
    for (const DomainRouteCase &c : cases) {
        SCOPED_TRACE(c.content);
        // The rows reuse the names S and D, so a row must not find what an earlier one loaded.
        freshParser();
        ASSERT_TRUE(load(std::string("<dds><routing_service name=\"S\"><domain_route name=\"D\">") +
                         c.content + "</domain_route></routing_service></dds>"))
            << log_.text();
        EXPECT_EQ(loadService() != nullptr, c.accepted) << log_.text();
        if (!c.accepted) {
            // Ties the refusal to the missing connection; a null service for another reason would
            // fail here.
            EXPECT_TRUE(log_.contains(
                "A DomainRoute configuration requires at least one connection/participant"))
                << log_.text();
        }
    }
}

struct PlacementCase {
    const char *document;
    bool loads; // the load itself succeeds; the service is then refused
};

// Misplacement is noticed at two stages. A domain route directly under the root already fails the
// load, whereas a misplaced session, participant or connection loads and makes loadService return
// null. Both stages log the same message.
TEST_F(CfgFileDomainRouteTest, ObjectsOutOfPlaceAreRefused) {
    const PlacementCase cases[] = {
        {"<dds><domain_route name=\"D\"/></dds>", false},
        {"<dds><routing_service name=\"S\"><session name=\"T\"/></routing_service></dds>", true},
        {"<dds><routing_service name=\"S\"><participant name=\"P\"/></routing_service></dds>",
         true},
        {"<dds><routing_service name=\"S\"><domain_route name=\"D\"><session name=\"T\">"
         "<connection name=\"C\" plugin_name=\"X::Y\"/></session><participant name=\"P\"/>"
         "</domain_route></routing_service></dds>",
         true},
    };
    for (const PlacementCase &c : cases) {
        SCOPED_TRACE(c.document);
        freshParser();
        // With schema validation off, the misplaced elements are left to the parser's own parent
        // check, which is what logs the expected message.
        property_.enforce_xsd_validation = DDS_BOOLEAN_FALSE;
        // Cleared so that the message found below comes from this row and not from the one before
        // it.
        log_.clear();
        ASSERT_EQ(load(c.document), c.loads) << log_.text();
        if (c.loads) {
            EXPECT_EQ(loadService(), nullptr);
        }
        EXPECT_TRUE(log_.contains("invalid parent")) << log_.text();
    }
}

// The enabled field counts for accepted rows alone; a refused row has no domain route to read it
// from.
struct EnabledCase {
    const char *attribute;
    bool accepted;
    bool enabled;
};

// A missing attribute means enabled, so the empty row expects true. A value that is no boolean is
// not read as false but refuses the whole service, as the row with "maybe" shows.
TEST_F(CfgFileDomainRouteTest, EnabledAttributeOfADomainRoute) {
    property_.enforce_xsd_validation = DDS_BOOLEAN_FALSE;
    const EnabledCase cases[] = {
        {"enabled=\"false\"", true, false},
        {"", true, true},
        {"enabled=\"true\"", true, true},
        {"enabled=\"maybe\"", false, false},
    };
    for (const EnabledCase &c : cases) {
        SCOPED_TRACE(c.attribute);
        freshParser();
        property_.enforce_xsd_validation = DDS_BOOLEAN_FALSE;
        ASSERT_TRUE(load(std::string("<dds><routing_service name=\"S\"><domain_route name=\"D\" ") +
                         c.attribute + "/></routing_service></dds>"));
        auto *service = static_cast<ROUTERCfgFileService *>(loadService());
        ASSERT_EQ(service != nullptr, c.accepted) << log_.text();
        if (c.accepted) {
            ROUTERCfgFileDomainRoute *route = ROUTERCfgFileService_findDomainRoute(service, "D");
            ASSERT_NE(route, nullptr);
            // Compares against zero first, since the field is a DDS boolean and the expected value
            // a C++ bool.
            EXPECT_EQ(route->enabled != 0, c.enabled);
        }
    }
}

// Sessions and connections are interleaved in the order T, C, P, U, so both iterations have to
// step over children of the other kind to give the right answer.
TEST_F(CfgFileDomainRouteTest, DomainRouteLooksUpAndIteratesItsChildren) {
    ASSERT_TRUE(load(R"xml(<dds><routing_service name="S"><domain_route name="D">
      <session name="T"/>
      <connection name="C" plugin_name="X::Y"/>
      <participant name="P"/>
      <session name="U"/>
    </domain_route></routing_service></dds>)xml"))
        << log_.text();
    auto *service = static_cast<ROUTERCfgFileService *>(loadService());
    ASSERT_NE(service, nullptr) << log_.text();
    ROUTERCfgFileDomainRoute *route = ROUTERCfgFileService_findDomainRoute(service, "D");
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(ROUTERCfgFileDomainRoute_getParentXmlService(route), service);

    ROUTERCfgFileAbstractConnection *first =
        ROUTERCfgFileDomainRoute_getFirstAbstractConnection(route);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->name, "C");
    // Connections and participants form one sequence in document order: C is a connection, P a
    // participant, and the session U after them is not returned.
    ROUTERCfgFileAbstractConnection *second =
        ROUTERCfgFileDomainRoute_getNextAbstractConnection(route, first);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->name, "P");
    EXPECT_EQ(ROUTERCfgFileDomainRoute_getNextAbstractConnection(route, second), nullptr);

    ROUTERCfgFileSession *t = ROUTERCfgFileDomainRoute_getFirstSession(route);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->name, "T");
    // Going from T to U means passing C and P, which lie between the two sessions.
    ROUTERCfgFileSession *u = ROUTERCfgFileDomainRoute_getNextSession(route, t);
    ASSERT_NE(u, nullptr);
    EXPECT_STREQ(u->name, "U");
    EXPECT_EQ(ROUTERCfgFileDomainRoute_getNextSession(route, u), nullptr);

    // Look-ups go by kind as well as by name. T exists but is a session, and C is a connection but
    // not a participant, so both give null just like the unknown name "Nobody".
    EXPECT_EQ(ROUTERCfgFileDomainRoute_lookUpAbstractConnection(route, "T"), nullptr);
    EXPECT_EQ(ROUTERCfgFileDomainRoute_lookUpAbstractConnection(route, "C"), first);
    EXPECT_EQ(ROUTERCfgFileDomainRoute_lookUpParticipant(route, "C"), nullptr);
    EXPECT_NE(ROUTERCfgFileDomainRoute_lookUpParticipant(route, "P"), nullptr);
    EXPECT_EQ(ROUTERCfgFileDomainRoute_lookUpParticipant(route, "Nobody"), nullptr);
    // The service's path look-ups keep the same distinction: D::C and D::T name existing children,
    // but of the wrong kind for the function asked.
    EXPECT_EQ(ROUTERCfgFileService_findSession(service, "D::C"), nullptr);
    EXPECT_EQ(ROUTERCfgFileService_findAbstractConnection(service, "D::T"), nullptr);
}

// The live route is disabled and has a status period of 6; the snippet brings nothing but a
// sampling period of 9. The copy must therefore hold 6 and 9 together, and the merge must leave
// both in the live document.
TEST_F(CfgFileDomainRouteTest, DomainRouteUpdateStartsFromTheLiveSettings) {
    ASSERT_TRUE(load(R"xml(<dds><routing_service name="S">
      <domain_route name="D" enabled="false">
        <entity_monitoring><status_publication_period><sec>6</sec></status_publication_period></entity_monitoring>
        <session name="T"/>
        <participant name="P"/>
      </domain_route>
    </routing_service></dds>)xml"))
        << log_.text();
    auto *service = static_cast<ROUTERCfgFileService *>(loadService());
    ASSERT_NE(service, nullptr) << log_.text();
    ROUTERCfgFileDomainRoute *live = ROUTERCfgFileService_findDomainRoute(service, "D");
    ASSERT_NE(live, nullptr);
    // An update copy carries no session or participant, and is not checked for them.
    QELXMLUTILSObject *copy = updateCopy(
        "S::D", "<domain_route><entity_monitoring><statistics_sampling_period>"
                "<sec>9</sec></statistics_sampling_period></entity_monitoring></domain_route>");
    ASSERT_NE(copy, nullptr) << log_.text();
    auto *update = static_cast<ROUTERCfgFileDomainRoute *>(QELXMLUTILSObject_getUserData(copy));
    // The snippet omits the attribute, whose default is enabled, so false can only have come from
    // the live route.
    EXPECT_FALSE(update->enabled);
    EXPECT_EQ(update->entityMonitoring.publishStatusPeriod.sec, 6);
    EXPECT_EQ(update->entityMonitoring.statsSamplingPeriod.sec, 9);
    DDS_Long updated = 0;
    ASSERT_EQ(ROUTERCfgFileDomainRoute_update(&updated, live, update), 1) << log_.text();
    // The running domain route compares the settings itself.
    EXPECT_EQ(updated, 0);
    // The live object keeps its 1 although the update carried 9; the new value is looked for below
    // in the live element instead.
    EXPECT_EQ(live->entityMonitoring.statsSamplingPeriod.sec, 1);
    // Both periods must end up under the same monitoring element, which is still the route's first
    // child.
    QELXMLUTILSObject *monitoring = QELXMLUTILSObject_getFirstChild(live->xmlObject);
    ASSERT_NE(monitoring, nullptr);
    EXPECT_STREQ(QELXMLUTILSObject_getTagName(monitoring), "entity_monitoring");
    EXPECT_NE(QELXMLUTILSObject_getFirstChildWithTag(monitoring, "statistics_sampling_period"),
              nullptr);
    EXPECT_NE(QELXMLUTILSObject_getFirstChildWithTag(monitoring, "status_publication_period"),
              nullptr);
}

// An update that names the live children merges into them and leaves the names their objects
// (and the session's record of each connection) point to readable.
TEST_F(CfgFileDomainRouteTest, DomainRouteUpdateNamingItsChildrenKeepsTheirNames) {
    ASSERT_TRUE(load("<dds/>"));
    ASSERT_TRUE(load(R"xml(<dds><routing_service name="S"><domain_route name="D">
      <connection name="C" plugin_name="X::Y"/>
      <session name="T"/>
    </domain_route></routing_service></dds>)xml"))
        << log_.text();
    auto *service = static_cast<ROUTERCfgFileService *>(loadService());
    ASSERT_NE(service, nullptr) << log_.text();
    ROUTERCfgFileDomainRoute *live = ROUTERCfgFileService_findDomainRoute(service, "D");
    ASSERT_NE(live, nullptr);
    ROUTERCfgFileAbstractConnection *connection =
        ROUTERCfgFileDomainRoute_getFirstAbstractConnection(live);
    ROUTERCfgFileSession *session = ROUTERCfgFileDomainRoute_getFirstSession(live);
    ASSERT_NE(connection, nullptr);
    ASSERT_NE(session, nullptr);
    // The session keeps a record for the connection, with a name pointer of its own that must stay
    // valid through the updates.
    ROUTERCfgFileSessionAdapterInfo *info =
        ROUTERCfgFileSession_findSessionAdapterInfo(session, connection);
    ASSERT_NE(info, nullptr);
    // The update schema does not admit an element that names itself, so validation has to be off
    // for this snippet to reach the merge.
    property_.enforce_xsd_validation = DDS_BOOLEAN_FALSE;
    // The second round merges into elements the first one has already changed, after that round's
    // copy has been deleted.
    for (int round = 0; round < 2; ++round) {
        QELXMLUTILSObject *copy = updateCopy(
            "S::D", "<domain_route name=\"D\"><connection name=\"C\" plugin_name=\"X::Y\"/>"
                    "<session name=\"T\"/></domain_route>");
        ASSERT_NE(copy, nullptr) << log_.text();
        DDS_Long updated = 0;
        ASSERT_EQ(ROUTERCfgFileDomainRoute_update(
                      &updated, live,
                      static_cast<ROUTERCfgFileDomainRoute *>(QELXMLUTILSObject_getUserData(copy))),
                  1)
            << log_.text();
        // The copy goes before the names are read. If the merge had left a live name pointing into
        // the copy, the comparisons below would read released text.
        deleteCopy(copy);
        EXPECT_STREQ(connection->name, "C");
        EXPECT_STREQ(session->name, "T");
        EXPECT_STREQ(info->connectionName, "C");
    }
}

} // namespace
} // namespace qel::router::testing
