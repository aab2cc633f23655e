/* Topics and content-filtered topics; both are topic descriptions. */
#ifndef dds_Topic_h
#define dds_Topic_h

#include "dds/Entity.h"
#include "dds/Qos.h"
#include "xtypes/TypeCode.h"

#ifdef __cplusplus
extern "C" {
#endif

DDS_TopicDescription *DDS_Topic_as_topicdescription(DDS_Topic *self);
DDS_TopicDescription *DDS_ContentFilteredTopic_as_topicdescription(DDS_ContentFilteredTopic *self);
/* NULL when the description is of the other kind. */
DDS_Topic *DDS_Topic_narrow(DDS_TopicDescription *self);
DDS_ContentFilteredTopic *DDS_ContentFilteredTopic_narrow(DDS_TopicDescription *self);

const char *DDS_TopicDescription_get_name(const DDS_TopicDescription *self);
const char *DDS_TopicDescription_get_type_name(const DDS_TopicDescription *self);
DDS_DomainParticipant *DDS_TopicDescription_get_participant(const DDS_TopicDescription *self);
/* The registered type code of the description's type. */
const DDS_TypeCode *DDS_TopicDescription_get_typecode(const DDS_TopicDescription *self);

DDS_ReturnCode_t DDS_Topic_get_qos(DDS_Topic *self, struct DDS_TopicQos *qos);
DDS_ReturnCode_t DDS_Topic_set_qos(DDS_Topic *self, const struct DDS_TopicQos *qos);

DDS_Topic *DDS_ContentFilteredTopic_get_related_topic(DDS_ContentFilteredTopic *self);
/* The expression, owned by the topic. */
const char *DDS_ContentFilteredTopic_get_filter_expression(DDS_ContentFilteredTopic *self);
DDS_ReturnCode_t DDS_ContentFilteredTopic_get_expression_parameters(DDS_ContentFilteredTopic *self,
                                                                    struct DDS_StringSeq *params);
/* Take effect at once on every reader of the topic, for samples that arrive from now on. A bad
 * expression or parameter list is BAD_PARAMETER and leaves the filter as it was. */
DDS_ReturnCode_t
DDS_ContentFilteredTopic_set_expression_parameters(DDS_ContentFilteredTopic *self,
                                                   const struct DDS_StringSeq *params);
DDS_ReturnCode_t DDS_ContentFilteredTopic_set_expression(DDS_ContentFilteredTopic *self,
                                                         const char *expression,
                                                         const struct DDS_StringSeq *params);

#ifdef __cplusplus
}
#endif

#endif /* dds_Topic_h */
