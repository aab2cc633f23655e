/* The configuration object of a routing_service element. */
#ifndef router_config_CfgFileService_h
#define router_config_CfgFileService_h

#include "qel/routing/Property.h"
#include "router/config/CfgFileAdministration.h"
#include "router/config/CfgFileEntityMonitoring.h"
#include "router/config/CfgFileJvm.h"
#include "router/config/CfgFileKinds.h"
#include "router/config/CfgFileMonitoring.h"
#include "xml/Object.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Forward declarations are enough for these types because the functions below only take or return
   pointers to them. The parts that ROUTERCfgFileService holds by value need their headers instead. */
struct ROUTERCfgFileParser;
struct ROUTERCfgFileDomainRoute;
struct ROUTERCfgFileAbstractConnection;
struct ROUTERCfgFileSession;
struct ROUTERCfgFileTopicRoute;
struct ROUTERCfgFileAutoTopicRoute;

/* The count is also the size of the array, so a tag added to or removed from the definition needs
   this number changed with it. */
#define ROUTER_XML_SERVICE_TAG_COUNT 6
extern const char *const ROUTER_XML_SERVICE_TAGS[ROUTER_XML_SERVICE_TAG_COUNT];

/* Room of the group name: a default service name is at most this long. */
#define ROUTER_CFG_FILE_SERVICE_GROUP_NAME_MAX 255

/* The administration, monitoring, entity monitoring and JVM parts are embedded, so they live
   exactly as long as this record. A session reads `monitoring` during its own set-up to configure
   its entity monitoring, so the values must be in place by then. */
struct ROUTERCfgFileService {
    QELXMLUTILSObject *xmlObject;
    char *groupName;
    DDS_Boolean enabled;
    struct ROUTERCfgFileAdministration administration;
    struct ROUTERCfgFileMonitoring monitoring;
    struct ROUTERCfgFileEntityMonitoring entityMonitoring;
    struct ROUTERCfgFileJvm jvm;
    const char *internalClock;
    /* Pointer to const: the properties are read through this field and not changed through it. */
    const struct QEL_RoutingServiceProperty *libraryProperty;
    void *object;
};

/* Returns an untyped pointer, as setUp and delete take one, so the compiler cannot catch an object
   of another kind passed to them. */
void *ROUTERCfgFileService_new(struct ROUTERCfgFileParser *parser, QELXMLUTILSObject *element);
int ROUTERCfgFileService_initialize(struct ROUTERCfgFileService *self,
                                    struct ROUTERCfgFileParser *parser, QELXMLUTILSObject *element);
int ROUTERCfgFileService_parse(struct ROUTERCfgFileService *self, QELXMLUTILSObject *element);
int ROUTERCfgFileService_setUp(struct ROUTERCfgFileParser *parser, void *object);
struct ROUTERCfgFileService *ROUTERCfgFileService_copy(struct ROUTERCfgFileService *self,
                                                       const struct ROUTERCfgFileService *source);
/* `updated` comes first here, while ROUTERCfgFileSession_update takes it last. */
int ROUTERCfgFileService_update(DDS_Long *updated, struct ROUTERCfgFileService *self,
                                const struct ROUTERCfgFileService *newCfg);
void ROUTERCfgFileService_finalize(struct ROUTERCfgFileService *self);
void ROUTERCfgFileService_delete(void *object);

/* "QEL_RoutingService_<host>_<pid>", or "QEL_RoutingService__<host id>_<pid>" on a host that
 * calls itself localhost; `maxLength` characters at most (the buffer holds one more). */
void ROUTERCfgFileService_getDefaultServiceName(char *buffer, DDS_Long maxLength);

/* Look-ups of a name relative to the service; NULL when it names nothing of the kind. */
struct ROUTERCfgFileDomainRoute *
ROUTERCfgFileService_findDomainRoute(const struct ROUTERCfgFileService *self, const char *name);
/* Participants count as abstract connections too, so a result may be either kind. As with the
   other look-ups, the record returned is not const although `self` is. */
struct ROUTERCfgFileAbstractConnection *
ROUTERCfgFileService_findAbstractConnection(const struct ROUTERCfgFileService *self,
                                            const char *name);
struct ROUTERCfgFileSession *
ROUTERCfgFileService_findSession(const struct ROUTERCfgFileService *self, const char *name);
struct ROUTERCfgFileTopicRoute *
ROUTERCfgFileService_findTopicRoute(const struct ROUTERCfgFileService *self, const char *name);
struct ROUTERCfgFileAutoTopicRoute *
ROUTERCfgFileService_findAutoTopicRoute(const struct ROUTERCfgFileService *self, const char *name);

#ifdef __cplusplus
}
#endif

#endif /* router_config_CfgFileService_h */
