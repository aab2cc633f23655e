// Publishers.
#include <algorithm>
#include <memory>

#include "Impl.hpp"

using namespace qel::dds;

namespace qel::dds {

// Works from the back, and takes a pointer off the list only after writerDestroy has returned for
// it. Both callers pass a list they first swapped out of the publisher, so no lookup can find a
// writer that is being destroyed here.
void writersDestroy(std::vector<DDS_DataWriterImpl *> &writers) {
    while (!writers.empty()) {
        writerDestroy(writers.back());
        writers.pop_back();
    }
}

// Takes a publisher apart in order: unlinked under the participant's mutex, then its writers, its
// condition, its Cyclone entity and its QoS records. It also serves as the deleter in
// DDS_DomainParticipant_create_publisher, so it must cope with a half-made publisher: one not yet
// in the participant's list, without writers and with handle 0. There the creator still holds the
// mutex, which works because the mutex is recursive.
void publisherDestroy(DDS_PublisherImpl *p) {
    DDS_DomainParticipantImpl *pp = p->participant;
    std::vector<DDS_DataWriterImpl *> writers;
    {
        std::lock_guard<std::recursive_mutex> lock(pp->mutex);
        // The swap empties the publisher's own list in one step under the lock, and the local list
        // then owns the writers.
        writers.swap(p->writers);
        auto &v = pp->publishers;
        v.erase(std::remove(v.begin(), v.end(), p), v.end());
    }
    // Cyclone waits for running listeners when it deletes a writer: never under our mutex.
    writersDestroy(writers);
    // The condition carries the publisher's Cyclone handle (DDS_Publisher_set_qos updates it), so
    // it goes before the entity does.
    if (p->statusCondition != nullptr)
        conditionDestroy(p->statusCondition);
    // Handle 0 means that no Cyclone entity was made.
    if (p->handle > 0)
        dds_delete(p->handle);
    // Both records own strings and sequence buffers, which deleting the struct would not release.
    DDS_PublisherQos_finalize(&p->qos);
    DDS_DataWriterQos_finalize(&p->defaultWriterQos);
    delete p;
}

} // namespace qel::dds

extern "C" {

// Makes a publisher owned by the participant. A null `qos` or the default sentinel selects the
// participant's default publisher QoS, and the new publisher also starts with a copy of the
// participant's default writer QoS. On failure nothing stays behind and null is returned.
DDS_Publisher *DDS_DomainParticipant_create_publisher(DDS_DomainParticipant *self,
                                                      const struct DDS_PublisherQos *qos,
                                                      const struct DDS_PublisherListener *listener,
                                                      DDS_StatusMask) try {
    DDSLog_precondition(self == nullptr, return nullptr);
    std::lock_guard<std::recursive_mutex> lock(self->mutex);
    // Room first: once the Cyclone publisher exists, keeping it cannot fail.
    self->publishers.reserve(self->publishers.size() + 1);
    auto *p = new (std::nothrow) DDS_PublisherImpl();
    if (p == nullptr) {
        DDSLog_exception(QEL_LOG_CREATION_FAILURE_s, "Publisher");
        return nullptr;
    }
    // Must be set before `made` exists: publisherDestroy reaches the mutex through it. The two
    // records below are initialized first for the same reason, as it finalizes both.
    p->participant = self;
    DDS_PublisherQos_initialize(&p->qos);
    DDS_DataWriterQos_initialize(&p->defaultWriterQos);
    // Undone on every way out (an exception included) until the participant holds it.
    std::unique_ptr<DDS_PublisherImpl, void (*)(DDS_PublisherImpl *)> made(p, publisherDestroy);
    // The listener struct is copied, so the caller need not keep its own.
    if (listener != nullptr)
        p->listener = *listener;
    // The sentinel is recognized by its address; its contents are not the defaults.
    const DDS_PublisherQos *src =
        (qos == nullptr || qos == DDS_PUBLISHER_QOS_DEFAULT) ? &self->defaultPublisherQos : qos;
    // Declared before the first goto, since C++ forbids a jump past an initialized variable.
    dds_qos_t *cq = nullptr;
    if (DDS_PublisherQos_copy(&p->qos, src) != DDS_RETCODE_OK ||
        DDS_DataWriterQos_copy(&p->defaultWriterQos, &self->defaultWriterQos) != DDS_RETCODE_OK)
        goto fail;
    cq = publisherQosToCyclone(p->qos);
    p->handle = dds_create_publisher(self->handle, cq, nullptr);
    dds_delete_qos(cq);
    // A negative handle is an error code and not an entity, so 0 is stored for publisherDestroy to
    // skip.
    if (p->handle < 0) {
        p->handle = 0;
        goto fail;
    }
    // The room reserved above keeps push_back from throwing; otherwise the pointer, already
    // released by the guard, would be lost.
    self->publishers.push_back(made.release());
    return p;
// Returning runs the guard's deleter, which frees whatever had been made.
fail:
    DDSLog_exception(QEL_LOG_CREATION_FAILURE_s, "Publisher");
    return nullptr;
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_ReturnCode_t DDS_DomainParticipant_delete_publisher(DDS_DomainParticipant *self,
                                                        DDS_Publisher *publisher) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(publisher == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(publisher->participant != self, return DDS_RETCODE_BAD_PARAMETER);
    {
        // The lock covers the check alone and is let go before publisherDestroy, which has to
        // delete Cyclone entities outside it. A publisher that still has writers is refused;
        // DDS_Publisher_delete_contained_entities empties it first.
        std::lock_guard<std::recursive_mutex> lock(self->mutex);
        if (!publisher->writers.empty())
            return DDS_RETCODE_PRECONDITION_NOT_MET;
    }
    publisherDestroy(publisher);
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_Publisher_delete_contained_entities(DDS_Publisher *self) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    std::vector<DDS_DataWriterImpl *> writers;
    {
        // Only the list changes hands under the lock. The publisher itself stays usable, now
        // without writers, and can then be deleted.
        std::lock_guard<std::recursive_mutex> lock(self->participant->mutex);
        writers.swap(self->writers);
    }
    writersDestroy(writers);
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_DataWriter *DDS_Publisher_lookup_datawriter(DDS_Publisher *self, const char *topic_name) try {
    DDSLog_precondition(self == nullptr, return nullptr);
    DDSLog_precondition(topic_name == nullptr, return nullptr);
    std::lock_guard<std::recursive_mutex> lock(self->participant->mutex);
    // With several writers on one topic the first in the list is returned. The lock ends with the
    // call, so it does not keep the returned writer alive.
    for (auto *w : self->writers)
        if (w->topic->name == topic_name)
            return w;
    return nullptr;
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_ReturnCode_t DDS_Publisher_get_qos(DDS_Publisher *self, struct DDS_PublisherQos *qos) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(qos == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    std::lock_guard<std::recursive_mutex> lock(self->participant->mutex);
    // The caller's record must have been initialized, because the copy releases what it held
    // before.
    return DDS_PublisherQos_copy(qos, &self->qos);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_Publisher_set_qos(DDS_Publisher *self,
                                       const struct DDS_PublisherQos *qos) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(qos == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    // Each writer with the Cyclone entity it gave up. Declared outside the locked block, as the
    // entities are retired after the mutex is released.
    std::vector<std::pair<DDS_DataWriterImpl *, WriterEntity>> retired;
    dds_entity_t oldPublisher = 0;
    DDS_ReturnCode_t rc = DDS_RETCODE_OK;
    {
        std::lock_guard<std::recursive_mutex> lock(self->participant->mutex);
        // Checked before anything is touched, so a refused change leaves the publisher as it was.
        if (qos->presentation.access_scope != self->qos.presentation.access_scope ||
            qos->presentation.coherent_access != self->qos.presentation.coherent_access ||
            qos->presentation.ordered_access != self->qos.presentation.ordered_access)
            return DDS_RETCODE_IMMUTABLE_POLICY;
        // With the partition unchanged the Cyclone publisher can stay, and only its group data is
        // passed on.
        if (DDS_PartitionQosPolicy_equals(&qos->partition, &self->qos.partition)) {
            dds_qos_t *cq = dds_create_qos();
            if (cq == nullptr)
                return DDS_RETCODE_OUT_OF_RESOURCES;
            if (qos->group_data.value._length > 0)
                dds_qset_groupdata(cq, qos->group_data.value._contiguous_buffer,
                                   static_cast<size_t>(qos->group_data.value._length));
            // Cyclone is asked first; if it refuses, the stored QoS still describes what is in
            // force.
            dds_return_t crc = dds_set_qos(self->handle, cq);
            dds_delete_qos(cq);
            if (crc < 0)
                return fromCyclone(crc);
            return DDS_PublisherQos_copy(&self->qos, qos);
        }
        // Cyclone cannot change a partition: the publisher and its writers are made again in the
        // new partition, then the old ones deliver what they hold and go.
        dds_qos_t *cq = publisherQosToCyclone(*qos);
        if (cq == nullptr)
            return DDS_RETCODE_OUT_OF_RESOURCES;
        dds_entity_t replacement = dds_create_publisher(self->participant->handle, cq, nullptr);
        dds_delete_qos(cq);
        if (replacement < 0)
            return fromCyclone(replacement);
        // Kept in the order of self->writers, since the swap below pairs the two lists by index.
        std::vector<WriterEntity> writers;
        // The writers made so far go with the publisher, their companions one by one.
        auto undo = [&](dds_return_t code) {
            dds_delete(replacement);
            for (auto &made : writers)
                identityRecorderDelete(made.recorder);
            return fromCyclone(code);
        };
        // Caught here and not at the function's end, because only here can the replacement and its
        // writers still be undone.
        try {
            // What the writers queued goes under the old partition.
            for (auto *w : self->writers)
                writerQueueSent(w);
            // Reserving both lists now means the emplace_back calls after the swap has begun,
            // outside this try, need no memory. With 3 writers, room for 3 pairs is there before
            // the first new writer is made.
            retired.reserve(self->writers.size());
            writers.reserve(self->writers.size());
            for (auto *w : self->writers) {
                WriterEntity made;
                dds_entity_t h = writerEntityCreate(w, replacement, made);
                if (h < 0)
                    return undo(h);
                writers.push_back(made);
            }
        } catch (const std::bad_alloc &) {
            // Cyclone's error codes are negative, so the code is negated to pass through
            // fromCyclone like the others.
            return undo(-DDS_RETCODE_OUT_OF_RESOURCES);
        }
        rc = DDS_PublisherQos_copy(&self->qos, qos);
        // The writer at index i takes the new entity at index i, and the one it had goes to
        // `retired`. The mutex has been held since the new ones were made, so the indexes still
        // agree.
        for (size_t i = 0; i < writers.size(); ++i)
            retired.emplace_back(self->writers[i], writerEntitySwap(self->writers[i], writers[i]));
        oldPublisher = self->handle;
        self->handle = replacement;
        // The condition refers to the publisher by handle and would otherwise stay tied to the
        // entity about to be deleted.
        if (self->statusCondition != nullptr)
            self->statusCondition->handle = replacement;
    }
    // The old writers deliver what they hold and go outside our mutex: Cyclone waits for their
    // running listeners.
    for (auto &entry : retired)
        writerEntityRetire(entry.first, entry.second);
    // Last, because deleting a Cyclone publisher deletes its writers too, and they must have
    // delivered first.
    dds_delete(oldPublisher);
    return rc;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_Publisher_get_default_datawriter_qos(DDS_Publisher *self,
                                                          struct DDS_DataWriterQos *qos) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(qos == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    std::lock_guard<std::recursive_mutex> lock(self->participant->mutex);
    return DDS_DataWriterQos_copy(qos, &self->defaultWriterQos);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_Publisher_set_default_datawriter_qos(DDS_Publisher *self,
                                                          const struct DDS_DataWriterQos *qos) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    std::lock_guard<std::recursive_mutex> lock(self->participant->mutex);
    // Null is accepted here and means the same as the sentinel: go back to the participant's
    // default. That default is copied now, so later changes to it do not reach this publisher.
    if (qos == nullptr || qos == DDS_DATAWRITER_QOS_DEFAULT)
        return DDS_DataWriterQos_copy(&self->defaultWriterQos,
                                      &self->participant->defaultWriterQos);
    return DDS_DataWriterQos_copy(&self->defaultWriterQos, qos);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_Publisher_get_default_datawriter_qos_w_topic_name(
    DDS_Publisher *self, struct DDS_DataWriterQos *qos, const char *) try {
    // The topic name plays no part: the answer is the same for every topic. Null checks and
    // locking happen in the called function.
    return DDS_Publisher_get_default_datawriter_qos(self, qos);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_DomainParticipant *DDS_Publisher_get_participant(DDS_Publisher *self) try {
    return self != nullptr ? self->participant : nullptr;
}
QEL_DDS_C_BOUNDARY(nullptr)

} // extern "C"
