/* A service participant: its DDS participants, its groups, and discovered or restored
 * publications turned into persisted topics. */
#include "persistence/service/ServiceParticipant.h"
#include "osapi/ObjectLifeCycle.hpp"

#include "PersistenceServiceDurableSubscription.h"
#include "dds/DataReader.h"
#include "dds/DomainParticipant.h"
#include "dds/DomainParticipantFactory.h"
#include "dds/Entity.h"
#include "dds/Publisher.h"
#include "dds/Subscriber.h"
#include "dds/Topic.h"
#include "ddsxml/XmlParser.h"
#include "osapi/Clock.h"
#include "osapi/Host.h"
#include "persistence/cfgManager/CfgFileApplication.h"
#include "persistence/cfgManager/CfgFileDatabaseCx.h"
#include "persistence/cfgManager/CfgFileManager.h"
#include "persistence/cfgManager/CfgFileParticipant.h"
#include "persistence/cfgManager/CfgFileTopicSet.h"
#include "persistence/cfgManager/DatabaseManager.h"
#include "persistence/common/Counts.h"
#include "persistence/common/Holders.h"
#include "persistence/common/PersistenceLog.h"
#include "persistence/common/ServiceMessages.h"
#include "persistence/common/Utils.h"
#include "persistence/service/ServiceDurSubManager.h"
#include "persistence/service/ServiceDurSubReaderState.h"
#include "persistence/service/ServiceEventThread.h"
#include "persistence/service/ServiceMutex.h"
#include "persistence/service/ServiceParticipantQos.h"
#include "persistence/service/ServiceTopic.h"
#include "persistence/service/ServiceTopicSet.h"
#include "xtypes/Md5.hpp"
#include "xtypes/TypeObject.h"

#include <algorithm>
#include <arpa/inet.h>
#include <climits>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <strings.h>
#include <vector>

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_SERVICE

/* Numbers the virtual GUIDs of every service participant of the process; under the global lock. */
static uint32_t PERSISTENCEServiceParticipant_g_counter = 0;

// State of one configured participant. It owns the groups, the DDS participants, the durable
// subscription manager and the type object factory, which PERSISTENCEServiceParticipant_delete
// releases. The wait set, the configuration objects, the event thread and the synchronisation
// listener are borrowed and must outlive it.
struct PERSISTENCEServiceParticipant {
    // Host and process id are read once at creation and form the first 8 octets of the input
    // makeVirtualGuids hashes.
    uint32_t _hostId;
    uint32_t _processId;
    DDS_WaitSet *_discoveryWaitSet;
    PERSISTENCECfgFileApplication *_cfgApp;
    PERSISTENCECfgFileParticipant *_cfgParticipant;
    // The caller's pointer, not a copy, so the string must live as long as this object; an empty
    // string stands in for NULL.
    const char *_applicationName;
    /* The ports and ids given to the DDS participants so far. */
    PERSISTENCEServiceParticipantPorts ports;
    // Looked up on the first DDS participant rather than created here, so nothing deletes it
    // separately; the same holds for the subscription reader below.
    DDS_DataReader *ddsPubBuiltinReader;
    DDS_ReadCondition *_pubCondition;
    // Set once the condition is in the wait set. Delete relies on it, because a participant that
    // failed before or during enable may have attached none or just some of its conditions.
    int _attachedPubCondition;
    DDS_DataReader *ddsSubBuiltinReader;
    DDS_ReadCondition *_subCondition;
    int _attachedSubCondition;
    /* Appended under the configuration mutex; never shrinks while the service runs. */
    std::vector<DDS_DomainParticipant *> participantsList;
    // Filled by createGroups in configuration order, so it is empty between creation and enable.
    // Each group in it is deleted with this object.
    std::vector<PERSISTENCEServiceTopicSet *> _srvTopicSetList;
    /* Rebuilds the stored type objects at restore. */
    DDS_TypeObjectFactory *_typeObjectFactory;
    /* Durable subscriptions declared by applications, read on the first DDS participant; with
     * durable subscriptions synchronised, the declarations are written again for the other
     * services, and the manager's state reader wakes the discovery wait set too. */
    PERSISTENCEServiceDurSubManager *durSubManager;
    DDS_DataReader *_virtualSubscriptionReader;
    DDS_ReadCondition *_durSubCondition;
    int _attachedDurableSubscriptionCondition;
    // Stays NULL without synchronisation, which
    // PERSISTENCEServiceParticipant_writeDurableSubscription takes as nothing to pass on.
    DDS_DataWriter *_virtualSubscriptionWriter;
    int _attachedDurSubStateCondition;
    /* What the reader of the declarations processed last of each; with storage, from the rows
     * at start. */
    PERSISTENCEServiceDurSubReaderState _durSubReaderState;
    PERSISTENCEServiceEventThread *_eventThread;
    /* The synchronisation manager's hooks, given to every persisted topic; NULL without
     * synchronisation. */
    PERSISTENCEServiceTopicSyncListener *_syncListener;
    int _enableSyncBuiltinFilter;
    /* Rows restore found without a type: their persisted topics are made, with the stored
     * GUIDs (and so the stored history), when a writer of that topic and type is discovered. */
    struct UntypedRow {
        std::string topicName, typeName, groupName;
        DDS_GUID_t dw, dr;
        DDS_UnsignedLongLong typeId;
    };
    // Filled by restoreTopicSet and consumed by takeUntypedRow, which removes an entry once its
    // GUIDs are given to a persisted topic.
    std::vector<UntypedRow> _untypedRows;
    /* Topics whose unread TRANSIENT writers were told of: each is told once. No longer than
     * the list of persisted topics, which never shrinks while the service runs. */
    std::set<std::string> _unreadWriterTopics;
};

namespace {

// Gives an empty string for a missing object or name, so that callers can measure and compare the
// result without a null check.
const char *fullyQualifiedName(DDS_XMLObject *object) {
    const char *name = object != nullptr ? DDS_XMLObject_get_fully_qualified_name(object) : nullptr;
    return name != nullptr ? name : "";
}

// The limit counts characters without the terminating zero: a name of exactly
// PERSISTENCE_DATABASE_NAME_MAX characters fits, and the buffers for such names hold one character
// more.
bool fitsRow(const char *name) {
    return std::strlen(name) <= PERSISTENCE_DATABASE_NAME_MAX;
}

/* The configuration mutex also guards the list of DDS participants. */
PERSISTENCECfgFileManager *cfgManagerOf(const PERSISTENCEServiceParticipant *self) {
    return self->_cfgParticipant->cfgFileManager;
}

// Contained entities go first, since DDS refuses to delete a participant that still has some. A
// failure of the first step is logged and the second is tried all the same, as the callers are on
// their way out and have no use for a result.
void deleteParticipant(DDS_DomainParticipant *participant) {
    if (DDS_DomainParticipant_delete_contained_entities(participant) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_DELETE_TEMPLATE,
                                 "contained entities");
    }
    if (DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, participant) !=
        DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_DELETE_TEMPLATE, "dds participant");
    }
}

/* One more DDS participant from the participant configuration and the service's values. */
DDS_DomainParticipant *createParticipant(PERSISTENCEServiceParticipant *self) {
    PERSISTENCEQosRecord<DDS_DomainParticipantQos> qos;
    if (!PERSISTENCECfgFileParticipant_getQos(self->_cfgParticipant, qos.get())) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE, "DomainParticipantQos");
        return nullptr;
    }
    // No old QoS is passed because the participant is new; PERSISTENCEServiceParticipant_setQos
    // passes the current one. The ports record is handed over by address, so that one
    // participant's values can take account of those given before.
    if (!PERSISTENCEServiceParticipant_setSpecialQosValues(&self->ports, qos.get(), nullptr,
                                                           self->_cfgApp, self->_cfgParticipant,
                                                           self->_applicationName)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_SET_TEMPLATE,
                                 "service specific DDS_DomainParticipantQos values");
        return nullptr;
    }
    // Made without a listener and with an empty status mask: discovery reaches the service through
    // the wait set's conditions, not through callbacks.
    DDS_DomainParticipant *participant = DDS_DomainParticipantFactory_create_participant(
        DDS_TheParticipantFactory, self->ports.defaultDomainId, qos.get(), nullptr, 0);
    if (participant == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE,
                                 "dds participant pub side");
    }
    return participant;
}

/* The service's DDS participants never discover one another: each ignores itself and the
 * others, so the persistence writers of one are not taken for applications by another. */
bool ignoreInternalParticipants(PERSISTENCEServiceParticipant *self) {
    // Walks all ordered pairs of the list, including each participant with itself. With two
    // participants that is 4 calls. It runs after every addition, so older participants also learn
    // to ignore the new one; pairs handled before are simply ignored again.
    for (DDS_DomainParticipant *from : self->participantsList) {
        for (DDS_DomainParticipant *other : self->participantsList) {
            const DDS_InstanceHandle_t handle =
                DDS_Entity_get_instance_handle(DDS_DomainParticipant_as_entity(other));
            if (DDS_DomainParticipant_ignore_participant(from, &handle) != DDS_RETCODE_OK) {
                PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "ignore_participant");
                return false;
            }
        }
    }
    return true;
}

/* MD5 of host id, process id, the time and the process-wide counter: unique within the process
 * through the counter, and across processes through the host and process ids. */
bool makeVirtualGuids(PERSISTENCEServiceParticipant *self, DDS_GUID_t *dwGuid, bool dwGiven,
                      DDS_GUID_t *drGuid, bool drGiven) {
    // The layout is host id in octets 0 to 3, process id in 4 to 7, seconds in 8 to 15, the
    // fraction in 16 to 19 and the counter in 24 to 27. Octets 20 to 23 stay zero.
    uint8_t input[28] = {};
    QELNtpTime now{};
    QELOsapiUtility_getTime(&now);
    const int64_t sec = now.sec;
    const uint32_t frac = now.frac;
    std::memcpy(input, &self->_hostId, 4);
    std::memcpy(input + 4, &self->_processId, 4);
    std::memcpy(input + 8, &sec, 8);
    std::memcpy(input + 16, &frac, 4);
    PERSISTENCEGlobalLock lock({}, {PERSISTENCELog_path(SUBMODULE),
                                    {&QEL_LOG_FAILED_TO_GET_TEMPLATE, "service lock"},
                                    {&QEL_LOG_FAILURE_TEMPLATE, "give service lock"}});
    // The counter is shared by the process, so without the lock two participants could draw the
    // same number, and equal inputs would give equal GUIDs.
    if (!lock.held()) {
        return false;
    }
    // A GUID that is given keeps its value and uses up no number. With the counter at 4 and
    // neither given, the writer's GUID is hashed with 5 and the reader's with 6, so the two differ
    // although the rest of the input is the same.
    for (auto [guid, given] : {std::pair{dwGuid, dwGiven}, std::pair{drGuid, drGiven}}) {
        if (given) {
            continue;
        }
        const uint32_t counter = ++PERSISTENCEServiceParticipant_g_counter;
        std::memcpy(input + 24, &counter, 4);
        const auto digest = qel::xtypes::md5(input, sizeof(input));
        std::memcpy(guid->value, digest.data(), 16);
    }
    // A failure to give the lock back counts as a failure of the call, even though the GUIDs are
    // already written.
    return lock.leave();
}

/* Which DDS participant carries the publication: the first whose topic of that name (or, with
 * no such topic, whose registered type of that name) has an equivalent type. *index is past the
 * end when none does. 0 on failure, -1 when a participant carries the topic already with this
 * type and no group was named. */
int chooseParticipant(PERSISTENCEServiceParticipant *self,
                      const DDS_PublicationBuiltinTopicData *pub, bool groupNamed, size_t *index,
                      bool *topicFound, bool *registerType) {
    // The output index is the loop variable itself, so running off the end leaves it at the list's
    // size. With two participants that both hold the topic under a different type, *index ends at
    // 2 and the caller adds a third.
    for (*index = 0; *index < self->participantsList.size(); ++*index) {
        DDS_DomainParticipant *participant = self->participantsList[*index];
        DDS_Topic *topic = DDS_DomainParticipant_find_topic(participant, pub->topic_name, nullptr);
        // An existing topic may have been registered under another type name than the
        // publication's, so the type to compare is looked up under the topic's own name for it.
        // Without a topic, the publication's type name is the one a new topic would use.
        const char *typeName =
            topic != nullptr
                ? DDS_TopicDescription_get_type_name(DDS_Topic_as_topicdescription(topic))
                : pub->type_name;
        const DDS_TypeCode *registered = DDS_DomainParticipant_get_typecode(participant, typeName);
        // Structure is compared when both sides have a type code; the names of the types do not
        // matter then.
        if (registered != nullptr && pub->type_code != nullptr) {
            DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
            const bool same = DDS_TypeCode_equivalent(registered, pub->type_code, &ex);
            if (ex != DDS_NO_EXCEPTION_CODE) {
                PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_ss,
                                         "error comparing typecodes for type ", pub->type_name);
                // A comparison that raised an error says nothing about the types, so the search
                // ends as a failure instead of treating them as different.
                return 0;
            }
            if (!same) {
                // One DDS participant cannot hold two topics of one name with different types, nor
                // one type name with two definitions, so the next participant is tried.
                continue;
            }
        } else if (topic != nullptr && std::strcmp(typeName, pub->type_name) != 0) {
            // With a type code missing on either side the type names are all there is to compare,
            // and only for an existing topic. A participant with neither the topic nor the type
            // passes and is chosen.
            continue;
        }
        *topicFound = topic != nullptr;
        *registerType = registered == nullptr;
        // The topic is already served for discovered writers. A caller that names a group still
        // goes on, since restore may need the same topic in a further group.
        if (topic != nullptr && !groupNamed) {
            return -1;
        }
        return 1;
    }
    *topicFound = false;
    *registerType = true;
    // No participant suits: the answer is still 1, and the new participant the caller adds at this
    // index needs both the type and the topic.
    return 1;
}

// Creates a DDS participant, appends it to the list and makes the list's members ignore one
// another. The new one is at the back afterwards, which
// PERSISTENCEServiceParticipant_processRemotePublication relies on for its index.
bool addParticipant(PERSISTENCEServiceParticipant *self) {
    DDS_DomainParticipant *participant = createParticipant(self);
    if (participant == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE,
                                 "domain participants");
        return false;
    }
    /* Under the configuration mutex, which also guards the walks of the QoS accessors. */
    if (!PERSISTENCECfgMutex_append(cfgManagerOf(self), self->participantsList, participant)) {
        // Not in the list, so PERSISTENCEServiceParticipant_delete would not find it; it has to be
        // released here.
        deleteParticipant(participant);
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "participantNode");
        return false;
    }
    // From here on the list owns the participant. A failure leaves it there, to be released with
    // the service participant.
    if (!ignoreInternalParticipants(self)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "ignore participants");
        return false;
    }
    return true;
}

// Registers the service's pass-through type under the application's type name, so that the topic
// made with it matches the application's endpoints. It needs a discovered type code; without one
// it logs and fails.
bool registerType(DDS_DomainParticipant *participant, const DDS_PublicationBuiltinTopicData *pub) {
    if (pub->type_code == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_ss,
                                 "no type information was discovered for the type of topic ",
                                 pub->topic_name);
        return false;
    }
    // The type code travels to the registration through a global variable, not an argument. The
    // mutex keeps another participant of the process from replacing it between the assignment and
    // the registration.
    PERSISTENCEGlobalLock lock({}, {PERSISTENCELog_path(SUBMODULE),
                                    {&QEL_LOG_FAILURE_TEMPLATE, "take service mutex"},
                                    {&QEL_LOG_FAILURE_TEMPLATE, "give service mutex"}});
    if (!lock.held()) {
        return false;
    }
    /* The pass-through type carries the application's type code; keyed as that type is. */
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    // A type code whose key information cannot be read counts as unkeyed: the exception code is
    // checked after the call and overrides its answer.
    const bool keyed = DDS_TypeCode_is_keyed(pub->type_code, &ex) && ex == DDS_NO_EXCEPTION_CODE;
    ServiceType_g_typeCode = pub->type_code;
    const bool registered =
        (keyed
             ? ServiceKeyedTypeTypeSupport_register_type(participant, pub->type_name)
             : ServiceTypeTypeSupport_register_type(participant, pub->type_name)) == DDS_RETCODE_OK;
    // The type code belongs to the publication data, which the caller releases later, so the
    // global is cleared while the lock is still held and whether or not the registration worked.
    ServiceType_g_typeCode = nullptr;
    // The lock is given back before the registration's result is looked at, so that a failed
    // registration does not leave it taken.
    if (!lock.leave()) {
        return false;
    }
    if (!registered) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_REGISTER_TEMPLATE, "dds type");
    }
    return registered;
}

/* Storage without a bound for the samples of an unbounded type cannot hold them. */
bool unboundedForStorage(const PERSISTENCECfgFileTopicSet *cfg, PERSISTENCEDatabaseManager *db,
                         const DDS_PublicationBuiltinTopicData *pub) {
    // The question arises only with storage, with a known type and with no configured buffer
    // limit. A limit of 0 or more bounds what a sample needs, and a negative one means that no
    // bound is set.
    if (pub->type_code == nullptr || db == nullptr ||
        cfg->settings.persistentSampleBufferMaxSize >= 0) {
        return false;
    }
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    const bool unbounded = DDS_TypeCode_is_unbounded(pub->type_code, DDS_BOOLEAN_FALSE, &ex);
    // When the type cannot be examined it is logged and treated as bounded, so the topic is made
    // rather than refused.
    if (ex != DDS_NO_EXCEPTION_CODE) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "detect unbounded type");
        return false;
    }
    // The names are logged here, once per group concerned, because the caller just skips the group
    // without a message of its own.
    if (unbounded) {
        PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_SERVICE_LOG_UNBOUNDED_TYPE_ss,
                                 pub->type_name != nullptr ? pub->type_name : "",
                                 pub->topic_name != nullptr ? pub->topic_name : "");
    }
    return unbounded;
}

/* Tells apart types of one name: the first 8 octets of the complete type's equivalence hash (the
 * 14 octets after the identifier's kind), least significant first; 0 without such a hash. False
 * when the identifier cannot be read: a row recorded under 0 then would be another row. */
bool typeIdentity(const DDS_TypeObject *typeObject, DDS_UnsignedLongLong *id) {
    // 0xF2 is the kind octet of a complete type's hash in a DDS-XTypes type identifier. The length
    // of 15 below is this octet plus the 14 hash octets.
    constexpr unsigned char kCompleteHash = 0xF2;
    constexpr DDS_UnsignedLong kHashedLength = 15;
    *id = 0;
    // Called twice: first without a buffer to learn the length, then with a buffer of that length.
    DDS_UnsignedLong length = 0;
    if (DDS_TypeObject_get_type_identifier(typeObject, nullptr, &length) != DDS_RETCODE_OK) {
        return false;
    }
    // An identifier too short to carry a hash is valid, so the answer is identity 0 and success,
    // unlike a failed read.
    if (length < kHashedLength) {
        return true;
    }
    std::vector<unsigned char> identifier(length);
    if (DDS_TypeObject_get_type_identifier(typeObject, reinterpret_cast<char *>(identifier.data()),
                                           &length) != DDS_RETCODE_OK) {
        return false;
    }
    if (identifier[0] != kCompleteHash) {
        return true;
    }
    // Starts at octet 8 and ends at octet 1, shifting what it has up by 8 bits each time. Hash
    // octets 01 02 03 04 05 06 07 08 give 0x0807060504030201. The result does not depend on the
    // machine's byte order, which matters because it is stored.
    for (int i = 7; i >= 0; --i) {
        *id = (*id << 8) | identifier[static_cast<size_t>(1 + i)];
    }
    return true;
}

// The identity of a type code, through a temporary type object. No type at all is identity 0 and
// success; a type that cannot be converted or read is a failure, which callers must not store as
// 0.
bool typeIdentityOf(const DDS_TypeCode *type, DDS_UnsignedLongLong *id) {
    *id = 0;
    if (type == nullptr) {
        return true;
    }
    DDS_TypeObject *typeObject = DDS_TypeObject_create_from_typecode(type);
    // Releases the type object on both ways out below.
    PERSISTENCEUnwind deleteTypeObject([typeObject] { DDS_TypeObject_delete(typeObject); });
    if (typeObject == nullptr || !typeIdentity(typeObject, id)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE, "type identity");
        return false;
    }
    return true;
}

/* Stored type objects begin with it; a stored value without it is of the earlier form, our type
 * object as it stands. */
constexpr char kTypeObjectMarker[] = "QEL_TOV2";
// sizeof counts the terminating zero, which is not stored: 9 - 1 = 8 octets.
constexpr size_t kTypeObjectMarkerLength = sizeof(kTypeObjectMarker) - 1;

/* The type columns of a group-information row. */
struct StoredType {
    // Stays 0 for a publication without a type or for a type whose identifier holds no complete
    // hash.
    DDS_UnsignedLongLong id = 0;
    std::vector<char> object; /* the marker, then the serialized type object */
    // The length decides what is stored, not the buffer: SQL_NULL_DATA writes NULL. For a type
    // object over the limit `object` stays filled while this says NULL.
    SQLLEN objectLength = SQL_NULL_DATA;
    std::vector<char> code; /* without room for the type object: the serialized type alone */
    SQLLEN codeLength = SQL_NULL_DATA;
};

/* A type object larger than the configured maximum is reported and kept in the type-code column,
 * where a restore finds it: without any type, the persisted topic's history could not be served
 * after a restart. */
bool storedTypeOf(const PERSISTENCEDatabaseManager *db, const DDS_PublicationBuiltinTopicData *pub,
                  StoredType *stored) {
    // Without a type the defaults stand: identity 0 and both type columns NULL. That is a valid
    // row, and restore lists it among the untyped ones.
    if (pub->type_code == nullptr) {
        return true;
    }
    DDS_TypeObject *typeObject = DDS_TypeObject_create_from_typecode(pub->type_code);
    if (typeObject == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ENCODE_TEMPLATE, "type");
        return false;
    }
    PERSISTENCEUnwind deleteTypeObject([typeObject] { DDS_TypeObject_delete(typeObject); });
    // Read before the serialization, so that the identity is known even when the encoding below
    // fails; recordTopic keeps it in that case.
    if (!typeIdentity(typeObject, &stored->id)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE, "type identity");
        return false;
    }
    DDS_UnsignedLong size = DDS_TypeObject_get_serialized_size(typeObject);
    // Room for the marker and the type object in one buffer. The size is also passed to the
    // serialization as the space left behind the marker.
    stored->object.resize(kTypeObjectMarkerLength + size);
    std::memcpy(stored->object.data(), kTypeObjectMarker, kTypeObjectMarkerLength);
    if (DDS_TypeObject_serialize(typeObject, stored->object.data() + kTypeObjectMarkerLength,
                                 &size) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ENCODE_TEMPLATE, "type");
        return false;
    }
    const DDS_UnsignedLong limit = db->typeObjectMaxSerializedLength;
    // The configured limit covers the marker too: a limit of 3000 leaves 2992 octets for the type
    // object. The comparison keeps a limit below 8 from wrapping around to a huge room; it leaves
    // none.
    const DDS_UnsignedLong room =
        limit > kTypeObjectMarkerLength ? limit - kTypeObjectMarkerLength : 0;
    if (size <= room) {
        stored->objectLength = static_cast<SQLLEN>(kTypeObjectMarkerLength + size);
        return true;
    }
    PERSISTENCELog_warn(SUBMODULE, PERSISTENCE_SERVICE_LOG_TYPE_OBJECT_TOO_LARGE_ssuu,
                        pub->topic_name, pub->type_name, limit,
                        static_cast<unsigned>(kTypeObjectMarkerLength + size));
    // The fallback column takes the type object without the marker. One too large for this column
    // as well is stored nowhere: the call still succeeds, and the topic waits after a restart
    // until its writer is discovered.
    if (size <= PERSISTENCE_DATABASE_TYPE_CODE_MAX) {
        stored->code.assign(stored->object.begin() + kTypeObjectMarkerLength, stored->object.end());
        stored->codeLength = static_cast<SQLLEN>(size);
    }
    return true;
}

/* The largest serialized sample of the type, -1 when unbounded or unknown. */
DDS_Long maxSampleSize(const DDS_TypeCode *type) {
    if (type == nullptr) {
        return -1;
    }
    // The size is unsigned while the column is signed, so values above INT_MAX become -1:
    // 2147483647 is kept and 2147483648 is not.
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    const DDS_UnsignedLong size =
        DDS_TypeCode_get_cdr_serialized_sample_max_size_all_representationI(type, &ex);
    return ex != DDS_NO_EXCEPTION_CODE || size > static_cast<DDS_UnsignedLong>(INT_MAX)
               ? -1
               : static_cast<DDS_Long>(size);
}

/* The group-information row of a persisted topic; a row restore made it from (`typedRow`) keeps
 * its type when the type cannot be encoded now. */
bool recordTopic(PERSISTENCEServiceParticipant *self, PERSISTENCEDatabaseManager *db,
                 const PERSISTENCECfgFileTopicSet *cfg, const DDS_PublicationBuiltinTopicData *pub,
                 const DDS_GUID_t &dwGuid, const DDS_GUID_t &drGuid, bool typedRow) {
    const char *participantName = fullyQualifiedName(self->_cfgParticipant->_xmlObject);
    // Checked before the type is encoded, since a name that does not fit the column could not
    // identify the row again at restore.
    if (!fitsRow(participantName)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE, "fully qualified name");
        return false;
    }
    /* The type travels as its serialized type object, from which restore rebuilds it; a row
     * whose type cannot be stored is stored without. */
    StoredType type;
    if (!storedTypeOf(db, pub, &type)) {
        // Leaving before the assertion keeps the stored row and its type as they are. A topic that
        // had no typed row goes on and gets a row without type columns.
        if (typedRow) {
            return false;
        }
        // The encoding may have failed after the identity was read, and may have left partly
        // filled buffers. Those are dropped and the identity kept, since a later change of the row
        // names it by its identity.
        const DDS_UnsignedLongLong id = type.id;
        type = StoredType{};
        type.id = id;
    }
    PERSISTENCEDatabaseTsInfo row;
    // The keyed flag comes from the writer kind in the publication's key. restoreTopicSet rebuilds
    // that octet from the stored flag, so a restored topic is recorded as keyed, or not, exactly
    // as before.
    const PERSISTENCEDatabaseTsInfoValues values = {
        .participantName = participantName,
        .topicSetName = fullyQualifiedName(cfg->_xmlObject),
        .topicName = pub->topic_name,
        .typeName = pub->type_name,
        .dwVirtualGuid = &dwGuid,
        .drVirtualGuid = &drGuid,
        .maxSampleSerializedSize = maxSampleSize(pub->type_code),
        .keyedTopic = PERSISTENCEServiceParticipant_isKeyedPub(&pub->key) ? DDS_BOOLEAN_TRUE
                                                                          : DDS_BOOLEAN_FALSE,
        .typeId = type.id,
        .typeCode = reinterpret_cast<unsigned char *>(type.code.data()),
        .typeCodeLength = type.codeLength,
        .typeObject = reinterpret_cast<unsigned char *>(type.object.data()),
        .typeObjectLength = type.objectLength,
        .durabilityService =
            cfg->settings.useDurabilityService ? &pub->durability_service : nullptr};
    // `values` points into the local name and type buffers, which must stay untouched until the
    // row is stored.
    if (!PERSISTENCEDatabaseTsInfo_initialize(&row, &values)) {
        return false;
    }
    // The database calls answer 0 for success, the reverse of this file's own functions.
    if (PERSISTENCEDatabaseManager_assertTsInfo(db, &row) != 0) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ASSERT_TEMPLATE, "topic info");
        return false;
    }
    return true;
}

/* The type a row stores: its type object (with the marker, or of the earlier form without), else
 * the type kept in the type-code column; NULL when it stores none or it cannot be read. */
DDS_TypeCode *storedTypeCode(PERSISTENCEServiceParticipant *self, const std::vector<char> &object,
                             const std::vector<char> &code) {
    // Demands more octets than the marker has, so that something is left to parse once the marker
    // is skipped.
    const bool marked = object.size() > kTypeObjectMarkerLength &&
                        std::memcmp(object.data(), kTypeObjectMarker, kTypeObjectMarkerLength) == 0;
    // The type-object column wins when both are filled. The fallback column holds no marker, and
    // `marked` is false when the first is empty, so its bytes are read from the start.
    const std::vector<char> &bytes = !object.empty() ? object : code;
    const size_t skip = marked ? kTypeObjectMarkerLength : 0;
    if (bytes.empty()) {
        return nullptr;
    }
    DDS_TypeObject *typeObject = DDS_TypeObjectFactory_create_typeobject_from_serialize_buffer(
        self->_typeObjectFactory, bytes.data() + skip,
        static_cast<DDS_UnsignedLong>(bytes.size() - skip));
    DDS_TypeCode *type =
        typeObject != nullptr ? DDS_TypeObject_convert_to_typecode(typeObject) : nullptr;
    // The type object is a step on the way and released here whether or not the conversion worked;
    // the type code goes to the caller, who releases it with the publication data.
    DDS_TypeObject_delete(typeObject);
    // Unreadable bytes are logged, and the caller sees the same NULL as for a row without a type.
    // A damaged type therefore postpones one topic instead of stopping the start of the service.
    if (type == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_PARSE_TEMPLATE, "stored type");
    }
    return type;
}

/* The row a persisted topic's key names (its names, GUIDs and earlier type id) gets the type id
 * `typeId`. */
struct TsInfoKey {
    // The names and GUIDs are borrowed, so a key is meant for a single call and is built in the
    // argument list of changeTypeId.
    const char *participantName;
    const char *groupName;
    const char *topicName;
    const char *typeName;
    const DDS_GUID_t *dw;
    const DDS_GUID_t *dr;
    DDS_UnsignedLongLong typeId;
};

// Rewrites the type identity of a stored row in place. False when the row cannot be built or the
// database refuses, and the callers then act as if the row had not been found or restored.
bool changeTypeId(PERSISTENCEDatabaseManager *db, const TsInfoKey &key,
                  DDS_UnsignedLongLong typeId) {
    // Only the fields that identify the row carry values; size, keyed flag, type columns and
    // durability service are neutral fillers.
    const PERSISTENCEDatabaseTsInfoValues values = {.participantName = key.participantName,
                                                    .topicSetName = key.groupName,
                                                    .topicName = key.topicName,
                                                    .typeName = key.typeName,
                                                    .dwVirtualGuid = key.dw,
                                                    .drVirtualGuid = key.dr,
                                                    .maxSampleSerializedSize = 0,
                                                    .keyedTopic = DDS_BOOLEAN_FALSE,
                                                    .typeId = key.typeId,
                                                    .typeCode = nullptr,
                                                    .typeCodeLength = SQL_NULL_DATA,
                                                    .typeObject = nullptr,
                                                    .typeObjectLength = SQL_NULL_DATA,
                                                    .durabilityService = nullptr};
    PERSISTENCEDatabaseTsInfo row;
    return PERSISTENCEDatabaseTsInfo_initialize(&row, &values) &&
           PERSISTENCEDatabaseManager_changeTsInfoTypeId(db, &row, typeId) == 0;
}

/* Makes the persisted topics that the group-information rows of the participant's groups
 * record. A row of a group no longer configured is not visited. */
bool restoreTopicSet(PERSISTENCEServiceParticipant *self, PERSISTENCEDatabaseManager *db,
                     PERSISTENCECfgFileTopicSet *cfg) {
    // A full copy of a row. The rows are gathered first and worked on after the iteration has
    // ended, because making a topic writes to the same table through the same database manager.
    struct Restored {
        std::string topicName, typeName, groupName;
        DDS_GUID_t dw, dr;
        std::vector<char> typeObject, typeCode;
        DDS_UnsignedLongLong typeId;
        DDS_DurabilityServiceQosPolicy durabilityService;
        DDS_BuiltinTopicKey_t key;
    };
    std::vector<Restored> rows;
    const char *participantName = fullyQualifiedName(self->_cfgParticipant->_xmlObject);
    const char *groupName = fullyQualifiedName(cfg->_xmlObject);
    // The stored names have a bound: a longer one is the configuration's fault, said as such.
    if (std::strlen(groupName) > PERSISTENCE_DATABASE_NAME_MAX) {
        const std::string text = "the persistence group \"" + std::string(groupName, 60) +
                                 "...\" has a name of " + std::to_string(std::strlen(groupName)) +
                                 " characters: service, participant and group names together "
                                 "(service::participant::group) may have at most " +
                                 std::to_string(PERSISTENCE_DATABASE_NAME_MAX);
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_s, text.c_str());
        return false;
    }
    // The iteration is limited to this participant and group, and it has to be ended again once it
    // was begun.
    if (PERSISTENCEDatabaseManager_beginTsInfoIteration(db, participantName, groupName) != 0) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE, "topic info");
        return false;
    }
    PERSISTENCEDatabaseTsInfo *row = nullptr;
    SQLRETURN rc = 0;
    // 0 stands for another row and 100, the ODBC code for no more data, for the regular end;
    // anything else is an error.
    while ((rc = PERSISTENCEDatabaseManager_getNextTsInfo(db, &row)) == 0) {
        Restored r{row->topicName,
                   row->typeName,
                   row->topicSetName,
                   row->dwVirtualGuid,
                   row->drVirtualGuid,
                   {},
                   {},
                   row->_cxx_typeid,
                   row->durabilityServiceQos,
                   {}};
        // SQL_NULL_DATA is negative, so the test covers a NULL column as well as an empty one; the
        // vector stays empty in both cases.
        if (row->typeObjectLength > 0) {
            r.typeObject.assign(row->typeObject, row->typeObject + row->typeObjectLength);
        }
        if (row->typeCodeLength > 0) {
            r.typeCode.assign(row->typeCode, row->typeCode + row->typeCodeLength);
        }
        /* The writer kind in the key's last octet says whether the topic is keyed. */
        r.key.value[3] = static_cast<DDS_Long>(htonl(row->keyedTopic ? 0x02u : 0x03u));
        rows.push_back(std::move(r));
    }
    // Ended before the result is judged, so that an error during the walk does not leave the
    // iteration open.
    PERSISTENCEDatabaseManager_endTsInfoIteration(db);
    // Rows read before an error are dropped: restoring part of the topics would pass for a
    // complete restore.
    if (rc != 100) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE, "topic info");
        return false;
    }
    for (Restored &r : rows) {
        // The stored row is dressed up as a discovered publication, so that restore and discovery
        // share one path. Fields the row does not hold keep their initial values.
        DDS_PublicationBuiltinTopicData pub;
        DDS_PublicationBuiltinTopicData_initialize(&pub);
        pub.key = r.key;
        // The strings set by the initialization are released before they are replaced. The copies
        // belong to the publication data and are released by its finalize, as is the type code.
        DDS_String_free(pub.topic_name);
        DDS_String_free(pub.type_name);
        pub.topic_name = DDS_String_dup(r.topicName.c_str());
        pub.type_name = DDS_String_dup(r.typeName.c_str());
        pub.durability_service = r.durabilityService;
        pub.type_code = storedTypeCode(self, r.typeObject, r.typeCode);
        /* A row stored without its type cannot make a topic, nor keep the service from
         * starting: the topic is made, with the row's GUIDs and so its stored history, when its
         * writer is discovered again. */
        if (pub.type_code == nullptr) {
            PERSISTENCELog_warn(SUBMODULE, QEL_LOG_ANY_ss,
                                "no type is stored for the persisted topic (restored when its "
                                "writer is discovered again) ",
                                r.topicName.c_str());
            DDS_PublicationBuiltinTopicData_finalize(&pub);
            // Keeps the row's own type identity, since takeUntypedRow needs it to name the stored
            // row when it changes it.
            self->_untypedRows.push_back(
                {r.topicName, r.typeName, r.groupName, r.dw, r.dr, r.typeId});
            continue;
        }
        /* A row of the earlier form of the type identity is recorded again under the current
         * one: in place, so that it stays one row. */
        DDS_UnsignedLongLong typeId = 0;
        // The order of the chain matters. The stored identity is corrected before the topic is
        // made, because making the topic records the row under the new identity; recorded first,
        // it would not meet its old row. The group's name and the row's GUIDs confine the new
        // topic to this group and give it back its history.
        const bool ok = pub.topic_name != nullptr && pub.type_name != nullptr &&
                        typeIdentityOf(pub.type_code, &typeId) &&
                        (typeId == r.typeId ||
                         changeTypeId(db,
                                      {participantName, r.groupName.c_str(), r.topicName.c_str(),
                                       r.typeName.c_str(), &r.dw, &r.dr, r.typeId},
                                      typeId)) &&
                        PERSISTENCEServiceParticipant_processRemotePublication(
                            self, db, &pub, r.groupName.c_str(), &r.dw, &r.dr);
        // Released before the result is tested, so that success and failure both pass here.
        DDS_PublicationBuiltinTopicData_finalize(&pub);
        // One topic that cannot be restored ends the restore, and with it
        // PERSISTENCEServiceParticipant_enable. Only rows without a usable type are put off
        // instead.
        if (!ok) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE,
                                     "restore persisted topic");
            return false;
        }
    }
    return true;
}

/* The GUIDs of a persisted topic of `group` restore found without a type, for a writer of its
 * topic and type discovered now; its row takes the type's identity, as recordTopic writes it. */
bool takeUntypedRow(PERSISTENCEServiceParticipant *self, PERSISTENCEDatabaseManager *db,
                    const char *groupName, const DDS_PublicationBuiltinTopicData *pub,
                    DDS_GUID_t *dw, DDS_GUID_t *dr) {
    // Topic and type names must match exactly, while group names are compared without regard to
    // case, as PERSISTENCEServiceParticipant_processRemotePublication does when a group is named.
    auto at = std::find_if(self->_untypedRows.begin(), self->_untypedRows.end(),
                           [&](const PERSISTENCEServiceParticipant::UntypedRow &u) {
                               return u.topicName == pub->topic_name &&
                                      u.typeName == pub->type_name &&
                                      strcasecmp(u.groupName.c_str(), groupName) == 0;
                           });
    // The usual case for a new topic: the caller then has fresh GUIDs made.
    if (at == self->_untypedRows.end()) {
        return false;
    }
    // The writer's type is known now, so a row recorded under another identity is moved to this
    // one first. If that fails, the entry stays in the list, the GUIDs are not handed out and the
    // caller makes new ones.
    DDS_UnsignedLongLong typeId = 0;
    if (!typeIdentityOf(pub->type_code, &typeId) ||
        (typeId != at->typeId &&
         !changeTypeId(db,
                       {fullyQualifiedName(self->_cfgParticipant->_xmlObject),
                        at->groupName.c_str(), at->topicName.c_str(), at->typeName.c_str(), &at->dw,
                        &at->dr, at->typeId},
                       typeId))) {
        return false;
    }
    *dw = at->dw;
    *dr = at->dr;
    // Last, because erasing invalidates `at`. Once removed, the same GUIDs cannot be given to a
    // second topic.
    self->_untypedRows.erase(at);
    return true;
}

/* The required endpoint groups of a persistence DataWriter: one per durable subscription. */
using Groups = std::vector<std::pair<std::string, DDS_Long>>;

// Keeps one entry per name. Merging A with quorum 1 and then A with quorum 2 leaves a single A
// with 2, at its old place in the list.
void mergeGroup(Groups &groups, const char *name, DDS_Long quorum) {
    for (auto &g : groups) {
        if (g.first == name) {
            g.second = quorum;
            return;
        }
    }
    groups.emplace_back(name, quorum);
}

/* The durable subscriptions of `topicName` the configuration, the stored rows and the
 * declarations so far name; a later source overrides an earlier one's quorum. */
bool knownDurableSubscriptions(PERSISTENCEServiceParticipant *self,
                               PERSISTENCEDatabaseManager *dbManager, const char *topicName,
                               Groups &groups) {
    // First source: the configuration. Entries without a name or a topic cannot be matched and are
    // passed over.
    for (const PERSISTENCECfgDurableSubscription *d = self->_cfgParticipant->durableSubscriptions;
         d != nullptr; d = d->next) {
        if (d->name != nullptr && d->topicName != nullptr &&
            std::strcmp(d->topicName, topicName) == 0) {
            mergeGroup(groups, d->name, d->quorumCount);
        }
    }
    // Second source: the stored rows. If the configuration says quorum 1 for A and a row says 2,
    // the result is 2, and a declaration in the manager with 3 raises it to 3.
    if (dbManager != nullptr) {
        const char *participantName = fullyQualifiedName(self->_cfgParticipant->_xmlObject);
        if (PERSISTENCEDatabaseManager_beginDurSubInfoIteration(dbManager, participantName) != 0) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                     "begin durable subscriptions info iteration");
            return false;
        }
        PERSISTENCEDatabaseDurSubInfo *row = nullptr;
        SQLRETURN rc;
        while ((rc = PERSISTENCEDatabaseManager_getNextDurSubInfo(dbManager, &row)) == 0) {
            // Rows marked deleted stand for disposed declarations. They are skipped, but do not
            // take away a group that the configuration names.
            if (row != nullptr && !row->isDeleted &&
                std::strncmp(row->topicName, topicName, PERSISTENCE_DATABASE_NAME_MAX) == 0) {
                mergeGroup(groups, row->name, row->quorum);
            }
        }
        PERSISTENCEDatabaseManager_endDurSubInfoIteration(dbManager);
        // 100 is the regular end of the rows. On another code the list may lack groups, and a
        // writer made with it could let go of samples a durable subscription still needs.
        if (rc != 100) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE,
                                     "durable subscriptions info");
            return false;
        }
    }
    // Third source: what the manager holds as active. The lambda captures nothing, so that it can
    // serve as a plain callback; the list travels through the argument pointer.
    PERSISTENCEServiceDurSubManager_forEachActive(
        self->durSubManager, topicName,
        [](void *arg, const PERSISTENCEServiceDurSub *durSub) {
            mergeGroup(*static_cast<Groups *>(arg), durSub->name, durSub->quorum);
        },
        &groups);
    return true;
}

// `function` is just the name printed in the message. It need not be the caller's own, as
// applyKnownDurableSubscriptions shows.
void logGroups(const char *function, const char *topicName, const Groups &groups) {
    if (groups.empty()) {
        PERSISTENCELog_local(SUBMODULE, PERSISTENCE_SERVICE_LOG_WRITER_NO_DURSUBS_ss, function,
                             topicName);
        return;
    }
    PERSISTENCELog_local(SUBMODULE, PERSISTENCE_SERVICE_LOG_WRITER_DURSUBS_ss, function, topicName);
    for (const auto &g : groups) {
        PERSISTENCELog_local(SUBMODULE, PERSISTENCE_SERVICE_LOG_WRITER_DURSUB_sd, g.first.c_str(),
                             static_cast<int>(g.second));
    }
}

/* `groups` as the required endpoint groups of a DataWriter's QoS. */
bool toEndpointGroups(const Groups &groups, DDS_EndpointGroupSeq *seq) {
    const auto n = static_cast<DDS_Long>(groups.size());
    // Sets both length and maximum to the number of groups, so an empty list gives an empty
    // sequence and takes away the requirements a writer had.
    bool ok = DDS_EndpointGroupSeq_ensure_length(seq, n, n);
    // Ends at the first name that cannot be copied. The names are copies owned by the sequence; a
    // partly filled one is left to its owner to release.
    for (DDS_Long i = 0; ok && i < n; ++i) {
        ok = DDS_String_replace(&seq->_contiguous_buffer[i].role_name, groups[i].first.c_str()) !=
             nullptr;
        seq->_contiguous_buffer[i].quorum_count = groups[i].second;
    }
    if (!ok) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "availability ensure length");
    }
    return ok;
}

/* Gives the persisted topic's DataWriter the groups `change` makes of its current ones; a
 * change that leaves them as they were sets nothing. */
template <typename Change>
bool reconfigureWriter(PERSISTENCEServiceTopic *topic, const char *function, Change change) {
    PERSISTENCEQosRecord<DDS_DataWriterQos> qos;
    if (DDS_DataWriter_get_qos(topic->ddsDataWriter, qos.get()) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE, "writer qos");
        return false;
    }
    DDS_EndpointGroupSeq &seq = qos->availability.required_matched_endpoint_groups;
    Groups groups;
    // The groups are copied into strings of their own, because toEndpointGroups later replaces the
    // strings of the sequence they come from.
    for (DDS_Long i = 0; i < seq._length; ++i) {
        groups.emplace_back(seq._contiguous_buffer[i].role_name,
                            seq._contiguous_buffer[i].quorum_count);
    }
    const Groups before = groups;
    change(groups);
    // The comparison covers names, quorums and order. Declaring A again with an unchanged quorum
    // leaves the list equal, so the writer's QoS is not set again and nothing is logged.
    if (groups == before) {
        return true;
    }
    if (!toEndpointGroups(groups, &seq)) {
        return false;
    }
    // The whole QoS just read is written back with the one policy changed, so the writer's other
    // settings stay as they are.
    if (DDS_DataWriter_set_qos(topic->ddsDataWriter, qos.get()) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_SET_TEMPLATE, "set writer qos");
        return false;
    }
    logGroups(function, topic->topicName, groups);
    return true;
}

/* Runs `visit` on every persisted topic of `topicName` in every group that accepts it; stops at
 * the first that fails. */
template <typename Visit>
bool forEachPersistedTopic(PERSISTENCEServiceParticipant *self, const char *topicName,
                           Visit visit) {
    for (PERSISTENCEServiceTopicSet *group : self->_srvTopicSetList) {
        if (!PERSISTENCEServiceTopicSet_matchTopicName(group, topicName)) {
            continue;
        }
        // One group can hold several topics of the same name, one for each DDS participant that
        // carries it, so the walk goes on after the first hit.
        for (PERSISTENCEServiceTopic *topic =
                 PERSISTENCEServiceTopicSet_findTopic(group, topicName);
             topic != nullptr; topic = PERSISTENCEServiceTopicSet_nextTopic(group, topic)) {
            // The failure ends the walk over the remaining groups too. Topics visited before keep
            // what the visit did to them.
            if (!visit(topic)) {
                return false;
            }
        }
    }
    return true;
}

/* With durable subscriptions synchronised: hands what the manager knows the durable subscription
 * `name` acknowledged to the persisted topic's writer, whose samples acknowledged elsewhere then
 * stop waiting for it. A failure is logged; it only keeps samples longer. */
void applyAcknowledgments(PERSISTENCEServiceParticipant *self, PERSISTENCEServiceTopic *topic,
                          const char *name) {
    // Without synchronisation the manager learns nothing from other services, so the writer's own
    // state is the whole truth.
    if (!PERSISTENCEServiceDurSubManager_isSynchronized(self->durSubManager)) {
        return;
    }
    struct DDS_VirtualWriterIntervalSeq acked;
    DDS_VirtualWriterIntervalSeq_initialize(&acked);
    // A failed lookup in the manager is turned into an error code, so that both steps share the
    // one check below.
    const DDS_ReturnCode_t rc =
        PERSISTENCEServiceDurSubManager_getAcknowledgments(self->durSubManager, name, &acked)
            ? DDS_DataWriter_set_durable_subscription_infoI(topic->ddsDataWriter, name, &acked)
            : DDS_RETCODE_ERROR;
    DDS_VirtualWriterIntervalSeq_finalize(&acked);
    // DDS_RETCODE_NO_DATA is not reported as a failure, in contrast to the other codes.
    if (rc != DDS_RETCODE_OK && rc != DDS_RETCODE_NO_DATA) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE,
                                 "update durable subscription state");
    }
}

/* The durable subscriptions known for `topicName`, active in the manager from here on, in
 * `known` and as the required endpoint groups a persisted topic's DataWriter is made with: set
 * only once the topic is complete, they would come after the first samples its DataReader takes,
 * and the writer would have let those beyond its depth go already. */
bool assertKnownDurableSubscriptions(PERSISTENCEServiceParticipant *self,
                                     PERSISTENCEDatabaseManager *dbManager, const char *topicName,
                                     Groups &known, DDS_EndpointGroupSeq *required) {
    // knownDurableSubscriptions grows vectors and strings. Running out of memory there becomes a
    // plain false, which the caller treats like a database error.
    try {
        if (!knownDurableSubscriptions(self, dbManager, topicName, known)) {
            return false;
        }
    } catch (const std::bad_alloc &) {
        return false;
    }
    for (const auto &g : known) {
        // The manager has to know a durable subscription before it can be activated, hence two
        // calls in this order. Neither acknowledgments nor a changed flag are of interest here, so
        // both are passed as null.
        if (!PERSISTENCEServiceDurSubManager_assertDurableSubscription(
                self->durSubManager, nullptr, g.first.c_str(), topicName, g.second, nullptr) ||
            !PERSISTENCEServiceDurSubManager_activateDurableSubscription(self->durSubManager,
                                                                         g.first.c_str())) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                     "durable subscription info");
            return false;
        }
    }
    // Reached with an empty list as well; the writer is then made with no required groups.
    return toEndpointGroups(known, required);
}

/* A persisted topic just made requiring the durable subscriptions `known`: what they
 * acknowledged elsewhere applies to its writer. */
void applyKnownDurableSubscriptions(PERSISTENCEServiceParticipant *self,
                                    PERSISTENCEServiceTopic *topic, const Groups &known) {
    if (known.empty()) {
        return;
    }
    // Logged under the name of the topic's initialization, because the groups were part of the QoS
    // the writer was made with and were not set afterwards.
    logGroups("PERSISTENCEServiceTopic_initialize", topic->topicName, known);
    for (const auto &g : known) {
        applyAcknowledgments(self, topic, g.first.c_str());
    }
}

/* The reader of the durable subscriptions applications declare, and its read condition. */
bool createVirtualSubscriptionReader(PERSISTENCEServiceParticipant *self,
                                     DDS_DomainParticipant *participant) {
    const char *typeName = DDS_VirtualSubscriptionBuiltinTopicDataTypeSupport_get_type_name();
    // The type has to be registered before the topic that names it. It is registered from its type
    // code, and the samples are handled as dynamic data.
    if (DDS_DomainParticipant_register_type_code(
            participant, typeName, DDS_VirtualSubscriptionBuiltinTopicData_get_typecode()) !=
        DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_REGISTER_TEMPLATE,
                                 "virtual subscription type");
        return false;
    }
    DDS_Topic *topic = DDS_DomainParticipant_create_topic(
        participant, DDS_VIRTUAL_SUBSCRIPTION_TOPIC_NAME, typeName, nullptr, nullptr, 0);
    DDS_Subscriber *subscriber =
        DDS_DomainParticipant_create_subscriber(participant, nullptr, nullptr, 0);
    // What was created so far is not taken back here: it belongs to the DDS participant and goes
    // with its contained entities when that one is deleted.
    if (topic == nullptr || subscriber == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE,
                                 "virtual subscription topic");
        return false;
    }
    PERSISTENCEQosRecord<DDS_DataReaderQos> qos;
    if (!PERSISTENCEServiceParticipant_configureDurableSubscriptionReaderQos(self, qos.get())) {
        return false;
    }
    self->_virtualSubscriptionReader = DDS_Subscriber_create_datareader(
        subscriber, DDS_Topic_as_topicdescription(topic), qos.get(), nullptr, 0);
    if (self->_virtualSubscriptionReader == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE,
                                 "virtual subscription datareader");
        return false;
    }
    // Wakes for samples not read yet in whatever instance state. Disposed instances are included
    // on purpose, since a disposal is how a durable subscription is withdrawn.
    self->_durSubCondition = DDS_DataReader_create_readcondition(
        self->_virtualSubscriptionReader, DDS_NOT_READ_SAMPLE_STATE, DDS_ANY_VIEW_STATE,
        DDS_ANY_INSTANCE_STATE);
    if (self->_durSubCondition == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE, "condition");
        return false;
    }
    return true;
}

/* With durable subscriptions synchronised: the writer through which the declarations the
 * participant reads are written again for the other services (which drop what they already
 * have by its identity), and kept across restarts when the service has storage. */
bool createVirtualSubscriptionWriter(PERSISTENCEServiceParticipant *self,
                                     DDS_DomainParticipant *participant,
                                     PERSISTENCEDatabaseManager *dbManager) {
    // Success without a writer: without synchronisation there is nobody to pass the declarations
    // on to.
    if (!PERSISTENCEServiceDurSubManager_isSynchronized(self->durSubManager)) {
        return true;
    }
    PERSISTENCEQosRecord<DDS_DataWriterQos> qos;
    if (!PERSISTENCEServiceParticipant_configureDurableSubscriptionWriterQos(self, dbManager,
                                                                             qos.get())) {
        return false;
    }
    DDS_Publisher *publisher =
        DDS_DomainParticipant_create_publisher(participant, nullptr, nullptr, 0);
    // Finds the topic createVirtualSubscriptionReader made on the same participant, so that
    // function has to run first; otherwise the lookup finds nothing and the creation fails.
    DDS_TopicDescription *topic = DDS_DomainParticipant_lookup_topicdescription(
        participant, DDS_VIRTUAL_SUBSCRIPTION_TOPIC_NAME);
    self->_virtualSubscriptionWriter =
        publisher != nullptr && topic != nullptr
            ? DDS_Publisher_create_datawriter(publisher, DDS_Topic_narrow(topic), qos.get(),
                                              nullptr, 0)
            : nullptr;
    if (self->_virtualSubscriptionWriter == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE,
                                 "virtual subscription datawriter");
        return false;
    }
    return true;
}

/* The built-in readers of publications and subscriptions of the first DDS participant, each
 * with the read condition that wakes the discovery wait set. */
bool createDiscoveryReaders(PERSISTENCEServiceParticipant *self, DDS_DomainParticipant *first) {
    // Only the first DDS participant is watched. The later ones exist to carry topics whose types
    // clash, in the same domain, so watching them too would report the same publications again.
    DDS_Subscriber *builtin = DDS_DomainParticipant_get_builtin_subscriber(first);
    if (builtin == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE, "builtin subscriber");
        return false;
    }
    // Ties a built-in topic to the two members its reader and condition go into, so that
    // publications and subscriptions share the code below.
    struct Discovery {
        const char *topicName;
        DDS_DataReader **reader;
        DDS_ReadCondition **condition;
    };
    for (const Discovery &d :
         {Discovery{DDS_PUBLICATION_TOPIC_NAME, &self->ddsPubBuiltinReader, &self->_pubCondition},
          Discovery{DDS_SUBSCRIPTION_TOPIC_NAME, &self->ddsSubBuiltinReader,
                    &self->_subCondition}}) {
        *d.reader = DDS_Subscriber_lookup_datareader(builtin, d.topicName);
        // The reader is stored before the condition is made. After a failure here the object is
        // incomplete, and PERSISTENCEServiceParticipant_new deletes it.
        if (*d.reader == nullptr) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "lookup datareader");
            return false;
        }
        /* A read condition, not the data-available status, wakes a wait set in this DDS layer. */
        *d.condition = DDS_DataReader_create_readcondition(
            *d.reader, DDS_NOT_READ_SAMPLE_STATE, DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE);
        if (*d.condition == nullptr) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE, "condition");
            return false;
        }
    }
    return true;
}

/* One service group per configured group, restored from the storage when there is one. */
bool createGroups(PERSISTENCEServiceParticipant *self, PERSISTENCEDatabaseManager *dbManager) {
    for (PERSISTENCECfgFileTopicSet *cfg =
             PERSISTENCECfgFileParticipant_getFirstTopicSet(self->_cfgParticipant);
         cfg != nullptr; cfg = PERSISTENCECfgFileParticipant_getNextTopicSet(cfg)) {
        if (self->_cfgApp->sync) {
            /* Synchronisation fills gaps from what the wait set's reader takes, and writes its
             * own GUID as the related source GUID, which the filters of the others read. */
            PERSISTENCELog_warn(SUBMODULE, QEL_LOG_ANY_s,
                                "WaitSet for reading samples (synchronization is ON)");
            // Written into the configuration object itself, so the setting also holds for whoever
            // reads this group's configuration later.
            cfg->settings.waitSet = DDS_BOOLEAN_TRUE;
            PERSISTENCELog_warn(SUBMODULE, QEL_LOG_ANY_s,
                                "Propagate related source GUID (synchronization is ON)");
            cfg->settings.propagateRelatedSourceGuid = DDS_BOOLEAN_FALSE;
        }
        PERSISTENCEServiceTopicSet *group =
            PERSISTENCEServiceTopicSet_new(cfg, self->_cfgApp->sync);
        if (group == nullptr) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE,
                                     "service topic set");
            return false;
        }
        // Until the group is in the list nothing else refers to it, so a failed insertion has to
        // release it here.
        try {
            self->_srvTopicSetList.push_back(group);
        } catch (const std::bad_alloc &) {
            PERSISTENCEServiceTopicSet_delete(group);
            return false;
        }
        // Comes after the insertion because restoring goes through
        // PERSISTENCEServiceParticipant_processRemotePublication, which looks for the named group
        // in the list. A group missing there would be restored without any topic and without an
        // error.
        if (dbManager != nullptr && !restoreTopicSet(self, dbManager, cfg)) {
            return false;
        }
    }
    return true;
}

/* The discovery wait set wakes for publications, subscriptions and durable subscriptions; each
 * attached condition is marked, so that delete detaches just those. */
bool attachDiscoveryConditions(PERSISTENCEServiceParticipant *self) {
    // Pairs a condition with its mark, so that a condition cannot be attached without being noted
    // for PERSISTENCEServiceParticipant_delete.
    struct Attachment {
        DDS_ReadCondition *condition;
        int *attached;
    };
    for (const Attachment &a :
         {Attachment{self->_pubCondition, &self->_attachedPubCondition},
          Attachment{self->_subCondition, &self->_attachedSubCondition},
          Attachment{self->_durSubCondition, &self->_attachedDurableSubscriptionCondition}}) {
        // The conditions were created with the participant. When one cannot be attached, those
        // before it stay attached and marked, and delete takes out exactly these.
        if (DDS_WaitSet_attach_condition(self->_discoveryWaitSet,
                                         DDS_ReadCondition_as_condition(a.condition)) !=
            DDS_RETCODE_OK) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ADD_TEMPLATE, "condition");
            return false;
        }
        *a.attached = 1;
    }
    // The manager may have no such condition, so its absence is not an error. It is fetched from
    // the manager again at the detachment, which is why the manager must still exist then.
    DDS_Condition *state = PERSISTENCEServiceDurSubManager_getStateCondition(self->durSubManager);
    if (state != nullptr) {
        if (DDS_WaitSet_attach_condition(self->_discoveryWaitSet, state) != DDS_RETCODE_OK) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ADD_TEMPLATE, "condition");
            return false;
        }
        self->_attachedDurSubStateCondition = 1;
    }
    return true;
}

/* The declarations an earlier run stored: what the reader processed last of each, and those not
 * disposed known and active in the manager, as if their samples had just been processed. */
bool restoreDurableSubscriptions(PERSISTENCEServiceParticipant *self,
                                 PERSISTENCEDatabaseManager *dbManager) {
    // Without storage there is nothing to bring back; the manager then learns the durable
    // subscriptions from the declarations as they arrive.
    if (dbManager == nullptr) {
        return true;
    }
    const char *participantName = fullyQualifiedName(self->_cfgParticipant->_xmlObject);
    // The stored names have a bound: a longer one is the configuration's fault, said as such.
    if (!fitsRow(participantName)) {
        const std::string text = "the participant \"" + std::string(participantName, 60) +
                                 "...\" has a name of " +
                                 std::to_string(std::strlen(participantName)) +
                                 " characters: service and participant names together "
                                 "(service::participant) may have at most " +
                                 std::to_string(PERSISTENCE_DATABASE_NAME_MAX);
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_s, text.c_str());
        return false;
    }
    if (PERSISTENCEDatabaseManager_beginDurSubInfoIteration(dbManager, participantName) != 0) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                 "begin durable subscriptions info iteration");
        return false;
    }
    PERSISTENCEDatabaseDurSubInfo *row = nullptr;
    SQLRETURN rc = 0;
    bool restored = true;
    // `restored` is tested first, so no further row is fetched after a failure and `row` is not
    // replaced.
    while (restored && (rc = PERSISTENCEDatabaseManager_getNextDurSubInfo(dbManager, &row)) == 0) {
        // Done for deleted rows too: a copy of the declaration that arrives after the restart can
        // then be recognised as older than the disposal, and does not bring the durable
        // subscription back.
        restored = PERSISTENCEServiceDurSubReaderState_record(
            &self->_durSubReaderState, &row->instanceHandle, &row->sourceTimestamp,
            &row->writerGuid, &row->sequenceNumber);
        if (restored && !row->isDeleted &&
            (!PERSISTENCEServiceDurSubManager_assertDurableSubscription(
                 self->durSubManager, nullptr, row->name, row->topicName, row->quorum, nullptr) ||
             !PERSISTENCEServiceDurSubManager_activateDurableSubscription(self->durSubManager,
                                                                          row->name))) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                     "durable subscription info");
            restored = false;
        }
    }
    PERSISTENCEDatabaseManager_endDurSubInfoIteration(dbManager);
    // The code of the last fetch matters only when the loop ended by itself. After a failure in
    // the body it is still 0, and the failure has been logged already.
    if (restored && rc != 100) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE,
                                 "durable subscriptions info");
        return false;
    }
    return restored;
}

// The order follows the dependencies: the first DDS participant comes before all that lives on it,
// the manager before the writer, which asks it about synchronisation, and the reader before the
// writer, which uses its topic. A failure returns at once and leaves the cleaning up to
// PERSISTENCEServiceParticipant_new.
bool initialize(PERSISTENCEServiceParticipant *self, PERSISTENCEDatabaseManager *dbManager) {
    self->_typeObjectFactory = DDS_TypeObjectFactory_new();
    if (self->_typeObjectFactory == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE,
                                 "type object factory");
        return false;
    }
    if (!addParticipant(self)) {
        return false;
    }
    // addParticipant succeeded, so the list is not empty. This one stays the first for good,
    // because the list only grows.
    DDS_DomainParticipant *first = self->participantsList.front();
    if (!createDiscoveryReaders(self, first)) {
        return false;
    }
    const PERSISTENCEServiceDurSubManagerProperty property = {
        self->_cfgApp->syncDurSub ? 1 : 0, static_cast<int>(self->_cfgApp->durSubSyncPeriod)};
    // The manager is given this object as the argument of its refresh callback, so the object must
    // outlive the manager. PERSISTENCEServiceParticipant_delete keeps to that by deleting the
    // manager before it frees the object.
    self->durSubManager =
        PERSISTENCEServiceDurSubManager_new(&property, self->_eventThread, first,
                                            PERSISTENCEServiceParticipant_refreshDurSubInfo, self);
    if (self->durSubManager == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE,
                                 "durable subscription manager");
        return false;
    }
    return createVirtualSubscriptionReader(self, first) &&
           createVirtualSubscriptionWriter(self, first, dbManager);
}

} // namespace

extern "C" {

// First of two phases: creates the first DDS participant, the discovery readers and the durable
// subscription entities, but no groups and no attached condition.
// PERSISTENCEServiceParticipant_enable does the rest. The database manager may be NULL, which
// means no storage, and so may the application name. NULL on failure, with everything released.
PERSISTENCEServiceParticipant *PERSISTENCEServiceParticipant_new(
    DDS_WaitSet *discoveryWaitSet, PERSISTENCEDatabaseManager *dbManager,
    PERSISTENCECfgFileApplication *cfgApp, PERSISTENCECfgFileParticipant *cfgParticipant,
    DDS_DomainId_t defaultDomainId, const char *applicationName,
    PERSISTENCEServiceTopicSyncListener *syncListener, int enableSyncBuiltinFilter,
    PERSISTENCEServiceEventThread *eventThread) {
    PERSISTENCELog_preconditionNull(SUBMODULE, discoveryWaitSet, return nullptr);
    PERSISTENCELog_preconditionNull(SUBMODULE, cfgApp, return nullptr);
    PERSISTENCELog_preconditionNull(SUBMODULE, cfgParticipant, return nullptr);
    auto *self =
        qel::osapi::allocateObject<PERSISTENCEServiceParticipant>(PERSISTENCELog_path(SUBMODULE));
    if (self == nullptr) {
        return nullptr;
    }
    self->_hostId = QELOsapiHost_getId();
    self->_processId = static_cast<uint32_t>(QELOsapiProcess_getId());
    self->_discoveryWaitSet = discoveryWaitSet;
    self->_cfgApp = cfgApp;
    self->_cfgParticipant = cfgParticipant;
    self->_applicationName = applicationName != nullptr ? applicationName : "";
    self->_syncListener = syncListener;
    self->_enableSyncBuiltinFilter = enableSyncBuiltinFilter;
    self->_eventThread = eventThread;
    PERSISTENCEServiceParticipantPorts_initialize(&self->ports, defaultDomainId);
    // The members are filled before this call because the steps in it read them: the QoS functions
    // need the configuration and the ports, the manager needs the event thread.
    if (!initialize(self, dbManager)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s,
                                 "PERSISTENCEServiceParticipant object");
        // Serves for a half-built object as well: no condition is attached before enable, the
        // marks are still unset, and the lists hold only what was really made.
        PERSISTENCEServiceParticipant_delete(self);
        return nullptr;
    }
    return self;
}

// Takes down in the reverse of the order of use: groups with their topics, then the conditions,
// the manager, the DDS participants and at last the factory and the memory. Failures are logged
// and do not stop the rest. NULL is accepted.
void PERSISTENCEServiceParticipant_delete(PERSISTENCEServiceParticipant *self) {
    if (self == nullptr) {
        return;
    }
    // The persisted topics have readers and writers on the DDS participants, so they must be gone
    // before those are deleted below.
    for (PERSISTENCEServiceTopicSet *group : self->_srvTopicSetList) {
        PERSISTENCEServiceTopicSet_delete(group);
    }
    self->_srvTopicSetList.clear();
    // The wait set belongs to the caller and stays in use, so it must not keep a condition whose
    // reader is about to disappear with its DDS participant.
    if (self->_attachedPubCondition &&
        DDS_WaitSet_detach_condition(self->_discoveryWaitSet,
                                     DDS_ReadCondition_as_condition(self->_pubCondition)) !=
            DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "detach condition");
    }
    if (self->_attachedSubCondition &&
        DDS_WaitSet_detach_condition(self->_discoveryWaitSet,
                                     DDS_ReadCondition_as_condition(self->_subCondition)) !=
            DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "detach condition");
    }
    if (self->_attachedDurableSubscriptionCondition &&
        DDS_WaitSet_detach_condition(self->_discoveryWaitSet,
                                     DDS_ReadCondition_as_condition(self->_durSubCondition)) !=
            DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "detach condition");
    }
    // This condition is asked of the manager, so the detachment has to come before the manager's
    // deletion.
    if (self->_attachedDurSubStateCondition &&
        DDS_WaitSet_detach_condition(self->_discoveryWaitSet,
                                     PERSISTENCEServiceDurSubManager_getStateCondition(
                                         self->durSubManager)) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "detach condition");
    }
    /* Its state entities live on the first DDS participant: it goes before them. */
    PERSISTENCEServiceDurSubManager_delete(self->durSubManager);
    for (DDS_DomainParticipant *participant : self->participantsList) {
        deleteParticipant(participant);
    }
    if (self->_typeObjectFactory != nullptr) {
        DDS_TypeObjectFactory_delete(self->_typeObjectFactory);
    }
    qel::osapi::freeObject(self);
}

// Second phase, after PERSISTENCEServiceParticipant_new: makes the groups, restores the stored
// topics and durable subscriptions, and starts to listen. On 0 the object is partly enabled and is
// still to be deleted by its owner.
int PERSISTENCEServiceParticipant_enable(PERSISTENCEServiceParticipant *self,
                                         PERSISTENCEDatabaseManager *dbManager) try {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    // The conditions are attached last, so that the discovery wait set does not wake for this
    // participant before its stored state is back. Restored topics do not depend on the second
    // step: they read the stored durable subscriptions themselves while they are made.
    if (!createGroups(self, dbManager) || !restoreDurableSubscriptions(self, dbManager) ||
        !attachDiscoveryConditions(self)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE,
                                 "enable PERSISTENCEServiceParticipant");
        return 0;
    }
    return 1;
}
// Closes the function's try block: vectors and strings inside may throw, and an exception must not
// pass into callers with C linkage. The value 0 is the failure result.
PERSISTENCE_C_BOUNDARY(0)

int PERSISTENCEServiceParticipant_disableTopicSets(PERSISTENCEServiceParticipant *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    for (PERSISTENCEServiceTopicSet *group : self->_srvTopicSetList) {
        // Ends at the first group that fails, so the groups after it stay enabled.
        if (!PERSISTENCEServiceTopicSet_disable(group)) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "disable service topic set");
            return 0;
        }
    }
    return 1;
}

// Reads the writer's entity kind, the last octet of the GUID its key converts to. A null key
// counts as not keyed.
int PERSISTENCEServiceParticipant_isKeyedPub(const DDS_BuiltinTopicKey_t *pubKey) {
    PERSISTENCELog_preconditionNull(SUBMODULE, pubKey, return 0);
    DDS_GUID_t guid;
    DDS_BuiltinTopicKey_to_guid(pubKey, &guid);
    // The mask drops the two highest bits of the kind, so 0xC2 and 0x02 both come out as 0x02 and
    // count as keyed. 0x03 matches no case and is not keyed.
    switch (guid.value[15] & 0x3f) {
    case 0x02:
    case 0x07:
    case 0x0b:
    case 0x0e:
    case 0x3d:
        return 1;
    default:
        return 0;
    }
}

// Makes the persisted topics for one publication, in each group that accepts its topic. Discovery
// calls it without a group name; restoreTopicSet names the group and gives the stored GUIDs. The
// result 1 also covers publications that lead to nothing new, such as a topic already served, and
// 0 means a failure. It searches the group list, so it has an effect only once the groups exist.
int PERSISTENCEServiceParticipant_processRemotePublication(
    PERSISTENCEServiceParticipant *self, PERSISTENCEDatabaseManager *dbManager,
    const DDS_PublicationBuiltinTopicData *pubData, const char *topicSetName,
    const DDS_GUID_t *dwVirtualGuid, const DDS_GUID_t *drVirtualGuid) try {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, pubData, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, pubData->topic_name, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, pubData->type_name, return 0);
    /* Names come from remote discovery; a row holds each in a field of fixed width. */
    if (dbManager != nullptr && (!fitsRow(pubData->topic_name) || !fitsRow(pubData->type_name))) {
        PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_SERVICE_LOG_NAME_TOO_LONG_sd,
                                 pubData->topic_name, PERSISTENCE_DATABASE_NAME_MAX);
        // Not a failure of the service: a remote application chose the name, so the publication is
        // reported and left out, and discovery goes on.
        return 1;
    }
    size_t index = 0;
    bool topicFound = false;
    bool needsRegistration = false;
    const int chosen = chooseParticipant(self, pubData, topicSetName != nullptr, &index,
                                         &topicFound, &needsRegistration);
    // -1 stands for a topic that is already carried, which is success with nothing to do; 0 is a
    // failed type comparison.
    if (chosen <= 0) {
        return chosen < 0 ? 1 : 0;
    }
    // An index at the list's size means that no participant can take the topic. The new one is
    // appended, so the same index then points to it. With two participants, index 2 is out of
    // range before the call and valid after it.
    if (index == self->participantsList.size() && !addParticipant(self)) {
        return 0;
    }
    DDS_DomainParticipant *participant = self->participantsList[index];
    if (needsRegistration && !registerType(participant, pubData)) {
        return 0;
    }
    // A participant that already has the topic must reuse it, as a second topic of one name cannot
    // be created on it. A new topic needs the type registered above.
    DDS_Topic *topic =
        topicFound ? DDS_DomainParticipant_find_topic(participant, pubData->topic_name, nullptr)
                   : DDS_DomainParticipant_create_topic(participant, pubData->topic_name,
                                                        pubData->type_name, nullptr, nullptr, 0);
    if (topic == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE, "dds topic");
        return 0;
    }
    // The given GUIDs are good for one persisted topic. The pointers are cleared once a group has
    // used them, so that a further group does not get the same identity.
    const DDS_GUID_t *givenDw = dwVirtualGuid;
    const DDS_GUID_t *givenDr = drVirtualGuid;
    for (PERSISTENCEServiceTopicSet *group : self->_srvTopicSetList) {
        PERSISTENCECfgFileTopicSet *cfg = PERSISTENCEServiceTopicSet_getCfg(group);
        const char *groupName = fullyQualifiedName(cfg->_xmlObject);
        // Three reasons to pass a group over: its filter refuses the topic, another group was
        // named, or it already holds the topic on this DDS participant. The last one makes
        // repeated discovery of the same topic harmless.
        if (!PERSISTENCEServiceTopicSet_matchTopicName(group, pubData->topic_name) ||
            (topicSetName != nullptr && strcasecmp(topicSetName, groupName) != 0) ||
            PERSISTENCEServiceTopicSet_contain(group, pubData->topic_name, participant)) {
            continue;
        }
        if (dbManager != nullptr && !fitsRow(groupName)) {
            PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_SERVICE_LOG_NAME_TOO_LONG_sd,
                                     pubData->topic_name, PERSISTENCE_DATABASE_NAME_MAX);
            // Skips this group alone; another group with a shorter name can still persist the
            // topic.
            continue;
        }
        // An unbounded type cannot be stored under this group's settings. The group is skipped
        // with a message and the GUIDs meant for it are dropped, so that they do not pass to the
        // next group.
        if (unboundedForStorage(cfg, dbManager, pubData)) {
            givenDw = givenDr = nullptr;
            continue;
        }
        // A missing GUID starts as zeros and is filled in below, by the untyped row or by
        // makeVirtualGuids.
        DDS_GUID_t dwGuid = givenDw != nullptr ? *givenDw : DDS_GUID_t{};
        DDS_GUID_t drGuid = givenDr != nullptr ? *givenDr : DDS_GUID_t{};
        // Looks for a row that waits for its writer, only when storage exists and no GUIDs were
        // given. That is the second half of what restoreTopicSet began for a row without a type.
        const bool restored = givenDw == nullptr && givenDr == nullptr && dbManager != nullptr &&
                              takeUntypedRow(self, dbManager, groupName, pubData, &dwGuid, &drGuid);
        // GUIDs given by the caller or taken from a row are left alone; for a restored topic the
        // call changes neither. New ones let the topic start without a history.
        if (!makeVirtualGuids(self, &dwGuid, givenDw != nullptr || restored, &drGuid,
                              givenDr != nullptr || restored)) {
            return 0;
        }
        // The group needs a publisher and a subscriber on this DDS participant before they are
        // asked for in the property below.
        if (!PERSISTENCEServiceTopicSet_assertPubSub(group, participant)) {
            return 0;
        }
        Groups known;
        PERSISTENCERecord<DDS_EndpointGroupSeq, DDS_EndpointGroupSeq_initialize,
                          DDS_EndpointGroupSeq_finalize>
            required;
        // The required groups have to be complete before the topic is created, as its writer is
        // made with them.
        if (!assertKnownDurableSubscriptions(self, dbManager, pubData->topic_name, known,
                                             required.get())) {
            return 0;
        }
        // The names, GUIDs and groups are passed by address from locals of this loop pass.
        // `recordedBefore` is true both for a row restored with its type and for one that had to
        // wait for its writer: stored history may exist in either case.
        const PERSISTENCEServiceTopicProperty property = {
            .ddsParticipant = participant,
            .ddsTopic = topic,
            .ddsPublisher = PERSISTENCEServiceTopicSet_getPublisher(group, participant),
            .ddsSubscriber = PERSISTENCEServiceTopicSet_getSubscriber(group, participant),
            .readThread = PERSISTENCEServiceTopicSet_getReadThread(group),
            .pubData = pubData,
            .dwVirtualGuid = &dwGuid,
            .drVirtualGuid = &drGuid,
            .dbManager = dbManager,
            .recordedBefore = givenDw != nullptr || restored,
            .cfgTopicSet = cfg,
            .syncListener = self->_syncListener,
            .enableSyncBuiltinFilter = self->_enableSyncBuiltinFilter,
            .durableSubscriptions = required.get()};
        PERSISTENCEServiceTopic *srvTopic = PERSISTENCEServiceTopic_new(&property);
        if (srvTopic == nullptr) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE, "service topic");
            return 0;
        }
        if (!PERSISTENCEServiceTopicSet_addSrvTopic(group, srvTopic)) {
            // The group did not take the topic, so it is still owned here and must be released
            // before leaving.
            PERSISTENCEServiceTopic_deleteFailed(srvTopic);
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ADD_TEMPLATE, "service topic");
            return 0;
        }
        // Needs a finished writer, since it hands over acknowledgments learned from other
        // services.
        applyKnownDurableSubscriptions(self, srvTopic, known);
        // The row is written after the topic stands, so a topic that could not be made leaves no
        // new row behind. The last argument protects a stored type: it is true for GUIDs given by
        // restore, and false for a row taken by takeUntypedRow, which had no usable type to lose.
        if (dbManager != nullptr &&
            !recordTopic(self, dbManager, cfg, pubData, dwGuid, drGuid, givenDw != nullptr)) {
            return 0;
        }
        // A second group that accepts the topic now gets fresh GUIDs.
        givenDw = givenDr = nullptr;
    }
    return 1;
}
// Turns exceptions, for instance from the vectors and strings used above, into the failure result
// 0 for callers with C linkage.
PERSISTENCE_C_BOUNDARY(0)

void PERSISTENCEServiceParticipant_reportUnreadWriter(
    PERSISTENCEServiceParticipant *self, const DDS_PublicationBuiltinTopicData *pubData) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, pubData, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, pubData->topic_name, return );
    // Writers of another durability are not reported. The name lookup keeps a topic with many such
    // writers from filling the log.
    if (pubData->durability.kind != DDS_TRANSIENT_DURABILITY_QOS ||
        self->_unreadWriterTopics.count(pubData->topic_name) != 0) {
        return;
    }
    for (PERSISTENCEServiceTopicSet *group : self->_srvTopicSetList) {
        for (const PERSISTENCEServiceTopic *topic =
                 PERSISTENCEServiceTopicSet_findTopic(group, pubData->topic_name);
             topic != nullptr; topic = PERSISTENCEServiceTopicSet_nextTopic(group, topic)) {
            // The name is remembered only when a persistent topic is found and reported. Otherwise
            // nothing is noted, and a later writer can still be reported once such a topic exists.
            if (topic->persistentTopic) {
                self->_unreadWriterTopics.insert(pubData->topic_name);
                PERSISTENCELog_exception(
                    SUBMODULE, PERSISTENCE_SERVICE_LOG_TRANSIENT_WRITER_NOT_READ_ss,
                    pubData->topic_name,
                    fullyQualifiedName(PERSISTENCEServiceTopicSet_getCfg(group)->_xmlObject));
                // One message is enough, even when several groups persist the topic; it names the
                // first of them.
                return;
            }
        }
    }
}

// Brings the stored row, the manager and the reader's record up to date with one declaration, or
// with its disposal when `registerDurableSubscription` is 0. It also reports what the durable
// subscription was before, for PERSISTENCEServiceParticipant_processDurableSubscription, which
// then changes the writers. Both name buffers need PERSISTENCE_DATABASE_NAME_MAX + 1 characters.
// Pass them terminated: without storage and with nothing known in the manager they stay untouched.
int PERSISTENCEServiceParticipant_updateDurableSubscriptionList(
    PERSISTENCEServiceParticipant *self, char *oldDurSubName, char *oldTopicName, int *replaceTopic,
    PERSISTENCEDatabaseManager *dbManager,
    const DDS_VirtualSubscriptionBuiltinTopicData *durSubData,
    const DDS_InstanceHandle_t *instanceHandle, const DDS_Time_t *sourceTimestamp,
    const DDS_GUID_t *writerGuid, const DDS_SequenceNumber_t *sequenceNumber,
    int registerDurableSubscription) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, oldDurSubName, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, oldTopicName, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, replaceTopic, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, durSubData, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, instanceHandle, return 0);
    // Remote data may lack the strings, as a disposal does; empty ones keep the comparisons and
    // copies below valid.
    const char *name = durSubData->name != nullptr ? durSubData->name : "";
    const char *topicName = durSubData->topic_name != nullptr ? durSubData->topic_name : "";
    // The macro is given the violated condition. Longer names are refused here because the row and
    // the caller's buffers have fixed widths.
    PERSISTENCELog_precondition(SUBMODULE, std::strlen(name) > PERSISTENCE_DATABASE_NAME_MAX,
                                return 0);
    PERSISTENCELog_precondition(SUBMODULE, std::strlen(topicName) > PERSISTENCE_DATABASE_NAME_MAX,
                                return 0);
    *replaceTopic = 0;
    DDS_GUID_t guid;
    // The instance's key hash serves as the identity of the durable subscription. It is there in a
    // disposal as well, where name and topic are not.
    std::memcpy(guid.value, instanceHandle->keyHash.value, sizeof(guid.value));
    /* What this durable subscription was declared as before: a dispose carries no name, and
     * without storage only the manager remembers it. */
    PERSISTENCEServiceDurSub known{};
    if (PERSISTENCEServiceDurSubManager_findActiveByGuid(self->durSubManager, &guid, &known)) {
        // strncpy leaves no terminating zero when the source fills the whole width, so it is set
        // explicitly.
        std::strncpy(oldDurSubName, known.name, PERSISTENCE_DATABASE_NAME_MAX);
        oldDurSubName[PERSISTENCE_DATABASE_NAME_MAX] = '\0';
        std::strncpy(oldTopicName, known.topicName, PERSISTENCE_DATABASE_NAME_MAX);
        oldTopicName[PERSISTENCE_DATABASE_NAME_MAX] = '\0';
        *replaceTopic = registerDurableSubscription && std::strcmp(oldTopicName, topicName) != 0;
    }
    // The stored row can know more than the manager, so its old name and topic are asked for too,
    // and a change of topic seen in either place sets the flag.
    if (dbManager != nullptr) {
        const char *participantName = fullyQualifiedName(self->_cfgParticipant->_xmlObject);
        PERSISTENCEDatabaseDurSubInfo row;
        // This first use of the row is only a key: participant and instance count, and the other
        // fields are fillers.
        const PERSISTENCEDatabaseDurSubInfoValues key = {.participantName = participantName,
                                                         .instanceHandle = &guid,
                                                         .name = "",
                                                         .topicName = "",
                                                         .quorum = 0,
                                                         .sourceTimestamp = nullptr,
                                                         .writerGuid = nullptr,
                                                         .sequenceNumber = nullptr,
                                                         .isDeleted = DDS_BOOLEAN_FALSE};
        PERSISTENCEDatabaseDurSubInfo_initialize(&row, &key);
        const SQLRETURN rc =
            PERSISTENCEDatabaseManager_getDurSubTopic(dbManager, &row, oldDurSubName, oldTopicName);
        // 100 means that no row exists yet, which is normal for the first declaration.
        if (rc != 0 && rc != 100) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                     "get durable subscription topic");
            return 0;
        }
        // A row marked deleted has no topic to leave. If a live row says Square and the
        // declaration now says Circle, the flag becomes 1 and the group is later removed from the
        // writers of Square.
        if (rc == 0 && registerDurableSubscription && !row.isDeleted &&
            std::strncmp(oldTopicName, topicName, PERSISTENCE_DATABASE_NAME_MAX) != 0) {
            *replaceTopic = 1;
        }
        // A disposal does not remove the row. It becomes an empty, deleted one that keeps the time
        // stamp, writer and sequence number, so that restoreDurableSubscriptions can still tell an
        // old declaration from a new one after a restart.
        const PERSISTENCEDatabaseDurSubInfoValues values = {
            .participantName = participantName,
            .instanceHandle = &guid,
            .name = registerDurableSubscription ? name : "",
            .topicName = registerDurableSubscription ? topicName : "",
            .quorum = registerDurableSubscription ? durSubData->quorum : 0,
            .sourceTimestamp = sourceTimestamp,
            .writerGuid = writerGuid,
            .sequenceNumber = sequenceNumber,
            .isDeleted = registerDurableSubscription ? DDS_BOOLEAN_FALSE : DDS_BOOLEAN_TRUE};
        PERSISTENCEDatabaseDurSubInfo_initialize(&row, &values);
        // Stored before the manager is changed: when the database refuses, the manager still holds
        // the earlier state and the call fails as a whole.
        if (PERSISTENCEDatabaseManager_assertDurSubInfo(dbManager, &row) != 0) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                     "durable subscription info");
            return 0;
        }
    }
    // The manager finds an active durable subscription by its name for a declaration, but by the
    // instance's GUID for a disposal, which has no name to offer.
    if (registerDurableSubscription) {
        if (!PERSISTENCEServiceDurSubManager_assertDurableSubscription(
                self->durSubManager, nullptr, name, topicName, durSubData->quorum, nullptr) ||
            !PERSISTENCEServiceDurSubManager_activateDurableSubscription(self->durSubManager,
                                                                         name)) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                     "durable subscription info");
            return 0;
        }
    } else if (!PERSISTENCEServiceDurSubManager_inactivateDurableSubscription(self->durSubManager,
                                                                              &guid)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                 "durable subscription info");
        return 0;
    }
    // Last on purpose: a declaration counts as processed only when the steps above succeeded, so
    // after a failure the same sample is not taken for redundant. It needs all three values and is
    // left out when one is missing.
    if (sourceTimestamp != nullptr && writerGuid != nullptr && sequenceNumber != nullptr &&
        !PERSISTENCEServiceDurSubReaderState_record(&self->_durSubReaderState, &guid,
                                                    sourceTimestamp, writerGuid, sequenceNumber)) {
        return 0;
    }
    return 1;
}

// Tells whether a declaration is already covered by what
// PERSISTENCEServiceParticipant_updateDurableSubscriptionList or a restore recorded for the same
// instance.
int PERSISTENCEServiceParticipant_isRedundantDurableSubscription(
    PERSISTENCEServiceParticipant *self, const DDS_SampleInfo *info) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, info, return 0);
    DDS_GUID_t instance;
    std::memcpy(instance.value, info->instance_handle.keyHash.value, sizeof(instance.value));
    // Compares the original writer's GUID and sequence number, not those of the writer that
    // delivered the sample. A copy passed on by another service keeps the original identity, so it
    // is recognised as the same declaration.
    return PERSISTENCEServiceDurSubReaderState_isRedundant(
        &self->_durSubReaderState, &instance, &info->source_timestamp,
        &info->original_publication_virtual_guid,
        &info->original_publication_virtual_sequence_number);
}

// Applies a declaration to the writers of the persisted topics. It takes the old names and the
// flag that PERSISTENCEServiceParticipant_updateDurableSubscriptionList produced, so that one runs
// first. Topics made later do not need it, because they are created with the groups known by then.
int PERSISTENCEServiceParticipant_processDurableSubscription(
    PERSISTENCEServiceParticipant *self, PERSISTENCEDatabaseManager *dbManager,
    const DDS_VirtualSubscriptionBuiltinTopicData *durSubData, const char *oldDurSubName,
    const char *oldTopicName, int replaceTopic, int registerDurableSubscription) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, durSubData, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, oldDurSubName, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, oldTopicName, return 0);
    (void)dbManager;
    const std::string name = durSubData->name != nullptr ? durSubData->name : "";
    // The length is capped at the width of the name, so the copy does not run on past it.
    const std::string oldName(oldDurSubName, strnlen(oldDurSubName, PERSISTENCE_DATABASE_NAME_MAX));
    // A disposal carries no topic, so the writers to change are found through the topic the
    // durable subscription had before.
    const char *topicName = registerDurableSubscription
                                ? (durSubData->topic_name != nullptr ? durSubData->topic_name : "")
                                : oldTopicName;
    try {
        const bool applied =
            forEachPersistedTopic(self, topicName, [&](PERSISTENCEServiceTopic *t) {
                // Adding a group or changing its quorum is a merge, and a disposal removes the
                // group by its old name. A writer whose groups come out unchanged is left alone by
                // reconfigureWriter.
                if (!reconfigureWriter(t, __func__, [&](Groups &groups) {
                        if (registerDurableSubscription) {
                            mergeGroup(groups, name.c_str(), durSubData->quorum);
                        } else {
                            groups.erase(
                                std::remove_if(groups.begin(), groups.end(),
                                               [&](const auto &g) { return g.first == oldName; }),
                                groups.end());
                        }
                    })) {
                    return false;
                }
                // A group just added may have acknowledged samples at another service already;
                // without this the writer would hold them until they are acknowledged here.
                if (registerDurableSubscription) {
                    applyAcknowledgments(self, t, name.c_str());
                }
                return true;
            });
        if (!applied) {
            return 0;
        }
        // The topic changed, so the writers of the old one must stop waiting for this durable
        // subscription, which will not acknowledge there again. Moved from Square to Circle, it is
        // added to the writers of Circle above and removed from those of Square here.
        if (replaceTopic &&
            !forEachPersistedTopic(self, oldTopicName, [&](PERSISTENCEServiceTopic *t) {
                return reconfigureWriter(t, __func__, [&](Groups &groups) {
                    groups.erase(std::remove_if(groups.begin(), groups.end(),
                                                [&](const auto &g) { return g.first == name; }),
                                 groups.end());
                });
            })) {
            return 0;
        }
    } catch (const std::bad_alloc &) {
        return 0;
    }
    return 1;
}

// The conditions and readers returned by this and the similar functions stay owned by the
// participant and are valid until it is deleted.
DDS_Condition *
PERSISTENCEServiceParticipant_getSubscriptionCondition(PERSISTENCEServiceParticipant *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    return DDS_ReadCondition_as_condition(self->_subCondition);
}

DDS_DataReader *
PERSISTENCEServiceParticipant_getSubscriptionReader(PERSISTENCEServiceParticipant *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->ddsSubBuiltinReader;
}

// The first DDS participant carries the discovery readers, the durable subscription reader and
// writer and the manager's entities. NULL when the list is empty.
DDS_DomainParticipant *
PERSISTENCEServiceParticipant_getFirstParticipant(PERSISTENCEServiceParticipant *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->participantsList.empty() ? nullptr : self->participantsList.front();
}

// Wakes for declarations and disposals of durable subscriptions, once
// PERSISTENCEServiceParticipant_enable has attached it.
DDS_Condition *
PERSISTENCEServiceParticipant_getDurableSubscriptionCondition(PERSISTENCEServiceParticipant *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    return DDS_ReadCondition_as_condition(self->_durSubCondition);
}

DDS_DataReader *
PERSISTENCEServiceParticipant_getDurableSubscriptionReader(PERSISTENCEServiceParticipant *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->_virtualSubscriptionReader;
}

// Passes a declaration on to the other services. For a disposal it has to run before
// PERSISTENCEServiceParticipant_updateDurableSubscriptionList, which makes the durable
// subscription inactive: afterwards the check below would hold the disposal back. Returns 1 also
// when there is nothing to pass on.
int PERSISTENCEServiceParticipant_writeDurableSubscription(PERSISTENCEServiceParticipant *self,
                                                           const DDS_SampleInfo *info,
                                                           const DDS_DynamicData *declaration) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, info, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, declaration, return 0);
    if (self->_virtualSubscriptionWriter == nullptr) {
        return 1;
    }
    /* A disposal goes on only while the durable subscription is active here: another service's
     * copy of one this service passed on already finds it inactive, and is not passed back. */
    DDS_GUID_t guid;
    std::memcpy(guid.value, info->instance_handle.keyHash.value, sizeof(guid.value));
    PERSISTENCEServiceDurSub known{};
    // Samples with valid data skip the lookup and go on in any case; repeated ones are told apart
    // by their identity.
    if (!info->valid_data &&
        !PERSISTENCEServiceDurSubManager_findActiveByGuid(self->durSubManager, &guid, &known)) {
        return 1;
    }
    DDS_WriteParams_t params;
    DDS_WriteParams_t_initialize(&params);
    // The sample keeps the identity and time of the first writer instead of getting new ones.
    // Other services can then see that two copies, received directly and through this service, are
    // one declaration.
    params.identity.writer_guid = info->original_publication_virtual_guid;
    params.identity.sequence_number = info->original_publication_virtual_sequence_number;
    params.source_timestamp = info->source_timestamp;
    if (info->valid_data) {
        if (DDS_DataWriter_write_w_params_untyped_generalI(
                self->_virtualSubscriptionWriter, declaration, &params) != DDS_RETCODE_OK) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                     "write durable subscription data with parameters");
            return 0;
        }
    } else if (DDS_DataWriter_dispose_w_params_untyped_generalI(
                   self->_virtualSubscriptionWriter, declaration, &params) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                 "dispose durable subscription data with parameters");
        return 0;
    }
    return 1;
}

// Takes in what another service says a durable subscription has acknowledged: merged into the
// manager first, then given to the writers of its topic. It is the receiving side of what
// PERSISTENCEServiceParticipant_refreshDurSubInfo publishes.
int PERSISTENCEServiceParticipant_processDurableSubscriptionState(
    PERSISTENCEServiceParticipant *self,
    const QEL_PersistenceService_DurableSubscription *durSubState) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, durSubState, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, durSubState->name, return 0);
    struct DDS_VirtualWriterIntervalSeq acked;
    DDS_VirtualWriterIntervalSeq_initialize(&acked);
    PERSISTENCEServiceDurSub durSub{};
    // Three steps, each done only when the one before worked: read the intervals from the sample,
    // merge them, and read the entry back. The state gives neither topic nor quorum, hence the
    // null and the -1; reading back yields the topic a declaration may have set.
    const bool merged = PERSISTENCEServiceDurSubManager_acknowledgmentsOf(durSubState, &acked) &&
                        PERSISTENCEServiceDurSubManager_assertDurableSubscription(
                            self->durSubManager, nullptr, durSubState->name, nullptr, -1, &acked) &&
                        PERSISTENCEServiceDurSubManager_findDurableSubscription(
                            self->durSubManager, durSubState->name, &durSub);
    // The manager has taken in the intervals by now, and applyAcknowledgments asks it for the
    // merged ones rather than using this sequence.
    DDS_VirtualWriterIntervalSeq_finalize(&acked);
    if (!merged) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                 "durable subscription info");
        return 0;
    }
    /* A state of a durable subscription not declared here yet applies once it is. */
    if (durSub.topicName[0] != '\0') {
        forEachPersistedTopic(self, durSub.topicName, [&](PERSISTENCEServiceTopic *topic) {
            applyAcknowledgments(self, topic, durSub.name);
            return true;
        });
    }
    return 1;
}

// Callback the manager was given in initialize, with the participant as `userData`. It collects
// what this service's own writers know as acknowledged, merges it into the manager and publishes
// the entry when that brought something new.
int PERSISTENCEServiceParticipant_refreshDurSubInfo(PERSISTENCEServiceDurSubManager *durSubManager,
                                                    const PERSISTENCEServiceDurSub *durSub,
                                                    void *userData) {
    PERSISTENCELog_preconditionNull(SUBMODULE, durSubManager, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, durSub, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, userData, return 0);
    auto *self = static_cast<PERSISTENCEServiceParticipant *>(userData);
    bool changed = false;
    struct DDS_VirtualWriterIntervalSeq acked;
    DDS_VirtualWriterIntervalSeq_initialize(&acked);
    /* The discovery thread adds persisted topics under the configuration mutex. */
    PERSISTENCECfgMutex_run(cfgManagerOf(self), [&] {
        // The visit returns true on all its paths, so a problem with one topic does not keep the
        // others from being read.
        return forEachPersistedTopic(self, durSub->topicName, [&](PERSISTENCEServiceTopic *topic) {
            if (DDS_DataWriter_get_durable_subscription_infoI(topic->ddsDataWriter, durSub->name,
                                                              &acked) != DDS_RETCODE_OK) {
                // A writer that cannot give a state for this durable subscription has nothing to
                // add; it is passed over without a message.
                return true;
            }
            int updated = 0;
            if (!PERSISTENCEServiceDurSubManager_assertDurableSubscription(
                    durSubManager, &updated, durSub->name, nullptr, -1, &acked)) {
                PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                         "durable subscription info");
            }
            // Stays true once one topic brought something new, whatever the topics after it
            // report.
            changed = changed || updated;
            return true;
        });
    });
    DDS_VirtualWriterIntervalSeq_finalize(&acked);
    // Published after the configuration mutex is free again, and once for the durable subscription
    // even if several topics changed. Without a change nothing is sent, which keeps services from
    // answering one another's states endlessly.
    if (changed && !PERSISTENCEServiceDurSubManager_publishDurSub(durSubManager, durSub->name)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE,
                                 "synchronize durable subscription info");
        return 0;
    }
    return 1;
}

// May be NULL, as attachDiscoveryConditions allows for, so callers have to check the result before
// comparing it with an active condition.
DDS_Condition *PERSISTENCEServiceParticipant_getDurableSubscriptionStateCondition(
    PERSISTENCEServiceParticipant *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    return PERSISTENCEServiceDurSubManager_getStateCondition(self->durSubManager);
}

DDS_DataReader *PERSISTENCEServiceParticipant_getDurableSubscriptionStateReader(
    PERSISTENCEServiceParticipant *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    return PERSISTENCEServiceDurSubManager_getStateReader(self->durSubManager);
}

// Runs `visit` over the topics group by group; a result of 0 from a group ends the walk and is
// passed on. Without groups the result is 1.
int PERSISTENCEServiceParticipant_forEachTopic(PERSISTENCEServiceParticipant *self,
                                               int (*visit)(void *arg,
                                                            PERSISTENCEServiceTopic *topic),
                                               void *arg) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    for (PERSISTENCEServiceTopicSet *group : self->_srvTopicSetList) {
        if (!PERSISTENCEServiceTopicSet_forEachTopic(group, visit, arg)) {
            return 0;
        }
    }
    return 1;
}

// Concerns the durable subscription manager alone; the groups are disabled by
// PERSISTENCEServiceParticipant_disableTopicSets.
void PERSISTENCEServiceParticipant_disable(PERSISTENCEServiceParticipant *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return );
    PERSISTENCEServiceDurSubManager_disable(self->durSubManager);
}

DDS_Condition *
PERSISTENCEServiceParticipant_getPublicationCondition(PERSISTENCEServiceParticipant *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    return DDS_ReadCondition_as_condition(self->_pubCondition);
}

DDS_DataReader *
PERSISTENCEServiceParticipant_getPublicationReader(PERSISTENCEServiceParticipant *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->ddsPubBuiltinReader;
}

PERSISTENCECfgFileParticipant *
PERSISTENCEServiceParticipant_getCfg(const PERSISTENCEServiceParticipant *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->_cfgParticipant;
}

// Grows when clashing types force a further DDS participant, so an earlier answer can be too low
// later, but an index below it stays valid.
DDS_UnsignedLong
PERSISTENCEServiceParticipant_getParticipantCount(const PERSISTENCEServiceParticipant *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    return static_cast<DDS_UnsignedLong>(self->participantsList.size());
}

DDS_DomainParticipant *
PERSISTENCEServiceParticipant_getParticipant(const PERSISTENCEServiceParticipant *self,
                                             DDS_UnsignedLong index) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    // An index past the end gives NULL: with two participants, 0 and 1 are valid and 2 is not.
    return index < self->participantsList.size() ? self->participantsList[index] : nullptr;
}

PERSISTENCEServiceTopicSet *
PERSISTENCEServiceParticipant_getTopicSetByName(const PERSISTENCEServiceParticipant *self,
                                                const char *name) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    PERSISTENCELog_preconditionNull(SUBMODULE, name, return nullptr);
    // The comparison is exact and uses the configuration's getName, whereas
    // PERSISTENCEServiceParticipant_processRemotePublication compares fully qualified names
    // without regard to case. The same string need not work for both.
    for (PERSISTENCEServiceTopicSet *group : self->_srvTopicSetList) {
        const char *groupName =
            PERSISTENCECfgFileTopicSet_getName(PERSISTENCEServiceTopicSet_getCfg(group));
        if (groupName != nullptr && std::strcmp(groupName, name) == 0) {
            return group;
        }
    }
    return nullptr;
}

// Adds up the counts of the groups. Like the counting functions below it answers -1 for a null
// participant, which cannot be mistaken for a count of 0.
DDS_Long
PERSISTENCEServiceParticipant_getMatchedSubscriptionCount(PERSISTENCEServiceParticipant *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return -1);
    return PERSISTENCECount_sum<DDS_Long>(self->_srvTopicSetList,
                                          PERSISTENCEServiceTopicSet_getMatchedSubscriptionCount);
}

DDS_Long
PERSISTENCEServiceParticipant_getMatchedPublicationCount(PERSISTENCEServiceParticipant *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return -1);
    return PERSISTENCECount_sum<DDS_Long>(self->_srvTopicSetList,
                                          PERSISTENCEServiceTopicSet_getMatchedPublicationCount);
}

// Summed in 64 bits, unlike the endpoint counts, since received samples add up over the whole run
// of the service.
DDS_LongLong
PERSISTENCEServiceParticipant_getReceivedSampleCount(PERSISTENCEServiceParticipant *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return -1);
    return PERSISTENCECount_sum<DDS_LongLong>(self->_srvTopicSetList,
                                              PERSISTENCEServiceTopicSet_getReceivedSampleCount);
}

DDS_LongLong
PERSISTENCEServiceParticipant_getReceivedInvalidSampleCount(PERSISTENCEServiceParticipant *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return -1);
    return PERSISTENCECount_sum<DDS_LongLong>(
        self->_srvTopicSetList, PERSISTENCEServiceTopicSet_getReceivedInvalidSampleCount);
}

// Counts the publishers the groups made, not the DataWriters under them; each group contributes
// the number it reports.
DDS_Long PERSISTENCEServiceParticipant_getPublisherCount(PERSISTENCEServiceParticipant *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return -1);
    return PERSISTENCECount_sum<DDS_Long>(self->_srvTopicSetList,
                                          PERSISTENCEServiceTopicSet_getPublisherCount);
}

DDS_Long PERSISTENCEServiceParticipant_getSubscriberCount(PERSISTENCEServiceParticipant *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return -1);
    return PERSISTENCECount_sum<DDS_Long>(self->_srvTopicSetList,
                                          PERSISTENCEServiceTopicSet_getSubscriberCount);
}

// Waits for the groups one after another, and `maxWait` applies to each anew: with three groups
// and 2 seconds the call can take about 6. It ends at the first group that does not answer OK and
// returns that group's code.
DDS_ReturnCode_t
PERSISTENCEServiceParticipant_waitForAcknowledgments(PERSISTENCEServiceParticipant *self,
                                                     const DDS_Duration_t *maxWait) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return -1);
    PERSISTENCELog_preconditionNull(SUBMODULE, maxWait, return -1);
    // No groups, as before PERSISTENCEServiceParticipant_enable, is an error rather than an
    // immediate success.
    if (self->_srvTopicSetList.empty()) {
        return DDS_RETCODE_ERROR;
    }
    for (PERSISTENCEServiceTopicSet *group : self->_srvTopicSetList) {
        const DDS_ReturnCode_t rc =
            PERSISTENCEServiceTopicSet_waitForAcknowledgments(group, maxWait);
        if (rc != DDS_RETCODE_OK) {
            return rc;
        }
    }
    return DDS_RETCODE_OK;
}

int PERSISTENCEServiceParticipant_getQos(PERSISTENCEServiceParticipant *self,
                                         DDS_DomainParticipantQos *participantQos) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, participantQos, return 0);
    const char *name = PERSISTENCECfgFileParticipant_getName(self->_cfgParticipant);
    return PERSISTENCECfgMutex_run(cfgManagerOf(self), [&] {
        if (self->participantsList.empty() || self->participantsList.front() == nullptr) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_ss,
                                     "null participant for name=", name != nullptr ? name : "");
            return false;
        }
        if (DDS_DomainParticipant_get_qos(self->participantsList.front(), participantQos) !=
            DDS_RETCODE_OK) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE,
                                     "DomainParticipantQos");
            return false;
        }
        return true;
    });
}

// Applies the QoS to each DDS participant in turn. The caller's structure is changed on the way,
// because the service's own values are written into it. A failure in the middle leaves the
// participants before it with the new QoS.
int PERSISTENCEServiceParticipant_setQos(PERSISTENCEServiceParticipant *self,
                                         DDS_DomainParticipantQos *participantQos) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, participantQos, return 0);
    const char *cfgName = PERSISTENCECfgFileParticipant_getName(self->_cfgParticipant);
    const std::string name = cfgName != nullptr ? cfgName : "";
    return PERSISTENCECfgMutex_run(cfgManagerOf(self), [&] {
        for (DDS_DomainParticipant *participant : self->participantsList) {
            // The current QoS of this very participant is read first, so that the values special
            // to it can be worked out from its own and not from those of the one before.
            PERSISTENCEQosRecord<DDS_DomainParticipantQos> old;
            if (DDS_DomainParticipant_get_qos(participant, old.get()) != DDS_RETCODE_OK) {
                PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE,
                                         "old DomainParticipantQos");
                return false;
            }
            // Has to come before the set: the caller's QoS knows nothing of the ports and ids the
            // service gave, and one structure serves several participants, so it is adjusted again
            // in each pass.
            if (!PERSISTENCEServiceParticipant_setSpecialQosValues(
                    &self->ports, participantQos, old.get(), self->_cfgApp, self->_cfgParticipant,
                    self->_applicationName)) {
                PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_SET_TEMPLATE,
                                         "service specific DDS_DomainParticipantQos values");
                return false;
            }
            if (DDS_DomainParticipant_set_qos(participant, participantQos) != DDS_RETCODE_OK) {
                PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_SET_TEMPLATE,
                                         ("DomainParticipantQos for name=" + name).c_str());
                return false;
            }
        }
        return true;
    });
}

} // extern "C"
