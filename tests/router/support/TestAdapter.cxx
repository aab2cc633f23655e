#include "TestAdapter.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace qel::router::testing {

// Flattens properties for easy comparison: a=1 and b=2 become "a=1;b=2;", in their given order,
// and a null pointer gives an empty string. Values are read as C strings, so binary ones do not
// fit here.
std::string propertiesText(const QEL_RoutingServiceProperties *properties) {
    std::string text;
    for (DDS_Long i = 0; properties != nullptr && i < properties->count; ++i) {
        text += std::string(properties->properties[i].name) + "=" +
                static_cast<const char *>(properties->properties[i].value) + ";";
    }
    return text;
}

TestStreamReader::TestStreamReader() {
    table_.take = take;
    // Read shares the take callback, so a read also uses up the batch it returns.
    table_.read = take;
    table_.return_loan = returnLoan;
    table_.update = update;
    table_.stream_reader_data = this;
}

// The vectors are taken over, but the samples they point to are not: those must live until the
// batch has been lent and returned. With empty infos the batch is lent with a null info array.
void TestStreamReader::addBatch(std::vector<void *> samples, std::vector<void *> infos) {
    std::lock_guard<std::mutex> lock(mutex_);
    batches_.push_back({std::move(samples), std::move(infos)});
}

// Lends the same array on each of the next `times` takes, without queueing copies. It must not be
// called while such a loan is out, because replacing the vector changes the address by which
// returnLoan knows it.
void TestStreamReader::repeatBatch(std::vector<void *> samples, long long times) {
    std::lock_guard<std::mutex> lock(mutex_);
    repeated_ = std::move(samples);
    repeats_ = times;
}

int TestStreamReader::outstandingLoans() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return outstanding_;
}

long long TestStreamReader::lentSamples() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lent_;
}

// Calls the listener without holding the mutex, since the engine may answer by calling take on
// this thread, and take locks it.
void TestStreamReader::notify() {
    if (listener.on_data_available != nullptr) {
        listener.on_data_available(&table_, listener.listener_data);
    }
}

// Until this is called the constructor's table setup leaves both operations out, so it must run
// before the engine inspects the table.
void TestStreamReader::enableStreamRequests() {
    table_.create_stream_request = createStreamRequest;
    table_.delete_stream_request = deleteStreamRequest;
}

// Ids come in creation order, the same order streamRequestBodies uses, so equal positions in the
// two results describe one request if nothing changes between the calls.
std::vector<DDS_GUID_t> TestStreamReader::streamRequests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<DDS_GUID_t> ids;
    for (const auto &request : streamRequests_) {
        ids.push_back(request.first);
    }
    return ids;
}

std::vector<std::string> TestStreamReader::streamRequestBodies() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> bodies;
    for (const auto &request : streamRequests_) {
        bodies.push_back(request.second);
    }
    return bodies;
}

void TestStreamReader::createStreamRequest(void *data, QEL_RoutingServiceStreamRequest *request,
                                           const QEL_RoutingServiceSampleInfo *,
                                           QEL_RoutingServiceEnvironment *env) {
    TestStreamReader *self = static_cast<TestStreamReader *>(data);
    std::lock_guard<std::mutex> lock(self->mutex_);
    if (self->failStreamRequests) {
        QEL_RoutingServiceEnvironment_set_error(env, "scripted stream request failure");
        return;
    }
    // One counter serves all readers, so ids differ between readers too. It is atomic because each
    // reader locks only its own mutex.
    static std::atomic<int> made{0};
    const int id = ++made;
    DDS_GUID_t guid{};
    guid.value[0] = 0x5e;
    // The counter is spread over the last two bytes: request 300 gives 1 in byte 14 and 44 in byte
    // 15. Ids repeat after 65536 requests.
    guid.value[14] = static_cast<DDS_Octet>(id >> 8);
    guid.value[15] = static_cast<DDS_Octet>(id);
    request->request_id = guid;
    // The body is copied by its length, so it may hold zero bytes and the caller may free its
    // buffer afterwards. A null body must come with length 0.
    self->streamRequests_.emplace_back(
        guid, std::string(request->request_body != nullptr ? request->request_body : "",
                          static_cast<size_t>(request->request_body_length)));
}

void TestStreamReader::deleteStreamRequest(void *data, int, const DDS_GUID_t *id,
                                           QEL_RoutingServiceEnvironment *env) {
    TestStreamReader *self = static_cast<TestStreamReader *>(data);
    std::lock_guard<std::mutex> lock(self->mutex_);
    // GUIDs are matched byte for byte, and just the one id that the pointer refers to is looked
    // up.
    auto found = std::find_if(
        self->streamRequests_.begin(), self->streamRequests_.end(),
        [id](const auto &request) { return std::memcmp(&request.first, id, sizeof(*id)) == 0; });
    // An unknown id fails with the same message as a scripted failure, so deleting a request twice
    // is reported as an error.
    if (self->failStreamRequests || found == self->streamRequests_.end()) {
        QEL_RoutingServiceEnvironment_set_error(env, "scripted stream request failure");
        return;
    }
    self->streamRequests_.erase(found);
}

// Chooses in a fixed order: scripted error, then repeated batch, then the oldest queued batch,
// then nothing. The outputs are cleared first, so an error or an empty reader yields null arrays
// and a count of 0.
void TestStreamReader::take(void *data, QEL_RoutingServiceSample **samples,
                            QEL_RoutingServiceSampleInfo **infos, int *count,
                            QEL_RoutingServiceEnvironment *env) {
    TestStreamReader *self = static_cast<TestStreamReader *>(data);
    *samples = nullptr;
    *infos = nullptr;
    *count = 0;
    std::lock_guard<std::mutex> lock(self->mutex_);
    if (self->errorCode != 0) {
        QEL_RoutingServiceEnvironment_set_error_w_params(env, 1, self->errorCode, 7,
                                                         "scripted take failure");
        return;
    }
    // Repeats come before queued batches. With 2 repeats and 1 queued batch, the first two takes
    // lend the repeated array, the third the queued batch and the fourth nothing.
    if (self->repeats_ > 0) {
        --self->repeats_;
        *samples = self->repeated_.data();
        *count = static_cast<int>(self->repeated_.size());
    } else if (!self->batches_.empty()) {
        // The batch moves to the loan list before its arrays are given out, so the pointers stay
        // valid until returnLoan erases it.
        self->loans_.push_back(std::move(self->batches_.front()));
        self->batches_.pop_front();
        Batch &loan = self->loans_.back();
        *samples = loan.samples.data();
        *infos = loan.infos.empty() ? nullptr : loan.infos.data();
        *count = static_cast<int>(loan.samples.size());
    } else {
        // Nothing was lent, so neither the sample total nor the number of outstanding loans
        // changes.
        return;
    }
    self->lent_ += *count;
    ++self->outstanding_;
}

void TestStreamReader::returnLoan(void *data, QEL_RoutingServiceSample *samples,
                                  QEL_RoutingServiceSampleInfo *infos, int count,
                                  QEL_RoutingServiceEnvironment *env) {
    TestStreamReader *self = static_cast<TestStreamReader *>(data);
    std::lock_guard<std::mutex> lock(self->mutex_);
    // The repeated array is not in the loan list; its address alone identifies it, and it stays in
    // place for the next take.
    if (samples != nullptr && samples == self->repeated_.data()) {
        --self->outstanding_;
        return;
    }
    for (auto it = self->loans_.begin(); it != self->loans_.end(); ++it) {
        // A loan comes back whole: its samples, their infos and the count as lent.
        if (it->samples.data() == samples && static_cast<int>(it->samples.size()) == count &&
            (it->infos.empty() ? nullptr : it->infos.data()) == infos) {
            self->loans_.erase(it);
            --self->outstanding_;
            return;
        }
    }
    // An empty take has no loan to match, so returning its count of 0 passes quietly; an unmatched
    // return with samples is an error.
    if (count > 0) {
        QEL_RoutingServiceEnvironment_set_error(env, "unknown loan");
    }
}

void TestStreamReader::update(void *data, const QEL_RoutingServiceProperties *properties,
                              QEL_RoutingServiceEnvironment *env) {
    TestStreamReader *self = static_cast<TestStreamReader *>(data);
    std::lock_guard<std::mutex> lock(self->mutex_);
    // Recorded before the scripted error is raised, so a test also sees the updates that were
    // refused.
    self->updates.push_back(propertiesText(properties));
    if (self->errorCode != 0) {
        QEL_RoutingServiceEnvironment_set_error_w_params(env, 1, self->errorCode, 7,
                                                         "scripted update failure");
    }
}

TestStreamWriter::TestStreamWriter() {
    table_.write = write;
    table_.write_w_params = writeWithParams;
    table_.update = update;
    table_.stream_writer_data = this;
}

long long TestStreamWriter::writtenCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

// Passes a status to the engine's listener as if it had arrived from the output side, again with
// no lock held, so the listener may call back into this writer.
void TestStreamWriter::notify(const QEL_RoutingServiceOutputStreamRequestStatus *status) {
    if (listener.on_output_stream_request_received != nullptr) {
        listener.on_output_stream_request_received(&table_, listener.listener_data, status);
    }
}

int TestStreamWriter::write(void *data, const QEL_RoutingServiceSample *samples,
                            const QEL_RoutingServiceSampleInfo *infos, int count,
                            QEL_RoutingServiceEnvironment *env) {
    TestStreamWriter *self = static_cast<TestStreamWriter *>(data);
    std::lock_guard<std::mutex> lock(self->mutex_);
    if (self->errorCode != 0) {
        QEL_RoutingServiceEnvironment_set_error_w_params(env, 1, self->errorCode, 9,
                                                         "scripted write failure");
        return 0;
    }
    // Shared by all writers, so the numbers in writeOrder show how writes to different writers
    // were interleaved. It is atomic because each writer locks only its own mutex.
    static std::atomic<long long> writes{0};
    // A negative limit means no limit. With a limit of 3, a write of 5 samples keeps the first 3
    // and returns 3, which is how a test produces a partial write.
    if (self->acceptsAtMost >= 0 && count > self->acceptsAtMost) {
        count = self->acceptsAtMost;
    }
    // Only pointers are stored, so a test that looks at the samples later must keep them alive.
    // With the switch off just the total grows, and writeOrder is not advanced.
    if (self->keepSamples) {
        self->writeOrder.push_back(++writes);
        self->written.insert(self->written.end(), samples, samples + count);
        for (int i = 0; i < count; ++i) {
            // A null entry is added when there are no infos, which keeps writtenInfos in step with
            // written, index by index.
            self->writtenInfos.push_back(infos != nullptr ? infos[i] : nullptr);
        }
    }
    self->count_ += count;
    return count;
}

std::vector<TestStreamWriter::ParamsWrite> TestStreamWriter::paramsWrites() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return paramsWrites_;
}

// Keeps these writes in a list apart from ordinary ones, and they do not add to writtenCount. The
// parameters are copied as a struct, so whatever they point to is still the caller's.
void TestStreamWriter::writeWithParams(void *data, const QEL_RoutingServiceSample sample,
                                       const QEL_RoutingServiceWriteParams *params,
                                       QEL_RoutingServiceEnvironment *env) {
    TestStreamWriter *self = static_cast<TestStreamWriter *>(data);
    std::lock_guard<std::mutex> lock(self->mutex_);
    if (self->errorCode != 0) {
        QEL_RoutingServiceEnvironment_set_error(env, "scripted write failure");
        return;
    }
    self->paramsWrites_.push_back({sample, *params});
}

// Works as the reader's update does: the text is recorded first, then the scripted error is
// reported.
void TestStreamWriter::update(void *data, const QEL_RoutingServiceProperties *properties,
                              QEL_RoutingServiceEnvironment *env) {
    TestStreamWriter *self = static_cast<TestStreamWriter *>(data);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->updates.push_back(propertiesText(properties));
    if (self->errorCode != 0) {
        QEL_RoutingServiceEnvironment_set_error_w_params(env, 1, self->errorCode, 9,
                                                         "scripted update failure");
    }
}

TestTransformation::TestTransformation() {
    QEL_RoutingServiceTransformation_initialize(&table_);
    // Frees nothing, because the table is a member of this object and goes away with it.
    table_.transformation_plugin_delete = [](QEL_RoutingServiceTransformationPlugin *,
                                             QEL_RoutingServiceEnvironment *) {};
    table_.transformation_plugin_create_transformation = create;
    table_.transformation_plugin_delete_transformation = remove;
    table_.transformation_transform = transform;
    table_.transformation_return_loan = returnLoan;
    table_.transformation_update = update;
    table_.user_object = this;
}

// Hands out the plug-in object itself as the transformation, so all transformations made from it
// share one set of counts, names and loans. The type names are those of the latest call.
QEL_RoutingServiceTransformation
TestTransformation::create(QEL_RoutingServiceTransformationPlugin *plugin,
                           const QEL_RoutingServiceTypeInfo *input,
                           const QEL_RoutingServiceTypeInfo *output,
                           const QEL_RoutingServiceProperties *, QEL_RoutingServiceEnvironment *) {
    auto *self = static_cast<TestTransformation *>(plugin->user_object);
    ++self->created;
    self->inputTypeName = input->type_name != nullptr ? input->type_name : "";
    self->outputTypeName = output->type_name != nullptr ? output->type_name : "";
    // The call is counted even when null is returned, and no error is set, so the engine has only
    // the null result to go by.
    return self->createReturnsNull ? nullptr : self;
}

// Only counts the call, since create allocated nothing. The count rises even when the scripted
// failure is reported.
void TestTransformation::remove(QEL_RoutingServiceTransformationPlugin *plugin,
                                QEL_RoutingServiceTransformation,
                                QEL_RoutingServiceEnvironment *env) {
    auto *self = static_cast<TestTransformation *>(plugin->user_object);
    ++self->deleted;
    if (self->deleteFails) {
        QEL_RoutingServiceEnvironment_set_error(env, "scripted delete failure");
    }
}

void TestTransformation::update(QEL_RoutingServiceTransformation transformation,
                                const QEL_RoutingServiceProperties *properties,
                                QEL_RoutingServiceEnvironment *env) {
    auto *self = static_cast<TestTransformation *>(transformation);
    self->updates.push_back(propertiesText(properties));
    if (self->updateFails) {
        QEL_RoutingServiceEnvironment_set_error(env, "scripted update failure");
    }
}

void TestTransformation::transform(QEL_RoutingServiceTransformation transformation,
                                   QEL_RoutingServiceSample **outSamples,
                                   QEL_RoutingServiceSampleInfo **outInfos, int *outCount,
                                   QEL_RoutingServiceSample *inSamples,
                                   QEL_RoutingServiceSampleInfo *inInfos, int inCount,
                                   QEL_RoutingServiceEnvironment *env) {
    TestTransformation *self = static_cast<TestTransformation *>(transformation);
    // A failure leaves the output arguments untouched, so the caller must check the environment
    // before reading them.
    if (self->fail) {
        QEL_RoutingServiceEnvironment_set_error(env, "scripted transformation failure");
        return;
    }
    // The samples pass through unchanged: only the array of pointers is copied, so the input
    // samples must stay lent until this result is returned. For 3 inputs the output is a new array
    // holding the same 3 pointers.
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
        // A loan must come back with the array address and the count it was lent with; a partial
        // return matches nothing and is reported as an error.
        if (it->data() == samples && static_cast<int>(it->size()) == count) {
            self->loans_.erase(it);
            --self->outstanding_;
            return;
        }
    }
    QEL_RoutingServiceEnvironment_set_error(env, "unknown transformation loan");
}

} // namespace qel::router::testing
