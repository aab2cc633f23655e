// Subscribers.
#include <algorithm>

#include "Impl.hpp"
#include "dds/Builtin.h"

#include <string>

using namespace qel::dds;

namespace {
// Creates, looks up, configures and destroys subscribers, wrapping a Cyclone handle together with
// a copy of its QoS, the default QoS for its readers and the list of those readers. The
// participant's recursive mutex guards the lists and the QoS copies, so the C functions that touch
// them check their arguments first and then lock. Readers are detached from the list under the
// mutex and deleted once the list no longer shows them. Built-in readers are found by the topic
// name chosen here from their kind, with the subscription topic as the fallback.
const char *builtinTopicName(int kind) {
    return kind == kBuiltinParticipant   ? DDS_PARTICIPANT_TOPIC_NAME
           : kind == kBuiltinPublication ? DDS_PUBLICATION_TOPIC_NAME
                                         : DDS_SUBSCRIPTION_TOPIC_NAME;
}
} // namespace

namespace qel::dds {

// Works from the back, so the newest reader goes first and removing an entry shifts no others. The
// vector must already be detached from its subscriber: nothing here takes the mutex.
void readersDestroy(std::vector<DDS_DataReaderImpl *> &readers) {
    while (!readers.empty()) {
        readerDestroy(readers.back());
        readers.pop_back();
    }
}

void subscriberDestroy(DDS_SubscriberImpl *p) {
    DDS_DomainParticipantImpl *pp = p->participant;
    std::vector<DDS_DataReaderImpl *> readers;
    {
        std::lock_guard<std::recursive_mutex> lock(pp->mutex);
        // The swap empties the shared list in one step, so a look-up that gets the mutex later
        // cannot find a reader that is about to be deleted.
        readers.swap(p->readers);
        auto &v = pp->subscribers;
        v.erase(std::remove(v.begin(), v.end(), p), v.end());
        // The participant must not keep a pointer to the object freed below.
        if (pp->builtinSubscriber == p)
            pp->builtinSubscriber = nullptr;
    }
    // Cyclone waits for running listeners when it deletes a reader: never under our mutex, which
    // listeners may take.
    readersDestroy(readers);
    // Dependents go first: readers, then the status condition, then the Cyclone subscriber, and
    // last the memory that held them.
    if (p->statusCondition != nullptr)
        conditionDestroy(p->statusCondition);
    // A handle of 0 means Cyclone never made the entity, as after a failed creation.
    if (p->handle > 0)
        dds_delete(p->handle);
    DDS_SubscriberQos_finalize(&p->qos);
    DDS_DataReaderQos_finalize(&p->defaultReaderQos);
    delete p;
}

} // namespace qel::dds

extern "C" {

DDS_Subscriber *DDS_DomainParticipant_create_subscriber(
    DDS_DomainParticipant *self, const struct DDS_SubscriberQos *qos,
    const struct DDS_SubscriberListener *listener, DDS_StatusMask) try {
    DDSLog_precondition(self == nullptr, return nullptr);
    std::lock_guard<std::recursive_mutex> lock(self->mutex);
    auto *p = new (std::nothrow) DDS_SubscriberImpl();
    if (p == nullptr)
        return nullptr;
    // Set before anything can fail, because subscriberDestroy reaches the mutex and the subscriber
    // list through this pointer.
    p->participant = self;
    DDS_SubscriberQos_initialize(&p->qos);
    DDS_DataReaderQos_initialize(&p->defaultReaderQos);
    // The structure is copied, so the caller's listener need not outlive this call. Cyclone is
    // given no listener when the subscriber is created below.
    if (listener != nullptr)
        p->listener = *listener;
    // The default is recognised by its address, not by its contents, and stands for the
    // participant's current default.
    const DDS_SubscriberQos *src =
        (qos == nullptr || qos == DDS_SUBSCRIBER_QOS_DEFAULT) ? &self->defaultSubscriberQos : qos;
    // Declared ahead of the first goto, since C++ forbids a jump over an initialisation in the
    // same scope.
    dds_qos_t *cq = nullptr;
    if (DDS_SubscriberQos_copy(&p->qos, src) != DDS_RETCODE_OK ||
        DDS_DataReaderQos_copy(&p->defaultReaderQos, &self->defaultReaderQos) != DDS_RETCODE_OK)
        goto fail;
    cq = subscriberQosToCyclone(p->qos);
    p->handle = dds_create_subscriber(self->handle, cq, nullptr);
    dds_delete_qos(cq);
    if (p->handle < 0) {
        // Replaces Cyclone's negative error code, keeping the rule that a handle is either 0 or a
        // live entity.
        p->handle = 0;
        goto fail;
    }
    self->subscribers.push_back(p);
    return p;
fail:
    DDSLog_exception(QEL_LOG_CREATION_FAILURE_s, "Subscriber");
    // Lets the failed object take the ordinary way out: subscriberDestroy removes it from the list
    // again. It locks the mutex a second time, which works because the mutex is recursive, and
    // there are no readers yet to wait for.
    self->subscribers.push_back(p);
    subscriberDestroy(p);
    return nullptr;
}
// Supplies the handler that the function-try-block in the signature needs. The argument matches
// what the body returns on failure.
QEL_DDS_C_BOUNDARY(nullptr)

DDS_ReturnCode_t DDS_DomainParticipant_delete_subscriber(DDS_DomainParticipant *self,
                                                         DDS_Subscriber *subscriber) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(subscriber == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(subscriber->participant != self, return DDS_RETCODE_BAD_PARAMETER);
    {
        // The lock ends with this block, because subscriberDestroy must delete readers without it.
        std::lock_guard<std::recursive_mutex> lock(self->mutex);
        // Readers are not deleted implicitly: the caller removes them first, for instance with
        // DDS_Subscriber_delete_contained_entities.
        if (!subscriber->readers.empty())
            return DDS_RETCODE_PRECONDITION_NOT_MET;
    }
    subscriberDestroy(subscriber);
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_Subscriber_delete_contained_entities(DDS_Subscriber *self) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    std::vector<DDS_DataReaderImpl *> readers;
    {
        std::lock_guard<std::recursive_mutex> lock(self->participant->mutex);
        // The same detach-then-delete order as in subscriberDestroy, but the subscriber stays
        // alive with an empty list and can be given new readers.
        readers.swap(self->readers);
    }
    readersDestroy(readers);
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_DataReader *DDS_Subscriber_lookup_datareader(DDS_Subscriber *self, const char *topic_name) try {
    DDSLog_precondition(self == nullptr, return nullptr);
    DDSLog_precondition(topic_name == nullptr, return nullptr);
    std::lock_guard<std::recursive_mutex> lock(self->participant->mutex);
    // The first reader that matches is returned, so with several on one topic the earliest in the
    // list wins. Wrapping the argument in std::string makes the built-in branch compare text
    // rather than pointers.
    for (auto *r : self->readers)
        if (r->builtinKind != 0 ? builtinTopicName(r->builtinKind) == std::string(topic_name)
                                : r->description->name == topic_name)
            return r;
    // The built-in readers exist from their first look-up.
    return self->builtin ? builtinReaderCreate(self, topic_name) : nullptr;
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_ReturnCode_t DDS_Subscriber_get_qos(DDS_Subscriber *self, struct DDS_SubscriberQos *qos) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(qos == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    std::lock_guard<std::recursive_mutex> lock(self->participant->mutex);
    return DDS_SubscriberQos_copy(qos, &self->qos);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_Subscriber_set_qos(DDS_Subscriber *self,
                                        const struct DDS_SubscriberQos *qos) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(qos == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    std::lock_guard<std::recursive_mutex> lock(self->participant->mutex);
    // Presentation is checked before partition, so a request that changes both reports
    // IMMUTABLE_POLICY. Neither refusal has altered anything yet.
    if (qos->presentation.access_scope != self->qos.presentation.access_scope ||
        qos->presentation.coherent_access != self->qos.presentation.coherent_access ||
        qos->presentation.ordered_access != self->qos.presentation.ordered_access)
        return DDS_RETCODE_IMMUTABLE_POLICY;
    // Cyclone cannot change a subscriber's partition, and making the readers again would lose
    // their unread samples and conditions.
    if (!DDS_PartitionQosPolicy_equals(&qos->partition, &self->qos.partition))
        return DDS_RETCODE_UNSUPPORTED;
    // Starts empty and receives just the group data, the one policy this function passes on to
    // Cyclone.
    dds_qos_t *cq = dds_create_qos();
    if (qos->group_data.value._length > 0)
        dds_qset_groupdata(cq, qos->group_data.value._contiguous_buffer,
                           static_cast<size_t>(qos->group_data.value._length));
    dds_return_t rc = dds_set_qos(self->handle, cq);
    dds_delete_qos(cq);
    // Returning here leaves the stored QoS as it was, so DDS_Subscriber_get_qos does not report
    // values that Cyclone refused.
    if (rc < 0)
        return fromCyclone(rc);
    return DDS_SubscriberQos_copy(&self->qos, qos);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_Subscriber_get_default_datareader_qos(DDS_Subscriber *self,
                                                           struct DDS_DataReaderQos *qos) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(qos == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    std::lock_guard<std::recursive_mutex> lock(self->participant->mutex);
    return DDS_DataReaderQos_copy(qos, &self->defaultReaderQos);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t
DDS_Subscriber_set_default_datareader_qos(DDS_Subscriber *self,
                                          const struct DDS_DataReaderQos *qos) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    std::lock_guard<std::recursive_mutex> lock(self->participant->mutex);
    // Resets to the participant's default as it is now. This is a copy, so a later change of the
    // participant's default does not reach this subscriber.
    if (qos == nullptr || qos == DDS_DATAREADER_QOS_DEFAULT)
        return DDS_DataReaderQos_copy(&self->defaultReaderQos,
                                      &self->participant->defaultReaderQos);
    return DDS_DataReaderQos_copy(&self->defaultReaderQos, qos);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_Subscriber_get_default_datareader_qos_w_topic_name(
    DDS_Subscriber *self, struct DDS_DataReaderQos *qos, const char *) try {
    // The topic name has no influence: a subscriber keeps one default for all topics. The called
    // function does the checks and the locking.
    return DDS_Subscriber_get_default_datareader_qos(self, qos);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_DomainParticipant *DDS_Subscriber_get_participant(DDS_Subscriber *self) try {
    // Needs no lock, as the pointer is set during creation and not changed afterwards in these
    // functions.
    return self != nullptr ? self->participant : nullptr;
}
QEL_DDS_C_BOUNDARY(nullptr)

} // extern "C"
