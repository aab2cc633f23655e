// The transformation host with a test plug-in registered in the real plug-in manager: types,
// life cycle, failures and updates, alone and on an input.
#include "StreamPortTestSupport.hpp"

#include "router/config/CfgFileTransformation.h"
#include "router/service/PluginManager.h"
#include "router/service/Transformation.h"

namespace qel::router::testing {
namespace {

// Fixture for hosts built straight from a configuration record, plus one real input. The first
// three tests use cfg_ and never touch the XML; only the last one builds inX, whose transformation
// names the same plug-in and types.
class TransformationTest : public StreamPortTest {
protected:
    void SetUp() override {
        setUpPorts("<input name=\"inX\" connection=\"C1\"><stream_name>Circle</stream_name>"
                   "<registered_type_name>Shape</registered_type_name>"
                   "<transformation plugin_name=\"T::X\"><output_type_name>Shape2</output_type_name>"
                   "</transformation></input>");
        shape_ = shapeType("Shape");
        ASSERT_TRUE(QEL_RoutingServiceProperties_initialize(&cfg_.properties));
        ASSERT_TRUE(QEL_RoutingServiceProperties_initialize(&newCfg_.properties));
        // The record's fields are plain char pointers, hence the casts. They point at string
        // literals, so nothing may write to or free them; TearDown finalizes the properties only.
        cfg_.pluginName = const_cast<char *>("T::X");
        cfg_.inputRegisteredTypeName = const_cast<char *>("Shape");
        cfg_.outputRegisteredTypeName = const_cast<char *>("Shape2");
    }
    // The base class tears down before shape_ is deleted, because the type code is lent to hosts
    // and ports and has to outlive them.
    void TearDown() override {
        QEL_RoutingServiceProperties_finalize(&cfg_.properties);
        QEL_RoutingServiceProperties_finalize(&newCfg_.properties);
        StreamPortTest::TearDown();
        deleteType(shape_);
    }
    ROUTERTransformation *newHost() {
        return ROUTERTransformation_new(&cfg_, service_->context.pluginLoader, &service_->context);
    }
    // Offers a type under the given name, always with the type code of shape_ and on connection
    // C1. Two offers thus differ in name alone, which makes the name the thing that decides which
    // side of the host is filled.
    int offer(ROUTERTransformation *host, const char *name) {
        QEL_RoutingServiceTypeInfo info = {const_cast<char *>(name), DDS_BOOLEAN_TRUE, 0, shape_};
        return ROUTERTransformation_provideTypeInformation(host, &info, "C1", 0);
    }

    DDS_TypeCode *shape_ = nullptr;
    TestTransformation partial_; // lives as long as the plug-in manager that holds it
    // cfg_ is the configuration in force: the host stores itself in its object field, and an
    // accepted update changes its properties. newCfg_ is the requested one; its names stay null,
    // which an update reads as unchanged.
    ROUTERCfgFileTransformation cfg_{};
    ROUTERCfgFileTransformation newCfg_{};
};

TEST_F(TransformationTest, BecomesReadyWithBothTypesAndLivesWithItsPort) {
    ROUTERTransformation *host = newHost();
    ASSERT_NE(host, nullptr) << log_.text();
    // ROUTERTransformation_update is given configurations and no host, so this link is what ties a
    // record to its running host.
    EXPECT_EQ(cfg_.object, host);
    EXPECT_FALSE(ROUTERTransformation_enable(host)); // no types yet
    EXPECT_EQ(offer(host, "Other"), 1);             // fits neither side
    EXPECT_FALSE(ROUTERTransformation_isReady(host));
    // The return value is 1 here as it was for the type that fitted nothing, so it says nothing
    // about a match. Only isReady tells whether both sides have their type.
    EXPECT_EQ(offer(host, "Shape"), 1);
    EXPECT_FALSE(ROUTERTransformation_isReady(host));
    EXPECT_EQ(offer(host, "Shape2"), 1);
    ASSERT_TRUE(ROUTERTransformation_isReady(host));
    ASSERT_TRUE(ROUTERTransformation_enable(host)) << log_.text();
    // The plug-in's object belongs to the enabled state: enable creates it and disable deletes it,
    // while the host and its types stay.
    EXPECT_EQ(transformation_.created, 1);
    EXPECT_EQ(transformation_.inputTypeName, "Shape");
    EXPECT_EQ(transformation_.outputTypeName, "Shape2");
    ASSERT_TRUE(ROUTERTransformation_disable(host));
    EXPECT_EQ(transformation_.deleted, 1);
    EXPECT_FALSE(ROUTERTransformation_transform(host, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                0)); // not enabled: the plug-in is not called

    // Deleting an enabled host whose plug-in fails to delete still releases everything.
    ASSERT_TRUE(ROUTERTransformation_enable(host));
    transformation_.deleteFails = true;
    ROUTERTransformation_delete(host);
    // The counter includes the failed call: one delete from the disable above, one from here. The
    // host must also clear its link in cfg_, or the record would point at freed memory.
    EXPECT_EQ(transformation_.deleted, 2);
    EXPECT_EQ(cfg_.object, nullptr);

    // One offer feeds both sides of the same name; a type code in the configuration is ready
    // at once.
    cfg_.outputRegisteredTypeName = const_cast<char *>("Shape");
    host = newHost();
    // Input and output are both named Shape now, so a single offer has to fill the two sides;
    // stopping at the first match would leave the host unready for good.
    EXPECT_EQ(offer(host, "Shape"), 1);
    EXPECT_TRUE(ROUTERTransformation_isReady(host));
    ROUTERTransformation_delete(host);
    cfg_.inputTypeCode = shape_;
    cfg_.outputTypeCode = shape_;
    host = newHost();
    EXPECT_TRUE(ROUTERTransformation_isReady(host));
    ROUTERTransformation_delete(host);
}

// Covers two stages: an unknown plug-in or one without a transform function already stops
// creation, while a plug-in that returns null is noticed only by enable.
TEST_F(TransformationTest, CreationAndEnableFailuresAreReported) {
    cfg_.pluginName = const_cast<char *>("T::Missing");
    // Clearing the log first makes sure the text found below comes from this attempt.
    log_.clear();
    EXPECT_EQ(newHost(), nullptr);
    EXPECT_TRUE(log_.contains("transformation plugin; plugin name = 'T::Missing'")) << log_.text();
    EXPECT_EQ(cfg_.object, nullptr);

    // The table is complete except for this one function, so the refusal can have no other cause.
    partial_.table()->transformation_transform = nullptr;
    ROUTERPlugin *plugin = ROUTERPlugin_newStatic(
        nullptr, reinterpret_cast<ROUTERPluginInstance *>(partial_.table()), "T::Partial",
        &service_->context);
    ASSERT_TRUE(ROUTERPluginManager_addPlugin(service_->context.pluginLoader, plugin));
    cfg_.pluginName = const_cast<char *>("T::Partial");
    log_.clear();
    EXPECT_EQ(newHost(), nullptr);
    EXPECT_TRUE(log_.contains("transformation_transform not defined")) << log_.text();

    cfg_.pluginName = const_cast<char *>("T::X");
    // With both type codes configured the host is ready at once, so the enable below can't fail
    // for lack of a type.
    cfg_.inputTypeCode = shape_;
    cfg_.outputTypeCode = shape_;
    ROUTERTransformation *host = newHost();
    ASSERT_NE(host, nullptr);
    transformation_.createReturnsNull = true;
    EXPECT_FALSE(ROUTERTransformation_enable(host));
    // The plug-in returned null without an error of its own; the host puts a message in its
    // environment so that the caller still learns the reason. Deleting such a host, which never
    // got enabled, must work too.
    EXPECT_STREQ(QEL_RoutingServiceEnvironment_get_error_message(&host->_env),
                 "Function returned NULL");
    EXPECT_FALSE(ROUTERTransformation_isEnabled(host));
    ROUTERTransformation_delete(host);
}

TEST_F(TransformationTest, UpdatesChangeOnlyTheProperties) {
    // Gives the inputConnection case something to differ from, C1 against C2. The output
    // connection stays null in cfg_, so that case shows that adding a connection where none was
    // set is refused as well.
    cfg_.inputTypeConnection = const_cast<char *>("C1");
    struct Case {
        const char *field;
        const char *value;
        const char *refusal;
    } cases[] = {
        {"plugin", "T::Y", "changing the plug-in type is not allowed"},
        {"input", "Other", "changing the input type is not allowed"},
        {"output", "Other", "changing the output type is not allowed"},
        {"inputConnection", "C2", "changing the input type connection is not allowed"},
        {"outputConnection", "C2", "changing the output type connection is not allowed"},
    };
    DDS_Long updated = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        // Each round starts from an empty record and sets one name, so the refusal can be pinned
        // to that field. The properties are a shallow copy that shares storage with newCfg_; next
        // must not be finalized.
        ROUTERCfgFileTransformation next{};
        next.properties = newCfg_.properties;
        char *value = const_cast<char *>(c.value);
        std::string field = c.field;
        (field == "plugin"            ? next.pluginName
         : field == "input"           ? next.inputRegisteredTypeName
         : field == "output"          ? next.outputRegisteredTypeName
         : field == "inputConnection" ? next.inputTypeConnection
                                      : next.outputTypeConnection) = value;
        log_.clear();
        // No host has been created yet at this point, so the refusal can't depend on the plug-in.
        EXPECT_FALSE(ROUTERTransformation_update(&cfg_, &next, &updated));
        EXPECT_TRUE(log_.contains(c.refusal)) << log_.text();
    }

    // Names left out are unchanged; the plug-in hears of every update, changed or not.
    cfg_.inputTypeCode = shape_;
    cfg_.outputTypeCode = shape_;
    ROUTERTransformation *host = newHost();
    ASSERT_TRUE(ROUTERTransformation_enable(host));
    ASSERT_TRUE(ROUTERTransformation_update(&cfg_, &newCfg_, &updated)) << log_.text();
    // Both property sets are empty, so nothing counts as updated, yet the plug-in is called and
    // records an empty string. Adding p=2 then takes updated from 0 to 1 and appends "p=2;".
    EXPECT_EQ(updated, 0);
    ASSERT_TRUE(QEL_RoutingServiceProperties_assert(&newCfg_.properties, "p", "2"));
    ASSERT_TRUE(ROUTERTransformation_update(&cfg_, &newCfg_, &updated));
    EXPECT_EQ(updated, 1);
    EXPECT_EQ(transformation_.updates, (std::vector<std::string>{"", "p=2;"}));
    EXPECT_STREQ(QEL_RoutingServiceProperties_lookup_property(&cfg_.properties, "p"), "2");

    transformation_.updateFails = true;
    ASSERT_TRUE(QEL_RoutingServiceProperties_assert(&newCfg_.properties, "p", "3"));
    log_.clear();
    EXPECT_FALSE(ROUTERTransformation_update(&cfg_, &newCfg_, &updated));
    EXPECT_TRUE(log_.contains("Error updating transformation 'T::X'")) << log_.text();
    // The new value 3 was refused by the plug-in, so cfg_ must still hold 2, the last value it
    // accepted. Storing the properties before asking the plug-in would break this.
    EXPECT_STREQ(QEL_RoutingServiceProperties_lookup_property(&cfg_.properties, "p"), "2");
    ROUTERTransformation_delete(host);
}

TEST_F(TransformationTest, AnInputWithATransformationIsTypedOnceItsTransformationIs) {
    ROUTERStreamReader *input = newInput("inX");
    ASSERT_NE(input, nullptr) << log_.text();
    ASSERT_TRUE(ROUTERStreamPort_hasTransformation(&input->parent));
    // The port takes its type, its transformation its input side; Shape2 is still missing.
    EXPECT_FALSE(giveType(&input->parent, "Shape", shape_));
    // The field covers the port's own stream type, the function below the port together with its
    // transformation. Enabling goes by the latter, so it is refused until Shape2 arrives.
    EXPECT_TRUE(input->parent._isStreamTypeAvailable);
    EXPECT_FALSE(ROUTERStreamPort_isTypeAvailable(&input->parent));
    log_.clear();
    EXPECT_FALSE(ROUTERStreamReader_enable(input));
    EXPECT_TRUE(log_.contains("input cannot be enabled because the type is not available yet"));
    ASSERT_TRUE(giveType(&input->parent, "Shape2", shape_));
    ASSERT_TRUE(ROUTERStreamPort_isTypeAvailable(&input->parent));
    ASSERT_TRUE(ROUTERStreamReader_enable(input)) << log_.text();
    EXPECT_EQ(transformation_.created, 1);

    // The loan the processor gets is the transformation's; the adapter's went back inside.
    int samples[2] = {};
    // The batch holds the addresses of the samples, so the array has to live until the loan is
    // returned.
    adapter_.reader("Circle")->addBatch({&samples[0], &samples[1]});
    QEL_RoutingServiceSample *list = nullptr;
    QEL_RoutingServiceSampleInfo *infos = nullptr;
    int count = 0;
    ROUTERStreamReader_readOrTakeI(input, &list, &infos, &count, 1, nullptr, &handle_._env);
    ASSERT_EQ(count, 2);
    // The adapter's loan is already back while the caller still holds the samples, so the
    // transformed samples must not refer to the adapter's memory.
    EXPECT_EQ(adapter_.reader("Circle")->outstandingLoans(), 0);
    EXPECT_EQ(transformation_.outstandingLoans(), 1);
    // The loan goes back with the same list, infos and count that the read handed out.
    ROUTERStreamReader_returnLoan(input, list, infos, count, &handle_._env);
    EXPECT_EQ(transformation_.outstandingLoans(), 0);

    // An update without a transformation element keeps it; with one it reaches the plug-in.
    ROUTERCfgFileRouteStreamPort *next = updateCopy("inX", "<input/>");
    ASSERT_NE(next, nullptr) << log_.text();
    DDS_Long updated = 0;
    ASSERT_TRUE(ROUTERStreamReader_updateI(&updated, portCfg("inX"), next)) << log_.text();
    EXPECT_TRUE(ROUTERStreamPort_hasTransformation(&input->parent));
    // The element names neither plug-in nor output type, which is accepted as no change; only the
    // property q is new.
    next = updateCopy("inX", "<input><transformation><property><value><element><name>q</name>"
                             "<value>1</value></element></value></property></transformation>"
                             "</input>");
    ASSERT_NE(next, nullptr) << log_.text();
    ASSERT_TRUE(ROUTERStreamReader_updateI(&updated, portCfg("inX"), next)) << log_.text();
    ASSERT_FALSE(transformation_.updates.empty());
    EXPECT_EQ(transformation_.updates.back(), "q=1;");

    deleteInput(input);
    // A single delete over the whole test shows that neither update replaced the plug-in's object.
    EXPECT_EQ(transformation_.deleted, 1);
}

} // namespace
} // namespace qel::router::testing
