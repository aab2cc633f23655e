/*
 * Holds the settings of one persistence group, decides which topics belong to it and supplies its
 * publisher and subscriber QoS. PERSISTENCECfgFileTopicSet_new builds the object from its XML
 * element, and onEndElement passes recognised child tags to the group settings. Publisher and
 * subscriber QoS come from a cached copy when one was asserted, otherwise from the document,
 * otherwise from the built-in default, and the copying runs under the manager's mutex. The adapt
 * functions take such a QoS, switch off automatic enabling and, for publishers with
 * synchronisation on, extend the partition list with prefixed names.
 */
#include "persistence/cfgManager/CfgFileTopicSet.h"
#include "osapi/ObjectLifeCycle.hpp"
#include "persistence/cfgManager/CfgFileGroupSettings.h"
#include "persistence/cfgManager/CfgNumber.h"

#include "ddsxml/QosProvider.h"
#include "osapi/Heap.h"
#include "osapi/Utility.h"
#include "persistence/cfgManager/CfgFileManager.h"
#include "persistence/cfgManager/CfgFileXml.h"
#include "persistence/common/Holders.h"
#include "persistence/common/PersistenceLog.h"
#include "persistence/sync/SyncContentFilterBuilder.h"
#include "reda/String.h"

#include <cstring>

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_CONFIG

namespace {

// Size of the buffer for a prefixed partition name, terminating null included, so prefix and name
// together may take up to 255 characters.
constexpr int kSyncPartitionNameMax = 256;

// The source of a group's entity QoS: the cache when set, else the document's element.
template <typename Qos>
int getGroupQos(PERSISTENCECfgFileTopicSet *self, Qos *qos, const Qos *cached, int cacheValid,
                DDS_XMLObject *xmlQos, Qos *(*resolve)(DDS_XMLObject *),
                DDS_ReturnCode_t (*copy)(Qos *, const Qos *), DDS_ReturnCode_t (*initialize)(Qos *),
                DDS_ReturnCode_t (*finalize)(Qos *), const char *copyText,
                const char *finalizeText) {
    // One body serves publishers and subscribers, with the differing DDS calls passed in as
    // function pointers. qos must already be initialised by the caller, since it is either copied
    // over or, when there is no source, finalised and initialised again.
    return PERSISTENCECfgMutex_run(self->cfgFileManager, [&] {
        const Qos *source = cacheValid ? cached : nullptr;
        // The document is consulted just when there is no valid cache. An element that cannot be
        // resolved fails the call instead of falling through to the default, so a configuration
        // problem does not go unnoticed.
        if (source == nullptr && xmlQos != nullptr) {
            source = resolve(xmlQos);
            if (source == nullptr) {
                PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, copyText);
                return false;
            }
        }
        if (source != nullptr) {
            if (copy(qos, source) != DDS_RETCODE_OK) {
                PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, copyText);
                return false;
            }
            return true;
        }
        // Neither: the built-in default, not a profile's.
        if (finalize(qos) != DDS_RETCODE_OK || initialize(qos) != DDS_RETCODE_OK) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, finalizeText);
            return false;
        }
        return true;
    });
}

// Replaces the string through the element's reference, so the result belongs to the sequence. The
// index must lie below the current length, which is why callers set the length first.
bool setPartitionName(DDS_StringSeq *names, DDS_Long index, const char *name) {
    if (DDS_String_replace(DDS_StringSeq_get_reference(names, index), name) == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "partition name");
        return false;
    }
    return true;
}

// The default partition (the empty name) has its own synchronisation partition.
bool setDefaultPartitions(DDS_PartitionQosPolicy *dst, bool includeSrc) {
    // With includeSrc the default partition takes index 0 and the prefix index 1; without it the
    // prefix stands alone at index 0. length - 1 is the slot of the prefix in both cases: 2 - 1 =
    // 1 and 1 - 1 = 0.
    const DDS_Long length = includeSrc ? 2 : 1;
    if (!DDS_StringSeq_ensure_length(&dst->name, length, length)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_SET_TEMPLATE, "partition QoS name");
        return false;
    }
    // In DDS an empty partition list means the default partition, but a list with entries no
    // longer implies it. The explicit first entry keeps the original membership when includeSrc is
    // set.
    return (!includeSrc || setPartitionName(&dst->name, 0, "")) &&
           setPartitionName(&dst->name, length - 1, PERSISTENCE_SYNC_PARTITION_PREFIX);
}

// Appends to `dst` from position `next` on the synchronisation partition of each of the `count`
// names that is no pattern.
bool appendSyncPartitions(DDS_PartitionQosPolicy *dst, const DDS_PartitionQosPolicy *names,
                          DDS_Long count, DDS_Long next) {
    // For A, a pattern and B with next at 3, the prefixed A lands at 3 and the prefixed B at 4,
    // giving length 5. A skipped pattern leaves no gap because next advances after a name is
    // written. names may be the same policy as dst: next then starts at count, beyond the indexes
    // read here.
    for (DDS_Long index = 0; index < count; ++index) {
        char **reference = DDS_StringSeq_get_reference(&names->name, index);
        // A missing name stops the work, but names appended before it stay in dst, so callers must
        // treat the list as incomplete after a false result.
        if (reference == nullptr || *reference == nullptr) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE, "partition name");
            return false;
        }
        const char *name = *reference;
        // A pattern can match many partitions and names none of them, so there is no single name
        // to put the prefix on.
        if (REDAString_isPattern(name)) {
            continue;
        }
        // The prefixed name is built in a local buffer before dst changes its length, so name is
        // not read once the sequence has been altered.
        char syncName[kSyncPartitionNameMax];
        if (!QELOsapiUtility_snprintf(syncName, kSyncPartitionNameMax,
                                      PERSISTENCE_SYNC_PARTITION_PREFIX "%s", name)) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_SET_TEMPLATE, "partition name");
            return false;
        }
        // Sets the length to just past the slot about to be written. When a list is rewritten from
        // position 0, the first pass cuts it, for example from three names to one, and later
        // passes let it grow again.
        if (!DDS_StringSeq_set_length(&dst->name, next + 1)) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_SET_TEMPLATE,
                                     "partition QoS length");
            return false;
        }
        if (!setPartitionName(&dst->name, next, syncName)) {
            return false;
        }
        ++next;
    }
    return true;
}

// Handles four cases, given by whether dst and src are the same policy and whether the source
// names are kept. scratch must come in initialised, and the caller finalises it whatever the
// result.
bool updatePartitions(DDS_PartitionQosPolicy *dst, const DDS_PartitionQosPolicy *src,
                      bool includeSrc, DDS_PartitionQosPolicy *scratch) {
    const bool inPlace = dst == src;
    // A separate destination starts from an empty list, so that its old names do not survive. Done
    // in place, this would destroy the source names before they are read.
    if (!inPlace) {
        DDS_StringSeq_finalize(&dst->name);
        DDS_StringSeq_initialize(&dst->name);
    }
    const DDS_Long count = DDS_StringSeq_get_length(&src->name);
    // No names means the default partition. The general path would loop zero times and add no
    // synchronisation partition for it.
    if (count == 0) {
        return setDefaultPartitions(dst, includeSrc);
    }
    const DDS_PartitionQosPolicy *names = src;
    if (inPlace && !includeSrc) {
        // The list is rewritten from position 0: read the names from a copy.
        if (DDS_StringSeq_copy(&scratch->name, &src->name) == nullptr) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "partition QoS");
            return false;
        }
        names = scratch;
    } else if (!inPlace && includeSrc) {
        // The originals take positions 0 to count - 1 and the prefixed names follow. In place with
        // includeSrc neither branch runs, because the originals are already where they belong.
        if (DDS_StringSeq_copy(&dst->name, &src->name) == nullptr) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "partition QoS");
            return false;
        }
    }
    // Reserves room for the kept names plus one prefixed name for each, so three names get a
    // maximum of 6. The doubling goes through a helper whose failure is checked, since twice a
    // very large count does not fit a DDS_Long.
    DDS_Long maximum = 0;
    if (!PERSISTENCECfgNumber_multiply<DDS_Long>(2, count, &maximum) ||
        !DDS_StringSeq_set_maximum(&dst->name, maximum)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_SET_TEMPLATE,
                                 "partition QoS maximum");
        return false;
    }
    // Kept names push the starting position behind them, to 3 for three names; otherwise writing
    // starts at 0.
    return appendSyncPartitions(dst, names, count, includeSrc ? count : 0);
}

} // namespace

extern "C" {

// Returns 1 without touching an object that already carries the mark. Storage is cleared before
// the setting defaults are applied, as the reverse order would erase them.
int PERSISTENCECfgFileTopicSet_initialize(struct PERSISTENCECfgFileTopicSet *self,
                                          DDS_XMLObject *xmlObject,
                                          struct PERSISTENCECfgFileManager *manager,
                                          const char *filter) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    if (self->_init == PERSISTENCE_INIT_MARK) {
        return 1;
    }
    std::memset(self, 0, sizeof(*self));
    self->_xmlObject = xmlObject;
    self->cfgFileManager = manager;
    PERSISTENCECfgFileGroupSetting_setDefaults(self);
    // Without a filter attribute the group gets the match-all pattern, so self->filter is non-null
    // after success and PERSISTENCECfgFileTopicSet_contains can use it untested.
    const char *accepted = filter != nullptr ? filter : "*";
    // The object owns this duplicate and finalize frees it, so the attribute text need not outlive
    // the call.
    self->filter = DDS_String_dup(accepted);
    if (self->filter == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_LOG_FAILED_TO_ALLOCATE_BYTES_sz, accepted,
                                 std::strlen(accepted));
        return 0;
    }
    // Both caches are initialised even though no QoS is cached yet: the assertCached functions
    // copy into them, and finalize releases them whether or not they were used.
    DDS_PublisherQos_initialize(&self->cachedPublisherQos);
    DDS_SubscriberQos_initialize(&self->cachedSubscriberQos);
    // Set last, so that finalize skips an object whose filter could not be duplicated.
    self->_init = PERSISTENCE_INIT_MARK;
    return 1;
}

// The parse context goes unused because the filter is taken as plain text, with no conversion to
// report on. A missing attribute is passed on as null and resolved in initialize.
void *PERSISTENCECfgFileTopicSet_new(void *classData, DDS_XMLObject *xmlObject,
                                     struct DDS_XMLContext *context) {
    (void)context;
    PERSISTENCELog_preconditionNull(SUBMODULE, xmlObject, return nullptr);
    const char *filter =
        QELXMLUTILSObject_getAttribute(DDS_XMLObject_get_element(xmlObject), "filter");
    return qel::osapi::newObject(PERSISTENCELog_path(SUBMODULE),
                                 "PERSISTENCECfgFileTopicSet object",
                                 PERSISTENCECfgFileTopicSet_initialize, xmlObject,
                                 static_cast<PERSISTENCECfgFileManager *>(classData), filter);
}

void PERSISTENCECfgFileTopicSet_onEndElement(void *object, const char *tagName,
                                             const char *elementText,
                                             struct DDS_XMLContext *context) {
    PERSISTENCELog_preconditionNull(SUBMODULE, object, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, tagName, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, elementText, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, context, return );
    auto *self = static_cast<PERSISTENCECfgFileTopicSet *>(object);
    // The tag selects a setting, and that setting decides how the text is read and where it is
    // stored, so this callback needs no branch of its own for it. A tag without a setting is
    // ignored and raises no error.
    const PERSISTENCECfgFileGroupSetting *setting = PERSISTENCECfgFileGroupSetting_find(tagName);
    if (setting != nullptr) {
        PERSISTENCECfgFileGroupSetting_read(setting, self, elementText, context);
    }
}

// Releases the three filter strings and both QoS caches. The mark is replaced at the end, so a
// second call returns early and frees nothing twice.
void PERSISTENCECfgFileTopicSet_finalize(struct PERSISTENCECfgFileTopicSet *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return );
    if (self->_init != PERSISTENCE_INIT_MARK) {
        return;
    }
    DDS_String_free(self->filter);
    DDS_String_free(self->denyFilter);
    DDS_String_free(self->contentFilter);
    self->filter = self->denyFilter = self->contentFilter = nullptr;
    // A failure on one cache is logged and does not keep the other from being released.
    if (DDS_PublisherQos_finalize(&self->cachedPublisherQos) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "finalize cached PublisherQos");
    }
    if (DDS_SubscriberQos_finalize(&self->cachedSubscriberQos) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "finalize cached SubscriberQos");
    }
    self->_xmlObject = nullptr;
    self->_init = PERSISTENCE_FINALIZED_MARK;
}

void PERSISTENCECfgFileTopicSet_delete(struct PERSISTENCECfgFileTopicSet *self) {
    qel::osapi::deleteObject(PERSISTENCELog_path(SUBMODULE), self,
                             PERSISTENCECfgFileTopicSet_finalize);
}

const char *PERSISTENCECfgFileTopicSet_getName(const struct PERSISTENCECfgFileTopicSet *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    return PERSISTENCECfgFileXml_getName(self->_xmlObject);
}

// A topic belongs to the group when it matches an entry of the comma-separated filter and no entry
// of denyFilter. With filter "Square,Circle" and denyFilter "Circle", Square gives 1 and Circle
// gives 0, so a denial outweighs a match.
int PERSISTENCECfgFileTopicSet_contains(const struct PERSISTENCECfgFileTopicSet *self,
                                        const char *topicName) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, topicName, return 0);
    if (!REDAString_hasMatchingElement(self->filter, topicName, ',')) {
        return 0;
    }
    // A null denyFilter means nothing is excluded, and the test keeps null away from the matcher.
    return self->denyFilter == nullptr ||
                   !REDAString_hasMatchingElement(self->denyFilter, topicName, ',')
               ? 1
               : 0;
}

// Hands out the XML node itself, unresolved and without taking the mutex, unlike getPublisherQos.
// Two tag spellings are accepted.
DDS_XMLObject *
PERSISTENCECfgFileTopicSet_getDataWriterQos(const struct PERSISTENCECfgFileTopicSet *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    return PERSISTENCECfgFileXml_getChild(self->_xmlObject, "writer_qos", "datawriter_qos");
}

DDS_XMLObject *
PERSISTENCECfgFileTopicSet_getDataReaderQos(const struct PERSISTENCECfgFileTopicSet *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    return PERSISTENCECfgFileXml_getChild(self->_xmlObject, "reader_qos", "datareader_qos");
}

// The null last argument means there is no second spelling for this tag.
DDS_XMLObject *
PERSISTENCECfgFileTopicSet_getTopicQos(const struct PERSISTENCECfgFileTopicSet *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    return PERSISTENCECfgFileXml_getChild(self->_xmlObject, "topic_qos", nullptr);
}

// Serves as the document source for getPublisherQos. When it gives null and no cache is set, the
// caller ends up with the built-in default.
DDS_XMLObject *
PERSISTENCECfgFileTopicSet_getXmlPublisherQos(const struct PERSISTENCECfgFileTopicSet *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    return PERSISTENCECfgFileXml_getChild(self->_xmlObject, "publisher_qos", nullptr);
}

DDS_XMLObject *
PERSISTENCECfgFileTopicSet_getXmlSubscriberQos(const struct PERSISTENCECfgFileTopicSet *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    return PERSISTENCECfgFileXml_getChild(self->_xmlObject, "subscriber_qos", nullptr);
}

// publisherQos must be initialised on entry, because getGroupQos copies over it or finalises it
// first.
int PERSISTENCECfgFileTopicSet_getPublisherQos(struct PERSISTENCECfgFileTopicSet *self,
                                               struct DDS_PublisherQos *publisherQos) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, publisherQos, return 0);
    return getGroupQos(self, publisherQos, &self->cachedPublisherQos, self->validCachedPublisherQos,
                       PERSISTENCECfgFileTopicSet_getXmlPublisherQos(self),
                       DDS_XMLPublisherQos_get_dds_qos, DDS_PublisherQos_copy,
                       DDS_PublisherQos_initialize, DDS_PublisherQos_finalize, "copy PublisherQos",
                       "finalize PublisherQos");
}

// Same path as getPublisherQos with the subscriber calls plugged in, so the order of sources and
// the demand for an initialised argument hold here too.
int PERSISTENCECfgFileTopicSet_getSubscriberQos(struct PERSISTENCECfgFileTopicSet *self,
                                                struct DDS_SubscriberQos *subscriberQos) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, subscriberQos, return 0);
    return getGroupQos(
        self, subscriberQos, &self->cachedSubscriberQos, self->validCachedSubscriberQos,
        PERSISTENCECfgFileTopicSet_getXmlSubscriberQos(self), DDS_XMLSubscriberQos_get_dds_qos,
        DDS_SubscriberQos_copy, DDS_SubscriberQos_initialize, DDS_SubscriberQos_finalize,
        "copy SubscriberQos", "finalize SubscriberQos");
}

// Keeps a copy that getPublisherQos prefers to the document from then on; the caller's object is
// just read.
int PERSISTENCECfgFileTopicSet_assertCachedPublisherQos(
    struct PERSISTENCECfgFileTopicSet *self, const struct DDS_PublisherQos *publisherQos) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, publisherQos, return 0);
    return PERSISTENCECfgMutex_run(self->cfgFileManager, [&] {
        if (DDS_PublisherQos_copy(&self->cachedPublisherQos, publisherQos) != DDS_RETCODE_OK) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy PublisherQos");
            return false;
        }
        // Raised after the copy has succeeded, so a failed first call does not make
        // getPublisherQos use a cache that was never filled.
        self->validCachedPublisherQos = 1;
        return true;
    });
}

// Subscriber twin of assertCachedPublisherQos, with a flag of its own: caching one kind of QoS
// leaves the other on its document or default source.
int PERSISTENCECfgFileTopicSet_assertCachedSubscriberQos(
    struct PERSISTENCECfgFileTopicSet *self, const struct DDS_SubscriberQos *subscriberQos) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, subscriberQos, return 0);
    return PERSISTENCECfgMutex_run(self->cfgFileManager, [&] {
        if (DDS_SubscriberQos_copy(&self->cachedSubscriberQos, subscriberQos) != DDS_RETCODE_OK) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy SubscriberQos");
            return false;
        }
        self->validCachedSubscriberQos = 1;
        return true;
    });
}

// Both arguments may be the same object; the copy is then skipped and the changes are made in
// place. After a 0 result the destination may already be partly changed.
int PERSISTENCECfgFileTopicSet_adaptPublisherQos(struct DDS_PublisherQos *dstPublisherQos,
                                                 const struct DDS_PublisherQos *srcPublisherQos,
                                                 int isSyncEnabled) {
    PERSISTENCELog_preconditionNull(SUBMODULE, dstPublisherQos, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, srcPublisherQos, return 0);
    if (dstPublisherQos != srcPublisherQos &&
        DDS_PublisherQos_copy(dstPublisherQos, srcPublisherQos) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "publisher QoS");
        return 0;
    }
    // Entities created from a publisher with this QoS stay disabled until they are enabled
    // explicitly.
    dstPublisherQos->entity_factory.autoenable_created_entities = DDS_BOOLEAN_FALSE;
    // Source and destination are the same list, and the last argument keeps the original names, so
    // the publisher stays in its own partitions and also joins the prefixed ones. A and B become
    // A, B, prefixed A and prefixed B.
    if (isSyncEnabled && !PERSISTENCECfgFileTopicSet_updatePartitionsForSync(
                             &dstPublisherQos->partition, &dstPublisherQos->partition, 1)) {
        PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_LOG_FAILED_TO_UPDATE_s,
                                 "publisher partition QoS");
        return 0;
    }
    return 1;
}

// Follows adaptPublisherQos without the partition step, so a subscriber keeps the partitions of
// its source whether or not synchronisation is in use.
int PERSISTENCECfgFileTopicSet_adaptSubscriberQos(
    struct DDS_SubscriberQos *dstSubscriberQos, const struct DDS_SubscriberQos *srcSubscriberQos) {
    PERSISTENCELog_preconditionNull(SUBMODULE, dstSubscriberQos, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, srcSubscriberQos, return 0);
    if (dstSubscriberQos != srcSubscriberQos &&
        DDS_SubscriberQos_copy(dstSubscriberQos, srcSubscriberQos) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "subscriber QoS");
        return 0;
    }
    dstSubscriberQos->entity_factory.autoenable_created_entities = DDS_BOOLEAN_FALSE;
    return 1;
}

// Source and destination may be the same policy. includeSrcPartitions decides whether the original
// names stay in front of the prefixed ones.
int PERSISTENCECfgFileTopicSet_updatePartitionsForSync(
    struct DDS_PartitionQosPolicy *dstPartitionQos,
    const struct DDS_PartitionQosPolicy *srcPartitionQos, int includeSrcPartitions) {
    PERSISTENCELog_preconditionNull(SUBMODULE, dstPartitionQos, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, srcPartitionQos, return 0);
    // Created and finalised here so that an early return inside updatePartitions cannot leak it.
    // It stays empty unless a list is rewritten in place without its source names.
    DDS_PartitionQosPolicy scratch;
    DDS_StringSeq_initialize(&scratch.name);
    const bool ok =
        updatePartitions(dstPartitionQos, srcPartitionQos, includeSrcPartitions != 0, &scratch);
    DDS_StringSeq_finalize(&scratch.name);
    return ok ? 1 : 0;
}

} // extern "C"
