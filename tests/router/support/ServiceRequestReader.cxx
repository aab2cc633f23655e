/*
 * Plays the built-in service-request stream from a map of instances. A test fills the map with
 * put; the engine reads or takes through the table, and both paths end in lend, which records a
 * loan that returnLoan later removes. Requests are shared between the map and the loans, so a lent
 * sample outlives its removal or replacement. The mutex guards both containers.
 */
#include "ServiceRequestReader.hpp"

namespace qel::router::testing {

// Only the low byte of the id is kept, so ids must stay within 0 to 255 to be distinct: 258 gives
// the same GUID as 2. The fixed first byte keeps testGuid(0) from being all zeros.
DDS_GUID_t testGuid(int id) {
    DDS_GUID_t guid{};
    guid.value[0] = 0x7e;
    guid.value[15] = static_cast<DDS_Octet>(id);
    return guid;
}

DDS_InstanceHandle_t testHandle(int id) {
    DDS_InstanceHandle_t handle{};
    handle.keyHash.value[15] = static_cast<DDS_Octet>(id);
    handle.keyHash.length = 16;
    handle.isValid = 1;
    return handle;
}

// The table stores the object's own address, so the object must not be copied or moved once the
// table is in use.
ServiceRequestReader::ServiceRequestReader() {
    table_.read_w_selector = read;
    table_.take_w_selector = take;
    table_.return_loan = returnLoan;
    table_.stream_reader_data = this;
}

DDS_InstanceHandle_t ServiceRequestReader::put(int instance, int serviceId, int queryId,
                                               const std::string &body, int subscriptionId,
                                               bool validData) {
    // The request is on the heap because its sample and info are lent by address and its body by
    // buffer; moving the pointer into the map disturbs none of them.
    auto request = std::make_unique<Request>();
    request->body = body;
    request->sample.service_id = serviceId;
    request->sample.instance_id = testGuid(queryId);
    // The sequence borrows the body's bytes without copying them, so the string must not change
    // afterwards. A body of "abc" gives length and maximum 3, with no closing zero counted.
    DDS_OctetSeq_loan_contiguous(
        &request->sample.request_body, reinterpret_cast<DDS_Octet *>(request->body.data()),
        static_cast<DDS_Long>(request->body.size()), static_cast<DDS_Long>(request->body.size()));
    DDS_SampleInfo_initialize(&request->info);
    request->info.instance_handle = testHandle(instance);
    request->info.instance_state = DDS_ALIVE_INSTANCE_STATE;
    request->info.valid_data = validData ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE;
    request->info.related_subscription_guid = testGuid(subscriptionId);
    std::lock_guard<std::mutex> lock(mutex_);
    // Replacing an entry drops only the map's share of the old request; a loan still out keeps its
    // own.
    requests_[instance] = std::move(request);
    return testHandle(instance);
}

int ServiceRequestReader::instances() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(requests_.size());
}

int ServiceRequestReader::outstandingLoans() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(loans_.size());
}

// Clears the outputs before anything can fail, so an error or an absent instance leaves the caller
// with null arrays and a count of 0.
void ServiceRequestReader::lend(bool take, const QEL_RoutingServiceSelectorState *selector,
                                QEL_RoutingServiceSample **samples,
                                QEL_RoutingServiceSampleInfo **infos, int *count,
                                QEL_RoutingServiceEnvironment *env) {
    *samples = nullptr;
    *infos = nullptr;
    *count = 0;
    std::lock_guard<std::mutex> lock(mutex_);
    if (failReads) {
        QEL_RoutingServiceEnvironment_set_error(env, "scripted service request read failure");
        return;
    }
    // Only what the processor asks for: one instance, any state.
    if (selector->instance_selection != QEL_ROUTING_SERVICE_INSTANCE_SELECTION_THIS) {
        QEL_RoutingServiceEnvironment_set_error(env, "unexpected selector");
        return;
    }
    // The map key is recovered from the last byte of the handle: put(5, ...) returns a handle
    // ending in 5, which finds entry 5 here. Instances must therefore lie within 0 to 255.
    auto found = requests_.find(selector->instance_handle.keyHash.value[15]);
    if (found == requests_.end()) {
        return; // no data: nothing lent
    }
    Loan &loan = loans_.emplace_back();
    loan.lent = found->second;
    loan.samples.push_back(&loan.lent->sample);
    loan.infos.push_back(&loan.lent->info);
    // A take removes the instance from the map, while a read leaves it to be lent again. The loan
    // already holds its share, so the erase does not free the sample.
    if (take) {
        requests_.erase(found);
    }
    *samples = loan.samples.data();
    *infos = loan.infos.data();
    *count = static_cast<int>(loan.samples.size());
}

void ServiceRequestReader::read(void *data, QEL_RoutingServiceSample **samples,
                                QEL_RoutingServiceSampleInfo **infos, int *count,
                                const QEL_RoutingServiceSelectorState *selector,
                                QEL_RoutingServiceEnvironment *env) {
    static_cast<ServiceRequestReader *>(data)->lend(false, selector, samples, infos, count, env);
}

void ServiceRequestReader::take(void *data, QEL_RoutingServiceSample **samples,
                                QEL_RoutingServiceSampleInfo **infos, int *count,
                                const QEL_RoutingServiceSelectorState *selector,
                                QEL_RoutingServiceEnvironment *env) {
    static_cast<ServiceRequestReader *>(data)->lend(true, selector, samples, infos, count, env);
}

void ServiceRequestReader::returnLoan(void *data, QEL_RoutingServiceSample *samples,
                                      QEL_RoutingServiceSampleInfo *, int,
                                      QEL_RoutingServiceEnvironment *env) {
    auto *self = static_cast<ServiceRequestReader *>(data);
    std::lock_guard<std::mutex> lock(self->mutex_);
    for (auto it = self->loans_.begin(); it != self->loans_.end(); ++it) {
        // Each loan has its own pointer array, so the array's address tells apart two loans of the
        // same request.
        if (it->samples.data() == samples) {
            self->loans_.erase(it);
            return;
        }
    }
    QEL_RoutingServiceEnvironment_set_error(env, "unknown loan");
}

} // namespace qel::router::testing
