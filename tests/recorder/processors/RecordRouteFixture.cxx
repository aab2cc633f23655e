/*
 * Runs a routing engine inside the test process, configured from an XML string built in memory.
 * start() assembles that XML, creates the engine, attaches the adapter and processor plug-ins its
 * text names, starts it, and then creates a publisher on the same domain. Samples written by
 * publish() enter through the DDS input of route R, pass the processor and end in the memory
 * adapter. route() and processor() look into the live engine, so they need a successful start()
 * first.
 */
#include "RecordRouteFixture.hpp"

#include "router/serviceLib/RoutingServiceHandle.h"

#include <chrono>
#include <thread>

namespace qel::recording::testing {

namespace {

// color is the key, so samples of one color are updates of one instance, while another color opens
// a new one.
const char *const kTypes =
    "<types><struct name=\"ShapeType\" extensibility=\"final\">"
    "<member name=\"color\" type=\"string\" stringMaxLength=\"32\" key=\"true\"/>"
    "<member name=\"x\" type=\"int32\"/><member name=\"y\" type=\"int32\"/></struct></types>";

const char *const kRegistered = "<register_type name=\"ShapeType\" type_ref=\"ShapeType\"/>";

} // namespace

// The condition is tested before the deadline, so one that already holds returns without sleeping.
// The steady clock keeps changes of the system time from altering the 30 seconds.
bool waitFor(const std::function<bool()> &condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The engine is deleted while adapter_ and the XML text, both members, still exist. service_ is
// null if start() never got as far as creating it.
void RecordRouteFixture::TearDown() {
    if (service_ != nullptr) {
        QEL_RoutingService_delete(service_);
    }
    publisher_.reset();
}

void RecordRouteFixture::start(const processors::AbstractProcessorProperty &property,
                               const std::string &reader_qos, const std::string &route_extra) {
    const int domain = qel::testing::reserveDomainId();
    const std::string &processor =
        processors::registered_plugin_name<processors::PeriodicProcessor>::get();
    xml_ = std::string("<dds>") + kTypes +
           "<routing_service name=\"S\"><domain_route name=\"D\"><participant name=\"A\">"
           "<domain_id>" +
           std::to_string(domain) + "</domain_id>" + kRegistered +
           "</participant><connection name=\"M\" plugin_name=\"test.memory\">" + kRegistered +
           "</connection><session name=\"S1\"><route name=\"R\">" + route_extra +
           "<processor plugin_name=\"" + processor +
           "\"/><dds_input participant=\"A\"><topic_name>Square</topic_name>"
           "<registered_type_name>ShapeType</registered_type_name>" +
           reader_qos +
           "</dds_input><output connection=\"M\"><stream_name>Square</stream_name>"
           "<registered_type_name>ShapeType</registered_type_name></output></route>"
           "</session></domain_route></routing_service></dds>";
    // Points into xml_, a member rather than a local, so the text outlives start(); reassigning
    // xml_ would leave this pointer dangling.
    strings_[0] = xml_.c_str();
    QEL_RoutingServiceProperty service_property = QEL_ROUTING_SERVICE_PROPERTY_DEFAULT;
    service_property.cfg_strings = strings_;
    service_property.cfg_strings_count = 1;
    service_property.skip_default_files = DDS_BOOLEAN_TRUE;
    service_property.service_name = const_cast<char *>("S");
    service_property.enforce_xsd_validation = DDS_BOOLEAN_FALSE;
    // Keeps the verbosities of the log capture.
    service_property.service_verbosity = -1;
    service_property.dds_verbosity = -1;
    service_ = QEL_RoutingService_new(&service_property);
    ASSERT_NE(service_, nullptr) << log_.text();
    ASSERT_TRUE(
        QEL_RoutingService_attach_adapter_plugin(service_, adapter_.table(), "test.memory"));
    // Once attached, the engine owns the plug-in.
    auto *plugin = new processors::AbstractProcessorPlugin<processors::PeriodicProcessor>(property);
    if (!QEL_RoutingService_attach_processor_plugin(service_, plugin->native(),
                                                    processor.c_str())) {
        delete plugin;
        FAIL() << log_.text();
    }
    ASSERT_TRUE(QEL_RoutingService_start(service_)) << log_.text();

    publisher_ = std::make_unique<qel::dds::testing::Node>(domain);
    writer_ = publisher_->writer();
    ASSERT_NE(writer_, nullptr);
    // A sample written before the match could miss the route's reader, so start() returns only
    // after discovery.
    ASSERT_TRUE(waitFor([this] {
        ROUTERTopicRoute *found = route();
        return found != nullptr && ROUTERTopicRoute_isRunning(found) &&
               qel::dds::testing::matched(writer_, 1);
    })) << log_.text();
}

ROUTERTopicRoute *RecordRouteFixture::route() const {
    return ROUTERService_findTopicRoute(service_->_impl, "D", "S1", "R");
}

processors::PeriodicProcessor &RecordRouteFixture::processor() const {
    QEL_RoutingServiceProcessor *table = ROUTERTopicRoute_getProcessor(route())->_processor;
    // processor_data is a void pointer, taken first as the base class and then downcast, which
    // stays right even if the base is not at the object's start. The downcast is unchecked and
    // relies on the plug-in type attached in start().
    return *static_cast<processors::PeriodicProcessor *>(
        static_cast<processors::AbstractProcessor *>(table->processor_data));
}

void RecordRouteFixture::publish(const std::string &color, int x) {
    DDS_DynamicData *sample = publisher_->sample(color, x, 0);
    struct DDS_WriteParams_t params = DDS_WRITEPARAMS_DEFAULT;
    ASSERT_EQ(DDS_DataWriter_write_w_params_untyped_generalI(writer_, sample, &params),
              DDS_RETCODE_OK);
    DDS_DynamicData_delete(sample);
    const DDS_Duration_t limit = {30, 0};
    // An acknowledgment means the reader received the sample, not that the route stored it: with
    // sessions suspended this still succeeds while stored() stays unchanged. Wait on stored() for
    // the output.
    ASSERT_EQ(DDS_DataWriter_wait_for_acknowledgments(writer_, &limit), DDS_RETCODE_OK);
}

} // namespace qel::recording::testing
