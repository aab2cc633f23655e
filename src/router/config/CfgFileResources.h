/* Schemas and stylesheets compiled into the library (generated from resource/xml). */
#ifndef router_config_CfgFileResources_h
#define router_config_CfgFileResources_h

#ifdef __cplusplus
extern "C" {
#endif

/* The macro leaves off its final semicolon so that each use supplies it. ROUTER_XSD, for instance,
   becomes the array ROUTER_XSD[] and the integer ROUTER_XSD_COUNT. The array is declared without a
   bound, so sizeof cannot measure it here and a reader has to loop up to the count. */
#define ROUTER_CFG_FILE_DECLARE_RESOURCE(NAME)                                                     \
    extern const char *const NAME[];                                                               \
    extern const int NAME##_COUNT

ROUTER_CFG_FILE_DECLARE_RESOURCE(ROUTER_XSD);
ROUTER_CFG_FILE_DECLARE_RESOURCE(ROUTER_XSLT_TO_QOS);
ROUTER_CFG_FILE_DECLARE_RESOURCE(QEL_DDS_TOPIC_TYPES_DEFINITIONS_XSD);
ROUTER_CFG_FILE_DECLARE_RESOURCE(QEL_DDS_QOS_PROFILES_DEFINITIONS_XSD);
ROUTER_CFG_FILE_DECLARE_RESOURCE(QEL_DDS_PROFILES_DEFINITIONS_XSD);
ROUTER_CFG_FILE_DECLARE_RESOURCE(QEL_DIST_LOGGER_DEFINITIONS_XSD);
ROUTER_CFG_FILE_DECLARE_RESOURCE(ROUTER_SERVICE_COMMON_XSD);

#ifdef __cplusplus
}
#endif

#endif /* router_config_CfgFileResources_h */
