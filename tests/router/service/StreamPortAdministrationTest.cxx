// The administration's update of an input of a running route: the route leaves its session's
// threads for the update and comes back, also when the update fails.
#include "CopyingProcessor.hpp"
#include "MemoryAdapter.hpp"
#include "ServiceTestSupport.hpp"

#include "router/config/CfgFileParser.h"
#include "router/config/CfgFileRouteStreamPort.h"
#include "router/config/CfgFileSession.h"
#include "router/config/CfgFileTopicRoute.h"
#include "router/service/Session.h"
#include "router/service/StreamReader.h"
#include "router/service/TopicRoute.h"

#include <functional>

namespace qel::router::testing {
namespace {

class StreamPortAdministrationTest : public ServiceTest {
protected:
    void SetUp() override {
        // The tag serves as element name and as port name, so the ports are called "input" and
        // "output".
        auto port = [](const char *tag, const char *stream) {
            return std::string("<") + tag + " name=\"" + tag + "\" connection=\"C\"><stream_name>" +
                   stream + "</stream_name><registered_type_name>Sample</registered_type_name>" +
                   "</" + tag + ">";
        };
        service_ = create(
            configXml("<types><struct name=\"T\"><member name=\"x\" type=\"int32\"/></struct>"
                      "</types><routing_service name=\"S\"><domain_route name=\"D\">"
                      "<connection name=\"C\" plugin_name=\"test.memory\"><register_type "
                      "name=\"Sample\" type_ref=\"T\"/></connection><session name=\"S1\">"
                      "<route name=\"R\"><processor plugin_name=\"test.Copy\"/>" +
                      port("input", "In") + port("output", "Out") +
                      "</route></session></domain_route></routing_service>"),
            "S");
        ASSERT_NE(service_, nullptr) << log_.text();
        // Both plug-ins are attached between creation and start, because the start builds the
        // connection and the route that name them.
        ASSERT_TRUE(ROUTERService_attachAdapterPlugin(
            service_, reinterpret_cast<ROUTERPluginInstance *>(adapter_.table()), "test.memory"));
        ASSERT_TRUE(ROUTERService_attachProcessorPlugin(
            service_, reinterpret_cast<ROUTERPluginInstance *>(copying_.table()), "test.Copy"));
        ASSERT_TRUE(ROUTERService_start(service_)) << log_.text();
        session_ = ROUTERService_findSession(service_, "D", "S1");
        ASSERT_NE(session_, nullptr);
        // The session made and enabled the configured route.
        route_ = ROUTERSession_findTopicRoute(session_, "R");
        ASSERT_NE(route_, nullptr) << log_.text();
        // Enabled does not yet mean running, so the tests wait here to begin with a route that is
        // able to forward.
        ASSERT_TRUE(waitFor([this] { return ROUTERTopicRoute_isRunning(route_) != 0; }));
    }

    // Updates the input from `snippet` as the administration would.
    int updateInput(const char *snippet) {
        ROUTERCfgFileRouteStreamPort *cfg =
            ROUTERStreamPort_getConfiguration(ROUTERTopicRoute_getFirstInputStreamPort(route_));
        // The snippet is parsed against the input's current XML object into a separate
        // configuration, which this method owns and deletes after either outcome of the update.
        QELXMLUTILSObject *copy =
            ROUTERCfgFileParser_parseUpdate(service_->xmlSupport, cfg->_parent.xmlObject, snippet);
        if (copy == nullptr) {
            return -1;
        }
        const int ok = ROUTERStreamReader_update(
            cfg, reinterpret_cast<ROUTERCfgFileRouteStreamPort *>(
                     ROUTERCfgFileStreamPort_narrow(copy)));
        ROUTERCfgFileParser_deleteEntity(service_->xmlSupport, copy);
        return ok;
    }

    // A sample sent through the route arrives.
    bool routes() {
        // The batch holds the address of this variable, so it is static: a sample still in the
        // adapter after a timeout must not point into a finished call.
        static int value;
        // Read before the sample is offered, as the route may write it on its own thread at any
        // moment after the notification.
        const long long before = adapter_.writer("Out")->writtenCount();
        adapter_.reader("In")->addBatch({&value});
        // The batch is in place before the notification, so a route woken at once finds it.
        adapter_.reader("In")->notify();
        return waitFor([&] { return adapter_.writer("Out")->writtenCount() == before + 1; });
    }

    MemoryAdapter adapter_;
    CopyingProcessorPlugin copying_;
    ROUTERService *service_ = nullptr;
    ROUTERSession *session_ = nullptr;
    ROUTERTopicRoute *route_ = nullptr;
};

TEST_F(StreamPortAdministrationTest, TheRouteRunsAgainAfterAnUpdateThatWorkedAndOneThatFailed) {
    // Shows that the route forwards before any update, so a later failure can be put down to the
    // update.
    ASSERT_TRUE(routes());
    const char *update = "<input><property><value><element><name>p</name><value>1</value>"
                         "</element></value></property></input>";
    ASSERT_EQ(updateInput(update), 1) << log_.text();
    // The reader made at the start is looked up again and has received the change as an update.
    ASSERT_EQ(adapter_.reader("In")->updates.size(), 1u);
    EXPECT_TRUE(routes());

    adapter_.reader("In")->errorCode = 5; // the adapter refuses the update
    log_.clear();
    // 0 and not -1: the snippet is the one that worked before, so the refusal comes from the
    // update itself.
    EXPECT_EQ(updateInput(update), 0);
    EXPECT_TRUE(log_.contains("Stream Reader update error (adapter='test.memory'): native code=7"))
        << log_.text();
    // Cleared before the sample is sent, so the check concerns whether the route came back to its
    // session's threads after the failure.
    adapter_.reader("In")->errorCode = 0;
    EXPECT_TRUE(routes());
}

} // namespace
} // namespace qel::router::testing
