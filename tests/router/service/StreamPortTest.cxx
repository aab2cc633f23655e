// Inputs and outputs over the in-memory adapter: life cycle with every adapter object released,
// the adapter's listeners, type offers and compatibility, counters and configuration updates.
#include "CopyingProcessor.hpp"
#include "StreamPortTestSupport.hpp"
#include "TypeCodeHolder.hpp"

#include "router/config/CfgFileProcessor.h"
#include "router/config/CfgFileRouteStreamPort.h"
#include "router/ddsAdapter/DdsSerializedSample.h"
#include "router/service/PluginManager.h"
#include "router/service/StreamPortListener.h"
#include "router/service/Transformation.h"
#include "xtypes/DynamicData.h"
#include "xtypes/DynamicDataCdr.h"

namespace qel::router::testing {
namespace {

// The input and the first output share the stream name Square; the adapter keeps readers and
// writers apart, so each is found under the same name. The second output lets a test check
// delivery to more than one.
const char *kPorts = "<input name=\"in\" connection=\"C1\"><stream_name>Square</stream_name>"
                     "<registered_type_name>Shape</registered_type_name></input>"
                     "<input name=\"inX\" connection=\"C1\"><stream_name>Circle</stream_name>"
                     "<registered_type_name>Shape</registered_type_name>"
                     "<transformation plugin_name=\"T::X\">"
                     "<output_type_name>Shape2</output_type_name></transformation></input>"
                     "<output name=\"out\" connection=\"C1\"><stream_name>Square</stream_name>"
                     "<registered_type_name>Shape</registered_type_name></output>"
                     "<output name=\"out2\" connection=\"C1\"><stream_name>Triangle</stream_name>"
                     "<registered_type_name>Shape</registered_type_name></output>";

class PortTest : public StreamPortTest {
protected:
    void SetUp() override {
        setUpPorts(kPorts);
        shape_ = shapeType("Shape");
        ASSERT_NE(shape_, nullptr);
    }
    // The type is deleted last because a port that accepted it keeps the pointer rather than a
    // copy, and the base teardown comes first for that reason.
    void TearDown() override {
        StreamPortTest::TearDown();
        deleteType(shape_);
    }

    // State changes of inputs and outputs as "<name> <state>[:<ok>]".
    std::vector<std::string> portStates() const {
        std::vector<std::string> states;
        for (const ListenerEvent &event : recorder_.events()) {
            if (event.kind != QEL_ROUTING_SERVICE_ENTITY_KIND_INPUT &&
                event.kind != QEL_ROUTING_SERVICE_ENTITY_KIND_OUTPUT) {
                continue;
            }
            const bool after = event.call.rfind("after_", 0) == 0;
            // Cuts the prefix, 6 characters for "after_" and 7 for "before_". For example,
            // after_state_change with state 3 and ok 1 becomes "state_change 3:1".
            states.push_back(event.call.substr(after ? 6 : 7) + " " + std::to_string(event.state) +
                             (after ? ":" + std::to_string(event.ok) : ""));
        }
        return states;
    }

    DDS_TypeCode *shape_ = nullptr;
};

TEST_F(PortTest, InputAndOutputLiveThroughTheirStatesAndReleaseEveryAdapterObject) {
    recorder_.clear();
    ROUTERStreamReader *input = newInput("in");
    ASSERT_NE(input, nullptr) << log_.text();
    // Creating the input links it to its configuration entity; deleting it must clear that link
    // again, as checked at the end.
    EXPECT_EQ(portCfg("in")->object, input);
    EXPECT_STREQ(ROUTERStreamPort_getName(&input->parent), "in");
    EXPECT_STREQ(ROUTERStreamPort_getFullyQualifiedName(&input->parent), "D::S1::R::in");
    EXPECT_EQ(ROUTERStreamPort_getTopicRoute(&input->parent), &route_);
    EXPECT_STREQ(
        QEL_RoutingServiceProperties_lookup_property(&portCfg("in")->_parent.properties,
                                                     "qel.routing_service.entity.resource_name"),
        input->parent._resourceId);

    // Without a type nothing is created in the adapter.
    log_.clear();
    // The refusal comes before any call into the adapter, which the empty trace confirms.
    EXPECT_FALSE(ROUTERStreamReader_enable(input));
    EXPECT_TRUE(log_.contains("input cannot be enabled because the type is not available yet"))
        << log_.text();
    EXPECT_TRUE(adapter_.trace().empty());

    ASSERT_TRUE(giveType(&input->parent, "Shape", shape_));
    // Cleared after the type is given, so the comparison below sees the enable's events alone.
    recorder_.clear();
    ASSERT_TRUE(ROUTERStreamReader_enable(input)) << log_.text();
    EXPECT_TRUE(ROUTERStreamReader_isEnabled(input));
    // The enable passes through two states, 1 and then 3, and each change is announced before it
    // happens and again afterwards with its result.
    EXPECT_EQ(portStates(), (std::vector<std::string>{"state_change 1", "state_change 1:1",
                                                      "state_change 3", "state_change 3:1"}));
    ASSERT_NE(adapter_.reader("Square"), nullptr);
    // Enabling is idempotent: it succeeds without making a second reader.
    EXPECT_TRUE(ROUTERStreamReader_enable(input)); // enabled already: nothing new
    EXPECT_EQ(adapter_.liveReaders(), 1);

    ROUTERStreamWriter *output = newOutput("out");
    ASSERT_NE(output, nullptr) << log_.text();
    ASSERT_TRUE(giveType(&output->parent, "Shape", shape_));
    ASSERT_TRUE(ROUTERStreamWriter_enable(output)) << log_.text();
    ASSERT_NE(adapter_.writer("Square"), nullptr);

    recorder_.clear();
    ASSERT_TRUE(ROUTERStreamReader_disable(input));
    EXPECT_FALSE(ROUTERStreamReader_isEnabled(input));
    // The disable also takes two steps, 4 and then 2, and the adapter's reader is gone once it
    // returns.
    EXPECT_EQ(portStates(), (std::vector<std::string>{"state_change 4", "state_change 4:1",
                                                      "state_change 2", "state_change 2:1"}));
    EXPECT_EQ(adapter_.liveReaders(), 0);
    // No type is given again: the input keeps the one it had across a disable.
    ASSERT_TRUE(ROUTERStreamReader_enable(input)) << log_.text(); // again after a disable

    recorder_.clear();
    deleteInput(input); // enabled: the delete disables first
    deleteOutput(output);
    EXPECT_EQ(adapter_.liveReaders(), 0);
    EXPECT_EQ(adapter_.liveWriters(), 0);
    // Neither configuration may keep a pointer to a deleted port.
    EXPECT_EQ(portCfg("in")->object, nullptr);
    EXPECT_EQ(portCfg("out")->object, nullptr);
    // The deletion is reported last, after the state changes that the implied disable causes.
    EXPECT_EQ(recorder_.events().back().call, "after_delete");
}

TEST_F(PortTest, AdapterListenersReachThePortOnlyWhileItsAdapterObjectExists) {
    ROUTERStreamReader *input = newInput("in");
    ASSERT_NE(input, nullptr);
    ASSERT_TRUE(giveType(&input->parent, "Shape", shape_));
    ASSERT_TRUE(ROUTERStreamReader_enable(input));
    TestStreamReader *reader = adapter_.reader("Square");
    reader->notify();
    // The adapter's notification arrives with the input itself as its argument, and it marks the
    // input as having unread data.
    EXPECT_EQ(notified_, std::vector<void *>{input});
    EXPECT_TRUE(ROUTERStreamReader_hasReceivedNewDataSinceLastRead(input));

    // An adapter that cannot delete its reader keeps it, listener included: the listener must
    // not reach the deleted input (ASan reports a use after free otherwise).
    adapter_.failReaderDeletion = true;
    log_.clear();
    deleteInput(input);
    EXPECT_TRUE(log_.contains("stream reader adapter destruction failure")) << log_.text();
    ASSERT_EQ(adapter_.keptReaders().size(), 1u);
    notified_.clear();
    // The kept reader still calls the listener it was given, so the deletion must have cut the
    // path from that listener to the input, even though the adapter reported a failure.
    adapter_.keptReaders()[0]->notify();
    EXPECT_TRUE(notified_.empty());

    // The output's stream requests likewise.
    ROUTERStreamWriter *output = newOutput("out");
    int requests = 0;
    // The lambda captures nothing, so it converts to the plain function pointer the listener
    // needs; the counter travels as the data pointer.
    output->listener = {&requests, [](void *data, ROUTERStreamWriter *,
                                      const QEL_RoutingServiceOutputStreamRequestStatus *) {
                            ++*static_cast<int *>(data);
                        }};
    ASSERT_TRUE(giveType(&output->parent, "Shape", shape_));
    ASSERT_TRUE(ROUTERStreamWriter_enable(output));
    QEL_RoutingServiceOutputStreamRequestStatus status{};
    adapter_.writer("Square")->notify(&status);
    EXPECT_EQ(requests, 1);
    adapter_.failWriterDeletion = true;
    // Fetched before the output is deleted; the writer remains usable afterwards because its
    // deletion is made to fail.
    TestStreamWriter *writer = adapter_.writer("Square");
    deleteOutput(output);
    writer->notify(&status);
    // Still 1: the second notification did not reach the deleted output.
    EXPECT_EQ(requests, 1);
}

TEST_F(PortTest, AFailedEnableLeavesNoAdapterObject) {
    ROUTERStreamReader *input = newInput("in");
    ASSERT_TRUE(giveType(&input->parent, "Shape", shape_));
    // The type is already available, so the enable gets as far as the adapter and fails there.
    adapter_.failReaderCreation = true;
    log_.clear();
    EXPECT_FALSE(ROUTERStreamReader_enable(input));
    EXPECT_TRUE(log_.contains("stream reader adapter creation failure")) << log_.text();
    EXPECT_FALSE(ROUTERStreamReader_isEnabled(input));
    // The listener prepared for the adapter's reader must be released again when that reader
    // cannot be made.
    EXPECT_EQ(input->parent._listener, nullptr);
    EXPECT_EQ(recorder_.events().back().state, QEL_Service_DISABLED_ENTITY_STATE);
}

TEST_F(PortTest, TheCopyingProcessorMovesEveryTakenSampleToEveryOutputAndReturnsTheLoans) {
    ROUTERStreamReader *input = newInput("in");
    ROUTERStreamWriter *outputs[2] = {newOutput("out"), newOutput("out2")};
    ASSERT_TRUE(giveType(&input->parent, "Shape", shape_));
    ASSERT_TRUE(ROUTERStreamReader_enable(input));
    for (ROUTERStreamWriter *output : outputs) {
        ASSERT_TRUE(giveType(&output->parent, "Shape", shape_));
        ASSERT_TRUE(ROUTERStreamWriter_enable(output));
    }
    // The processor reaches its ports through the handle, so the arrays are filled by hand before
    // it is created and called.
    handle_._inputArray = &inputs_[0];
    handle_._inputArrayLength = 1;
    handle_._outputArray = outputs;
    handle_._outputArrayLength = 2;

    // Made through the plug-in manager from its create function.
    ROUTERPlugin *plugin = ROUTERPlugin_newStatic(
        reinterpret_cast<ROUTERPlugin_CreateFnc>(QEL_TestCopyingProcessor_create), nullptr,
        "test.Copying", &service_->context);
    ASSERT_TRUE(ROUTERPluginManager_addPlugin(service_->context.pluginLoader, plugin));
    // Looked up under the name the plug-in was added with; the instance is the function table that
    // its create function returned.
    auto *table = reinterpret_cast<QEL_RoutingServiceProcessorPlugin *>(ROUTERPlugin_getInstance(
        ROUTERPluginManager_lookupPluginByName(service_->context.pluginLoader, "test.Copying")));
    ASSERT_NE(table, nullptr);
    QEL_RoutingServiceEnvironment env;
    ROUTERServiceContext_initializeEnvironment(&service_->context, &env);
    QEL_RoutingServiceProcessor *processor =
        table->create_processor(table->processor_plugin_data, &handle_, nullptr, &env);
    ASSERT_NE(processor, nullptr);

    // The values do not matter: samples are followed by address, and the adapter passes these
    // pointers on.
    int samples[5] = {};
    TestStreamReader *reader = adapter_.reader("Square");
    // Two batches, of 2 and 3 samples, for a single event: all five must be moved, so the
    // processor may not stop after the first batch.
    reader->addBatch({&samples[0], &samples[1]});
    reader->addBatch({&samples[2], &samples[3], &samples[4]});
    QEL_RoutingServiceRouteEvent event{};
    QEL_RoutingServiceRouteEvent_initialize(&event, &handle_);
    event.eventKind = QEL_ROUTING_SERVICE_ROUTE_EVENT_DATA_ON_INPUTS;
    // Called directly on this thread, so the writers can be checked without waiting.
    processor->on_route_event(processor->processor_data, &event, &env);
    table->delete_processor(table->processor_plugin_data, processor, &handle_, &env);

    // The same pointers in the order in which they were queued: each output gets the taken samples
    // themselves, not copies.
    const std::vector<void *> expected = {&samples[0], &samples[1], &samples[2], &samples[3],
                                          &samples[4]};
    EXPECT_EQ(adapter_.writer("Square")->written, expected);
    EXPECT_EQ(adapter_.writer("Triangle")->written, expected);
    // Every batch taken is on loan from the reader and must have been returned, which is checked
    // after the processor is deleted.
    EXPECT_EQ(reader->outstandingLoans(), 0);
}

// Offers to an input whose route's other side is the output "out" typed with Shape.
class TypeOfferTest : public PortTest {
protected:
    // The output is typed before the input exists, so an offer to the input has a type to be
    // compared with.
    void SetUp() override {
        PortTest::SetUp();
        output_ = newOutput("out");
        ASSERT_NE(output_, nullptr);
        ASSERT_TRUE(giveType(&output_->parent, "Shape", shape_));
        input_ = newInput("in");
        ASSERT_NE(input_, nullptr);
    }
    // Offers a type to the input as connection C1 would. It returns 1 when the offer is accepted
    // or does not concern the input and 0 when it is refused, so availability has to be checked
    // separately.
    int offer(const char *typeName, const DDS_TypeCode *type, DDS_Long kind = 0) {
        QEL_RoutingServiceTypeInfo info = {const_cast<char *>(typeName), DDS_BOOLEAN_TRUE, kind,
                                           const_cast<DDS_TypeCode *>(type)};
        return ROUTERStreamPort_provideTypeInformation(&input_->parent, &info, "C1", 0, 1);
    }
    ROUTERStreamWriter *output_ = nullptr;
    ROUTERStreamReader *input_ = nullptr;
};

// The last two cases offer the same type and differ in the processor's name alone: with the
// routing processor a double member does not fit the output's Shape, while with another processor
// the comparison is left out.
TEST_F(TypeOfferTest, AssignabilityDecidesWithTheRoutingProcessorAndACustomOneSkipsIt) {
    const qel::testing::OwnedTypeCode renamed(shapeType("Shape", 32, "left"));
    const qel::testing::OwnedTypeCode otherMember(shapeType("Shape", 32, "x", &DDS_g_tc_double));
    struct Case {
        const char *processor;
        const DDS_TypeCode *type;
        bool accepted;
    } cases[] = {
        {ROUTER_BUILTIN_ROUTING_PROCESSOR_NAME, shape_, true},
        {ROUTER_BUILTIN_ROUTING_PROCESSOR_NAME, renamed.get(), true}, // member names are ignored
        {ROUTER_BUILTIN_ROUTING_PROCESSOR_NAME, otherMember.get(), false},
        {"test.Custom", otherMember.get(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.processor) + " " + std::to_string(&c - cases));
        std::snprintf(processorName_, sizeof(processorName_), "%s", c.processor);
        // A port that has its type ignores later offers and reports success, so without this reset
        // the first accepted case would make the refused one return 1.
        input_->parent._isStreamTypeAvailable = 0;
        log_.clear();
        EXPECT_EQ(offer("Shape", c.type), c.accepted ? 1 : 0) << log_.text();
        EXPECT_EQ(ROUTERStreamPort_isTypeAvailable(&input_->parent), c.accepted ? 1 : 0);
        if (!c.accepted) {
            EXPECT_TRUE(log_.contains("Provided type is not compatible with matching stream "
                                      "port(s); registered type='Shape', source connection='C1'"))
                << log_.text();
        }
    }
}

TEST_F(TypeOfferTest, OffersThatDoNotFitTheNameOrCarryNoTypeChangeNothing) {
    std::snprintf(processorName_, sizeof(processorName_), "%s",
                  ROUTER_BUILTIN_ROUTING_PROCESSOR_NAME);
    // An offer under another registered name returns success, because it is meant for some other
    // port, but it must leave this input untyped.
    EXPECT_EQ(offer("Other", shape_), 1);  // another type: no failure
    EXPECT_EQ(offer("Other", nullptr), 1); // nor without its representation
    EXPECT_FALSE(ROUTERStreamPort_isTypeAvailable(&input_->parent));
    log_.clear();
    // The name fits here, so a missing representation is an error instead of an offer to pass
    // over.
    EXPECT_EQ(offer("Shape", nullptr), 0);
    EXPECT_TRUE(log_.contains("Type information does not provide a type representation"))
        << log_.text();
    EXPECT_EQ(offer("Shape", shape_, 1), 0); // not a DDS type code
    EXPECT_TRUE(log_.contains("typeInformation->type_representation_kind != 0")) << log_.text();
    // The refusals before left no trace: a proper offer is still accepted.
    ASSERT_EQ(offer("Shape", shape_), 1);
    EXPECT_EQ(input_->parent.streamInfo.type_info.type_representation, shape_);
    // Typed: a later offer is ignored.
    const qel::testing::OwnedTypeCode other(shapeType("Shape", 32, "x", &DDS_g_tc_double));
    // This type would be refused if it were compared with the output, so the 1 shows that a typed
    // input returns before the check.
    EXPECT_EQ(offer("Shape", other.get()), 1);
    EXPECT_EQ(input_->parent.streamInfo.type_info.type_representation, shape_);
}

// Data flows from the input to the output, so the input's type must be assignable to the output's.
// The flag selfIsInput tells which of the two types is the source.
TEST(StreamPortTypeCodes, CompatibilityFollowsTheDirectionOfTheData) {
    const qel::testing::OwnedTypeCode shape(shapeType("Shape"));
    const qel::testing::OwnedTypeCode narrow(shapeType("Shape", 8));
    struct Case {
        const DDS_TypeCode *self;
        const DDS_TypeCode *other;
        int selfIsInput;
        int compatible;
    } cases[] = {
        {shape.get(), shape.get(), 1, 1},
        {narrow.get(), shape.get(), 1, 1}, // string<8> fits into string<32>
        {shape.get(), narrow.get(), 1, 0},
        {shape.get(), narrow.get(), 0, 1}, // an output of string<32> fed by string<8>
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(&c - cases);
        // Start values outside 0 and 1 show that the call writes both results.
        int compatible = -1;
        int canFastForward = -1;
        ASSERT_TRUE(ROUTERStreamPort_checkTypeCodeCompatibility(
            &compatible, &canFastForward, c.self, c.other, c.selfIsInput, 0, 0));
        EXPECT_EQ(compatible, c.compatible);
        EXPECT_EQ(canFastForward, c.compatible ? 0 : 1); // not asked to check: no fast forward
    }
    int compatible = 0;
    int canFastForward = 0;
    // The last argument is now 1, which asks for the fast-forward check; identical types pass it.
    ASSERT_TRUE(ROUTERStreamPort_checkTypeCodeCompatibility(&compatible, &canFastForward,
                                                            shape.get(), shape.get(), 1, 0, 1));
    EXPECT_EQ(canFastForward, 1);
}

TEST_F(PortTest, CountersCountSamplesAlwaysAndBytesOnlyWhereSamplesHaveASize) {
    ROUTERStreamReader *input = newInput("in");
    ROUTERStreamPort *port = &input->parent;
    int opaque[2] = {};
    QEL_RoutingServiceSample samples[2] = {&opaque[0], &opaque[1]};
    // A null array is accepted with a count of 0 and, as shown below, refused with a count of 1.
    ASSERT_TRUE(ROUTERStreamPort_computeMonitoringStatistics(port, nullptr, 0));
    // The counter has 32 bits: 0xFFFFFFFF + 2 wraps to 1.
    port->_statisticsValues.sampleCount = 0xFFFFFFFFu;
    ASSERT_TRUE(ROUTERStreamPort_computeMonitoringStatistics(port, samples, 2));
    EXPECT_EQ(port->_statisticsValues.sampleCount, 1u); // wrapped
    EXPECT_EQ(port->_statisticsValues.byteCount, 0u);   // another adapter's samples are opaque
    EXPECT_FALSE(ROUTERStreamPort_computeMonitoringStatistics(port, nullptr, 1));

    // A DDS port: dynamic data by its serialized size, serialized samples by their bytes.
    port->_isDdsPort = 1;
    DDS_DynamicData *data = DDS_DynamicData_new(shape_, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
    ASSERT_NE(data, nullptr);
    const DDS_Long size = DDS_DynamicData_get_serialized_size(data, DDS_BOOLEAN_TRUE);
    ASSERT_GT(size, 0);
    // Its pointers are null, so the size must come from the length of 13 alone, without touching
    // any bytes.
    ROUTERDdsSerializedSample serialized{ROUTERDdsSerializedSample_TAG, {nullptr, 13, 0, nullptr},
                                         0};
    QEL_RoutingServiceSample mixed[2] = {data, &serialized};
    // Starts 8 below the wrap of the 32-bit counter, so these two samples carry it past zero.
    port->_statisticsValues = {0, 0xFFFFFFF8u};
    ASSERT_TRUE(ROUTERStreamPort_computeMonitoringStatistics(port, mixed, 2));
    // Each sample counts in multiples of 8. The dynamic data adds its size plus 4, rounded up, so
    // 21 would give 25 and then 32; the serialized sample's 13 is rounded to 16 without the extra
    // 4. The cast drops the carry, as the counter does.
    EXPECT_EQ(port->_statisticsValues.byteCount,
              static_cast<DDS_UnsignedLong>(0xFFFFFFF8u + ((size + 4 + 7) / 8) * 8 + 16));
    DDS_DynamicData_delete(data);
}

// What may change while a port is enabled, by the tests' order.
TEST(StreamPortUpdates, AnEnabledPortKeepsTypeTopicAndCreationMode) {
    // Zero-initialized, so its creation mode is the enumerator with value 0; the last row, which
    // repeats that mode, is admitted.
    ROUTERCfgFileRouteStreamPort current{};
    current.registeredTypeName = const_cast<char *>("Shape");
    current.streamName = const_cast<char *>("Square");
    struct Case {
        const char *type;
        const char *stream;
        ROUTERCfgFileStreamPortCreationModeKind mode;
        int enabled;
        int admitted;
    } cases[] = {
        {"Other", "Other", ROUTER_XML_STREAM_PORT_CREATION_MODE_ON_ROUTE_MATCH, 0, 1},
        {"Other", "Square", ROUTER_XML_STREAM_PORT_CREATION_MODE_IMMEDIATE, 1, 0},
        {"", "Other", ROUTER_XML_STREAM_PORT_CREATION_MODE_IMMEDIATE, 1, 0},
        {nullptr, "", ROUTER_XML_STREAM_PORT_CREATION_MODE_ON_ROUTE_MATCH, 1, 0},
        {"", nullptr, ROUTER_XML_STREAM_PORT_CREATION_MODE_IMMEDIATE, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(&c - cases);
        ROUTERCfgFileRouteStreamPort next{};
        next.registeredTypeName = const_cast<char *>(c.type);
        next.streamName = const_cast<char *>(c.stream);
        next._parent.creationMode = c.mode;
        EXPECT_EQ(ROUTERStreamPort_checkValidConfigurationUpdate(&current, &next, c.enabled),
                  c.admitted);
    }
}

TEST_F(PortTest, UpdatesReachTheAdapterOnlyWhenItCanTakeThem) {
    ROUTERStreamReader *input = newInput("in");
    ASSERT_TRUE(giveType(&input->parent, "Shape", shape_));
    ASSERT_TRUE(ROUTERStreamReader_enable(input));
    // Builds the new configuration from the snippet without applying it; the update call compares
    // it with the current one and passes it on.
    ROUTERCfgFileRouteStreamPort *next =
        updateCopy("in", "<input><property><value><element><name>p</name>"
                         "<value>1</value></element></value></property></input>");
    ASSERT_NE(next, nullptr) << log_.text();
    DDS_Long updated = 0;
    ASSERT_TRUE(ROUTERStreamReader_updateI(&updated, portCfg("in"), next)) << log_.text();
    ASSERT_EQ(adapter_.reader("Square")->updates.size(), 1u);
    // The property has to arrive in both places: at the adapter's reader and, once that has
    // accepted it, in the input's own configuration.
    EXPECT_NE(adapter_.reader("Square")->updates[0].find("p=1;"), std::string::npos);
    EXPECT_STREQ(
        QEL_RoutingServiceProperties_lookup_property(&portCfg("in")->_parent.properties, "p"), "1");

    // An adapter reader without update refuses an update of an enabled input.
    ASSERT_TRUE(ROUTERStreamReader_disable(input));
    // Set between a disable and an enable, because the reader's functions belong to the reader and
    // a new one has to be made without the update.
    adapter_.withoutUpdates = true;
    ASSERT_TRUE(ROUTERStreamReader_enable(input));
    log_.clear();
    EXPECT_FALSE(ROUTERStreamReader_updateI(&updated, portCfg("in"), next));
    EXPECT_TRUE(log_.contains("update not defined")) << log_.text();

    // An enabled input keeps its stream.
    next = updateCopy("in", "<input><stream_name>Other</stream_name></input>");
    ASSERT_NE(next, nullptr) << log_.text();
    log_.clear();
    // The reader still lacks an update function, yet the message is about the topic: the check of
    // what may change comes before the adapter is considered.
    EXPECT_FALSE(ROUTERStreamReader_updateI(&updated, portCfg("in"), next));
    EXPECT_TRUE(log_.contains("changing the topic is not allowed")) << log_.text();
}

} // namespace
} // namespace qel::router::testing
