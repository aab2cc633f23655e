/*
 * Keeps a connection's registry of discovered publications and subscriptions, grouped by topic,
 * with the types they announce and the content filters of subscriptions. An announcement goes
 * through assertEntity, which registers the type, finds or makes the topic, records the endpoint
 * and then recomputes the topic's partitions and QoS summary; removeEntity undoes this and hands
 * back a topic that lost its last endpoint. Publications and subscriptions have separate topic and
 * endpoint lists but share the type list. The lists own their records, and the pointers between
 * them are plain. No lock is taken here, so calls that change one registry must not overlap with
 * others on it.
 */
#include "router/ddsAdapter/DdsDiscovery.h"

#include "reda/String.h"
#include "router/config/CfgFileStreamPort.h"
#include "router/ddsAdapter/DdsLog.h"
#include "xtypes/TypeCodeFactory.h"

#include <cstring>

#define SUBMODULE ROUTER_SUBMODULE_MASK_DDS_DISCOVERY

namespace {

// Only the key hash bytes make the key; the handle's isValid flag plays no part, so callers that
// care check it first.
ROUTERDdsHandleKey keyOf(const DDS_InstanceHandle_t *handle) {
    ROUTERDdsHandleKey key;
    std::memcpy(key.data(), handle->keyHash.value, key.size());
    return key;
}

// The caller owns the copy and releases it with deleteType. A failed clone gives NULL, which
// callers treat as having no type code.
DDS_TypeCode *cloneType(const DDS_TypeCode *type) {
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_TypeCode *copy =
        DDS_TypeCodeFactory_clone_tc(DDS_TypeCodeFactory_get_instance(), type, &ex);
    return ex == DDS_NO_EXCEPTION_CODE ? copy : nullptr;
}

void deleteType(DDS_TypeCode *type) {
    if (type != nullptr) {
        DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
        DDS_TypeCodeFactory_delete_tc(DDS_TypeCodeFactory_get_instance(), type, &ex);
    }
}

/* An empty partition list stands for the default partition: one empty name. */
std::vector<std::string> partitionNames(const struct DDS_PartitionQosPolicy *partition) {
    std::vector<std::string> names;
    for (DDS_Long i = 0; i < partition->name._length; ++i) {
        const char *name = partition->name._contiguous_buffer[i];
        // A NULL name is read as an empty one, since a std::string cannot be built from NULL.
        names.emplace_back(name != nullptr ? name : "");
    }
    if (names.empty()) {
        names.emplace_back("");
    }
    return names;
}

// Rebuilds the sequence as a view: it borrows the pointer array, which in turn borrows the
// characters of the partition records. It must run again after a record is added or erased, or the
// sequence would point at freed strings or miss a partition.
void refreshPartitionSeq(ROUTERDiscoveredTopic *topic) {
    topic->_partitionNames.clear();
    for (auto &info : topic->_partitionInfoList) {
        topic->_partitionNames.push_back(info->partitionName.data());
    }
    topic->_partitionSeq.element_array = topic->_partitionNames.data();
    topic->_partitionSeq.element_count = static_cast<DDS_Long>(topic->_partitionNames.size());
    topic->_partitionSeq.element_count_max = static_cast<DDS_Long>(topic->_partitionNames.size());
}

/* Counts the names into the topic; true when a partition was added. */
bool assertPartitions(ROUTERDiscoveredTopic *topic, const std::vector<std::string> &names) {
    bool added = false;
    for (const std::string &name : names) {
        ROUTERPartitionInfo *match = nullptr;
        for (auto &info : topic->_partitionInfoList) {
            // The first record that matches takes the count and the search stops, so one name is
            // counted in one record. If A stands at 1, another endpoint in A makes it 2 and
            // nothing is reported as added.
            if (REDAString_hasMatchingElement(name.c_str(), info->partitionName.c_str(), ',')) {
                match = info.get();
                break;
            }
        }
        if (match != nullptr) {
            ++match->remoteEndpointCount;
            continue;
        }
        auto info = std::make_unique<ROUTERPartitionInfo>();
        info->partitionName = name;
        info->remoteEndpointCount = 1;
        topic->_partitionInfoList.push_back(std::move(info));
        added = true;
    }
    if (added) {
        refreshPartitionSeq(topic);
    }
    return added;
}

/* Uncounts the names; true when a partition went. */
bool removePartitions(ROUTERDiscoveredTopic *topic, const std::vector<std::string> &names) {
    bool removed = false;
    for (const std::string &name : names) {
        for (auto it = topic->_partitionInfoList.begin(); it != topic->_partitionInfoList.end();
             ++it) {
            if (!REDAString_hasMatchingElement(name.c_str(), (*it)->partitionName.c_str(), ',')) {
                continue;
            }
            // A record lives while endpoints still count on it: from 2 it drops to 1 and stays,
            // from 1 it drops to 0 and goes. Erasing makes the iterator invalid, so the loop must
            // be left right after.
            if (--(*it)->remoteEndpointCount == 0) {
                topic->_partitionInfoList.erase(it);
                removed = true;
            }
            break;
        }
    }
    if (removed) {
        refreshPartitionSeq(topic);
    }
    return removed;
}

/* The members of a publication or subscription sample the registry reads. */
struct EndpointView {
    const char *topicName;
    const char *typeName;
    const DDS_TypeCode *typeCode;
    const struct DDS_PartitionQosPolicy *partition;
    ROUTERDiscoveredQos qos;
};

// Gives both kinds of sample one shape, so that assertEntity can serve both. The pointers still
// refer to the sample, so the view must not outlive it; whatever is kept is copied.
template <typename Data> EndpointView viewOf(const Data *data) {
    return EndpointView{data->topic_name, data->type_name, data->type_code, &data->partition,
                        ROUTERDiscoveredQos_of(*data)};
}

typedef std::map<ROUTERDdsHandleKey, std::unique_ptr<ROUTERDiscoveredEntity>> EntityList;

/* What a reliable publication shows when it announces no history (Fast DDS does not): the
 * default, keep-last 1, which discovery cannot tell from one it announces. */
bool historyUnknown(const ROUTERDiscoveredQos &qos) {
    return qos.reliabilityKind == DDS_RELIABLE_RELIABILITY_QOS &&
           qos.history.kind == DDS_KEEP_LAST_HISTORY_QOS && qos.history.depth == 1;
}

/* `offers`: of a publication. A reader asking a reliable publisher for keep-last 1 drops what
 * it sends faster than the route takes it, so a reliable publication whose history is unknown
 * is read as keep-all; the reader's resource limits bound it. */
ROUTERDiscoveredQos qosOf(const EndpointView &data, bool offers) {
    ROUTERDiscoveredQos qos = data.qos;
    if (offers && historyUnknown(qos)) {
        // Only the kind changes; the depth stays at 1.
        qos.history.kind = DDS_KEEP_ALL_HISTORY_QOS;
    }
    return qos;
}

/* Recomputes the topic's summary from its endpoints in `entities` (publications: `offers`);
 * true when it changed. */
bool summarize(ROUTERDiscoveredTopic *topic, const EntityList &entities, bool offers) {
    const ROUTERDiscoveredEntity *earliest = nullptr;
    ROUTERDiscoveredQos summary;
    // Starting again from the recorded endpoints lets an update or a removal drop what an endpoint
    // contributed before. The list must therefore already be up to date when this runs.
    for (const auto &entry : entities) {
        const ROUTERDiscoveredEntity *entity = entry.second.get();
        if (entity->topic != topic) {
            continue;
        }
        const ROUTERDiscoveredQos &qos = entity->qos;
        if (earliest == nullptr) {
            summary = qos;
        } else {
            ROUTERDiscoveredQos_join(&summary, qos, offers);
        }
        // The map runs in key order, not in order of discovery, so the earliest endpoint has to be
        // found by its order number.
        if (earliest == nullptr || entity->order < earliest->order) {
            earliest = entity;
        }
    }
    // With no endpoint on the topic there is nothing to summarize, and the old summary stays.
    if (earliest == nullptr) {
        return false;
    }
    // This comes after the loop because the earliest endpoint is known only once all have been
    // seen, and its settings are to be laid over the joined result.
    ROUTERDiscoveredQos_takeEarliest(&summary, earliest->qos);
    // The reference reaches only the QoS part of the topic, so the comparison and the assignment
    // leave its name, type, endpoint count and partitions alone.
    ROUTERDiscoveredQos &current = *topic;
    if (current == summary) {
        return false;
    }
    current = summary;
    return true;
}

// Records a new endpoint or updates a known one, and returns its topic, which the topic list still
// owns. `changed` becomes 1 when the topic is new, when its partitions are touched or when its QoS
// summary differs; a repeated announcement with the same QoS and partitions leaves it 0. NULL
// means the endpoint was not recorded.
ROUTERDiscoveredTopic *assertEntity(ROUTERDdsDiscovery *self, ROUTERDiscoveredTopicList &topics,
                                    EntityList &entities, bool offers, int *changed,
                                    const DDS_InstanceHandle_t *handle, const EndpointView &data) {
    *changed = 0;
    if (data.topicName == nullptr || data.typeName == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "discovered topic");
        return nullptr;
    }
    // The type comes first because a new topic must point at one. The call also matters for a
    // known topic: it can fill in a type code that was absent from earlier announcements. Without
    // a type a known topic carries on, while a new one is refused below.
    ROUTERTypeInfo *type = ROUTERDdsDiscovery_assertType(self, data.typeName, data.typeCode);
    if (type == nullptr) {
        ROUTERLog_warn(SUBMODULE, QEL_LOG_ASSERT_FAILURE_s, "discovered type information");
    }
    ROUTERDiscoveredTopic *topic =
        ROUTERDdsDiscovery_lookupDiscoveredTopic(&topics, data.topicName);
    if (topic == nullptr) {
        if (type == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "discovered topic");
            return nullptr;
        }
        auto created = std::make_unique<ROUTERDiscoveredTopic>();
        created->topicName = data.topicName;
        created->type = type;
        // Sets up the partition sequence as empty, so that it can be read even when stream
        // partitions are disabled.
        refreshPartitionSeq(created.get());
        // The plain pointer is taken before ownership moves into the map; the topic itself stays
        // where it is in memory.
        topic = created.get();
        topics.emplace(created->topicName, std::move(created));
        *changed = 1;
    }
    std::vector<std::string> names = partitionNames(data.partition);
    auto found = entities.find(keyOf(handle));
    if (found == entities.end()) {
        auto entity = std::make_unique<ROUTERDiscoveredEntity>();
        entity->instanceHandle = *handle;
        // Publications and subscriptions draw on the same counter, so the numbers within one topic
        // can have gaps; only their order counts.
        entity->order = self->_nextEntityOrder++;
        entity->qos = qosOf(data, offers);
        entity->topic = topic;
        if (data.typeCode != nullptr) {
            // The endpoint keeps its own copy, as its type code may differ from the one kept under
            // the type's name. A failed copy only leaves it without one.
            entity->typeCode = cloneType(data.typeCode);
            if (entity->typeCode == nullptr) {
                ROUTERLog_warn(SUBMODULE, QEL_LOG_ASSERT_FAILURE_s, "unique TypeCode");
            }
        } else {
            ROUTERLog_remote(SUBMODULE, ROUTER_LOG_TYPECODE_NOT_AVAILABLE_s, data.typeName);
        }
        // The names are kept even when stream partitions are disabled. When enabled, they are what
        // has to be uncounted once the endpoint changes or leaves.
        entity->partitions = names;
        entities.emplace(keyOf(handle), std::move(entity));
        // Balanced by the decrement in removeEntity, which lets the topic go at 0.
        ++topic->entityCount;
        if (self->_property.enableStreamPartitions && assertPartitions(topic, names)) {
            *changed = 1;
        }
        // The endpoint must be in the list by now, as the summary is made from the list.
        if (summarize(topic, entities, offers)) {
            *changed = 1;
        }
        return topic;
    }
    // A known endpoint gets new QoS and partitions, but keeps its order number, its type code and
    // the topic it was first recorded under.
    ROUTERDiscoveredEntity *entity = found->second.get();
    entity->qos = qosOf(data, offers);
    if (summarize(entity->topic, entities, offers)) {
        *changed = 1;
    }
    if (self->_property.enableStreamPartitions && entity->partitions != names) {
        // The old names are uncounted before they are overwritten, or their counts could no longer
        // be undone. For a lone endpoint going from A to A and B, A drops to 0 and is erased, then
        // A and B are both added with a count of 1.
        if (removePartitions(entity->topic, entity->partitions)) {
            *changed = 1;
        }
        entity->partitions = names;
        if (assertPartitions(entity->topic, names)) {
            *changed = 1;
        }
    }
    return entity->topic;
}

// Forgets an endpoint. `affected` is its topic, and `removedTopic` receives ownership when that
// was the topic's last endpoint. An unknown handle is no error: the result is 1, with `changed` 0
// and both topics empty.
int removeEntity(ROUTERDdsDiscovery *self, ROUTERDiscoveredTopicList &topics, EntityList &entities,
                 bool offers, int *changed, ROUTERDiscoveredTopic **affected,
                 std::unique_ptr<ROUTERDiscoveredTopic> *removedTopic,
                 const DDS_InstanceHandle_t *handle) {
    *changed = 0;
    *affected = nullptr;
    removedTopic->reset();
    auto found = entities.find(keyOf(handle));
    if (found == entities.end()) {
        return 1;
    }
    // Taken out of the map before the erase, because its topic and partitions are still needed;
    // once erased, it no longer counts in the summary.
    std::unique_ptr<ROUTERDiscoveredEntity> entity = std::move(found->second);
    entities.erase(found);
    ROUTERDiscoveredTopic *topic = entity->topic;
    if (self->_property.enableStreamPartitions && removePartitions(topic, entity->partitions)) {
        *changed = 1;
    }
    *affected = topic;
    if (--topic->entityCount > 0) {
        if (summarize(topic, entities, offers)) {
            *changed = 1;
        }
        return 1;
    }
    ROUTERLog_precondition(SUBMODULE, topic->entityCount < 0, return 0);
    // The name is looked up while the topic still belongs to the list, and the entry found must be
    // this very topic before it is given away.
    auto node = topics.find(topic->topicName);
    ROUTERLog_precondition(SUBMODULE, node == topics.end() || node->second.get() != topic,
                           return 0);
    *removedTopic = std::move(node->second);
    // Erases only the emptied entry. The topic lives on in `removedTopic`, so `affected` stays
    // usable for as long as the caller holds that.
    topics.erase(node);
    *changed = 1;
    return 1;
}

} // namespace

ROUTERTypeInfo::~ROUTERTypeInfo() {
    deleteType(typeCode);
}

ROUTERDiscoveredEntity::~ROUTERDiscoveredEntity() {
    deleteType(typeCode);
}

int ROUTERDdsDiscovery_initialize(struct ROUTERDdsDiscovery *self,
                                  const struct ROUTERDdsDiscoveryProperty *property) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, property, return 0);
    self->_property = *property;
    return 1;
}

// Empties the registry; NULL is accepted.
void ROUTERDdsDiscovery_finalize(struct ROUTERDdsDiscovery *self) {
    if (self == nullptr) {
        return;
    }
    /* Topics point at type infos: they go first. */
    self->_pubTopicList.clear();
    self->_subTopicList.clear();
    // The endpoints still point at the topics just destroyed, but their destructor frees only the
    // type code and never follows that pointer.
    self->_dataWriterList.clear();
    self->_dataReaderList.clear();
    self->_typeList.clear();
    for (auto &entry : self->_subscriptionFilterList) {
        // The filter property is a C structure with its own finalize call, which must run while
        // the record still exists.
        DDS_ContentFilterProperty_t_finalize(&entry.second->contentFilterProperty);
    }
    self->_subscriptionFilterList.clear();
}

// Finds or makes the type registered under this name; the registry owns the result. The first type
// code given for a name is kept, and later ones do not replace it. The type code may be NULL,
// which makes or finds an entry without filling it.
struct ROUTERTypeInfo *ROUTERDdsDiscovery_assertType(struct ROUTERDdsDiscovery *self,
                                                     const char *registeredTypeName,
                                                     const DDS_TypeCode *typeCode) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, registeredTypeName, return nullptr);
    ROUTERTypeInfo *type = nullptr;
    auto found = self->_typeList.find(registeredTypeName);
    if (found != self->_typeList.end()) {
        type = found->second.get();
        // The comparison serves only the log, so it is made only when debug logging is on.
        if (typeCode != nullptr && type->typeCode != nullptr &&
            ROUTERLog_isEnabled(SUBMODULE, QEL_LOG_BIT_DEBUG)) {
            DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
            DDS_Boolean equal = DDS_TypeCode_equal(type->typeCode, typeCode, &ex);
            // A comparison that fails, unlike one that finds a difference, ends the call with
            // NULL, and assertEntity then has no type to give a new topic.
            if (ex != DDS_NO_EXCEPTION_CODE) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "type code equal");
                return nullptr;
            }
            if (!equal) {
                ROUTERLog_remote(SUBMODULE, ROUTER_LOG_TYPECODE_INCONSISTENCY_s,
                                 registeredTypeName);
            }
        }
    } else {
        auto created = std::make_unique<ROUTERTypeInfo>();
        created->registeredTypeName = registeredTypeName;
        type = created.get();
        self->_typeList.emplace(created->registeredTypeName, std::move(created));
    }
    // Reached both by a new entry and by an old one that had no type code so far.
    if (typeCode != nullptr && type->typeCode == nullptr) {
        type->typeCode = cloneType(typeCode);
        // The entry is returned even without its type code, and a later call that brings one tries
        // the copy again.
        if (type->typeCode == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "dynamic data type support");
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "assert type plug-in");
        }
    }
    return type;
}

// The type code still belongs to the type info and must not be deleted by the caller. NULL is
// passed through, so the result of a failed lookup can be handed in directly.
const DDS_TypeCode *ROUTERTypeInfo_getTypeCode(const struct ROUTERTypeInfo *self) {
    return self != nullptr ? self->typeCode : nullptr;
}

const DDS_TypeCode *ROUTERDiscoveredTopic_getTypeCode(const struct ROUTERDiscoveredTopic *self) {
    return self != nullptr ? ROUTERTypeInfo_getTypeCode(self->type) : nullptr;
}

// Passes `offers` as true, so a reliable keep-last 1 publication is recorded as keep-all. The
// topic returned belongs to the publication list: a topic of the same name with subscriptions is a
// separate record with its own count, partitions and summary.
struct ROUTERDiscoveredTopic *
ROUTERDdsDiscovery_assertDiscoveredPublication(struct ROUTERDdsDiscovery *self, int *changed,
                                               const DDS_InstanceHandle_t *handle,
                                               const struct DDS_PublicationBuiltinTopicData *data) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, changed, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, data, return nullptr);
    ROUTERLog_precondition(SUBMODULE, handle == nullptr || !handle->isValid, return nullptr);
    return assertEntity(self, self->_pubTopicList, self->_dataWriterList, true, changed, handle,
                        viewOf(data));
}

// Passes `offers` as false, so the history a subscription announces is recorded as it stands.
struct ROUTERDiscoveredTopic *ROUTERDdsDiscovery_assertDiscoveredSubscription(
    struct ROUTERDdsDiscovery *self, int *changed, const DDS_InstanceHandle_t *handle,
    const struct DDS_SubscriptionBuiltinTopicData *data) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, changed, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, data, return nullptr);
    ROUTERLog_precondition(SUBMODULE, handle == nullptr || !handle->isValid, return nullptr);
    return assertEntity(self, self->_subTopicList, self->_dataReaderList, false, changed, handle,
                        viewOf(data));
}

// The three output pointers must not be NULL, as removeEntity writes to them before it looks for
// the endpoint. Whatever `removedTopic` held before is destroyed.
int ROUTERDdsDiscovery_removeDiscoveredPublication(
    struct ROUTERDdsDiscovery *self, int *changed, struct ROUTERDiscoveredTopic **topic,
    std::unique_ptr<ROUTERDiscoveredTopic> *removedTopic, const DDS_InstanceHandle_t *handle) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_precondition(SUBMODULE, handle == nullptr || !handle->isValid, return 0);
    return removeEntity(self, self->_pubTopicList, self->_dataWriterList, true, changed, topic,
                        removedTopic, handle);
}

// Leaves the subscription's content filter in place; that has its own removal,
// ROUTERDdsDiscovery_removeSubscriptionFilter.
int ROUTERDdsDiscovery_removeDiscoveredSubscription(
    struct ROUTERDdsDiscovery *self, int *changed, struct ROUTERDiscoveredTopic **topic,
    std::unique_ptr<ROUTERDiscoveredTopic> *removedTopic, const DDS_InstanceHandle_t *handle) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_precondition(SUBMODULE, handle == nullptr || !handle->isValid, return 0);
    return removeEntity(self, self->_subTopicList, self->_dataReaderList, false, changed, topic,
                        removedTopic, handle);
}

// NULL means that no endpoint of that list is on the topic now. The result belongs to the list and
// is good until the topic's last endpoint is removed.
struct ROUTERDiscoveredTopic *
ROUTERDdsDiscovery_lookupDiscoveredTopic(const ROUTERDiscoveredTopicList *list,
                                         const char *topicName) {
    ROUTERLog_preconditionNull(SUBMODULE, list, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, topicName, return nullptr);
    auto found = list->find(topicName);
    return found != list->end() ? found->second.get() : nullptr;
}

// The result stays owned by the registry and ends with the endpoint's removal.
struct ROUTERDiscoveredEntity *
ROUTERDdsDiscovery_lookupDiscoveredPublication(struct ROUTERDdsDiscovery *self,
                                               const DDS_InstanceHandle_t *handle) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, handle, return nullptr);
    auto found = self->_dataWriterList.find(keyOf(handle));
    return found != self->_dataWriterList.end() ? found->second.get() : nullptr;
}

struct ROUTERDiscoveredEntity *
ROUTERDdsDiscovery_lookupDiscoveredSubscription(struct ROUTERDdsDiscovery *self,
                                                const DDS_InstanceHandle_t *handle) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, handle, return nullptr);
    auto found = self->_dataReaderList.find(keyOf(handle));
    return found != self->_dataReaderList.end() ? found->second.get() : nullptr;
}

// Stores a copy of the subscription's filter, replacing an earlier one. The flag tells the two
// cases apart and is 1 only after an existing record was updated; NULL means the copy failed.
struct ROUTERSubscriptionFilterInfo *ROUTERDdsDiscovery_assertSubscriptionFilter(
    struct ROUTERDdsDiscovery *self, int *subscriptionAlreadyExists,
    const DDS_InstanceHandle_t *subscriptionHandle,
    const struct DDS_ContentFilterProperty_t *contentFilterProperty) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, subscriptionAlreadyExists, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, subscriptionHandle, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, contentFilterProperty, return nullptr);
    *subscriptionAlreadyExists = 0;
    auto found = self->_subscriptionFilterList.find(keyOf(subscriptionHandle));
    if (found != self->_subscriptionFilterList.end()) {
        // Copied into the existing record, so pointers to that record obtained earlier stay good
        // and see the new filter.
        if (DDS_ContentFilterProperty_t_copy(&found->second->contentFilterProperty,
                                             contentFilterProperty) != DDS_RETCODE_OK) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                "copy DDS_ContentFilterProperty_t");
            return nullptr;
        }
        *subscriptionAlreadyExists = 1;
        return found->second.get();
    }
    auto info = std::make_unique<ROUTERSubscriptionFilterInfo>();
    info->subscriptionHandle = *subscriptionHandle;
    // The copy needs an initialized destination.
    DDS_ContentFilterProperty_t_initialize(&info->contentFilterProperty);
    if (DDS_ContentFilterProperty_t_copy(&info->contentFilterProperty, contentFilterProperty) !=
        DDS_RETCODE_OK) {
        // The record is not in the list yet, so neither the removal nor the finalize of the
        // registry would release what the copy had allocated.
        DDS_ContentFilterProperty_t_finalize(&info->contentFilterProperty);
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "ROUTERSubscriptionFilterInfo");
        return nullptr;
    }
    ROUTERSubscriptionFilterInfo *result = info.get();
    self->_subscriptionFilterList.emplace(keyOf(subscriptionHandle), std::move(info));
    return result;
}

struct ROUTERSubscriptionFilterInfo *
ROUTERDdsDiscovery_lookUpSubscriptionFilter(struct ROUTERDdsDiscovery *self,
                                            const DDS_InstanceHandle_t *subscriptionHandle) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, subscriptionHandle, return nullptr);
    auto found = self->_subscriptionFilterList.find(keyOf(subscriptionHandle));
    return found != self->_subscriptionFilterList.end() ? found->second.get() : nullptr;
}

// Does nothing for a subscription without a filter. Otherwise the property is finalized before its
// record is erased, and pointers from earlier lookups end here.
void ROUTERDdsDiscovery_removeSubscriptionFilter(struct ROUTERDdsDiscovery *self,
                                                 const DDS_InstanceHandle_t *subscriptionHandle) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, subscriptionHandle, return );
    auto found = self->_subscriptionFilterList.find(keyOf(subscriptionHandle));
    if (found != self->_subscriptionFilterList.end()) {
        DDS_ContentFilterProperty_t_finalize(&found->second->contentFilterProperty);
        self->_subscriptionFilterList.erase(found);
    }
}

// Finds the discovered topic whose QoS summary a port can be configured from. The result is 0 only
// for a port with the wrong creation mode.
int ROUTERDdsDiscovery_lookUpTopicForAutoQos(const struct ROUTERCfgFileStreamPort *port,
                                             const ROUTERDiscoveredTopicList *list,
                                             const char *streamName, const char *endpoints,
                                             const struct ROUTERDiscoveredTopic **topic) {
    *topic = nullptr;
    if (port->creationMode != ROUTER_XML_STREAM_PORT_CREATION_MODE_ON_DOMAIN_MATCH) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s,
                            "auto_configure_qos requires creation_mode set to ON_DOMAIN_MATCH");
        return 0;
    }
    *topic = ROUTERDdsDiscovery_lookupDiscoveredTopic(list, streamName);
    // Still a success: the result is 1 with a NULL topic, so the caller has to look at both.
    if (*topic == nullptr) {
        ROUTERLog_local(SUBMODULE, ROUTER_LOG_DDS_AUTO_QOS_ENDPOINTS_LEFT_ss, endpoints,
                        streamName);
    }
    return 1;
}
