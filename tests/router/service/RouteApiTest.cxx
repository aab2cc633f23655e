// The processors' route functions over inputs and outputs on in-memory adapter pieces: loans,
// transformations on both sides, and the failures that must reach the processor.
#include "ServiceTestSupport.hpp"
#include "TestAdapter.hpp"

#include "router/service/StreamReader.h"
#include "router/service/StreamWriter.h"
#include "router/service/TopicRoute.h"
#include "router/service/Transformation.h"

namespace qel::router::testing {
namespace {

int g_shutdownCalls = 0;
void onShutdown(void *) { ++g_shutdownCalls; }

class RouteApiTest : public ServiceTest {
protected:
    void SetUp() override {
        service_ = create(configXml("<routing_service name=\"S\"/>"), "S");
        ASSERT_NE(service_, nullptr) << log_.text();
        service_->context.shutdownHook = {nullptr, onShutdown};
        g_shutdownCalls = 0;
        topicRoute_._context = &service_->context;
        ROUTERServiceContext_initializeEnvironment(&service_->context, &route_._env);
        route_._topicRoute = &topicRoute_;
        route_._inputArray = inputs_;
        route_._inputArrayLength = 1;
        route_._outputArray = outputs_;
        route_._outputArrayLength = 1;
        input_.parent._name = const_cast<char *>("in");
        input_.readerAdapter = reader_.table();
        input_._inputImpl = {&input_, &route_._env};
        output_.parent._name = const_cast<char *>("out");
        output_.writerAdapter = writer_.table();
        output_._outputImpl = {&output_, &route_._env};
    }

    // Puts a transformation host, enabled, on a port.
    void transformWith(ROUTERStreamPort *port, ROUTERTransformation *host,
                       TestTransformation *transformation) {
        host->_plugin = transformation->table();
        host->_transformation = transformation;
        host->_context = &service_->context;
        host->_pluginName = const_cast<char *>("test.Transformation");
        ROUTERServiceContext_initializeEnvironment(&service_->context, &host->_env);
        port->_transformation = host;
    }

    QEL_RoutingServiceInput *in() { return QEL_RoutingServiceRoute_get_input_at(&route_, 0); }
    QEL_RoutingServiceOutput *out() { return QEL_RoutingServiceRoute_get_output_at(&route_, 0); }

    ROUTERService *service_ = nullptr;
    ROUTERTopicRoute topicRoute_{};
    QEL_RoutingServiceRoute route_{};
    ROUTERStreamReader input_{};
    ROUTERStreamWriter output_{};
    ROUTERStreamReader *inputs_[1] = {&input_};
    ROUTERStreamWriter *outputs_[1] = {&output_};
    TestStreamReader reader_;
    TestStreamWriter writer_;
    int samples_[4] = {1, 2, 3, 4};
};

TEST_F(RouteApiTest, SamplesGoFromInputToOutputAndEveryLoanComesBack) {
    reader_.addBatch({&samples_[0], &samples_[1], &samples_[2]});
    QEL_RoutingServiceLoanedSamples loan{};
    ASSERT_TRUE(QEL_RoutingServiceInput_take(in(), &loan)) << log_.text();
    ASSERT_EQ(loan.length, 3);
    int length = loan.length;
    ASSERT_TRUE(QEL_RoutingServiceOutput_write(out(), loan.data_array, loan.info_array, &length));
    EXPECT_EQ(length, 3);
    ASSERT_TRUE(QEL_RoutingServiceInput_return_loan(in(), &loan));
    EXPECT_EQ(reader_.outstandingLoans(), 0);
    EXPECT_EQ(writer_.written, (std::vector<void *>{&samples_[0], &samples_[1], &samples_[2]}));
}

TEST_F(RouteApiTest, TransformationsOnBothSidesAndTheirLoansComeBack) {
    TestTransformation inT;
    TestTransformation outT;
    ROUTERTransformation inHost{};
    ROUTERTransformation outHost{};
    transformWith(&input_.parent, &inHost, &inT);
    transformWith(&output_.parent, &outHost, &outT);
    reader_.addBatch({&samples_[0], &samples_[1]});
    QEL_RoutingServiceLoanedSamples loan{};
    ASSERT_TRUE(QEL_RoutingServiceInput_take(in(), &loan)) << log_.text();
    EXPECT_EQ(reader_.outstandingLoans(), 0); // the adapter's loan went back inside the take
    EXPECT_EQ(inT.outstandingLoans(), 1);
    int length = loan.length;
    ASSERT_TRUE(QEL_RoutingServiceOutput_write(out(), loan.data_array, loan.info_array, &length));
    EXPECT_EQ(outT.outstandingLoans(), 0);
    ASSERT_TRUE(QEL_RoutingServiceInput_return_loan(in(), &loan));
    EXPECT_EQ(inT.outstandingLoans(), 0);
    EXPECT_EQ(writer_.written, (std::vector<void *>{&samples_[0], &samples_[1]}));
}

TEST_F(RouteApiTest, FailingInputTransformationFailsTheTakeAndCountsTheLoss) {
    TestTransformation inT;
    ROUTERTransformation inHost{};
    transformWith(&input_.parent, &inHost, &inT);
    inT.fail = true;
    reader_.addBatch({&samples_[0], &samples_[1]});
    QEL_RoutingServiceLoanedSamples loan{reinterpret_cast<void **>(&samples_), nullptr, 99};
    log_.clear();
    EXPECT_FALSE(QEL_RoutingServiceInput_take(in(), &loan));
    EXPECT_TRUE(log_.contains("Error taking samples from input in")) << log_.text();
    EXPECT_EQ(loan.data_array, nullptr);
    EXPECT_EQ(loan.length, 0);
    EXPECT_EQ(reader_.outstandingLoans(), 0);
    EXPECT_EQ(inT.outstandingLoans(), 0);
    EXPECT_EQ(input_._lostSampleCount, 2u);
}

TEST_F(RouteApiTest, ReadOnADisabledInputFailsAndClearsTheLoanRecord) {
    input_.readerAdapter = nullptr; // disabled
    QEL_RoutingServiceLoanedSamples loan{reinterpret_cast<void **>(&samples_), nullptr, 5};
    EXPECT_FALSE(QEL_RoutingServiceInput_read(&input_._inputImpl, &loan));
    EXPECT_EQ(loan.data_array, nullptr);
    EXPECT_EQ(loan.length, 0);
    // Handing the cleared record back is harmless: nothing is returned twice.
    input_.readerAdapter = reader_.table();
    EXPECT_TRUE(QEL_RoutingServiceInput_return_loan(in(), &loan));
}

TEST_F(RouteApiTest, OutputFailuresReachTheProcessorAndAFatalOneShutsDown) {
    void *sample = &samples_[0];
    // A disabled output writes nothing and says so.
    output_.writerAdapter = nullptr;
    EXPECT_FALSE(QEL_RoutingServiceOutput_write_sample(&output_._outputImpl, sample, nullptr));
    output_.writerAdapter = writer_.table();

    // So does a failing transformation.
    TestTransformation outT;
    ROUTERTransformation outHost{};
    transformWith(&output_.parent, &outHost, &outT);
    outT.fail = true;
    EXPECT_FALSE(QEL_RoutingServiceOutput_write_sample(out(), sample, nullptr));
    EXPECT_TRUE(writer_.written.empty());
    output_.parent._transformation = nullptr;

    writer_.errorCode = 1;
    log_.clear();
    EXPECT_FALSE(QEL_RoutingServiceOutput_write_sample(out(), sample, nullptr));
    EXPECT_TRUE(log_.contains("Error writing sample from output out: scripted write failure"))
        << log_.text();
    EXPECT_EQ(g_shutdownCalls, 0);
    writer_.errorCode = 2;
    EXPECT_FALSE(QEL_RoutingServiceOutput_write_sample(out(), sample, nullptr));
    EXPECT_TRUE(log_.contains("Fatal error writing samples, Vuzovud Edaziva will shut down"));
    EXPECT_EQ(g_shutdownCalls, 1);
}

TEST_F(RouteApiTest, PortLookupsGiveEnabledPortsOnly) {
    EXPECT_EQ(QEL_RoutingServiceRoute_get_input_count(&route_), 1);
    EXPECT_NE(QEL_RoutingServiceRoute_lookup_input_by_name(&route_, "in"), nullptr);
    EXPECT_EQ(QEL_RoutingServiceRoute_lookup_input_by_name(&route_, "out"), nullptr);
    EXPECT_EQ(QEL_RoutingServiceRoute_get_input_at(&route_, 1), nullptr);
    input_.readerAdapter = nullptr;
    EXPECT_EQ(QEL_RoutingServiceRoute_get_input_at(&route_, 0), nullptr);
    EXPECT_EQ(QEL_RoutingServiceRoute_get_input_count(&route_), 1);
}

} // namespace
} // namespace qel::router::testing
