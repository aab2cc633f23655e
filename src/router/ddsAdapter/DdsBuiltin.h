/* The connection's use of the built-in topics: participants of the same service group are
 * ignored, so the service never routes what its own participants publish. Streams over the
 * built-in topics themselves are not offered yet. */
#ifndef router_ddsAdapter_DdsBuiltin_h
#define router_ddsAdapter_DdsBuiltin_h

#include "dds/Builtin.h"
#include "dds/DataReader.h"

#include <mutex>

#define ROUTER_SERVICE_GROUP_NAME_IGNORE "qel.routingservice.group_name.ignore"

struct ROUTERDdsBuiltinProperty {
    int createDiscoveryBuiltinReaders;
    const char *serviceGroupName;
    /* Serializes the readers of new participants; it must outlive the participant, whose
     * deletion waits for a listener still running. */
    std::mutex *mutex;
};

struct ROUTERDdsBuiltin {
    struct ROUTERDdsBuiltinProperty _property;
    DDS_DomainParticipant *_participant;
    DDS_DataReader *_participantReader; /* the participant's DCPSParticipant reader */
    std::mutex *_mutex;                 /* borrowed: see the property */
};

int ROUTERDdsBuiltin_initialize(struct ROUTERDdsBuiltin *self,
                                const struct ROUTERDdsBuiltinProperty *property,
                                DDS_DomainParticipant *participant);
/* Installs the participant listener; 1 or 0. */
int ROUTERDdsBuiltin_enable(struct ROUTERDdsBuiltin *self);
void ROUTERDdsBuiltin_finalize(struct ROUTERDdsBuiltin *self);
int ROUTERDdsBuiltin_isBuiltinTopic(const char *topicName);
/* Ignores every newly discovered participant of the same service group. The discovery readers
 * call it before they take endpoints, so no endpoint of such a participant becomes a stream
 * whichever thread sees the participant first. */
void ROUTERDdsBuiltin_processNewParticipants(struct ROUTERDdsBuiltin *self);

#endif /* router_ddsAdapter_DdsBuiltin_h */
