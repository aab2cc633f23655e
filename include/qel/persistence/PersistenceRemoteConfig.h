/* Remote administration of persistence services: the client a host program sends START, STOP,
 * STATUS and SHUTDOWN with, and the result record it reads the answer from.
 *
 * Contract of every function below: an int is 1 on success and 0 on failure unless said; a
 * pointer is NULL on failure; every failure, a NULL argument included (a failed precondition),
 * is logged, an allocation failure inside the library as "<function>: out of resources failure"
 * (no C++ exception leaves them). A client sends one command at a time; only abortResponseWait may
 * come from another thread. */
#ifndef qel_persistence_PersistenceRemoteConfig_h
#define qel_persistence_PersistenceRemoteConfig_h

#ifdef __cplusplus
extern "C" {
#endif

#define PERSISTENCE_REMOTE_CONFIG_MESSAGE_MAX 1023
/* The property a service's request reader announces in discovery with the service's name, so
 * that a tool knows the services there are. */
#define PERSISTENCE_REMOTE_CONFIG_SERVICE_NAME_PROPERTY                                            \
    "qel.persistence_service.administration.name"

/* retCode: 0 success, any other value failure; message: the service's answer. */
struct PERSISTENCERemoteConfigResult {
    int retCode;
    char message[PERSISTENCE_REMOTE_CONFIG_MESSAGE_MAX + 1];
};

struct PERSISTENCERemoteConfigClient;

/**
 * @brief A client with its own participant on the administration domain, waiting at most
 *        `responseTimeoutSec` seconds for each answer.
 * @retval client the client, deleted with PERSISTENCERemoteConfigClient_delete.
 * @retval NULL   out of memory, or its participant or endpoints could not be made.
 */
struct PERSISTENCERemoteConfigClient *PERSISTENCERemoteConfigClient_new(int domainId,
                                                                        int responseTimeoutSec);
/**
 * @brief Deletes the client and its entities and frees it; a failure to delete its entities is
 *        logged and the client freed. NULL is logged and ignored.
 */
void PERSISTENCERemoteConfigClient_delete(struct PERSISTENCERemoteConfigClient *self);

/* Send one command to the service named `dstPs`, or to every service whose name the wildcard
 * pattern `dstPs` matches, and wait for the first answer.
 * @retval 1 with the answer in `*result` (its retCode 0 for OK, 1 for ERROR, and the service's
 *           message).
 * @retval 0 nothing was sent, or no answer came in time (`result->retCode` 1; "Response not
 *           received" after an abort). */
/** @brief Sends SHUTDOWN: the service has its host stop and delete it. */
int PERSISTENCERemoteConfigClient_sendCommandShutdown(struct PERSISTENCERemoteConfigClient *self,
                                                      const char *dstPs,
                                                      struct PERSISTENCERemoteConfigResult *result);
/** @brief Sends START: the service starts. */
int PERSISTENCERemoteConfigClient_sendCommandStart(struct PERSISTENCERemoteConfigClient *self,
                                                   const char *dstPs,
                                                   struct PERSISTENCERemoteConfigResult *result);
/** @brief Sends STOP: the service stops. */
int PERSISTENCERemoteConfigClient_sendCommandStop(struct PERSISTENCERemoteConfigClient *self,
                                                  const char *dstPs,
                                                  struct PERSISTENCERemoteConfigResult *result);
/** @brief Sends STATUS: the answer's message is the service's state ("STARTED", ...). */
int PERSISTENCERemoteConfigClient_sendCommandStatus(struct PERSISTENCERemoteConfigClient *self,
                                                    const char *dstPs,
                                                    struct PERSISTENCERemoteConfigResult *result);
/**
 * @brief Wakes a sender that waits for its answer, from any thread.
 * @retval 1 always (also for a NULL `self`, logged).
 */
int PERSISTENCERemoteConfigClient_abortResponseWait(struct PERSISTENCERemoteConfigClient *self);
/**
 * @brief The current number of the request writer's matched readers (Subscription), and of
 *        the response reader's matched writers (Publication).
 * @retval >=0 the count.
 * @retval -1  the status cannot be read, or `self` is NULL.
 */
int PERSISTENCERemoteConfigClient_getMatchedSubscriptionCount(
    struct PERSISTENCERemoteConfigClient *self);
/** @brief The response reader's matched writers, as above. */
int PERSISTENCERemoteConfigClient_getMatchedPublicationCount(
    struct PERSISTENCERemoteConfigClient *self);

#ifdef __cplusplus
}
#endif

#endif /* qel_persistence_PersistenceRemoteConfig_h */
