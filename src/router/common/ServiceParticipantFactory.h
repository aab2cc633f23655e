/* Named, reference-counted DDS participants shared by the users of one engine (administration,
 * monitoring, DDS connections). */
#ifndef router_common_ServiceParticipantFactory_h
#define router_common_ServiceParticipantFactory_h

#include "dds/DomainParticipantFactory.h"
#include "reda/InlineList.h"

#ifdef __cplusplus
extern "C" {
#endif

struct QELOsapiSemaphore;

struct ROUTERParticipantInfo {
    struct REDAInlineListNode _node;
    char *participantName;
    DDS_DomainParticipant *participant;
    int participantAssertionCount;
};

struct ROUTERServiceParticipantFactory {
    DDS_DomainParticipantFactory *_factory;
    struct REDAInlineList _participantInfoList;
    /* Users assert and delete from several threads (service, administration, adapters). */
    struct QELOsapiSemaphore *_mutex;
};

int ROUTERServiceParticipantFactory_initialize(struct ROUTERServiceParticipantFactory *self,
                                               DDS_DomainParticipantFactory *factory);
/* Leaves tracked participants to their users, who release them before the service goes. */
void ROUTERServiceParticipantFactory_finalize(struct ROUTERServiceParticipantFactory *self);

/* The participant shared under `name`: created in `domainId` with `qos` for its first user. */
DDS_DomainParticipant *
ROUTERServiceParticipantFactory_assertParticipant(struct ROUTERServiceParticipantFactory *self,
                                                  const char *name, DDS_Long domainId,
                                                  const struct DDS_DomainParticipantQos *qos);
DDS_DomainParticipant *
ROUTERServiceParticipantFactory_lookUpParticipant(struct ROUTERServiceParticipantFactory *self,
                                                  const char *name);
/* Releases one use; the last deletes the participant and everything it contains. */
int ROUTERServiceParticipantFactory_deleteParticipant(struct ROUTERServiceParticipantFactory *self,
                                                      const char *name);
/* Tracks a participant created elsewhere. */
int ROUTERServiceParticipantFactory_addParticipant(struct ROUTERServiceParticipantFactory *self,
                                                   const char *name,
                                                   DDS_DomainParticipant *participant);
struct ROUTERParticipantInfo *
ROUTERServiceParticipantFactory_lookUpParticipantInfo(struct ROUTERServiceParticipantFactory *self,
                                                      const char *name);

struct ROUTERParticipantInfo *ROUTERParticipantInfo_new(const char *name);
void ROUTERParticipantInfo_delete(struct ROUTERParticipantInfo *self);

#ifdef __cplusplus
}
#endif

#endif /* router_common_ServiceParticipantFactory_h */
