// Changes of the replay clock made in several steps hold every session of the engine still: no
// route event runs until the change is complete.
#include "recorder/replay/SessionSuspension.hpp"
#include "RecordRouteFixture.hpp"
#include "apputils/ServiceException.hpp"

#include <chrono>
#include <thread>

namespace qel::recording::testing {
namespace {

class SessionSuspensionTest : public RecordRouteFixture {};

TEST_F(SessionSuspensionTest, NoRouteRunsWhileTheSessionsAreSuspended) {
    start(processors::AbstractProcessorProperty(),
          "<datareader_qos><reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability>"
          "<history><kind>KEEP_ALL_HISTORY_QOS</kind></history></datareader_qos>");
    publish("RED", 1);
    ASSERT_TRUE(waitFor([this] { return stored() == 1; })) << log_.text();
    {
        storage::SessionSuspension hold(service_);
        publish("RED", 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(stored(), 1);
    }
    EXPECT_TRUE(waitFor([this] { return stored() == 2; })) << log_.text();
    // Held and released again: the engine is as it was.
    { storage::SessionSuspension again(service_); }
    publish("RED", 3);
    EXPECT_TRUE(waitFor([this] { return stored() == 3; })) << log_.text();
}

TEST(SessionSuspensionWithoutEngineTest, NoEngineIsAServiceException) {
    EXPECT_THROW(storage::SessionSuspension(nullptr), apputils::ServiceException);
}

} // namespace
} // namespace qel::recording::testing
