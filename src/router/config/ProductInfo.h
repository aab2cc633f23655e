/* The process-wide product record and the engine's version text. */
#ifndef router_config_ProductInfo_h
#define router_config_ProductInfo_h

#include "qel/routing/Infrastructure.h"
#include "qel/routing/ProductInfo.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Its first five fields are the public QEL_RoutingServiceProductInfo. The record holds
 * pointers: texts given to ROUTERProductInfo_set are borrowed. */
struct ROUTERProductInfo {
    const char *executableName;
    const char *shellExecutableName;
    const char *productName;
    const char *logProductName;
    const char *defaultAppName;
    const char *topLevelTag;
    const char *shippedDefaultCfgFile;
    const char *moduleDefaultCfgFile;
    const char *workingDirCfgFile;
    const char *requestTypeName;
    const char *requestTopicName;
    const char *responseTypeName;
    const char *responseTopicName;
    const char *routeStatusTypeName;
    const char *routeStatusTopicName;
    const char *domainRouteStatusTypeName;
    const char *domainRouteStatusTopicName;
    const char *autoRouteStatusTypeName;
    const char *autoRouteStatusTopicName;
    const char *serviceStatusTypeName;
    const char *serviceStatusTopicName;
    const char *sessionStatusTypeName;
    const char *sessionStatusTopicName;
    const char *routeDataTypeName;
    const char *routeDataTopicName;
    const char *domainRouteDataTypeName;
    const char *domainRouteDataTopicName;
    const char *autoRouteDataTypeName;
    const char *autoRouteDataTopicName;
    const char *serviceDataTypeName;
    const char *serviceDataTopicName;
    const char *sessionDataTypeName;
    const char *sessionDataTopicName;
};

extern const struct ROUTERProductInfo ROUTER_PRODUCT_INFO_DEFAULT;
/* The engine's own version (qel/Version.h). */
extern const struct QEL_RoutingServiceVersion ROUTER_VERSION;

#define ROUTER_VERSION_TEXT_MAX 256

struct ROUTERProductInfo *ROUTERProductInfo_get(void);
void ROUTERProductInfo_set(const struct QEL_RoutingServiceProductInfo *info);
void ROUTERProductInfo_reset(void);
/* What messages call the running service ("routing service", "recording service"); never NULL,
 * also when a host set no such name. */
const char *ROUTERProductInfo_getLogProductName(void);
/* Writes the version's text into `out` (ROUTER_VERSION_TEXT_MAX bytes). */
void ROUTER_versionToString(const struct QEL_RoutingServiceVersion *version, char *out);
/* The engine version's text, formatted once per process. */
const char *ROUTERProductInfo_getVersion(void);
/* Prints the product name and the middleware's version to standard output. */
void ROUTERParameterManager_printVersion(void);

#ifdef __cplusplus
}
#endif

#endif /* router_config_ProductInfo_h */
