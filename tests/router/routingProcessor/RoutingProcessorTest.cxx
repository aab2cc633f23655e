// The routing processor over a route of this file's own making: the route functions it calls
// record what it takes, writes and returns.
#include "router/routingProcessor/RoutingProcessor.h"
#include "LogCapture.hpp"
#include "qel/routing/Property.h"
#include "router/config/CfgFileAbstractRoute.h"
#include "router/config/CfgFileParser.h"
#include "router/config/CfgFileProcessor.h"
#include "xml/Object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The route, its inputs and outputs as the processor sees them.
struct QEL_RoutingServiceInput {
    int index;
    std::vector<int> pending; // sample values the next take hands out
    bool takeFails = false;
    int taken = 0, returned = 0;
    std::vector<QEL_RoutingServiceSample> loan;
};
struct QEL_RoutingServiceOutput {
    int index;
    bool fails = false;
    int accepts = -1;                  // at most this many samples of a write; -1 all
    std::vector<std::string> *journal; // "<output>:<input value>" per sample written
};
struct QEL_RoutingServiceRoute {
    std::vector<QEL_RoutingServiceInput *> inputs;
    std::vector<QEL_RoutingServiceOutput *> outputs;
};

extern "C" {

int QEL_RoutingServiceRoute_get_input_count(QEL_RoutingServiceRoute *self) {
    return static_cast<int>(self->inputs.size());
}
QEL_RoutingServiceInput *QEL_RoutingServiceRoute_get_input_at(QEL_RoutingServiceRoute *self,
                                                              int index) {
    return self->inputs.at(static_cast<size_t>(index));
}
int QEL_RoutingServiceRoute_get_output_count(QEL_RoutingServiceRoute *self) {
    return static_cast<int>(self->outputs.size());
}
QEL_RoutingServiceOutput *QEL_RoutingServiceRoute_get_output_at(QEL_RoutingServiceRoute *self,
                                                                int index) {
    return self->outputs.at(static_cast<size_t>(index));
}
DDS_Boolean QEL_RoutingServiceInput_take(QEL_RoutingServiceInput *self,
                                         QEL_RoutingServiceLoanedSamples *loaned) {
    if (self->takeFails) {
        return DDS_BOOLEAN_FALSE;
    }
    ++self->taken;
    self->loan.clear();
    for (int &value : self->pending) {
        self->loan.push_back(&value);
    }
    loaned->data_array = self->loan.data();
    loaned->info_array = nullptr;
    loaned->length = static_cast<int>(self->loan.size());
    return DDS_BOOLEAN_TRUE;
}
DDS_Boolean QEL_RoutingServiceInput_return_loan(QEL_RoutingServiceInput *self,
                                                QEL_RoutingServiceLoanedSamples *loaned) {
    EXPECT_EQ(loaned->data_array, self->loan.data());
    ++self->returned;
    return DDS_BOOLEAN_TRUE;
}
DDS_Boolean QEL_RoutingServiceOutput_write(QEL_RoutingServiceOutput *self,
                                           const QEL_RoutingServiceSample *samples,
                                           const QEL_RoutingServiceSampleInfo *, int *length) {
    if (self->fails) {
        *length = 0;
        return DDS_BOOLEAN_FALSE;
    }
    int count = self->accepts < 0 ? *length : std::min(*length, self->accepts);
    for (int i = 0; i < count; ++i) {
        self->journal->push_back(std::to_string(self->index) + ":" +
                                 std::to_string(*static_cast<int *>(samples[i])));
    }
    *length = count;
    return DDS_BOOLEAN_TRUE;
}
DDS_Boolean QEL_RoutingServiceOutput_write_sample(QEL_RoutingServiceOutput *self,
                                                  const QEL_RoutingServiceSample sample,
                                                  const QEL_RoutingServiceSampleInfo info) {
    int one = 1;
    return QEL_RoutingServiceOutput_write(self, &sample, &info, &one);
}
DDS_Boolean QEL_RoutingServiceOutput_write_w_params(QEL_RoutingServiceOutput *,
                                                    const QEL_RoutingServiceSample,
                                                    const QEL_RoutingServiceWriteParams *) {
    return DDS_BOOLEAN_FALSE;
}

} // extern "C"

namespace {

class RoutingProcessorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ROUTERCfgFileParser_initializeGlobals(), 1);
        ASSERT_TRUE(QEL_RoutingServiceProperty_initialize(&property_));
        property_.skip_default_files = DDS_BOOLEAN_TRUE;
        parser_ = ROUTERCfgFileParser_newWithParams(&property_, 3, ".");
        ASSERT_NE(parser_, nullptr);
        const char *text[] = {"<dds><routing_service name=\"S\"><domain_route name=\"D\">"
                              "<participant name=\"A\"><domain_id>0</domain_id></participant>"
                              "<session name=\"Sess\"><topic_route name=\"R\">"
                              "<input participant=\"A\"><topic_name>T</topic_name>"
                              "<registered_type_name>X</registered_type_name></input>"
                              "<output participant=\"A\"><topic_name>U</topic_name>"
                              "<registered_type_name>X</registered_type_name></output>"
                              "</topic_route></session></domain_route></routing_service></dds>"};
        ASSERT_EQ(ROUTERCfgFileParser_loadString(parser_, text, 1), 1);
        ASSERT_NE(ROUTERCfgFileParser_loadService(parser_, "S"), nullptr);
        auto *route = static_cast<ROUTERCfgFileAbstractRoute *>(QELXMLUTILSObject_getUserData(
            QELXMLUTILSObject_lookUp(parser_->_xmlRoot, "S::D::Sess::R")));
        ASSERT_NE(route, nullptr);
        ASSERT_NE(route->_xmlDefaultProcessor, nullptr);
        processorCfg_ = route->_xmlDefaultProcessor;
        plugin_ = ROUTERRoutingProcessorPlugin_new(nullptr, &env_);
        ASSERT_NE(plugin_, nullptr);
        for (int i = 0; i < 2; ++i) {
            inputs_[i].index = i;
            route_.inputs.push_back(&inputs_[i]);
        }
        for (int o = 0; o < 3; ++o) {
            outputs_[o].index = o;
            outputs_[o].journal = &journal_;
            route_.outputs.push_back(&outputs_[o]);
        }
        processor_ = plugin_->create_processor(plugin_->processor_plugin_data, &route_,
                                               &processorCfg_->properties, &env_);
        ASSERT_NE(processor_, nullptr) << env_.error.message;
    }
    void TearDown() override {
        if (processor_ != nullptr) {
            plugin_->delete_processor(plugin_->processor_plugin_data, processor_, &route_, &env_);
        }
        if (plugin_ != nullptr) {
            plugin_->plugin_delete(plugin_, &env_);
        }
        ROUTERCfgFileParser_delete(parser_);
        ROUTERCfgFileParser_finalizeGlobals();
        QEL_RoutingServiceProperty_finalize(&property_);
    }
    void event(QEL_RoutingServiceRouteEventKind kind) {
        QEL_RoutingServiceRouteEvent e{kind, &route_, nullptr, nullptr};
        env_ = QEL_RoutingServiceEnvironment{};
        processor_->on_route_event(processor_->processor_data, &e, &env_);
    }
    ROUTERRoutingProcessor *processor() {
        return static_cast<ROUTERRoutingProcessor *>(processor_->processor_data);
    }

    qel::testing::LogCapture log_{0xFF};
    QEL_RoutingServiceProperty property_{};
    ROUTERCfgFileParser *parser_ = nullptr;
    ROUTERCfgFileProcessor *processorCfg_ = nullptr;
    QEL_RoutingServiceEnvironment env_{};
    QEL_RoutingServiceProcessorPlugin *plugin_ = nullptr;
    QEL_RoutingServiceProcessor *processor_ = nullptr;
    QEL_RoutingServiceInput inputs_[2];
    QEL_RoutingServiceOutput outputs_[3];
    QEL_RoutingServiceRoute route_;
    std::vector<std::string> journal_;
};

} // namespace

TEST_F(RoutingProcessorTest, TwoInputsThreeOutputsInOrderAndEveryLoanReturned) {
    EXPECT_EQ(plugin_->_init, 8765432);
    inputs_[0].pending = {1, 2};
    inputs_[1].pending = {3};
    for (auto kind : {QEL_ROUTING_SERVICE_ROUTE_EVENT_DATA_ON_INPUTS,
                      QEL_ROUTING_SERVICE_ROUTE_EVENT_PERIODIC_ACTION}) {
        journal_.clear();
        event(kind);
        EXPECT_EQ(env_.error.error_code, 0) << env_.error.message;
        EXPECT_EQ(journal_, (std::vector<std::string>{"0:1", "0:2", "1:1", "1:2", "2:1", "2:2",
                                                      "0:3", "1:3", "2:3"}));
    }
    EXPECT_EQ(inputs_[0].returned, 2);
    EXPECT_EQ(inputs_[1].returned, 2);
    // An empty take is returned as well; other events change nothing.
    inputs_[0].pending.clear();
    inputs_[1].pending.clear();
    journal_.clear();
    event(QEL_ROUTING_SERVICE_ROUTE_EVENT_DATA_ON_INPUTS);
    event(QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_STARTED);
    event(QEL_ROUTING_SERVICE_ROUTE_EVENT_WAKEUP);
    EXPECT_TRUE(journal_.empty());
    EXPECT_EQ(inputs_[0].returned, 3);
    EXPECT_EQ(env_.error.error_code, 0);
}

TEST_F(RoutingProcessorTest, AFailedWriteEndsTheEventAfterReturningTheLoan) {
    inputs_[0].pending = {1};
    inputs_[1].pending = {2};
    outputs_[1].fails = true;
    event(QEL_ROUTING_SERVICE_ROUTE_EVENT_DATA_ON_INPUTS);
    EXPECT_STREQ(env_.error.message, "route data processing error");
    EXPECT_EQ(journal_, std::vector<std::string>{"0:1"});
    EXPECT_EQ(inputs_[0].returned, 1);
    EXPECT_EQ(inputs_[1].taken, 0) << "later inputs are not visited";
}

TEST_F(RoutingProcessorTest, AFailedTakeMovesOnToTheNextInput) {
    inputs_[0].takeFails = true;
    inputs_[1].pending = {5};
    event(QEL_ROUTING_SERVICE_ROUTE_EVENT_DATA_ON_INPUTS);
    EXPECT_EQ(env_.error.error_code, 0);
    EXPECT_EQ(journal_, (std::vector<std::string>{"0:5", "1:5", "2:5"}));
}

// An output that writes fewer samples than it was given, without an error, lost samples: the
// processor says so and counts them instead of reporting a complete route.
TEST_F(RoutingProcessorTest, AnOutputThatDropsSamplesIsLoggedAndCounted) {
    inputs_[0].pending = {1, 2, 3};
    outputs_[2].accepts = 1;
    event(QEL_ROUTING_SERVICE_ROUTE_EVENT_DATA_ON_INPUTS);
    EXPECT_EQ(processor()->droppedSampleCount.load(), 2);
    EXPECT_TRUE(log_.contains("wrote 1 of 3 samples")) << log_.text();
    EXPECT_EQ(inputs_[0].returned, 1);
}

TEST_F(RoutingProcessorTest, CreationRequiresTheProcessorConfigurationFirst) {
    QEL_RoutingServiceProperties other;
    QEL_RoutingServiceProperties_initialize(&other);
    other.string_values = DDS_BOOLEAN_FALSE;
    QEL_RoutingServiceProperties_add(&other, "another", processorCfg_);
    EXPECT_EQ(plugin_->create_processor(plugin_->processor_plugin_data, &route_, &other, &env_),
              nullptr);
    QEL_RoutingServiceProperties_finalize(&other);
}
