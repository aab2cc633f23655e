/* Schemas and stylesheets of the recording roles compiled into the library (generated from
 * resource/xml). */
#ifndef recorder_config_XmlResources_h
#define recorder_config_XmlResources_h

#ifdef __cplusplus
extern "C" {
#endif

/* Declares one resource as an array of string pieces plus the number of pieces, so RECORDER_XSD
   comes with RECORDER_XSD_COUNT. The size is not part of the array declaration, so code that walks
   the pieces needs the count. The macro is undefined after the list to keep it out of including
   files. */
#define RECORDER_DECLARE_RESOURCE(NAME)                                                            \
    extern const char *const NAME[];                                                               \
    extern const int NAME##_COUNT

RECORDER_DECLARE_RESOURCE(RECORDER_COMMON_XSD);
RECORDER_DECLARE_RESOURCE(RECORDER_XSD);
RECORDER_DECLARE_RESOURCE(REPLAY_XSD);
RECORDER_DECLARE_RESOURCE(CONVERTER_XSD);
RECORDER_DECLARE_RESOURCE(RECORDER_COMMON_XSLT);
RECORDER_DECLARE_RESOURCE(RECORDER_TO_ROUTER_XSLT);
RECORDER_DECLARE_RESOURCE(REPLAY_TO_ROUTER_XSLT);
RECORDER_DECLARE_RESOURCE(CONVERTER_TO_ROUTER_XSLT);
RECORDER_DECLARE_RESOURCE(LEGACY_RECORDER_XSD);
RECORDER_DECLARE_RESOURCE(LEGACY_REPLAY_XSD);
RECORDER_DECLARE_RESOURCE(LEGACY_RECORDER_UPGRADE_XSLT);
RECORDER_DECLARE_RESOURCE(LEGACY_REPLAY_UPGRADE_XSLT);

#undef RECORDER_DECLARE_RESOURCE

#ifdef __cplusplus
}
#endif

#endif /* recorder_config_XmlResources_h */
