// SQL content filters and query conditions.
#include "ContentFilter.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <utility>

#include "Impl.hpp"
#include "RawType.hpp"
#include "dds/DataReader.h"

using namespace qel::dds;

namespace qel::dds {

namespace {

// A null sequence gives an empty list, and a null element becomes an empty string so that later
// parameters keep their positions: {"5", null, "7"} gives three strings with "7" still at index 2.
std::vector<std::string> toVector(const struct DDS_StringSeq *params) {
    std::vector<std::string> out;
    if (params == nullptr)
        return out;
    for (DDS_Long i = 0; i < params->_length; ++i)
        out.emplace_back(params->_contiguous_buffer[i] != nullptr ? params->_contiguous_buffer[i]
                                                                  : "");
    return out;
}

// The pointers borrow the strings' own buffers, so `v` must stay alive and unmodified for as long
// as the result is used.
std::vector<const char *> pointers(const std::vector<std::string> &v) {
    std::vector<const char *> out;
    for (const auto &s : v)
        out.push_back(s.c_str());
    return out;
}

} // namespace

ContentFilter::~ContentFilter() {
    DDS_SqlFilter_delete(filter);
    DDS_Filter_ReplicationFilter_finalize(&replication);
}

// Builds the new filter completely before touching the current one, so a bad expression leaves the
// old filter, expression and parameters in force. The swap happens under `mutex`, which pass()
// holds while it evaluates.
bool ContentFilter::set(const char *expr, const struct DDS_StringSeq *params) {
    if (expr == nullptr)
        return false;
    if (isSync) {
        DDS_Filter_ReplicationFilter decoded;
        DDS_Filter_ReplicationFilter_initialize(&decoded);
        if (!DDS_SyncFilter_decodeReplicationFilter(expr, &decoded)) {
            DDSLog_exception(QEL_LOG_ANY_FAILURE_s, "synchronisation filter expression");
            return false;
        }
        std::lock_guard<std::mutex> lock(mutex);
        // The old contents are finalized before the assignment overwrites them. `decoded` is not
        // finalized afterwards, because `replication` now owns whatever it refers to.
        DDS_Filter_ReplicationFilter_finalize(&replication);
        replication = decoded;
        expression = expr;
        parameters = toVector(params);
        return true;
    }
    std::vector<std::string> p = toVector(params);
    std::vector<const char *> ptrs = pointers(p);
    char error[256] = "";
    // Over synchronisation samples the meta-fields are members of the sample.
    std::string sql = expr;
    std::string why;
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    const char *typeName = type != nullptr ? DDS_TypeCode_name(type, &ex) : nullptr;
    if (typeName != nullptr && std::strcmp(typeName, DDS_SYNC_SAMPLE_TYPE_NAME) == 0 &&
        !syncSampleSql(expr, sql, why)) {
        DDSLog_exception(QEL_LOG_ANY_FAILURE_ss, "filter expression: ", why.c_str());
        return false;
    }
    // The filter is built outside the lock, so samples being filtered in other threads wait only
    // for the swap below.
    DDS_SqlFilter *f =
        DDS_SqlFilter_new(type, sql.c_str(), ptrs.data(),
                          static_cast<DDS_UnsignedLong>(ptrs.size()), error, sizeof(error));
    if (f == nullptr) {
        DDSLog_exception(QEL_LOG_ANY_FAILURE_ss, "filter expression: ", error);
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex);
    // Deleting under the lock keeps a concurrent pass() from evaluating a freed filter.
    DDS_SqlFilter_delete(filter);
    filter = f;
    // The caller's text is kept, not the rewritten `sql`, so getExpression() gives back what was
    // set.
    expression = expr;
    parameters = std::move(p);
    return true;
}

// Unlike set(), this changes the live SQL filter in place, so DDS_SqlFilter_set_parameters runs
// under the lock to keep pass() out meanwhile.
bool ContentFilter::setParameters(const struct DDS_StringSeq *params) {
    std::vector<std::string> p = toVector(params);
    if (isSync) {
        // The replication filter takes no parameters.
        std::lock_guard<std::mutex> lock(mutex);
        parameters = std::move(p);
        return true;
    }
    std::vector<const char *> ptrs = pointers(p);
    char error[256] = "";
    std::lock_guard<std::mutex> lock(mutex);
    // Before a successful set() there is no filter to take parameters; that case fails with an
    // empty `error` in the log.
    if (filter == nullptr || DDS_SqlFilter_set_parameters(
                                 filter, ptrs.data(), static_cast<DDS_UnsignedLong>(ptrs.size()),
                                 error, sizeof(error)) != DDS_RETCODE_OK) {
        DDSLog_exception(QEL_LOG_ANY_FAILURE_ss, "filter parameters: ", error);
        return false;
    }
    // The stored copy changes only after the filter has accepted the values, so getParameters()
    // does not report rejected ones.
    parameters = std::move(p);
    return true;
}

std::string ContentFilter::getExpression() {
    std::lock_guard<std::mutex> lock(mutex);
    return expression;
}

std::vector<std::string> ContentFilter::getParameters() {
    std::lock_guard<std::mutex> lock(mutex);
    return parameters;
}

bool ContentFilter::pass(const unsigned char *data, uint32_t size, bool keyOnly) {
    if (keyOnly)
        return true;
    if (isSync) {
        DDS_SyncSampleHeader header;
        const DDS_Octet *payload = nullptr;
        DDS_UnsignedLong length = 0;
        std::lock_guard<std::mutex> lock(mutex);
        // The order matters: `header` is filled by the deserialization, and a sample that cannot
        // be deserialized does not pass.
        return DDS_SyncSample_deserialize(data, size, &header, &payload, &length) &&
               DDS_SyncFilter_pass(&replication, &header);
    }
    // Only the members the expression reads are decoded (out of memory, the sample passes).
    std::lock_guard<std::mutex> lock(mutex);
    // Until an SQL expression has been set, no sample with data passes.
    return filter != nullptr &&
           DDS_SqlFilter_evaluate_cdr(filter, reinterpret_cast<const char *>(data), size);
}

bool topicFilterFn(const void *sample, void *arg) try {
    const auto *s = static_cast<const RawSample *>(sample);
    return static_cast<ContentFilter *>(arg)->pass(s->data, s->size, s->keyOnly != 0);
}
QEL_DDS_C_BOUNDARY(true)

// Cyclone's query-condition filter takes no argument: each query condition gets a slot with a
// function of its own.
constexpr size_t kQuerySlots = 64;
// Entry N is read by queryFn<N>. The entries are atomic so that a filter call can find its filter
// without gQuerySlotsMutex, which only serializes taking and releasing.
std::array<std::atomic<ContentFilter *>, kQuerySlots> gQuerySlots{};
std::mutex gQuerySlotsMutex;

// N is fixed at compile time and stands in for the argument Cyclone does not pass. An empty slot
// matches no sample.
template <size_t N> bool queryFn(const void *sample) try {
    ContentFilter *f = gQuerySlots[N].load();
    const auto *s = static_cast<const RawSample *>(sample);
    return f != nullptr && f->pass(s->data, s->size, s->keyOnly != 0);
}
QEL_DDS_C_BOUNDARY(true)

template <size_t... I>
constexpr std::array<dds_querycondition_filter_fn, sizeof...(I)>
queryFns(std::index_sequence<I...>) {
    // Expands to {queryFn<0>, queryFn<1>, ...}, so the function at index i reads slot i.
    return {queryFn<I>...};
}
constexpr auto kQueryFns = queryFns(std::make_index_sequence<kQuerySlots>());

// Takes the lowest free slot: with 0, 1 and 2 taken and 1 released, the next caller gets 1. The
// mutex makes the test and the store one step, so two callers cannot get the same slot. With all
// 64 in use the result is -1.
int querySlotTake(ContentFilter *f) {
    std::lock_guard<std::mutex> lock(gQuerySlotsMutex);
    for (size_t i = 0; i < kQuerySlots; ++i) {
        if (gQuerySlots[i].load() == nullptr) {
            gQuerySlots[i].store(f);
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Accepts the -1 of a failed querySlotTake and does nothing for it.
void querySlotRelease(int slot) {
    if (slot < 0)
        return;
    std::lock_guard<std::mutex> lock(gQuerySlotsMutex);
    gQuerySlots[static_cast<size_t>(slot)].store(nullptr);
}

} // namespace qel::dds

extern "C" {

DDS_QueryCondition *DDS_DataReader_create_querycondition(
    DDS_DataReader *self, DDS_SampleStateMask sample_states, DDS_ViewStateMask view_states,
    DDS_InstanceStateMask instance_states, const char *query_expression,
    const struct DDS_StringSeq *query_parameters) try {
    DDSLog_precondition(self == nullptr || query_expression == nullptr, return nullptr);
    if (self->topic == nullptr)
        return nullptr; // built-in readers
    auto filter = std::make_shared<ContentFilter>(self->topic->typeCode);
    if (!filter->set(query_expression, query_parameters))
        return nullptr;
    auto *c = new (std::nothrow) DDS_ConditionImpl();
    if (c == nullptr)
        return nullptr;
    c->kind = QelConditionKind::Query;
    c->sampleStates = sample_states;
    c->viewStates = view_states;
    c->instanceStates = instance_states;
    c->query = filter;
    // The slot holds a bare pointer; `c->query` is what keeps the filter alive. It is filled
    // before dds_create_querycondition because Cyclone may call the filter function as soon as the
    // condition exists.
    c->querySlot = querySlotTake(filter.get());
    if (c->querySlot < 0) {
        DDSLog_exception(QEL_LOG_ANY_FAILURE_s, "QueryCondition: too many query conditions");
        delete c;
        return nullptr;
    }
    c->handle = dds_create_querycondition(
        self->handle, stateMaskToCyclone(sample_states, view_states, instance_states),
        kQueryFns[static_cast<size_t>(c->querySlot)]);
    if (c->handle < 0) {
        // Cyclone made no condition, so the slot goes back at once; otherwise each such failure
        // would use up one of the 64.
        querySlotRelease(c->querySlot);
        delete c;
        return nullptr;
    }
    c->reader = self;
    std::lock_guard<std::recursive_mutex> lock(self->participant->mutex);
    self->conditions.push_back(c);
    return c;
}
QEL_DDS_C_BOUNDARY(nullptr)

const char *DDS_QueryCondition_get_query_expression(DDS_QueryCondition *self) try {
    DDSLog_precondition(self == nullptr, return nullptr);
    DDSLog_precondition(!self->query, return nullptr);
    return self->query->expression.c_str();
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_ReturnCode_t DDS_QueryCondition_get_query_parameters(DDS_QueryCondition *self,
                                                         struct DDS_StringSeq *params) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(!self->query, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(params == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    // Works on a copy made under the filter's lock, so a concurrent setParameters() cannot change
    // the strings while they are passed on.
    std::vector<std::string> p = self->query->getParameters();
    std::vector<const char *> ptrs;
    for (const auto &s : p)
        ptrs.push_back(s.c_str());
    return DDS_StringSeq_from_array(params, ptrs.data(), static_cast<DDS_Long>(ptrs.size()))
               ? DDS_RETCODE_OK
               : DDS_RETCODE_OUT_OF_RESOURCES;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_QueryCondition_set_query_parameters(DDS_QueryCondition *self,
                                                         const struct DDS_StringSeq *params) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(!self->query, return DDS_RETCODE_BAD_PARAMETER);
    // Rejected parameters leave the condition filtering with its earlier ones.
    return self->query->setParameters(params) ? DDS_RETCODE_OK : DDS_RETCODE_BAD_PARAMETER;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReadCondition *DDS_QueryCondition_as_readcondition(DDS_QueryCondition *self) try {
    return self;
}
QEL_DDS_C_BOUNDARY(nullptr)

} // extern "C"
