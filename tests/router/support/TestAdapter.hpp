// In-memory adapter pieces for engine tests: a stream reader that lends scripted batches and
// counts the loans it gets back, a stream writer that records what it receives, and a
// transformation that lends copies of its input. Each can be told to fail. Readers and writers
// may be used from a session thread while the test thread scripts them.
#pragma once

#include "qel/routing/AdapterPlugin.h"
#include "qel/routing/TransformationPlugin.h"

#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qel::router::testing {

class TestStreamReader {
public:
    TestStreamReader();
    QEL_RoutingServiceStreamReaderExt *table() { return &table_; }
    // Each take or read lends the next batch (the samples are the given pointers), with the
    // given sample infos (one per sample) or none.
    void addBatch(std::vector<void *> samples, std::vector<void *> infos = {});
    // Lends the same batch `times` times, without allocating (for benchmarks).
    void repeatBatch(std::vector<void *> samples, long long times);
    int outstandingLoans() const;
    long long lentSamples() const;
    int errorCode = 0; // set on every take or read when non-zero

    // The listener the engine gave at creation; notify() calls it as the adapter would.
    QEL_RoutingServiceStreamReaderListenerExt listener{};
    void notify();
    std::vector<std::string> updates; // "name=value;" of each update's properties

    // Stream requests, once enabled: each created request gets a new id. The ids and bodies of
    // the live requests, in creation order.
    void enableStreamRequests();
    std::vector<DDS_GUID_t> streamRequests() const;
    std::vector<std::string> streamRequestBodies() const;
    bool failStreamRequests = false; // create and delete set an error

private:
    static void createStreamRequest(void *data, QEL_RoutingServiceStreamRequest *request,
                                    const QEL_RoutingServiceSampleInfo *info,
                                    QEL_RoutingServiceEnvironment *env);
    static void deleteStreamRequest(void *data, int serviceId, const DDS_GUID_t *id,
                                    QEL_RoutingServiceEnvironment *env);
    static void take(void *data, QEL_RoutingServiceSample **samples,
                     QEL_RoutingServiceSampleInfo **infos, int *count,
                     QEL_RoutingServiceEnvironment *env);
    static void returnLoan(void *data, QEL_RoutingServiceSample *samples,
                           QEL_RoutingServiceSampleInfo *infos, int count,
                           QEL_RoutingServiceEnvironment *env);
    static void update(void *data, const QEL_RoutingServiceProperties *properties,
                       QEL_RoutingServiceEnvironment *env);
    QEL_RoutingServiceStreamReaderExt table_{};
    mutable std::mutex mutex_;
    struct Batch {
        std::vector<void *> samples;
        std::vector<void *> infos;
    };
    std::deque<Batch> batches_;
    std::vector<Batch> loans_;
    std::vector<std::pair<DDS_GUID_t, std::string>> streamRequests_;
    std::vector<void *> repeated_;
    long long repeats_ = 0;
    long long lent_ = 0;
    int outstanding_ = 0;
};

class TestStreamWriter {
public:
    TestStreamWriter();
    QEL_RoutingServiceStreamWriterExt *table() { return &table_; }
    std::vector<void *> written; // read it once the writes are over
    std::vector<void *> writtenInfos; // each written sample's info, or NULL
    long long writtenCount() const;
    int errorCode = 0; // set on every write when non-zero
    bool keepSamples = true; // false: count only (for benchmarks)
    int acceptsAtMost = -1;  // >= 0: each write takes at most that many samples, without error
    // With keepSamples, the place of each write call among the writes of all writers of the
    // process: tells in which order a processor wrote to several outputs.
    std::vector<long long> writeOrder;

    QEL_RoutingServiceStreamWriterListenerExt listener{};
    // Tells the engine a stream request arrived, as the adapter would.
    void notify(const QEL_RoutingServiceOutputStreamRequestStatus *status);
    std::vector<std::string> updates;

    // Each sample written with parameters, and its parameters.
    struct ParamsWrite {
        void *sample;
        QEL_RoutingServiceWriteParams params;
    };
    std::vector<ParamsWrite> paramsWrites() const;

private:
    static void writeWithParams(void *data, const QEL_RoutingServiceSample sample,
                                const QEL_RoutingServiceWriteParams *params,
                                QEL_RoutingServiceEnvironment *env);
    static int write(void *data, const QEL_RoutingServiceSample *samples,
                     const QEL_RoutingServiceSampleInfo *infos, int count,
                     QEL_RoutingServiceEnvironment *env);
    static void update(void *data, const QEL_RoutingServiceProperties *properties,
                       QEL_RoutingServiceEnvironment *env);
    QEL_RoutingServiceStreamWriterExt table_{};
    mutable std::mutex mutex_;
    long long count_ = 0;
    std::vector<ParamsWrite> paramsWrites_;
};

// Also a whole plug-in: its transformation instance is the object itself.
class TestTransformation {
public:
    TestTransformation();
    QEL_RoutingServiceTransformationPlugin *table() { return &table_; }
    int outstandingLoans() const { return outstanding_; }
    bool fail = false;
    bool returnInputInfos = false;
    bool createReturnsNull = false;
    bool deleteFails = false;
    bool updateFails = false;
    int created = 0;
    int deleted = 0;
    std::string inputTypeName, outputTypeName; // as the last create saw them
    std::vector<std::string> updates;

private:
    static QEL_RoutingServiceTransformation
    create(QEL_RoutingServiceTransformationPlugin *plugin, const QEL_RoutingServiceTypeInfo *input,
           const QEL_RoutingServiceTypeInfo *output, const QEL_RoutingServiceProperties *,
           QEL_RoutingServiceEnvironment *env);
    static void remove(QEL_RoutingServiceTransformationPlugin *plugin,
                       QEL_RoutingServiceTransformation transformation,
                       QEL_RoutingServiceEnvironment *env);
    static void update(QEL_RoutingServiceTransformation transformation,
                       const QEL_RoutingServiceProperties *properties,
                       QEL_RoutingServiceEnvironment *env);
    static void transform(QEL_RoutingServiceTransformation transformation,
                          QEL_RoutingServiceSample **outSamples,
                          QEL_RoutingServiceSampleInfo **outInfos, int *outCount,
                          QEL_RoutingServiceSample *inSamples, QEL_RoutingServiceSampleInfo *inInfos,
                          int inCount, QEL_RoutingServiceEnvironment *env);
    static void returnLoan(QEL_RoutingServiceTransformation transformation,
                           QEL_RoutingServiceSample *samples, QEL_RoutingServiceSampleInfo *infos,
                           int count, QEL_RoutingServiceEnvironment *env);
    QEL_RoutingServiceTransformationPlugin table_{};
    std::vector<std::vector<void *>> loans_;
    int outstanding_ = 0;
};

// "name=value;" for each string property.
std::string propertiesText(const QEL_RoutingServiceProperties *properties);

} // namespace qel::router::testing
