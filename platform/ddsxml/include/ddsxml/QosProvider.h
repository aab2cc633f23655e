/* QoS from the DDS XML tree: built-in profiles, profile look-up and QoS records resolved through
 * `base_name` and `topic_filter`.
 *
 * The QoS of a profile for a topic is resolved this way: the profile's first QoS element of the
 * kind whose `topic_filter` matches the topic (an element without one matches every topic) is
 * taken; its settings apply on top of its own `base_name` when it has one (a profile or a QoS
 * element, "Library::Profile" or a name in the same library), else on top of the profile's
 * `base_name` profile, else on top of the defaults of the QoS record. A profile without such an
 * element gives its base's QoS. An element the parser does not read inside a QoS element, a
 * profile or a library fails the parse, named with its file, its line and the elements allowed
 * there (it would be a setting silently ignored); so does a malformed or impossible value. */
#ifndef ddsxml_QosProvider_h
#define ddsxml_QosProvider_h

#include "dds/Qos.h"
#include "ddsxml/XmlParser.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Name of the library of built-in profiles. */
#define DDS_BUILTIN_QOS_LIBRARY_NAME "BuiltinQosLib"

/* Adds the built-in QoS library to `*root` (created when NULL). */
DDS_ReturnCode_t DDS_QosProvider_load_builtin_profilesI(DDS_XMLParser *parser,
                                                        DDS_XMLObject **root);

/* The profile named "Library::Profile" (a leading "::" is allowed), or NULL. */
DDS_XMLObject *DDS_QosProvider_lookup_profile(const DDS_XMLObject *root, const char *profile);

/* Resolve a profile's QoS for a topic (NULL: no topic; only elements without a filter or with
 * a filter matching the empty name apply). `qos` must be initialized; it is replaced as a whole.
 * OK, BAD_PARAMETER, PRECONDITION_NOT_MET (no such profile) or ERROR. */
DDS_ReturnCode_t DDS_QosProvider_get_participant_qos(const DDS_XMLObject *root,
                                                     struct DDS_DomainParticipantQos *qos,
                                                     const char *profile);
DDS_ReturnCode_t DDS_QosProvider_get_publisher_qos(const DDS_XMLObject *root,
                                                   struct DDS_PublisherQos *qos,
                                                   const char *profile);
DDS_ReturnCode_t DDS_QosProvider_get_subscriber_qos(const DDS_XMLObject *root,
                                                    struct DDS_SubscriberQos *qos,
                                                    const char *profile);
DDS_ReturnCode_t DDS_QosProvider_get_topic_qos_w_topic_name(const DDS_XMLObject *root,
                                                            struct DDS_TopicQos *qos,
                                                            const char *profile,
                                                            const char *topicName);
DDS_ReturnCode_t DDS_QosProvider_get_datawriter_qos_w_topic_name(const DDS_XMLObject *root,
                                                                 struct DDS_DataWriterQos *qos,
                                                                 const char *profile,
                                                                 const char *topicName);
DDS_ReturnCode_t DDS_QosProvider_get_datareader_qos_w_topic_name(const DDS_XMLObject *root,
                                                                 struct DDS_DataReaderQos *qos,
                                                                 const char *profile,
                                                                 const char *topicName);

/* The QoS record of one QoS element object of a profile, resolved on first use for the topic
 * its `topic_filter` names and then kept by the object: changes made through the pointer are
 * seen by every later resolution that uses this element as a base. NULL when the object is of
 * another kind or its QoS cannot be resolved (logged). */
struct DDS_DomainParticipantQos *DDS_XMLParticipantQos_get_dds_qos(DDS_XMLObject *self);
struct DDS_TopicQos *DDS_XMLTopicQos_get_dds_qos(DDS_XMLObject *self);
struct DDS_PublisherQos *DDS_XMLPublisherQos_get_dds_qos(DDS_XMLObject *self);
struct DDS_SubscriberQos *DDS_XMLSubscriberQos_get_dds_qos(DDS_XMLObject *self);
struct DDS_DataWriterQos *DDS_XMLDataWriterQos_get_dds_qos(DDS_XMLObject *self);
struct DDS_DataReaderQos *DDS_XMLDataReaderQos_get_dds_qos(DDS_XMLObject *self);
/* Resolves a DataWriter QoS element object as its getter does, but on top of *qos rather than
 * the default QoS: a policy that no element of its chain states keeps the value *qos had. */
DDS_ReturnCode_t DDS_XMLDataWriterQos_resolve_over(DDS_XMLObject *self,
                                                   struct DDS_DataWriterQos *qos);

/* Checks the QoS elements and profiles in the subtree of `element` (itself included) as a parse
 * would, without loading them: each element nothing reads and each malformed or impossible value
 * is logged with its file and line. For QoS that reaches the parser only as generated text, where
 * its own file and lines are no longer known. 1 when all are sound, else 0. */
int DDS_XMLQos_check_elements(const QELXMLUTILSObject *element);

#ifdef __cplusplus
}
#endif

#endif /* ddsxml_QosProvider_h */
