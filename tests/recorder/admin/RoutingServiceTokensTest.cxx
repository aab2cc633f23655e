// The guards that hold the engine still around a change of the replay clock.
#include "AdminFixture.hpp"

#include "apputils/ServiceException.hpp"
#include "recorder/admin/RoutingServiceTokens.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qel::recording::testing {
namespace {

using service::RoutingServiceSuspendSessionsToken;
using service::RoutingServiceUpdateToken;

std::string failure_of(const std::function<void()> &take) {
    try {
        take();
    } catch (const apputils::ServiceException &error) {
        return error.what();
    }
    return "";
}

class RoutingServiceTokensTest : public AdminFixture {};

// An engine that is not started cannot suspend its sessions; the update token taken before is
// given back, and the engine starts and is held and released as usual afterwards.
TEST_F(RoutingServiceTokensTest, AFailedSuspensionGivesTheEngineBack) {
    EXPECT_EQ(failure_of([] { RoutingServiceUpdateToken token(nullptr); }),
              "RoutingServiceUpdateToken:native router begin update failure");
    const std::string file = write_config(
        "rec1", "<recording_service name=\"rec1\"><storage><sqlite><fileset><workspace_dir>" +
                    dir_ +
                    "</workspace_dir></fileset></sqlite></storage><domain_participant "
                    "name=\"P\"><domain_id>0</domain_id></domain_participant><session "
                    "name=\"S\" default_participant_ref=\"P\"/></recording_service>");
    service::Service service(property("record", file, "rec1"), nullptr);
    QEL_RoutingService *engine = service.router()->native();
    EXPECT_EQ(failure_of([engine] {
                  RoutingServiceUpdateToken update(engine);
                  RoutingServiceSuspendSessionsToken suspend(engine);
              }),
              "RoutingServiceSuspendSessionsToken:suspend sessions failure");
    service.start();
    EXPECT_TRUE(service.is_started());
    EXPECT_EQ(failure_of([engine] {
                  RoutingServiceUpdateToken update(engine);
                  RoutingServiceSuspendSessionsToken suspend(engine);
              }),
              "");
    service.stop();
    EXPECT_FALSE(service.is_started());
}

} // namespace
} // namespace qel::recording::testing
