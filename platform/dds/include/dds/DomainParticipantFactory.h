/* The process-wide participant factory: creates, finds and deletes domain participants and owns
 * the worker factory that threads of the layer and of its users create their workers from. */
#ifndef dds_DomainParticipantFactory_h
#define dds_DomainParticipantFactory_h

#include "dds/Qos.h"

#ifdef __cplusplus
extern "C" {
#endif

struct REDAWorkerFactory;
struct DDS_DomainParticipantListener;
struct DDS_DomainParticipantFactoryQos;

/* The instance, created on first use; NULL only when it cannot be created (logged). */
DDS_DomainParticipantFactory *DDS_DomainParticipantFactory_get_instance(void);
#define DDS_TheParticipantFactory DDS_DomainParticipantFactory_get_instance()
/* Deletes the instance; PRECONDITION_NOT_MET while it still has participants. */
DDS_ReturnCode_t DDS_DomainParticipantFactory_finalize_instance(void);

/* The factory's own worker factory, created and deleted with the factory. */
struct REDAWorkerFactory *
DDS_DomainParticipantFactory_get_worker_factoryI(DDS_DomainParticipantFactory *self);

/* qos NULL or DDS_PARTICIPANT_QOS_DEFAULT: the factory's default participant QoS. listener may
 * be NULL. NULL on failure (logged). */
DDS_DomainParticipant *DDS_DomainParticipantFactory_create_participant(
    DDS_DomainParticipantFactory *self, DDS_DomainId_t domain_id,
    const struct DDS_DomainParticipantQos *qos,
    const struct DDS_DomainParticipantListener *listener, DDS_StatusMask mask);
/* PRECONDITION_NOT_MET while the participant still contains entities. */
DDS_ReturnCode_t
DDS_DomainParticipantFactory_delete_participant(DDS_DomainParticipantFactory *self,
                                                DDS_DomainParticipant *participant);
/* The first participant (in creation order) whose participant_name.name equals `name`. */
DDS_DomainParticipant *
DDS_DomainParticipantFactory_lookup_participant_by_name(DDS_DomainParticipantFactory *self,
                                                        const char *name);
/* The first participant of the domain, or NULL. */
DDS_DomainParticipant *
DDS_DomainParticipantFactory_lookup_participant(DDS_DomainParticipantFactory *self,
                                                DDS_DomainId_t domain_id);

DDS_ReturnCode_t
DDS_DomainParticipantFactory_get_default_participant_qos(DDS_DomainParticipantFactory *self,
                                                         struct DDS_DomainParticipantQos *qos);
DDS_ReturnCode_t DDS_DomainParticipantFactory_set_default_participant_qos(
    DDS_DomainParticipantFactory *self, const struct DDS_DomainParticipantQos *qos);

struct DDS_DomainParticipantFactoryQos {
    struct DDS_EntityFactoryQosPolicy entity_factory;
};

DDS_ReturnCode_t DDS_DomainParticipantFactory_get_qos(DDS_DomainParticipantFactory *self,
                                                      struct DDS_DomainParticipantFactoryQos *qos);
DDS_ReturnCode_t
DDS_DomainParticipantFactory_set_qos(DDS_DomainParticipantFactory *self,
                                     const struct DDS_DomainParticipantFactoryQos *qos);

#ifdef __cplusplus
}
#endif

#endif /* dds_DomainParticipantFactory_h */
