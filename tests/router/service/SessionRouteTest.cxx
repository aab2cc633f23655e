// The service's operations on routes and auto routes by fully qualified name, with their
// refusals, the processor look-up, what a session does with a route or auto route that cannot
// follow it, and a stream announced again while a route's input is being made.
#include "ScriptedAdapter.hpp"

#include "router/config/CfgFileAutoTopicRoute.h"
#include "router/config/CfgFileParser.h"
#include "router/config/CfgFileTopicRoute.h"
#include "router/service/AutoTopicRoute.h"
#include "router/service/Session.h"
#include "router/service/TopicRoute.h"

#include <memory>
#include <mutex>

#include <pthread.h>
#include <sched.h>

namespace qel::router::testing {
namespace {

using Names = std::vector<std::string>;

// The attributes are pasted directly behind the closing quote of the name, so they must begin with
// a space: " enabled=\"false\"" gives a tag reading name="off" enabled="false".
std::string genericRoute(const char *name, const char *in, const char *out,
                         const char *attributes = "") {
    return std::string("<route name=\"") + name + "\"" + attributes +
           "><input name=\"in\" connection=\"C1\"><stream_name>" + in +
           "</stream_name><registered_type_name>ShapeType</registered_type_name></input>"
           "<output name=\"out\" connection=\"C2\"><stream_name>" +
           out +
           "</stream_name><registered_type_name>ShapeType</registered_type_name></output>"
           "</route>";
}

// The three entities follow different streams, so an announcement concerns one of them at a time:
// Square the auto route, Circle the route r, and Oval, which is not announced in these tests, the
// disabled route.
const std::string kSession = "<auto_route name=\"ar\"><input name=\"in\" connection=\"C1\">"
                             "<allow_stream_name_filter>Square</allow_stream_name_filter></input>"
                             "<output name=\"out\" connection=\"C2\"/></auto_route>" +
                             genericRoute("r", "Circle", "CircleCopy") +
                             genericRoute("off", "Oval", "OffCopy", " enabled=\"false\"");

class SessionRouteTest : public ScriptedServiceTest {
protected:
    // Finds a configuration entity by its qualified name and casts it to Cfg. A wrong kind is
    // reported but the cast still happens, so the caller must name the Cfg type that belongs to
    // expectedKind.
    template <typename Cfg> Cfg *entity(const char *fullName, int expectedKind) {
        void *object = nullptr;
        DDS_UnsignedLong kind = 0;
        if (!ROUTERService_findEntity(service_, &object, &kind, fullName)) {
            ADD_FAILURE() << fullName << " not found";
            return nullptr;
        }
        EXPECT_EQ(kind, static_cast<DDS_UnsignedLong>(expectedKind));
        return static_cast<Cfg *>(object);
    }

    void *processor(const char *fullName) {
        return ROUTERService_lookUpProcessor(service_, fullName);
    }

    ROUTERService *service_ = nullptr;
};

TEST_F(SessionRouteTest, RoutesAndAutoRoutesByFullyQualifiedName) {
    service_ = createAndAttach(sessionService(kSession));
    ASSERT_NE(service_, nullptr) << log_.text();
    // The service exists but has not been started, and the look-up refuses on that ground before
    // the name matters.
    EXPECT_EQ(processor("D::S1::r"), nullptr);
    EXPECT_TRUE(log_.contains("service not started")) << log_.text();
    ASSERT_TRUE(ROUTERService_start(service_)) << log_.text();
    ROUTERSession *session = ROUTERService_findSession(service_, "D", "S1");
    auto *rCfg = entity<ROUTERCfgFileTopicRoute>("D::S1::r", ROUTER_CFG_ENTITY_KIND_ROUTE);
    auto *offCfg = entity<ROUTERCfgFileTopicRoute>("D::S1::off", ROUTER_CFG_ENTITY_KIND_ROUTE);
    auto *arCfg =
        entity<ROUTERCfgFileAutoTopicRoute>("D::S1::ar", ROUTER_CFG_ENTITY_KIND_AUTO_ROUTE);
    ASSERT_TRUE(rCfg && offCfg && arCfg);
    // The configuration entity points to the running object built from it; the look-up by name
    // must lead to the same object.
    auto *r = static_cast<ROUTERTopicRoute *>(rCfg->_parent.object);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(ROUTERService_findTopicRoute(service_, "D", "S1", "r"), r);
    EXPECT_EQ(ROUTERService_findAutoTopicRoute(service_, "D", "S1", "ar"), arCfg->_parent.object);
    log_.clear();
    EXPECT_EQ(ROUTERService_findTopicRoute(service_, "D", "S1", "nope"), nullptr);
    EXPECT_EQ(ROUTERService_findTopicRoute(service_, "D", "nope", "r"), nullptr);
    EXPECT_EQ(ROUTERService_findAutoTopicRoute(service_, "nope", "S1", "ar"), nullptr);
    EXPECT_EQ(ROUTERService_getTopicRouteStatus(service_, "D", "S1", "nope"), nullptr);
    // These look-ups return null for unknown names without logging, unlike the processor look-up
    // below, which logs why it refuses.
    EXPECT_EQ(log_.text(), "");
    const ROUTERTopicRouteStatus *status =
        ROUTERService_getTopicRouteStatus(service_, "D", "S1", "r");
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->enabled);
    // A disabled route still has a status, which tells that it is disabled; null is kept for
    // routes that do not exist.
    EXPECT_FALSE(ROUTERService_getTopicRouteStatus(service_, "D", "S1", "off")->enabled);

    // The processor of an enabled route; refusals for other kinds, unknown names and routes whose
    // processor is not enabled.
    EXPECT_EQ(processor("D::S1::r"), ROUTERTopicRoute_getProcessor(r));
    // Checked separately because two null pointers would also have passed the comparison above.
    EXPECT_NE(processor("D::S1::r"), nullptr);
    struct Refusal {
        const char *name;
        const char *message;
    } refusals[] = {{"D::S1", "the specified entity is not a Processor"},
                    {"D::S1::nope", "transformation D::S1::nope not found"},
                    {"D::S1::off", "Processor not enabled"}};
    for (const Refusal &refusal : refusals) {
        // Cleared for each case so that an earlier case's message cannot satisfy a later one.
        log_.clear();
        EXPECT_EQ(processor(refusal.name), nullptr) << refusal.name;
        EXPECT_TRUE(log_.contains(refusal.message)) << log_.text();
    }

    // Enabled through the service, the configuration still says disabled.
    ASSERT_TRUE(ROUTERService_enableTopicRoute(service_, offCfg)) << log_.text();
    // Enabling acts on the running route and leaves the configuration's flag as loaded, so the
    // flag does not tell whether the route is enabled now. The processor look-up follows the
    // running state.
    EXPECT_FALSE(offCfg->_parent.enabled);
    EXPECT_NE(processor("D::S1::off"), nullptr);
    ASSERT_TRUE(ROUTERService_disableTopicRoute(service_, offCfg)) << log_.text();
    EXPECT_EQ(processor("D::S1::off"), nullptr);

    adapter_.announce("C1", true, "Square", "ShapeType");
    adapter_.announce("C1", true, "Circle", "ShapeType");
    ASSERT_TRUE(waitFor([&] {
        // The configured routes come first, in the order of the configuration, and the generated
        // one is appended, although the auto route stands before them in the XML.
        return routeNames(session) == Names{"r", "off", "ar@Square"};
    })) << log_.text();
    ASSERT_TRUE(recorder_.waitForStreamEvents(2)); // the dispatch is over
    // A pause is tested on a route known to be running; otherwise the check for not running could
    // pass without the pause having done anything.
    ASSERT_TRUE(waitFor([&] { return ROUTERTopicRoute_isRunning(r); })) << log_.text();
    ASSERT_TRUE(ROUTERService_pauseTopicRoute(service_, r)) << log_.text();
    EXPECT_TRUE(waitFor([&] { return !ROUTERTopicRoute_isRunning(r); }));
    ASSERT_TRUE(ROUTERService_resumeTopicRoute(service_, r)) << log_.text();
    EXPECT_TRUE(waitFor([&] { return ROUTERTopicRoute_isRunning(r); }));

    auto *ar = static_cast<ROUTERAutoTopicRoute *>(arCfg->_parent.object);
    // A generated route is named after its auto route and the stream, joined by "@", and can be
    // looked up like a configured one.
    ROUTERTopicRoute *generated = ROUTERService_findTopicRoute(service_, "D", "S1", "ar@Square");
    ASSERT_NE(generated, nullptr);
    EXPECT_NE(processor("D::S1::ar@Square"), nullptr);
    ASSERT_TRUE(waitFor([&] { return ROUTERTopicRoute_isRunning(generated); })) << log_.text();
    // Pausing and resuming the auto route acts on the routes it generated.
    ASSERT_TRUE(ROUTERService_pauseAutoTopicRoute(service_, ar)) << log_.text();
    EXPECT_TRUE(waitFor([&] { return !ROUTERTopicRoute_isRunning(generated); }));
    ASSERT_TRUE(ROUTERService_resumeAutoTopicRoute(service_, ar)) << log_.text();
    EXPECT_TRUE(waitFor([&] { return ROUTERTopicRoute_isRunning(generated); }));

    // Disabling the auto route takes its routes; enabling it makes them again from the streams
    // known. Disabled, it refuses to pause.
    ASSERT_TRUE(ROUTERService_disableAutoTopicRoute(service_, arCfg)) << log_.text();
    // Checked without waiting, so the generated route must be gone when the disable returns. The
    // same holds for its return at the enable below, which happens without a new announcement.
    EXPECT_EQ(routeNames(session), (Names{"r", "off"}));
    log_.clear();
    EXPECT_FALSE(ROUTERService_pauseAutoTopicRoute(service_, ar));
    EXPECT_TRUE(log_.contains("AutoTopicRoute is disabled")) << log_.text();
    ASSERT_TRUE(ROUTERService_enableAutoTopicRoute(service_, arCfg)) << log_.text();
    EXPECT_EQ(routeNames(session), (Names{"r", "off", "ar@Square"}));

    // Refusals: an entity that was never built, and a session whose domain route stopped.
    ROUTERCfgFileTopicRoute unbuilt{};
    log_.clear();
    EXPECT_FALSE(ROUTERService_enableTopicRoute(service_, &unbuilt));
    EXPECT_TRUE(log_.contains("entity not created")) << log_.text();
    // Disabling the domain route also takes its sessions out of service; the calls that follow are
    // refused because of the session, not because of the route's own state.
    ASSERT_TRUE(ROUTERService_disableDomainRoute(
        service_, ROUTERService_findDomainRoute(service_, "D")->_domainRouteCfg));
    log_.clear();
    EXPECT_FALSE(ROUTERService_enableTopicRoute(service_, rCfg));
    EXPECT_TRUE(log_.contains("session not enabled")) << log_.text();
    EXPECT_FALSE(ROUTERService_enableAutoTopicRoute(service_, arCfg));
    EXPECT_TRUE(log_.contains("session not started")) << log_.text();
    EXPECT_FALSE(ROUTERService_pauseTopicRoute(service_, r));
    EXPECT_TRUE(log_.contains("Session is disabled")) << log_.text();
    EXPECT_EQ(processor("D::S1::r"), nullptr);
}

// A stream announced again while the input that follows its QoS is being made reaches that input
// once it is made: the engine gives it its configuration again. The thread making the input runs
// at idle priority on the discovery thread's processor from then on, so discovery, woken when it
// leaves the connection, dispatches the announcement before the input is in place.
TEST_F(SessionRouteTest, AStreamAnnouncedAgainWhileItsInputIsMadeReachesTheInput) {
    cpu_set_t all, one;
    // The processors this thread may use are read first, both to choose an allowed one and to
    // restore the threads at the end.
    ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            // Takes the first processor in the allowed set rather than processor 0, which may be
            // excluded for this process.
            CPU_SET(cpu, &one);
            break;
        }
    }
    struct Threads {
        std::mutex mutex;
        std::vector<pthread_t> pinned;
        bool made = false;
    };
    // Shared ownership, because the callbacks are stored in the adapter, a fixture member that
    // outlives this function's locals.
    auto threads = std::make_shared<Threads>();
    // Confines the calling thread to the chosen processor and records it so that it can be
    // restored. A thread that comes here repeatedly is recorded repeatedly, which merely repeats
    // its restoration.
    auto pin = [threads, one] {
        std::lock_guard<std::mutex> lock(threads->mutex);
        pthread_setaffinity_np(pthread_self(), sizeof(one), &one);
        threads->pinned.push_back(pthread_self());
    };
    adapter_.onTake = pin;
    adapter_.onReaderMade = [this, threads, pin](const char *) {
        {
            std::lock_guard<std::mutex> lock(threads->mutex);
            if (threads->made) {
                return;
            }
            threads->made = true;
        }
        pin();
        // SCHED_IDLE requires a static priority of 0, which the empty initializer gives.
        const sched_param none{};
        pthread_setschedparam(pthread_self(), SCHED_IDLE, &none);
        // Comes after the drop in priority: announced earlier, this thread could keep the
        // processor and finish the input before discovery handles the announcement.
        adapter_.announce("C1", true, "Square", "ShapeType");
    };
    // With this creation mode the input is made when its stream is discovered, and the last switch
    // makes its QoS follow discovery. The output below has neither setting.
    const std::string port = "<registered_type_name>ShapeType</registered_type_name>"
                             "<creation_mode>ON_DOMAIN_MATCH</creation_mode>"
                             "<auto_configure_qos>true</auto_configure_qos>";
    // The schema offers the switch on DDS ports only; the engine follows discovery for any.
    property().enforce_xsd_validation = DDS_BOOLEAN_FALSE;
    service_ = createAndAttach(sessionService(
        "<route name=\"r\"><input name=\"in\" connection=\"C1\"><stream_name>Square"
        "</stream_name>" +
        port +
        "</input><output name=\"out\" connection=\"C2\"><stream_name>Square</stream_name>"
        "<registered_type_name>ShapeType</registered_type_name></output></route>"));
    ASSERT_NE(service_, nullptr) << log_.text();
    ASSERT_TRUE(ROUTERService_start(service_)) << log_.text();
    ROUTERTopicRoute *r = ROUTERService_findTopicRoute(service_, "D", "S1", "r");
    ASSERT_NE(r, nullptr);
    // The first announcement causes the input to be made; making it triggers the second from the
    // callback, hence two stream events.
    adapter_.announce("C1", true, "Square", "ShapeType");
    EXPECT_TRUE(recorder_.waitForStreamEvents(2)) << log_.text();
    EXPECT_TRUE(waitFor([&] { return ROUTERTopicRoute_isRunning(r); })) << log_.text();
    TestStreamReader *input = adapter_.streams().reader("Square");
    ASSERT_NE(input, nullptr);
    // Exactly one update: the second announcement arrived once. None would mean it was lost while
    // the input was being made.
    EXPECT_EQ(input->updates.size(), 1u) << log_.text();
    // The callbacks append to this list from other threads, so it is locked while it is walked.
    std::lock_guard<std::mutex> lock(threads->mutex);
    const sched_param none{};
    for (pthread_t thread : threads->pinned) {
        // Both changes are undone for each recorded thread, including those that were pinned
        // without being made idle.
        pthread_setschedparam(thread, SCHED_OTHER, &none);
        pthread_setaffinity_np(thread, sizeof(all), &all);
    }
}

} // namespace
} // namespace qel::router::testing
