/*
 * Builds and takes down the DDS entities through which announcements are written and read on one
 * participant. PERSISTENCESyncParticipantAttachment_new allocates the object and runs initialize,
 * which registers the type and makes the topic, publisher, subscriber and sample before the reader
 * and writer. Each entity is stored in the object as soon as it is made, so finalize can clean up
 * after a failure at a later step. The participant and the WaitSet are borrowed and must outlive
 * the attachment, since finalize still calls into them.
 */
#include "persistence/sync/SyncParticipantAttachment.h"
#include "osapi/ObjectLifeCycle.hpp"

#include "PersistenceServiceSync.h"
#include "dds/Condition.h"
#include "dds/DataReader.h"
#include "dds/Entity.h"
#include "dds/Publisher.h"
#include "dds/Qos.h"
#include "dds/Subscriber.h"
#include "dds/Topic.h"
#include "osapi/Heap.h"
#include "persistence/sync/SyncHolders.h"
#include "persistence/sync/SyncLog.h"

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_SYNC

namespace {

/* Keep-last 1, reliable, transient-local: a reader that joins later gets the current
 * announcement of every alive instance. */
template <typename Qos> void announcementQos(Qos *qos) {
    // Applied to the reader and the writer alike, so that their durability and reliability are
    // compatible; DDS does not match a reader that asks for more than the writer offers. With
    // depth 1, an instance written three times leaves a late reader only the third sample.
    qos->history.kind = DDS_KEEP_LAST_HISTORY_QOS;
    qos->history.depth = 1;
    qos->reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
    qos->durability.kind = DDS_TRANSIENT_LOCAL_DURABILITY_QOS;
    qos->service.kind = DDS_PERSISTENCE_SERVICE_QOS;
}

// Logs and gives 0, so that a caller can end with `return failed(...)`.
int failed(const char *what) {
    PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE, what);
    return 0;
}

/* The announcement reader, and its read condition attached to the wait set. */
int createReader(struct PERSISTENCESyncParticipantAttachment *self, DDS_WaitSet *waitSet) {
    PERSISTENCERecord<DDS_DataReaderQos, DDS_DataReaderQos_initialize, DDS_DataReaderQos_finalize>
        readerQos;
    if (DDS_Subscriber_get_default_datareader_qos(self->subscriber, readerQos.get()) !=
        DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE,
                                 "DataReader QoS (default)");
        return 0;
    }
    // The defaults are fetched first because this overwrites only some of the fields.
    announcementQos(readerQos.get());
    self->syncAnnouncementReader = DDS_Subscriber_create_datareader(
        self->subscriber, DDS_Topic_as_topicdescription(self->announcementTopic), readerQos.get(),
        nullptr, DDS_STATUS_MASK_NONE);
    if (self->syncAnnouncementReader == nullptr) {
        return failed("Sync Announcement reader with sub participant");
    }
    /* Any sample, also one a failed take left behind, keeps the thread coming back. */
    self->readCond =
        DDS_DataReader_create_readcondition(self->syncAnnouncementReader, DDS_ANY_SAMPLE_STATE,
                                            DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE);
    if (self->readCond == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE,
                                 "Read Condition from Sync Announcement reader");
        return 0;
    }
    if (DDS_WaitSet_attach_condition(waitSet, DDS_ReadCondition_as_condition(self->readCond)) !=
        DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ADD_TEMPLATE,
                                 "Read Condition to WaitSet");
        return 0;
    }
    // Stored only once the condition is attached: finalize detaches only when this field is set,
    // so after a failed attach it deletes the condition without detaching it.
    self->waitSet = waitSet;
    return 1;
}

// Needs the topic and the publisher already in `self`. A failure here leaves the reader, made
// earlier, for finalize to delete.
int createWriter(struct PERSISTENCESyncParticipantAttachment *self) {
    PERSISTENCERecord<DDS_DataWriterQos, DDS_DataWriterQos_initialize, DDS_DataWriterQos_finalize>
        writerQos;
    if (DDS_Publisher_get_default_datawriter_qos(self->publisher, writerQos.get()) !=
        DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE,
                                 "DataWriter QoS (default)");
        return 0;
    }
    announcementQos(writerQos.get());
    self->syncAnnouncementWriter = DDS_Publisher_create_datawriter(
        self->publisher, self->announcementTopic, writerQos.get(), nullptr, DDS_STATUS_MASK_NONE);
    if (self->syncAnnouncementWriter == nullptr) {
        return failed("Sync Announcement writer with pub participant");
    }
    return 1;
}

} // namespace

extern "C" {

// On failure returns 0 and leaves what was already made in `self`, so the caller must then run
// finalize, as PERSISTENCESyncParticipantAttachment_new does. Finalize recognises the parts that
// were not made by their null pointers, so the fields must be null on entry.
int PERSISTENCESyncParticipantAttachment_initialize(
    struct PERSISTENCESyncParticipantAttachment *self, DDS_DomainParticipant *participant,
    DDS_WaitSet *waitSet) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, participant, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, waitSet, return 0);
    self->participant = participant;
    const char *typeName = QEL_PersistenceService_Sync_AnnouncementTypeSupport_get_type_name();
    // The topic is created under this same type name, which has to be registered with the
    // participant first.
    if (QEL_PersistenceService_Sync_AnnouncementTypeSupport_register_type(participant, typeName) !=
        DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_REGISTER_TEMPLATE,
                                 "Sync Announcement type with sub participant");
        return 0;
    }
    self->announcementTopic = DDS_DomainParticipant_create_topic(
        participant, PERSISTENCE_SYNC_ANNOUNCEMENT_TOPIC_NAME, typeName, DDS_TOPIC_QOS_DEFAULT,
        nullptr, DDS_STATUS_MASK_NONE);
    if (self->announcementTopic == nullptr) {
        return failed("Sync Announcement topic with pub participant");
    }
    self->publisher = DDS_DomainParticipant_create_publisher(participant, DDS_PUBLISHER_QOS_DEFAULT,
                                                             nullptr, DDS_STATUS_MASK_NONE);
    self->subscriber = DDS_DomainParticipant_create_subscriber(
        participant, DDS_SUBSCRIBER_QOS_DEFAULT, nullptr, DDS_STATUS_MASK_NONE);
    // Tested together after both calls: if just one was made, its pointer is already stored and
    // finalize deletes it.
    if (self->publisher == nullptr || self->subscriber == nullptr) {
        return failed("Sync Announcement publisher and subscriber");
    }
    self->data = DDS_DynamicData_new(
        QEL_PersistenceService_Sync_AnnouncementTypeSupport_get_typecode(), nullptr);
    if (self->data == nullptr) {
        return failed("Sync Announcement sample");
    }

    // The writer is tried only when the reader is complete and its condition attached.
    return createReader(self, waitSet) && createWriter(self);
}

// Undoes initialize from the dependants up: DDS refuses to delete a reader that still has read
// conditions, a publisher or subscriber that still contains writers or readers, or a topic still
// in use. A failure to delete the reader, writer, publisher, subscriber or topic makes the result
// 0, but the remaining steps still run. Pointers are cleared on the way, so a second call finds
// nothing to delete.
int PERSISTENCESyncParticipantAttachment_finalize(
    struct PERSISTENCESyncParticipantAttachment *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    int ok = 1;
    /* The condition leaves the WaitSet before its reader goes. */
    if (self->waitSet != nullptr && self->readCond != nullptr) {
        DDS_WaitSet_detach_condition(self->waitSet, DDS_ReadCondition_as_condition(self->readCond));
    }
    if (self->readCond != nullptr) {
        DDS_DataReader_delete_readcondition(self->syncAnnouncementReader, self->readCond);
    }
    self->waitSet = nullptr;
    self->readCond = nullptr;
    if (self->syncAnnouncementReader != nullptr &&
        DDS_Subscriber_delete_datareader(self->subscriber, self->syncAnnouncementReader) !=
            DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_DELETE_TEMPLATE,
                                 "Sync Announcement reader");
        ok = 0;
    }
    self->syncAnnouncementReader = nullptr;
    if (self->syncAnnouncementWriter != nullptr &&
        DDS_Publisher_delete_datawriter(self->publisher, self->syncAnnouncementWriter) !=
            DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_DELETE_TEMPLATE,
                                 "Sync Announcement writer");
        ok = 0;
    }
    self->syncAnnouncementWriter = nullptr;
    if (self->publisher != nullptr && DDS_DomainParticipant_delete_publisher(
                                          self->participant, self->publisher) != DDS_RETCODE_OK) {
        ok = 0;
    }
    self->publisher = nullptr;
    if (self->subscriber != nullptr && DDS_DomainParticipant_delete_subscriber(
                                           self->participant, self->subscriber) != DDS_RETCODE_OK) {
        ok = 0;
    }
    self->subscriber = nullptr;
    if (self->announcementTopic != nullptr &&
        DDS_DomainParticipant_delete_topic(self->participant, self->announcementTopic) !=
            DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_DELETE_TEMPLATE,
                                 "Sync Announcement topic (pub participant)");
        ok = 0;
    }
    self->announcementTopic = nullptr;
    if (self->data != nullptr) {
        DDS_DynamicData_delete(self->data);
        self->data = nullptr;
    }
    // Cleared only now, because deleting the publisher, subscriber and topic goes through it.
    self->participant = nullptr;
    return ok;
}

// Gives a complete attachment or null, never a half-made one. The caller owns it and releases it
// with PERSISTENCESyncParticipantAttachment_delete.
struct PERSISTENCESyncParticipantAttachment *
PERSISTENCESyncParticipantAttachment_new(DDS_DomainParticipant *participant, DDS_WaitSet *waitSet) {
    struct PERSISTENCESyncParticipantAttachment *self = nullptr;
    self = qel::osapi::allocateObject<PERSISTENCESyncParticipantAttachment>(
        PERSISTENCELog_path(SUBMODULE),
        qel::osapi::OutOfMemory::named(QEL_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                       "PERSISTENCESyncParticipantAttachment"));
    if (self == nullptr) {
        return nullptr;
    }
    REDAInlineListNode_init(&self->node);
    if (!PERSISTENCESyncParticipantAttachment_initialize(self, participant, waitSet)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE,
                                 "attach to Domain Participants");
        // A failed cleanup is only logged: the object is freed and null returned either way.
        if (!PERSISTENCESyncParticipantAttachment_finalize(self)) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_DELETE_TEMPLATE,
                                     "PERSISTENCESyncParticipantAttachment");
        }
        qel::osapi::freeObject(self);
        return nullptr;
    }
    return self;
}

// Accepts null. The result of finalize is not passed on, and the object is freed whatever it was.
// `node` is not unlinked here, so an attachment that sits in a list has to be taken out of it
// first.
void PERSISTENCESyncParticipantAttachment_delete(
    struct PERSISTENCESyncParticipantAttachment *self) {
    if (self == nullptr) {
        return;
    }
    PERSISTENCESyncParticipantAttachment_finalize(self);
    qel::osapi::freeObject(self);
}

} // extern "C"
