/* The XML configuration of the distributed logger: an extension class for the DDS XML parser
 * that reads `distributed_logger` elements into distributed-logger options. */
#ifndef ddsxml_DistLogXmlConfig_h
#define ddsxml_DistLogXmlConfig_h

#include "ddsxml/XmlParser.h"
#include "log/DistLogOptions.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Told why an element was refused: the message, the function that refused it and the line. */
typedef void (*QEL_DL_XMLConfig_ErrorFnc)(const char *message, const char *function, int line);

/* The class for the tag "distributed_logger". Each element becomes options (the defaults of
 * QEL_DL_Options_createDefault changed by the children `enabled`, `filter_level`, `queue_size`,
 * `echo_to_stdout` and `log_infrastructure_messages`); an element that cannot be read is
 * reported to `onError` and fails the parse. NULL when out of memory. */
struct DDS_XMLExtensionClass *
QEL_DL_XMLConfig_createXMLExtensionClass(QEL_DL_XMLConfig_ErrorFnc onError);
/* Deletes a class of QEL_DL_XMLConfig_createXMLExtensionClass (unregistered first). */
void QEL_DL_XMLConfig_destroyXMLExtensionClass(struct DDS_XMLExtensionClass *extensionClass);
/* The options read from a `distributed_logger` object of that class, or NULL. */
const struct QEL_DL_Options *QEL_DL_XMLConfig_getOptions(const DDS_XMLObject *object);

#ifdef __cplusplus
}
#endif

#endif /* ddsxml_DistLogXmlConfig_h */
