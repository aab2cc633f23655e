/* The configuration object of a domain_route element: its own settings, and ordered access to
 * its participants, connections and sessions. */
#ifndef router_config_CfgFileDomainRoute_h
#define router_config_CfgFileDomainRoute_h

#include "router/config/CfgFileEntityMonitoring.h"
#include "router/config/CfgFileKinds.h"
#include "xml/Object.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERCfgFileParser;
struct ROUTERCfgFileService;
struct ROUTERCfgFileAbstractConnection;
struct ROUTERCfgFileParticipant;
struct ROUTERCfgFileSession;

/* Sizes the tag array and is also passed to the sort, so it has to equal the number of tags listed
   in the source file. */
#define ROUTER_XML_DOMAIN_ROUTE_TAG_COUNT 1
extern const char *const ROUTER_XML_DOMAIN_ROUTE_TAGS[ROUTER_XML_DOMAIN_ROUTE_TAG_COUNT];

/* One record belongs to one domain_route element. Finalizing releases the monitoring settings
   alone; the strings are not freed with it. */
struct ROUTERCfgFileDomainRoute {
    /* The starting point for finding the parent service, the participants and the next domain
       route. It must stay valid for as long as the record is used. */
    QELXMLUTILSObject *xmlObject;
    /* Taken from the element without a copy, so it must not be freed through this record. */
    const char *name;
    /* Required: preparing the record fails if no full name can be formed. */
    const char *fullName;
    DDS_Boolean enabled;
    /* Starts with the route's own settings and is completed during set-up with those of the parent
       service. */
    struct ROUTERCfgFileEntityMonitoring entityMonitoring;
    void *object;
};

void *ROUTERCfgFileDomainRoute_new(struct ROUTERCfgFileParser *parser, QELXMLUTILSObject *element);
int ROUTERCfgFileDomainRoute_setUp(struct ROUTERCfgFileParser *parser, void *object);
void ROUTERCfgFileDomainRoute_delete(void *object);
int ROUTERCfgFileDomainRoute_initialize(struct ROUTERCfgFileDomainRoute *self,
                                        struct ROUTERCfgFileParser *parser,
                                        QELXMLUTILSObject *element);
void ROUTERCfgFileDomainRoute_finalize(struct ROUTERCfgFileDomainRoute *self);
int ROUTERCfgFileDomainRoute_parse(struct ROUTERCfgFileDomainRoute *self,
                                   const QELXMLUTILSObject *element);
struct ROUTERCfgFileDomainRoute *
ROUTERCfgFileDomainRoute_copy(struct ROUTERCfgFileDomainRoute *self,
                              const struct ROUTERCfgFileDomainRoute *source);
/* Merges the new element into the live one; the running domain route compares the settings
 * itself, so the flag is left alone. */
int ROUTERCfgFileDomainRoute_update(DDS_Long *updated, struct ROUTERCfgFileDomainRoute *self,
                                    const struct ROUTERCfgFileDomainRoute *newCfg);

/* Returns null if the parent element is not a service. */
struct ROUTERCfgFileService *
ROUTERCfgFileDomainRoute_getParentXmlService(const struct ROUTERCfgFileDomainRoute *self);
struct ROUTERCfgFileParticipant *
ROUTERCfgFileDomainRoute_lookUpParticipant(const struct ROUTERCfgFileDomainRoute *self,
                                           const char *name);

/* To visit all domain routes, call this once and then pass each result to the next function until
   it returns null. */
struct ROUTERCfgFileDomainRoute *
ROUTERCfgFileService_getFirstDomainRoute(const struct ROUTERCfgFileService *self);
struct ROUTERCfgFileDomainRoute *
ROUTERCfgFileService_getNextDomainRoute(const struct ROUTERCfgFileService *self,
                                        const struct ROUTERCfgFileDomainRoute *current);

#ifdef __cplusplus
}
#endif

#endif /* router_config_CfgFileDomainRoute_h */
