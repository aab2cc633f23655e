/* The persistence service's HTTP health check: every TCP connection on the configured port gets
 * one fixed response and is closed; the request is never read. */
#ifndef persistence_service_HealthCheckServer_h
#define persistence_service_HealthCheckServer_h

#ifdef __cplusplus
extern "C" {
#endif

#define PERSISTENCE_HEALTH_CHECK_SERVER_RESPONSE "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK"

struct PERSISTENCEHealthCheckServerProperty {
    unsigned int port;
    const char *response;        /* NULL: the fixed response */
    unsigned int maxConnections; /* the listen backlog */
};

#define PERSISTENCEHealthCheckServerProperty_INITIALIZER                                           \
    { 9000u, NULL, 10u }

typedef enum {
    PERSISTENCE_HEALTH_CHECK_SERVER_STATUS_STOPPED = 0,
    PERSISTENCE_HEALTH_CHECK_SERVER_STATUS_STOPPING = 1,
    PERSISTENCE_HEALTH_CHECK_SERVER_STATUS_RUNNING = 2,
    PERSISTENCE_HEALTH_CHECK_SERVER_STATUS_STARTING = 3
} PERSISTENCEHealthCheckServerStatus;

struct PERSISTENCEHealthCheckServer {
    struct QELOsapiThread *_threadId;
    int _status; /* PERSISTENCEHealthCheckServerStatus, read by both threads */
    struct PERSISTENCEHealthCheckServerProperty _property; /* response: an owned copy */
    int _terminateFlag;
    int _serverSocket;
    int _wakePipeRead;
    int _wakePipeWrite;
};

/* A stopped server with a copy of `property` (NULL: the defaults). NULL on failure. */
struct PERSISTENCEHealthCheckServer *
PERSISTENCEHealthCheckServer_new(const struct PERSISTENCEHealthCheckServerProperty *property);
/* Listens and starts the "PS_Health" thread; 1 on success. Refused for a server that is not
 * stopped; a failed start leaves no socket, pipe or thread behind. */
int PERSISTENCEHealthCheckServer_start(struct PERSISTENCEHealthCheckServer *self);
/* Wakes and joins the thread (at most 30 s) and closes the port; 1 when stopped (also when it
 * was not running), 0 when the thread did not end, the server then left STOPPING. */
int PERSISTENCEHealthCheckServer_stop(struct PERSISTENCEHealthCheckServer *self);
/* Stops and frees; kept allocated (and logged) when the stop fails. NULL does nothing. */
void PERSISTENCEHealthCheckServer_delete(struct PERSISTENCEHealthCheckServer *self);

#ifdef __cplusplus
}
#endif

#endif /* persistence_service_HealthCheckServer_h */
