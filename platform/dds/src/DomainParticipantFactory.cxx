// The process-wide participant factory.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "Impl.hpp"
#include "reda/Worker.h"

// State of the one factory of the process: the participants it has made, the QoS a new one gets by
// default and its own QoS. The C functions below take mutex for each access to these;
// workerFactory is set before the instance is published and is read without it.
struct DDS_DomainParticipantFactoryImpl {
    // The functions that read or write the factory's qos take it too. Where both locks are needed,
    // gInstanceMutex comes first, as in finalize_instance.
    std::mutex mutex; // guards participants and the default QoS
    // In order of creation, which decides what the lookups return when several match. A
    // participant is here from the end of create_participant until delete_participant takes it
    // out, and the factory cannot be finalized while one remains.
    std::vector<DDS_DomainParticipantImpl *> participants;
    DDS_DomainParticipantQos defaultQos{};
    DDS_DomainParticipantFactoryQos qos{};
    REDAWorkerFactory *workerFactory = nullptr;
};

namespace qel::dds {
// Deletes the participant's own Cyclone entity and records; it must be empty.
void participantDestroy(DDS_DomainParticipantImpl *p);
DDS_DomainParticipantImpl *participantCreate(DDS_DomainId_t domainId,
                                             const DDS_DomainParticipantQos &qos,
                                             const DDS_DomainParticipantListener *listener,
                                             bool enable);
bool participantIsEmpty(DDS_DomainParticipantImpl *p);
} // namespace qel::dds

namespace {
// Guards gInstance itself, so that two threads asking at once get the same factory and none sees
// one half built.
std::mutex gInstanceMutex;
DDS_DomainParticipantFactoryImpl *gInstance = nullptr;

// Cyclone's log lines go to standard error as they would by default, except its line for each
// dispose or unregister named only by the key hash of an instance unknown here, which the type
// support reports once per type instead.
void cycloneLog(void *, const dds_log_data_t *data) {
    // The text is bounded by the size Cyclone passes, so neither the search nor the write relies
    // on a closing zero.
    const std::string_view line(data->message, data->size);
    if (line.find("keyhash is MD5 and can't be converted to key value") != std::string_view::npos)
        return;
    std::fwrite(data->message, 1, data->size, stderr);
}
} // namespace

extern "C" {

// Builds the factory on first use and returns the same one until it is finalized. Any failure
// leaves gInstance null, so a later call tries again.
DDS_DomainParticipantFactory *DDS_DomainParticipantFactory_get_instance(void) try {
    std::lock_guard<std::mutex> lock(gInstanceMutex);
    if (gInstance != nullptr)
        return gInstance;
    // The nothrow form yields null instead of an exception, which sends a lack of memory down the
    // same path as a failed worker factory.
    auto *f = new (std::nothrow) DDS_DomainParticipantFactoryImpl();
    if (f == nullptr)
        goto fail;
    // Made before the default QoS is initialized, so that the failure path has only the bare
    // struct to delete.
    f->workerFactory = REDAWorkerFactory_new(2);
    if (f->workerFactory == nullptr)
        goto fail;
    DDS_DomainParticipantQos_initialize(&f->defaultQos);
    f->qos.entity_factory.autoenable_created_entities = DDS_BOOLEAN_TRUE;
    // In place before the instance is published, hence before a participant can be created through
    // it.
    dds_set_log_sink(cycloneLog, nullptr);
    // Published last, when nothing after it can fail.
    gInstance = f;
    return f;
// Reached with f null or with a factory that has no worker factory; deleting null does nothing.
fail:
    DDSLog_exception(QEL_LOG_CREATION_FAILURE_s, "DomainParticipantFactory");
    delete f;
    return nullptr;
}
// Supplies the handlers for the function's try block, so that C callers meet no C++ exception. The
// argument is of the function's return type; functions returning void pass none.
QEL_DDS_C_BOUNDARY(nullptr)

DDS_ReturnCode_t DDS_DomainParticipantFactory_finalize_instance(void) try {
    std::lock_guard<std::mutex> lock(gInstanceMutex);
    if (gInstance == nullptr)
        return DDS_RETCODE_OK;
    {
        // The inner block ends before the factory is deleted, because a mutex must not be
        // destroyed while it is locked.
        std::lock_guard<std::mutex> flock(gInstance->mutex);
        if (!gInstance->participants.empty())
            return DDS_RETCODE_PRECONDITION_NOT_MET;
    }
    REDAWorkerFactory_delete(gInstance->workerFactory);
    DDS_DomainParticipantQos_finalize(&gInstance->defaultQos);
    delete gInstance;
    // Lets a later get_instance build a fresh factory instead of returning the deleted one.
    gInstance = nullptr;
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

struct REDAWorkerFactory *
DDS_DomainParticipantFactory_get_worker_factoryI(DDS_DomainParticipantFactory *self) try {
    return self != nullptr ? self->workerFactory : nullptr;
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_DomainParticipant *DDS_DomainParticipantFactory_create_participant(
    DDS_DomainParticipantFactory *self, DDS_DomainId_t domain_id,
    const struct DDS_DomainParticipantQos *qos,
    const struct DDS_DomainParticipantListener *listener, DDS_StatusMask) try {
    DDSLog_precondition(self == nullptr, return nullptr);
    DDSLog_precondition(domain_id < 0 || domain_id > 232, return nullptr);
    // A private copy of the caller's or the default QoS, taken under the lock. The participant is
    // then created without holding the lock, and a change to the default meanwhile does not affect
    // it. The copy is finalized on each return path after this point.
    DDS_DomainParticipantQos q;
    DDS_DomainParticipantQos_initialize(&q);
    bool enable;
    {
        std::lock_guard<std::mutex> lock(self->mutex);
        // Null and the default marker both mean the factory's current default, not the built-in
        // values.
        const DDS_DomainParticipantQos *src =
            (qos == nullptr || qos == DDS_PARTICIPANT_QOS_DEFAULT) ? &self->defaultQos : qos;
        if (DDS_DomainParticipantQos_copy(&q, src) != DDS_RETCODE_OK) {
            DDS_DomainParticipantQos_finalize(&q);
            return nullptr;
        }
        enable = self->qos.entity_factory.autoenable_created_entities;
    }
    DDS_DomainParticipantImpl *p = qel::dds::participantCreate(domain_id, q, listener, enable);
    DDS_DomainParticipantQos_finalize(&q);
    if (p == nullptr) {
        DDSLog_exception(QEL_LOG_CREATION_FAILURE_s, "DomainParticipant");
        return nullptr;
    }
    // Taken again only to register the participant. Until then the lookups do not find it and
    // finalize_instance does not count it.
    std::lock_guard<std::mutex> lock(self->mutex);
    self->participants.push_back(p);
    return p;
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_ReturnCode_t
DDS_DomainParticipantFactory_delete_participant(DDS_DomainParticipantFactory *self,
                                                DDS_DomainParticipant *participant) try {
    DDSLog_precondition(self == nullptr || participant == nullptr,
                        return DDS_RETCODE_BAD_PARAMETER);
    {
        std::lock_guard<std::mutex> lock(self->mutex);
        // Compares pointers only, so a participant this factory does not list is refused before
        // anything in it is read.
        auto it = std::find(self->participants.begin(), self->participants.end(), participant);
        if (it == self->participants.end())
            return DDS_RETCODE_BAD_PARAMETER;
        // A participant that still holds entities stays in the list and remains usable; the caller
        // deletes its contents first and tries again.
        if (!qel::dds::participantIsEmpty(participant))
            return DDS_RETCODE_PRECONDITION_NOT_MET;
        // Out of the list before it is destroyed, so no lookup can return it while it is being
        // torn down.
        self->participants.erase(it);
    }
    // Deleting the Cyclone participant waits for running listeners, which may call the factory.
    qel::dds::participantDestroy(participant);
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_DomainParticipant *
DDS_DomainParticipantFactory_lookup_participant_by_name(DDS_DomainParticipantFactory *self,
                                                        const char *name) try {
    DDSLog_precondition(self == nullptr, return nullptr);
    DDSLog_precondition(name == nullptr, return nullptr);
    std::lock_guard<std::mutex> lock(self->mutex);
    for (auto *p : self->participants) {
        // A participant without a name never matches. If two share a name, the one created first
        // is returned.
        const char *n = p->qos.participant_name.name;
        if (n != nullptr && std::strcmp(n, name) == 0)
            return p;
    }
    return nullptr;
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_DomainParticipant *
DDS_DomainParticipantFactory_lookup_participant(DDS_DomainParticipantFactory *self,
                                                DDS_DomainId_t domain_id) try {
    DDSLog_precondition(self == nullptr, return nullptr);
    std::lock_guard<std::mutex> lock(self->mutex);
    // Several participants may be in one domain; the one created first wins.
    for (auto *p : self->participants)
        if (p->domainId == domain_id)
            return p;
    return nullptr;
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_ReturnCode_t
DDS_DomainParticipantFactory_get_default_participant_qos(DDS_DomainParticipantFactory *self,
                                                         struct DDS_DomainParticipantQos *qos) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(qos == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    // Held during the copy, so that a default being replaced by another thread is not read
    // halfway.
    std::lock_guard<std::mutex> lock(self->mutex);
    return DDS_DomainParticipantQos_copy(qos, &self->defaultQos);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DomainParticipantFactory_set_default_participant_qos(
    DDS_DomainParticipantFactory *self, const struct DDS_DomainParticipantQos *qos) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    std::lock_guard<std::mutex> lock(self->mutex);
    // Here null or the default marker restores the built-in values, unlike in create_participant,
    // where it selects the current default. The old contents are finalized first to release what
    // they hold.
    if (qos == nullptr || qos == DDS_PARTICIPANT_QOS_DEFAULT) {
        DDS_DomainParticipantQos_finalize(&self->defaultQos);
        return DDS_DomainParticipantQos_initialize(&self->defaultQos);
    }
    return DDS_DomainParticipantQos_copy(&self->defaultQos, qos);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t
DDS_DomainParticipantFactory_get_qos(DDS_DomainParticipantFactory *self,
                                     struct DDS_DomainParticipantFactoryQos *qos) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(qos == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    std::lock_guard<std::mutex> lock(self->mutex);
    *qos = self->qos;
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t
DDS_DomainParticipantFactory_set_qos(DDS_DomainParticipantFactory *self,
                                     const struct DDS_DomainParticipantFactoryQos *qos) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(qos == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    std::lock_guard<std::mutex> lock(self->mutex);
    // Affects participants created from now on: create_participant reads the auto-enable flag at
    // each call, and existing participants are not touched.
    self->qos = *qos;
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

} // extern "C"
