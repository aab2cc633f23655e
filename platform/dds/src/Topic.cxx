// Topics: a name and a registered type, carried by our raw sertype.
#include <algorithm>

#include <cstring>
#include <memory>

#include "ContentFilter.hpp"
#include "FilterInDiscovery.hpp"
#include "Impl.hpp"
#include "RawType.hpp"

using namespace qel::dds;

namespace qel::dds {

// Takes the topic off the participant's list before anything is released, so a search under the
// same mutex cannot find a topic half torn down. It also serves as the deleter in
// DDS_DomainParticipant_create_topic, and so has to cope with a topic that has no status
// condition, no Cyclone entity and no place in the list yet. It checks no use counts:
// DDS_DomainParticipant_delete_topic does that first.
void topicDestroy(DDS_TopicImpl *t) {
    DDS_DomainParticipantImpl *p = t->participant;
    {
        // Both callers in this file already hold this mutex, which works only because it is
        // recursive.
        std::lock_guard<std::recursive_mutex> lock(p->mutex);
        auto &v = p->topics;
        // For a topic that was never listed, std::remove returns end() and the erase does nothing.
        v.erase(std::remove(v.begin(), v.end(), t), v.end());
    }
    if (t->statusCondition != nullptr)
        conditionDestroy(t->statusCondition);
    // Cyclone's handles are positive and its errors negative, so 0 or an error code means there is
    // no entity to delete.
    if (t->handle > 0)
        dds_delete(t->handle);
    DDS_TopicQos_finalize(&t->qos);
    delete t;
}

// Needs no dds_delete, since a filtered topic made here has no Cyclone entity of its own. The
// caller makes sure that no reader uses it any more.
void filteredTopicDestroy(DDS_ContentFilteredTopicImpl *t) {
    DDS_DomainParticipantImpl *p = t->participant;
    {
        std::lock_guard<std::recursive_mutex> lock(p->mutex);
        auto &v = p->filteredTopics;
        v.erase(std::remove(v.begin(), v.end(), t), v.end());
        // Gives back the count taken at creation. It changes under the participant's mutex because
        // delete_topic reads it there to decide whether the related topic may go.
        if (t->related != nullptr)
            --t->related->filteredTopicCount;
    }
    delete t;
}

// A Cyclone topic entity of the topic's name and sertype (readers of filtered topics get their
// own, so that each carries its own filter).
dds_entity_t topicEntityCreate(DDS_DomainParticipantImpl *p, const std::string &name,
                               const std::string &typeName, const DDS_TypeCode *type,
                               const DDS_TopicQos &qos, const ddsi_sertype **used, bool keepsKeys) {
    // Returns a positive handle, or a negative value on failure, so callers need only test the
    // sign. The standard's return codes are positive, hence the multiplication by -1 to bring them
    // in line with Cyclone's errors.
    RawSertype *st = rawSertypeNew(typeName.c_str(), type, keepsKeys);
    if (st == nullptr)
        return DDS_RETCODE_OUT_OF_RESOURCES * -1;
    dds_qos_t *cq = topicQosToCyclone(qos);
    // Passed by address because Cyclone may put an equal sertype it already knows in its place.
    // Afterwards `sertype` is the one the topic really uses, which need not be `st`.
    ddsi_sertype *sertype = &st->c;
    rawSertypeComparisonFailed(); // a note an earlier creation left is not this one's
    dds_entity_t h =
        dds_create_topic_sertype(p->handle, name.c_str(), &sertype, cq, nullptr, nullptr);
    // Cyclone keeps its own copy of the QoS, so ours goes whether or not the creation succeeded.
    dds_delete_qos(cq);
    // A topic made while a type comparison failed is given up even though its handle is valid. The
    // flag is asked for first, so it is read also when `h` is negative; that case goes on to the
    // branch below.
    if (rawSertypeComparisonFailed() && h >= 0) {
        // Taken for a type of its own: the topic goes, and the sertype with it.
        dds_delete(h);
        return DDS_RETCODE_OUT_OF_RESOURCES * -1;
    }
    // A failed creation leaves our reference to the sertype with us, so it is freed here. After a
    // success it belongs to Cyclone and must not be freed.
    if (h < 0) {
        ddsi_sertype_free(&st->c);
        return h;
    }
    // Written on success only; a caller with no interest in the sertype passes nullptr.
    if (used != nullptr)
        *used = sertype;
    return h;
}

} // namespace qel::dds

extern "C" {

// Every failure gives nullptr. The listener and status mask parameters are unnamed and have no
// effect. The participant's mutex is held from the type lookup to the insertion, so two threads
// cannot both find a name free and create it twice.
DDS_Topic *DDS_DomainParticipant_create_topic(DDS_DomainParticipant *self, const char *topic_name,
                                              const char *type_name, const struct DDS_TopicQos *qos,
                                              const void *, DDS_StatusMask) try {
    DDSLog_precondition(self == nullptr || topic_name == nullptr || type_name == nullptr,
                        return nullptr);
    std::lock_guard<std::recursive_mutex> lock(self->mutex);
    // The type has to be registered with this participant beforehand, under exactly this name;
    // nothing is registered on the fly.
    auto it = self->types.find(type_name);
    if (it == self->types.end()) {
        DDSLog_exception(QEL_LOG_ANY_FAILURE_ss, "type not registered: ", type_name);
        return nullptr;
    }
    for (auto *t : self->topics)
        if (t->name == topic_name)
            return nullptr; // one topic of a name per participant
    auto *t = new (std::nothrow) DDS_TopicImpl();
    if (t == nullptr) {
        DDSLog_exception(QEL_LOG_CREATION_FAILURE_s, "Topic");
        return nullptr;
    }
    // The QoS and the participant have to be set before the guard below exists: topicDestroy
    // finalizes the one and locks the mutex of the other, whatever else is still unset.
    DDS_TopicQos_initialize(&t->qos);
    t->participant = self;
    // Undone on every way out (an exception included) until the participant holds it.
    std::unique_ptr<DDS_TopicImpl, void (*)(DDS_TopicImpl *)> made(t, topicDestroy);
    t->name = topic_name;
    t->typeName = type_name;
    // Borrowed from the participant's registration, not cloned; topicDestroy does not free it.
    t->typeCode = it->second.typeCode;
    // DDS_TOPIC_QOS_DEFAULT is recognised by its address, not by its contents, and means the same
    // as nullptr: the participant's current default.
    const DDS_TopicQos *src =
        (qos == nullptr || qos == DDS_TOPIC_QOS_DEFAULT) ? &self->defaultTopicQos : qos;
    // Room first: once the Cyclone topic exists, keeping it cannot fail.
    self->topics.reserve(self->topics.size() + 1);
    // When the QoS cannot be copied, no Cyclone topic is attempted; the handle of the new object
    // is still not positive, and the test below treats both failures alike.
    if (DDS_TopicQos_copy(&t->qos, src) == DDS_RETCODE_OK)
        t->handle = topicEntityCreate(self, t->name, t->typeName, t->typeCode, t->qos, &t->sertype);
    // On return `made` runs topicDestroy, which releases the QoS and the object. `made` was
    // declared after the lock, so this happens while the mutex is still held.
    if (t->handle <= 0) {
        DDSLog_exception(QEL_LOG_CREATION_FAILURE_s, "Topic");
        t->handle = 0;
        return nullptr;
    }
    // release() runs before push_back, so a push_back that threw would leave the topic without an
    // owner; the reserve above rules that out.
    self->topics.push_back(made.release());
    return t;
}
// Supplies the handler for the function's try block, as exceptions must not run into C callers.
// The argument is the function's failure value, here nullptr; functions that return a code give
// DDS_RETCODE_OUT_OF_RESOURCES.
QEL_DDS_C_BOUNDARY(nullptr)

DDS_ReturnCode_t DDS_DomainParticipant_delete_topic(DDS_DomainParticipant *self,
                                                    DDS_Topic *topic) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(topic == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    // A topic can be deleted only through the participant that created it, since the mutex taken
    // next is that participant's.
    DDSLog_precondition(topic->participant != self, return DDS_RETCODE_BAD_PARAMETER);
    std::lock_guard<std::recursive_mutex> lock(self->mutex);
    // Both counts are read under the mutex that stays held until the topic is gone. A filtered
    // topic keeps a plain pointer to its related topic, so deleting that one first would leave the
    // pointer dangling.
    DDSLog_precondition(topic->readerWriterCount > 0, return DDS_RETCODE_PRECONDITION_NOT_MET);
    DDSLog_precondition(topic->filteredTopicCount > 0, return DDS_RETCODE_PRECONDITION_NOT_MET);
    topicDestroy(topic);
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_Topic *DDS_DomainParticipant_find_topic(DDS_DomainParticipant *self, const char *topic_name,
                                            const DDS_Duration_t *) try {
    // Searches this participant's own topics and answers at once: the timeout parameter is unnamed
    // and nothing waits for a topic to appear. The result is the object create_topic returned,
    // with no reference counted, so one delete_topic ends it for all holders.
    DDSLog_precondition(self == nullptr, return nullptr);
    DDSLog_precondition(topic_name == nullptr, return nullptr);
    std::lock_guard<std::recursive_mutex> lock(self->mutex);
    for (auto *t : self->topics)
        if (t->name == topic_name)
            return t;
    return nullptr;
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_TopicDescription *DDS_DomainParticipant_lookup_topicdescription(DDS_DomainParticipant *self,
                                                                    const char *name) try {
    DDSLog_precondition(self == nullptr, return nullptr);
    DDSLog_precondition(name == nullptr, return nullptr);
    std::lock_guard<std::recursive_mutex> lock(self->mutex);
    for (auto *t : self->topics)
        if (t->name == name)
            return t;
    // Filtered topics share the name space of the plain ones here: creating a filtered topic calls
    // this function to refuse a name either list already has.
    for (auto *t : self->filteredTopics)
        if (t->name == name)
            return t;
    return nullptr;
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_TopicDescription *DDS_Topic_as_topicdescription(DDS_Topic *self) try { return self; }
QEL_DDS_C_BOUNDARY(nullptr)

DDS_TopicDescription *
DDS_ContentFilteredTopic_as_topicdescription(DDS_ContentFilteredTopic *self) try {
    // Converting to the base type keeps a null pointer null, so no test is needed.
    return self;
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_Topic *DDS_Topic_narrow(DDS_TopicDescription *self) try {
    // static_cast checks nothing at run time, so the kind has to be tested first. A filtered topic
    // gives nullptr, not its related topic.
    return self != nullptr && self->kind == EntityKind::Topic ? static_cast<DDS_TopicImpl *>(self)
                                                              : nullptr;
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_ContentFilteredTopic *DDS_ContentFilteredTopic_narrow(DDS_TopicDescription *self) try {
    return self != nullptr && self->kind == EntityKind::ContentFilteredTopic
               ? static_cast<DDS_ContentFilteredTopicImpl *>(self)
               : nullptr;
}
QEL_DDS_C_BOUNDARY(nullptr)

const char *DDS_TopicDescription_get_name(const DDS_TopicDescription *self) try {
    // The text belongs to the topic: the caller must not free it or use it after the topic is
    // deleted.
    return self != nullptr ? self->name.c_str() : nullptr;
}
QEL_DDS_C_BOUNDARY(nullptr)

const char *DDS_TopicDescription_get_type_name(const DDS_TopicDescription *self) try {
    return self != nullptr ? self->typeName.c_str() : nullptr;
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_DomainParticipant *DDS_TopicDescription_get_participant(const DDS_TopicDescription *self) try {
    return self != nullptr ? self->participant : nullptr;
}
QEL_DDS_C_BOUNDARY(nullptr)

const DDS_TypeCode *DDS_TopicDescription_get_typecode(const DDS_TopicDescription *self) try {
    return self != nullptr ? self->typeCode : nullptr;
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_ReturnCode_t DDS_Topic_get_qos(DDS_Topic *self, struct DDS_TopicQos *qos) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(qos == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    // The same mutex as in DDS_Topic_set_qos, so a copy never mixes old and new values.
    std::lock_guard<std::recursive_mutex> lock(self->participant->mutex);
    return DDS_TopicQos_copy(qos, &self->qos);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_Topic_set_qos(DDS_Topic *self, const struct DDS_TopicQos *qos) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(qos == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    // The Cyclone topic is not touched and keeps the QoS it was created with.
    std::lock_guard<std::recursive_mutex> lock(self->participant->mutex);
    // Topic QoS only seeds new readers and writers; keep it for them.
    return DDS_TopicQos_copy(&self->qos, qos);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

} // extern "C"

extern "C" {

// Creates only a local object: the type and its name come from the related topic, and the
// condition lives in a ContentFilter. No Cyclone topic is made here.
DDS_ContentFilteredTopic *DDS_DomainParticipant_create_contentfilteredtopic_with_filter(
    DDS_DomainParticipant *self, const char *name, DDS_Topic *related_topic,
    const char *filter_expression, const struct DDS_StringSeq *expression_parameters,
    const char *filter_name) try {
    DDSLog_precondition(self == nullptr || name == nullptr || related_topic == nullptr ||
                            filter_expression == nullptr || related_topic->participant != self,
                        return nullptr);
    // Without a name the SQL filter is meant, so `sync` is true only for an explicit
    // DDS_SYNCFILTER_NAME. Names are compared by content, and any other is refused before
    // something is created.
    const bool sync = filter_name != nullptr && std::strcmp(filter_name, DDS_SYNCFILTER_NAME) == 0;
    if (filter_name != nullptr && !sync && std::strcmp(filter_name, DDS_SQLFILTER_NAME) != 0) {
        DDSLog_exception(QEL_LOG_ANY_FAILURE_ss, "unknown content filter: ", filter_name);
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> lock(self->mutex);
    // Locks the participant's mutex a second time, which its being recursive allows.
    if (DDS_DomainParticipant_lookup_topicdescription(self, name) != nullptr)
        return nullptr;
    // The expression is checked against the related topic's type before the topic object exists,
    // so a refused expression leaves nothing to undo.
    auto filter = std::make_shared<ContentFilter>(related_topic->typeCode, sync);
    if (!filter->set(filter_expression, expression_parameters))
        return nullptr;
    auto *t = new (std::nothrow) DDS_ContentFilteredTopicImpl();
    if (t == nullptr)
        return nullptr;
    t->participant = self;
    t->name = name;
    t->typeName = related_topic->typeName;
    t->typeCode = related_topic->typeCode;
    t->related = related_topic;
    t->filter = filter;
    // Keeps the related topic from being deleted until filteredTopicDestroy takes the count back.
    ++related_topic->filteredTopicCount;
    self->filteredTopics.push_back(t);
    return t;
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_ContentFilteredTopic *DDS_DomainParticipant_create_contentfilteredtopic(
    DDS_DomainParticipant *self, const char *name, DDS_Topic *related_topic,
    const char *filter_expression, const struct DDS_StringSeq *expression_parameters) try {
    return DDS_DomainParticipant_create_contentfilteredtopic_with_filter(
        self, name, related_topic, filter_expression, expression_parameters, DDS_SQLFILTER_NAME);
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_ReturnCode_t
DDS_DomainParticipant_delete_contentfilteredtopic(DDS_DomainParticipant *self,
                                                  DDS_ContentFilteredTopic *t) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(t == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(t->participant != self, return DDS_RETCODE_BAD_PARAMETER);
    std::lock_guard<std::recursive_mutex> lock(self->mutex);
    // Readers created on the filtered topic have to be deleted first.
    DDSLog_precondition(t->readerCount > 0, return DDS_RETCODE_PRECONDITION_NOT_MET);
    filteredTopicDestroy(t);
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_Topic *DDS_ContentFilteredTopic_get_related_topic(DDS_ContentFilteredTopic *self) try {
    // Stays valid as long as the filtered topic does, because delete_topic refuses a topic with
    // filtered topics on it.
    return self != nullptr ? self->related : nullptr;
}
QEL_DDS_C_BOUNDARY(nullptr)

const char *DDS_ContentFilteredTopic_get_filter_expression(DDS_ContentFilteredTopic *self) try {
    DDSLog_precondition(self == nullptr, return nullptr);
    // Owned by the topic: refreshed from the filter, which set_expression may change.
    std::lock_guard<std::mutex> lock(self->filter->mutex);
    // Points into the filter's own string, so the caller should copy the text before it changes
    // the expression.
    return self->filter->expression.c_str();
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_ReturnCode_t
DDS_ContentFilteredTopic_get_expression_parameters(DDS_ContentFilteredTopic *self,
                                                   struct DDS_StringSeq *params) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(params == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    // `ptrs` holds pointers into the strings of this local copy, so `p` must stay alive and
    // unchanged until the sequence has been filled.
    std::vector<std::string> p = self->filter->getParameters();
    std::vector<const char *> ptrs;
    for (const auto &s : p)
        ptrs.push_back(s.c_str());
    return DDS_StringSeq_from_array(params, ptrs.data(), static_cast<DDS_Long>(ptrs.size()))
               ? DDS_RETCODE_OK
               : DDS_RETCODE_OUT_OF_RESOURCES;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t
DDS_ContentFilteredTopic_set_expression_parameters(DDS_ContentFilteredTopic *self,
                                                   const struct DDS_StringSeq *params) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    // Held over the change and its announcement, so that two threads changing the filter announce
    // in the order in which they changed it.
    std::lock_guard<std::recursive_mutex> lock(self->participant->mutex);
    if (!self->filter->setParameters(params))
        return DDS_RETCODE_BAD_PARAMETER;
    // Reached only when the filter has accepted the parameters; a refused change is not announced.
    reannounceFilter(self);
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_ContentFilteredTopic_set_expression(DDS_ContentFilteredTopic *self,
                                                         const char *expression,
                                                         const struct DDS_StringSeq *params) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(expression == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    std::lock_guard<std::recursive_mutex> lock(self->participant->mutex);
    // Replaces expression and parameters in one call, so both are accepted or refused by a single
    // result; as above, only an accepted change is announced.
    if (!self->filter->set(expression, params))
        return DDS_RETCODE_BAD_PARAMETER;
    reannounceFilter(self);
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

} // extern "C"
