// In-memory adapter pieces for engine tests: a stream reader that lends scripted batches and
// counts the loans it gets back, a stream writer that records what it receives, and a
// transformation that lends copies of its input. Each can be told to fail.
#pragma once

#include "qel/routing/AdapterPlugin.h"
#include "qel/routing/TransformationPlugin.h"

#include <deque>
#include <vector>

namespace qel::router::testing {

class TestStreamReader {
public:
    TestStreamReader();
    QEL_RoutingServiceStreamReaderExt *table() { return &table_; }
    // Each take or read lends the next batch (the samples are the given pointers).
    void addBatch(std::vector<void *> samples) { batches_.push_back(std::move(samples)); }
    int outstandingLoans() const { return outstanding_; }
    int errorCode = 0; // set on every take or read when non-zero

private:
    static void take(void *data, QEL_RoutingServiceSample **samples,
                     QEL_RoutingServiceSampleInfo **infos, int *count,
                     QEL_RoutingServiceEnvironment *env);
    static void returnLoan(void *data, QEL_RoutingServiceSample *samples,
                           QEL_RoutingServiceSampleInfo *infos, int count,
                           QEL_RoutingServiceEnvironment *env);
    QEL_RoutingServiceStreamReaderExt table_{};
    std::deque<std::vector<void *>> batches_;
    std::vector<std::vector<void *>> loans_;
    int outstanding_ = 0;
};

class TestStreamWriter {
public:
    TestStreamWriter();
    QEL_RoutingServiceStreamWriterExt *table() { return &table_; }
    std::vector<void *> written;
    int errorCode = 0; // set on every write when non-zero

private:
    static int write(void *data, const QEL_RoutingServiceSample *samples,
                     const QEL_RoutingServiceSampleInfo *infos, int count,
                     QEL_RoutingServiceEnvironment *env);
    QEL_RoutingServiceStreamWriterExt table_{};
};

class TestTransformation {
public:
    TestTransformation();
    QEL_RoutingServiceTransformationPlugin *table() { return &table_; }
    int outstandingLoans() const { return outstanding_; }
    bool fail = false;
    bool returnInputInfos = false;

private:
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

} // namespace qel::router::testing
