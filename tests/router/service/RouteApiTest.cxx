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

// Counts calls of the shutdown hook. The hook is a plain function that ignores its argument, so
// the count cannot live in the fixture and SetUp has to reset it for each test.
int g_shutdownCalls = 0;
void onShutdown(void *) {
    ++g_shutdownCalls;
}

// Wires one input and one output into a route by hand. A real service supplies the context, but it
// never creates or runs this route, so the tests call the processor functions directly on one
// thread.
class RouteApiTest : public ServiceTest {
protected:
    void SetUp() override {
        service_ = create(configXml("<routing_service name=\"S\"/>"), "S");
        ASSERT_NE(service_, nullptr) << log_.text();
        // A fatal adapter error ends up in the counter, which lets the tests tell it from an
        // ordinary failure.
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
        // The port names serve twice: lookups by name compare against them, and the expected log
        // messages contain them, as in "input in" and "output out".
        input_.readerAdapter = reader_.table();
        // The processor's view of the input pairs the port with the route's environment. The
        // output below uses the same environment, so an error from either port can be read from
        // route_._env.
        input_._inputImpl = {&input_, &route_._env};
        output_.parent._name = const_cast<char *>("out");
        output_.writerAdapter = writer_.table();
        output_._outputImpl = {&output_, &route_._env};
    }

    // Puts a transformation host, enabled, on a port.
    void transformWith(ROUTERStreamPort *port, ROUTERTransformation *host,
                       TestTransformation *transformation) {
        // The port ends up with a bare pointer to the host, and the host with one to the
        // transformation. Both are locals of the tests and must outlive the last call made through
        // the port.
        host->_plugin = transformation->table();
        host->_transformation = transformation;
        host->_context = &service_->context;
        host->_pluginName = const_cast<char *>("test.Transformation");
        // The host gets an environment of its own, separate from the one the route's ports share.
        ROUTERServiceContext_initializeEnvironment(&service_->context, &host->_env);
        port->_transformation = host;
    }

    // The lookup is repeated on each call and gives null while the port's adapter is null. Tests
    // of a disabled port therefore pass the address of _inputImpl or _outputImpl instead.
    QEL_RoutingServiceInput *in() { return QEL_RoutingServiceRoute_get_input_at(&route_, 0); }
    QEL_RoutingServiceOutput *out() { return QEL_RoutingServiceRoute_get_output_at(&route_, 0); }

    ROUTERService *service_ = nullptr;
    ROUTERTopicRoute topicRoute_{};
    QEL_RoutingServiceRoute route_{};
    // Value initialisation leaves the fields that SetUp does not set at zero, so a port has no
    // transformation until transformWith gives it one.
    ROUTERStreamReader input_{};
    ROUTERStreamWriter output_{};
    ROUTERStreamReader *inputs_[1] = {&input_};
    ROUTERStreamWriter *outputs_[1] = {&output_};
    TestStreamReader reader_;
    TestStreamWriter writer_;
    // Only the addresses of these elements matter: the tests compare the pointers that reach the
    // writer, not the integers.
    int samples_[4] = {1, 2, 3, 4};
};

TEST_F(RouteApiTest, SamplesGoFromInputToOutputAndEveryLoanComesBack) {
    reader_.addBatch({&samples_[0], &samples_[1], &samples_[2]});
    QEL_RoutingServiceLoanedSamples loan{};
    ASSERT_TRUE(QEL_RoutingServiceInput_take(in(), &loan)) << log_.text();
    ASSERT_EQ(loan.length, 3);
    // The write takes the length by pointer and reports the number written through it. A separate
    // variable keeps loan.length as the take left it for return_loan.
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
    // What the processor now holds is the transformation's loan, so return_loan has to give it
    // back to the transformation and not to the adapter.
    EXPECT_EQ(inT.outstandingLoans(), 1);
    int length = loan.length;
    ASSERT_TRUE(QEL_RoutingServiceOutput_write(out(), loan.data_array, loan.info_array, &length));
    // The output transformation's result is needed only while the adapter writes it, so its loan
    // is already back when the write returns.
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
    // The record starts with a non-null array and a length of 99, so the null and 0 checked below
    // can only come from the failed take.
    QEL_RoutingServiceLoanedSamples loan{reinterpret_cast<void **>(&samples_), nullptr, 99};
    log_.clear();
    EXPECT_FALSE(QEL_RoutingServiceInput_take(in(), &loan));
    EXPECT_TRUE(log_.contains("Error taking samples from input in")) << log_.text();
    EXPECT_EQ(loan.data_array, nullptr);
    EXPECT_EQ(loan.length, 0);
    EXPECT_EQ(reader_.outstandingLoans(), 0);
    EXPECT_EQ(inT.outstandingLoans(), 0);
    // Both samples had left the adapter before the transformation failed and cannot reach the
    // processor, so the whole batch of 2 counts as lost.
    EXPECT_EQ(input_._lostSampleCount, 2u);
}

TEST_F(RouteApiTest, ReadOnADisabledInputFailsAndClearsTheLoanRecord) {
    input_.readerAdapter = nullptr; // disabled
    QEL_RoutingServiceLoanedSamples loan{reinterpret_cast<void **>(&samples_), nullptr, 5};
    // in() would return null for this input, so the implementation is passed directly to get past
    // the lookup and reach the check inside the read.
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
    // Detaching the failing transformation lets the next writes reach the adapter, so the errors
    // that follow come from the writer itself.
    output_.parent._transformation = nullptr;

    // Code 1 is an ordinary failure: the processor gets false and the log names the output, but
    // the shutdown hook stays at 0 calls. Code 2 below is fatal and raises it to 1.
    writer_.errorCode = 1;
    log_.clear();
    EXPECT_FALSE(QEL_RoutingServiceOutput_write_sample(out(), sample, nullptr));
    EXPECT_TRUE(log_.contains("Error writing sample from output out: scripted write failure"))
        << log_.text();
    EXPECT_EQ(g_shutdownCalls, 0);
    writer_.errorCode = 2;
    EXPECT_FALSE(QEL_RoutingServiceOutput_write_sample(out(), sample, nullptr));
    EXPECT_TRUE(log_.contains("Fatal error writing samples, the routing service will shut down"));
    EXPECT_EQ(g_shutdownCalls, 1);
}

TEST_F(RouteApiTest, PortLookupsGiveEnabledPortsOnly) {
    EXPECT_EQ(QEL_RoutingServiceRoute_get_input_count(&route_), 1);
    EXPECT_NE(QEL_RoutingServiceRoute_lookup_input_by_name(&route_, "in"), nullptr);
    EXPECT_EQ(QEL_RoutingServiceRoute_lookup_input_by_name(&route_, "out"), nullptr);
    // With one input the only valid index is 0, and an index equal to the length gives null.
    EXPECT_EQ(QEL_RoutingServiceRoute_get_input_at(&route_, 1), nullptr);
    input_.readerAdapter = nullptr;
    EXPECT_EQ(QEL_RoutingServiceRoute_get_input_at(&route_, 0), nullptr);
    // The count still includes the disabled input, so code that loops up to the count must expect
    // null from get_input_at.
    EXPECT_EQ(QEL_RoutingServiceRoute_get_input_count(&route_), 1);
}

// What the adapter's query and request operations were called with, and their scripted outcome.
struct ReaderRequests {
    // The state is static because the operations are installed as plain function pointers. It
    // outlives a test, so a test must set the values it relies on and put errorCode back to 0.
    static inline int calls = 0;
    static inline void *lastQuery = nullptr;
    static inline int errorCode = 0;

    // Shared by the four operations: counts the call and, with a nonzero errorCode, raises an
    // error in the environment that the engine passed in.
    static void answer(QEL_RoutingServiceEnvironment *env) {
        ++calls;
        if (errorCode != 0) {
            QEL_RoutingServiceEnvironment_set_error_w_params(env, 1, errorCode, 3,
                                                             "scripted request failure");
        }
    }
    static QEL_RoutingServiceSelectorStateQueryData
    createQuery(void *, QEL_RoutingServiceSelectorStateQueryData old,
                const QEL_RoutingServiceSelectorContent *, QEL_RoutingServiceEnvironment *env) {
        answer(env);
        lastQuery = old;
        // Returns a non-null pointer even after answer has raised an error. The test still expects
        // null from the create call then, so the environment and not the returned pointer must
        // decide the outcome.
        return &calls;
    }
    static void deleteQuery(void *, QEL_RoutingServiceSelectorStateQueryData query,
                            QEL_RoutingServiceEnvironment *env) {
        answer(env);
        lastQuery = query;
    }
    static void createRequest(void *, QEL_RoutingServiceStreamRequest *,
                              const QEL_RoutingServiceSampleInfo *,
                              QEL_RoutingServiceEnvironment *env) {
        answer(env);
    }
    static void deleteRequest(void *, int, const DDS_GUID_t *, QEL_RoutingServiceEnvironment *env) {
        answer(env);
    }
};

TEST_F(RouteApiTest, QueriesAndStreamRequestsReachTheAdapterOrSayWhatIsMissing) {
    const QEL_RoutingServiceSelectorContent content{};
    QEL_RoutingServiceStreamRequest request{};
    // The address of this integer stands in for opaque query data and sample information. It is
    // compared but never read through in this test.
    int info = 0;
    QEL_RoutingServiceSampleInfo requestInfo = &info;
    const DDS_GUID_t guid{};
    // Elements of a braced list are evaluated from left to right, so the four operations run in
    // the order written. The error left in the environment and the last recorded query both depend
    // on that.
    auto runAll = [&] {
        return std::vector<bool>{
            QEL_RoutingServiceInput_create_content_query(in(), &info, &content) != nullptr,
            QEL_RoutingServiceInput_delete_content_query(in(), &info) != 0,
            QEL_RoutingServiceInput_create_stream_request(in(), &request, &requestInfo) != nullptr,
            QEL_RoutingServiceInput_delete_stream_request(in(), 1, &guid) != 0};
    };
    const std::vector<bool> none = {false, false, false, false};

    // An adapter without the operations: the processor reads why in the route's environment.
    log_.clear();
    EXPECT_EQ(runAll(), none);
    // Each missing operation puts its message in the same environment, so the one from the last
    // call, the deletion of the stream request, is left to read.
    EXPECT_STREQ(QEL_RoutingServiceEnvironment_get_error_message(&route_._env),
                 "QEL_RoutingServiceInput_delete_stream_request: delete stream request operation "
                 "not available");
    EXPECT_FALSE(log_.contains("operation not available")) << log_.text();

    // SetUp already gave this table to the input, so the operations filled in here take effect
    // without wiring the port again.
    QEL_RoutingServiceStreamReaderExt *table = reader_.table();
    table->create_content_query = ReaderRequests::createQuery;
    table->delete_content_query = ReaderRequests::deleteQuery;
    table->create_stream_request = ReaderRequests::createRequest;
    table->delete_stream_request = ReaderRequests::deleteRequest;
    ReaderRequests::calls = 0;
    EXPECT_EQ(runAll(), (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(ReaderRequests::calls, 4);
    // Creation and deletion both record their query and the deletion runs later, so this checks
    // the pointer that the deletion received.
    EXPECT_EQ(ReaderRequests::lastQuery, &info);

    ReaderRequests::errorCode = 1;
    log_.clear();
    EXPECT_EQ(runAll(), none);
    EXPECT_TRUE(
        log_.contains("Error creating content query for input in: scripted request failure"))
        << log_.text();
    EXPECT_TRUE(log_.contains("Error deleting stream request for input in"));
    EXPECT_EQ(g_shutdownCalls, 0);
    ReaderRequests::errorCode = 2;
    EXPECT_EQ(runAll(), none);
    EXPECT_TRUE(
        log_.contains("Fatal error creating stream request, the routing service will shut down"));
    // Each of the four operations fails fatally and calls the hook once, so the count goes from 0
    // to 4.
    EXPECT_EQ(g_shutdownCalls, 4);
    ReaderRequests::errorCode = 0;

    // A disabled input is a failed precondition, the adapter is not called.
    input_.readerAdapter = nullptr;
    ReaderRequests::calls = 0;
    EXPECT_EQ(QEL_RoutingServiceInput_delete_stream_request(&input_._inputImpl, 1, &guid), 0);
    EXPECT_EQ(ReaderRequests::calls, 0);
}

} // namespace
} // namespace qel::router::testing
