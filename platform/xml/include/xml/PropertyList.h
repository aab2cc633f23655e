/* Name/value string pairs in their order, as the XML utilities hand over what a key-value element
 * holds. The list and its strings belong to whoever made it. */
#ifndef xml_PropertyList_h
#define xml_PropertyList_h

#ifdef __cplusplus
extern "C" {
#endif

struct QELXMLUTILSProperty {
    const char *name;
    const char *value;
};

struct QELXMLUTILSPropertyList {
    const struct QELXMLUTILSProperty *properties;
    int count;
};

#ifdef __cplusplus
}
#endif

#endif /* xml_PropertyList_h */
