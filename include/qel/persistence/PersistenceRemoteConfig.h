/* Remote administration of persistence services: the client a host program sends START, STOP,
 * STATUS and SHUTDOWN with, and the result record it reads the answer from. */
#ifndef qel_persistence_PersistenceRemoteConfig_h
#define qel_persistence_PersistenceRemoteConfig_h

#ifdef __cplusplus
extern "C" {
#endif

#define PERSISTENCE_REMOTE_CONFIG_MESSAGE_MAX 1023

/* retCode: 0 success, any other value failure; message: the service's answer. */
struct PERSISTENCERemoteConfigResult {
    int retCode;
    char message[PERSISTENCE_REMOTE_CONFIG_MESSAGE_MAX + 1];
};

struct PERSISTENCERemoteConfigClient;

/* A client on the administration domain, waiting at most `responseTimeoutSec` seconds for each
 * answer; NULL on failure. */
struct PERSISTENCERemoteConfigClient *PERSISTENCERemoteConfigClient_new(int domainId,
                                                                        int responseTimeoutSec);
void PERSISTENCERemoteConfigClient_delete(struct PERSISTENCERemoteConfigClient *self);

/* Send one command to the service named `dstPs`, or to every service whose name the wildcard
 * pattern `dstPs` matches, and wait for the first answer. 1 with the answer in `result` (its
 * retCode 0 for OK, 1 for ERROR); 0 when nothing was sent or no answer came in time (retCode 1;
 * "Response not received" after an abort). One command at a time per client. */
int PERSISTENCERemoteConfigClient_sendCommandShutdown(struct PERSISTENCERemoteConfigClient *self,
                                                      const char *dstPs,
                                                      struct PERSISTENCERemoteConfigResult *result);
int PERSISTENCERemoteConfigClient_sendCommandStart(struct PERSISTENCERemoteConfigClient *self,
                                                   const char *dstPs,
                                                   struct PERSISTENCERemoteConfigResult *result);
int PERSISTENCERemoteConfigClient_sendCommandStop(struct PERSISTENCERemoteConfigClient *self,
                                                  const char *dstPs,
                                                  struct PERSISTENCERemoteConfigResult *result);
int PERSISTENCERemoteConfigClient_sendCommandStatus(struct PERSISTENCERemoteConfigClient *self,
                                                    const char *dstPs,
                                                    struct PERSISTENCERemoteConfigResult *result);
/* Wakes a sender that waits for its answer, from any thread; always 1. */
int PERSISTENCERemoteConfigClient_abortResponseWait(struct PERSISTENCERemoteConfigClient *self);
/* Current counts of the request writer's and the response reader's matches; -1 on failure. */
int PERSISTENCERemoteConfigClient_getMatchedSubscriptionCount(
    struct PERSISTENCERemoteConfigClient *self);
int PERSISTENCERemoteConfigClient_getMatchedPublicationCount(
    struct PERSISTENCERemoteConfigClient *self);

#ifdef __cplusplus
}
#endif

#endif /* qel_persistence_PersistenceRemoteConfig_h */
