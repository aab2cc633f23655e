// The engine's C++ interface as the recording side uses it: what user callbacks throw stays on
// this side and is logged by kind, and contexts carry the engine's entity kinds.
#include "ServiceAdmin.h"

#include "LogCapture.hpp"
#include "apputils/ServiceException.hpp"
#include "log/Messages.h"
#include "qel/routing/Monitoring.hpp"
#include "qel/routing/RoutingService.hpp"
#include "router/remoteConfig/AdminSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using qel::routing::monitoring::Monitorable;
using qel::routing::monitoring::MonitorableForwarder;

// Both callbacks run the stored function, so a test case settles what is thrown by the function it
// passes, and the route it takes by the helper that calls it.
class Thrower : public Monitorable, public qel::service::admin::RequestInterceptor {
public:
    explicit Thrower(std::function<void()> thrower) : throw_(std::move(thrower)) {}
    void sample_status(const dds::core::Duration &) override { throw_(); }
    void on_command(const QEL_Service_Admin_CommandRequest &, const DDS_SampleInfo &,
                    QEL_RoutingServiceAdminReplier &) override {
        throw_();
    }

private:
    std::function<void()> throw_;
};

// The callback is reached through the function pointer and data of the native struct, not by a C++
// call, so an exception has to be stopped inside the forwarder to keep it from this function. The
// time passed is arbitrary, as Thrower ignores it.
void call_monitorable(Thrower &thrower) {
    const QEL_RoutingServiceMonitorable native = MonitorableForwarder::create(&thrower);
    const QEL_RoutingServiceNtpTime now = {1, 0};
    native.sample_status(native.monitorable_data, &now);
}

// Zeroed structs are enough here, since Thrower reads none of its arguments before it throws.
void call_interceptor(Thrower &thrower) {
    const QEL_RoutingServiceConfigInterceptor native =
        qel::service::admin::RequestInterceptorForwarder::create(&thrower);
    QEL_Service_Admin_CommandRequest request{};
    DDS_SampleInfo info{};
    QEL_RoutingServiceAdminReplier replier{};
    native.on_command_request(native.interceptor_data, &request, &info, &replier);
}

} // namespace

TEST(EngineInterface, ForwardersLogWhatCallbacksThrowByKind) {
    struct Case {
        std::function<void()> thrower;
        void (*call)(Thrower &);
        std::string logged;
    };
    // A service exception is logged as its method name, a colon and its message: "sampler" and
    // "broken disk" give "sampler:broken disk". The int 42 is no std::exception and has no text to
    // give, so a fixed message takes its place.
    const std::vector<Case> cases = {
        {[] { throw qel::apputils::ServiceException("sampler", &QEL_LOG_ANY_s, "broken disk"); },
         call_monitorable, "caught exception from:\n    sampler:broken disk"},
        {[] { throw std::runtime_error("sampler text"); }, call_monitorable, "sampler text"},
        {[] { throw 42; }, call_monitorable, "unexpected exception"},
        {[] { throw qel::apputils::ServiceException("command", &QEL_LOG_ANY_s, "bad request"); },
         call_interceptor, "command:bad request"},
        // A request interceptor expects service exceptions only.
        {[] { throw std::runtime_error("command text"); }, call_interceptor,
         "unexpected exception"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.logged);
        Thrower thrower(c.thrower);
        // A fresh capture for each case, so that what an earlier one logged cannot satisfy the
        // search.
        qel::testing::LogCapture log;
        EXPECT_NO_THROW(c.call(thrower));
        EXPECT_TRUE(log.contains(c.logged)) << log.text();
        // This matters for the last case: the text of an exception the interceptor does not expect
        // must be left out, not logged beside the fixed message.
        EXPECT_FALSE(log.contains("command text")) << log.text();

        // Without the error bit in the routing-service mask nothing is printed.
        QELLog_setVerbosity(QEL_LOG_FACILITY_ROUTING_SERVICE, 0x01);
        // The first call's output has to go, because the check below wants an entirely empty log.
        log.clear();
        EXPECT_NO_THROW(c.call(thrower));
        EXPECT_EQ(log.text(), "");
    }
}

TEST(EngineInterface, ListenerContextsCarryTheEntityKind) {
    struct Kinds : qel::routing::EntityListener {
        void on_after_create(Context &context) override { seen.push_back(context.entity_kind_); }
        std::vector<qel::routing::EntityKind> seen;
    } listener;
    const QEL_RoutingServiceEntityListener native =
        qel::routing::EntityListenerForwarder::create(&listener);
    // One context serves all three calls and only its kind changes, so a difference in what the
    // listener sees can come from the kind alone.
    QEL_RoutingServiceEntityListenerContext context{};
    context.entity_name = "S::DR::Session::Route";
    for (QEL_RoutingServiceEntityKind kind :
         {QEL_ROUTING_SERVICE_ENTITY_KIND_SERVICE, QEL_ROUTING_SERVICE_ENTITY_KIND_TOPIC_ROUTE,
          QEL_ROUTING_SERVICE_ENTITY_KIND_OUTPUT}) {
        context.entity_kind = kind;
        native.on_after_create(native.listener_data, &context);
    }
    // Comparing whole vectors also fails on a call that is lost, doubled or out of order.
    EXPECT_EQ(listener.seen,
              (std::vector<qel::routing::EntityKind>{qel::routing::EntityKind::SERVICE,
                                                     qel::routing::EntityKind::TOPIC_ROUTE,
                                                     qel::routing::EntityKind::OUTPUT}));
}
