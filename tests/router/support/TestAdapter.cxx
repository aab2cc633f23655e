#include "TestAdapter.hpp"

namespace qel::router::testing {

TestStreamReader::TestStreamReader() {
    table_.take = take;
    table_.read = take;
    table_.return_loan = returnLoan;
    table_.stream_reader_data = this;
}

void TestStreamReader::take(void *data, QEL_RoutingServiceSample **samples,
                            QEL_RoutingServiceSampleInfo **infos, int *count,
                            QEL_RoutingServiceEnvironment *env) {
    TestStreamReader *self = static_cast<TestStreamReader *>(data);
    *samples = nullptr;
    *infos = nullptr;
    *count = 0;
    if (self->errorCode != 0) {
        QEL_RoutingServiceEnvironment_set_error_w_params(env, 1, self->errorCode, 7,
                                                         "scripted take failure");
        return;
    }
    if (self->batches_.empty()) {
        return;
    }
    self->loans_.push_back(std::move(self->batches_.front()));
    self->batches_.pop_front();
    std::vector<void *> &loan = self->loans_.back();
    *samples = loan.data();
    *count = static_cast<int>(loan.size());
    ++self->outstanding_;
}

void TestStreamReader::returnLoan(void *data, QEL_RoutingServiceSample *samples,
                                  QEL_RoutingServiceSampleInfo *, int count,
                                  QEL_RoutingServiceEnvironment *env) {
    TestStreamReader *self = static_cast<TestStreamReader *>(data);
    for (auto it = self->loans_.begin(); it != self->loans_.end(); ++it) {
        if (it->data() == samples && static_cast<int>(it->size()) == count) {
            self->loans_.erase(it);
            --self->outstanding_;
            return;
        }
    }
    if (count > 0) {
        QEL_RoutingServiceEnvironment_set_error(env, "unknown loan");
    }
}

TestStreamWriter::TestStreamWriter() {
    table_.write = write;
    table_.stream_writer_data = this;
}

int TestStreamWriter::write(void *data, const QEL_RoutingServiceSample *samples,
                            const QEL_RoutingServiceSampleInfo *, int count,
                            QEL_RoutingServiceEnvironment *env) {
    TestStreamWriter *self = static_cast<TestStreamWriter *>(data);
    if (self->errorCode != 0) {
        QEL_RoutingServiceEnvironment_set_error_w_params(env, 1, self->errorCode, 9,
                                                         "scripted write failure");
        return 0;
    }
    self->written.insert(self->written.end(), samples, samples + count);
    return count;
}

TestTransformation::TestTransformation() {
    QEL_RoutingServiceTransformation_initialize(&table_);
    table_.transformation_transform = transform;
    table_.transformation_return_loan = returnLoan;
    table_.user_object = this;
}

void TestTransformation::transform(QEL_RoutingServiceTransformation transformation,
                                   QEL_RoutingServiceSample **outSamples,
                                   QEL_RoutingServiceSampleInfo **outInfos, int *outCount,
                                   QEL_RoutingServiceSample *inSamples,
                                   QEL_RoutingServiceSampleInfo *inInfos, int inCount,
                                   QEL_RoutingServiceEnvironment *env) {
    TestTransformation *self = static_cast<TestTransformation *>(transformation);
    if (self->fail) {
        QEL_RoutingServiceEnvironment_set_error(env, "scripted transformation failure");
        return;
    }
    self->loans_.emplace_back(inSamples, inSamples + inCount);
    *outSamples = self->loans_.back().data();
    *outInfos = self->returnInputInfos ? inInfos : nullptr;
    *outCount = inCount;
    ++self->outstanding_;
}

void TestTransformation::returnLoan(QEL_RoutingServiceTransformation transformation,
                                    QEL_RoutingServiceSample *samples,
                                    QEL_RoutingServiceSampleInfo *, int count,
                                    QEL_RoutingServiceEnvironment *env) {
    TestTransformation *self = static_cast<TestTransformation *>(transformation);
    for (auto it = self->loans_.begin(); it != self->loans_.end(); ++it) {
        if (it->data() == samples && static_cast<int>(it->size()) == count) {
            self->loans_.erase(it);
            --self->outstanding_;
            return;
        }
    }
    QEL_RoutingServiceEnvironment_set_error(env, "unknown transformation loan");
}

} // namespace qel::router::testing
