/*
 * Builds the run-time record of one participant from XML parser callbacks and answers queries on
 * it. PERSISTENCECfgFileParticipant_new creates the object with the domain id of the attribute,
 * the start and end callbacks then fill in the rest, and finalize releases what they collected. A
 * durable subscription is assembled in _currentDurableSubscription and moves to the
 * durableSubscriptions list when its element closes. Topic sets are not stored here: they are
 * found by walking the XML tree and reading the user object of a node. getQos and assertCachedQos
 * share the cached QoS under the manager's mutex.
 */
#include "persistence/cfgManager/CfgFileParticipant.h"

#include "dds/DomainParticipantFactory.h"
#include "ddsxml/QosProvider.h"
#include "osapi/Heap.h"
#include "osapi/ObjectLifeCycle.hpp"
#include "persistence/cfgManager/CfgFileManager.h"
#include "persistence/cfgManager/CfgFileTopicSet.h"
#include "persistence/cfgManager/CfgFileXml.h"
#include "persistence/common/Holders.h"
#include "persistence/common/PersistenceLog.h"

#include <climits>
#include <cstring>

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_CONFIG

namespace {

// Maps an XML node to the topic set attached as its user object. A null node gives null, so
// callers can pass a lookup result straight in.
PERSISTENCECfgFileTopicSet *topicSetOf(DDS_XMLObject *xmlObject) {
    return xmlObject != nullptr
               ? static_cast<PERSISTENCECfgFileTopicSet *>(DDS_XMLObject_get_user_object(xmlObject))
               : nullptr;
}

// Releases one node with both strings and does not follow its next pointer, so a caller walking
// the list must read next beforehand. Null is accepted, which lets callers pass
// _currentDurableSubscription untested.
void freeDurableSubscription(PERSISTENCECfgDurableSubscription *subscription) {
    if (subscription != nullptr) {
        DDS_String_free(subscription->name);
        DDS_String_free(subscription->topicName);
        QELOsapiHeap_free(subscription);
    }
}

// A domain id read as an unsigned number that must fit the signed id.
bool readDomainId(const char *text, DDS_DomainId_t *domainId, struct DDS_XMLContext *context) {
    // A failed conversion is reported through context->error, so the value means nothing until
    // that flag has been checked. *domainId is written as the last step, which leaves the caller's
    // earlier value in place on either failure.
    const DDS_UnsignedLong value = DDS_XMLHelper_str_to_unsigned_int(text, context);
    if (context->error) {
        return false;
    }
    // With a 32-bit int, 2147483647 passes and 2147483648 is refused; the cast would turn the
    // latter into a negative id.
    if (value > static_cast<DDS_UnsignedLong>(INT_MAX)) {
        PERSISTENCECfgFileXml_parseError(context, "invalid domain ID");
        return false;
    }
    *domainId = static_cast<DDS_DomainId_t>(value);
    return true;
}

} // namespace

extern "C" {

// Leaves an object that already carries the mark as it is and returns 1, so a repeated call keeps
// its contents. _init is read before the storage is cleared, so fresh memory must not happen to
// hold the mark.
int PERSISTENCECfgFileParticipant_initialize(struct PERSISTENCECfgFileParticipant *self,
                                             DDS_XMLObject *xmlObject,
                                             struct PERSISTENCECfgFileManager *manager,
                                             DDS_DomainId_t domainId) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    if (self->_init == PERSISTENCE_INIT_MARK) {
        return 1;
    }
    // Clearing must precede the QoS initialisation, which it would otherwise wipe. The zeros also
    // give an empty subscription list and an unset cache flag.
    std::memset(self, 0, sizeof(*self));
    self->_xmlObject = xmlObject;
    self->cfgFileManager = manager;
    self->domainId = domainId;
    if (DDS_DomainParticipantQos_initialize(&self->cachedInputParticipantQos) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s,
                                 "cached input DomainParticipantQos");
        return 0;
    }
    // The mark is set last: after a failed QoS initialisation the object stays unmarked and
    // finalize leaves it alone.
    self->_init = PERSISTENCE_INIT_MARK;
    return 1;
}

void *PERSISTENCECfgFileParticipant_new(void *classData, DDS_XMLObject *xmlObject,
                                        struct DDS_XMLContext *context) {
    PERSISTENCELog_preconditionNull(SUBMODULE, xmlObject, return nullptr);
    PERSISTENCELog_preconditionNull(SUBMODULE, context, return nullptr);
    DDS_DomainId_t domainId = -1;
    const char *attribute =
        QELXMLUTILSObject_getAttribute(DDS_XMLObject_get_element(xmlObject), "domain_id");
    // The attribute is parsed before the object is allocated, so a bad id returns null with
    // nothing to release. An absent attribute is no error: -1 is passed on.
    if (attribute != nullptr && !readDomainId(attribute, &domainId, context)) {
        return nullptr;
    }
    return qel::osapi::newObject(PERSISTENCELog_path(SUBMODULE),
                                 "PERSISTENCECfgFileParticipant object",
                                 PERSISTENCECfgFileParticipant_initialize, xmlObject,
                                 static_cast<PERSISTENCECfgFileManager *>(classData), domainId);
}

// Opens the state that onEndElement later fills and closes: durable_subscriptions raises a flag,
// and an element tag under that flag starts a new subscription. Other tags are ignored.
void PERSISTENCECfgFileParticipant_onStartElement(void *object, const char *tagName,
                                                  const QELXMLUTILSObject *element,
                                                  struct DDS_XMLContext *context) {
    (void)element;
    PERSISTENCELog_preconditionNull(SUBMODULE, object, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, tagName, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, context, return );
    auto *self = static_cast<PERSISTENCECfgFileParticipant *>(object);
    if (std::strcmp(tagName, "durable_subscriptions") == 0) {
        self->_inDurableSubscriptions = 1;
    } else if (std::strcmp(tagName, "element") == 0 && self->_inDurableSubscriptions) {
        // A subscription that was started but never appended is dropped here, as overwriting the
        // pointer would leak it. The pointer is cleared at once because the allocation below can
        // fail, and finalize would then free the old node again.
        freeDurableSubscription(self->_currentDurableSubscription);
        self->_currentDurableSubscription = nullptr;
        auto *subscription = qel::osapi::allocateObject<PERSISTENCECfgDurableSubscription>(
            PERSISTENCELog_path(SUBMODULE));
        // The callback returns nothing, so an allocation failure reaches the parser through
        // context->error.
        if (subscription == nullptr) {
            context->error = 1;
            return;
        }
        // Applies when no quorum_count follows. The strings and next are not set here, so freeing
        // and appending rely on allocateObject returning zeroed storage.
        subscription->quorumCount = 1;
        self->_currentDurableSubscription = subscription;
    }
}

// Stores the text of a closed element. The tags name, topic_name and element take effect just
// while a subscription is open, so the same tags elsewhere are ignored.
void PERSISTENCECfgFileParticipant_onEndElement(void *object, const char *tagName,
                                                const char *elementText,
                                                struct DDS_XMLContext *context) {
    PERSISTENCELog_preconditionNull(SUBMODULE, object, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, tagName, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, elementText, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, context, return );
    auto *self = static_cast<PERSISTENCECfgFileParticipant *>(object);
    PERSISTENCECfgDurableSubscription *current = self->_currentDurableSubscription;
    if (std::strcmp(tagName, "domain_id") == 0) {
        // The result can be dropped: on failure domainId keeps its value and the error is reported
        // through the context.
        readDomainId(elementText, &self->domainId, context);
    } else if (std::strcmp(tagName, "name") == 0 && current != nullptr) {
        PERSISTENCECfgFileXml_copyText(&current->name, elementText, "durable subscription name",
                                       context);
    } else if (std::strcmp(tagName, "topic_name") == 0 && current != nullptr) {
        PERSISTENCECfgFileXml_copyText(&current->topicName, elementText,
                                       "durable subscription topic name", context);
    } else if (std::strcmp(tagName, "quorum_count") == 0) {
        // Unlike a stray name, a quorum outside an open subscription is reported as an error.
        if (current == nullptr) {
            PERSISTENCECfgFileXml_parseError(
                context, "quorum_count should be inside durable_subscriptions element");
            return;
        }
        // Held in a local until both checks pass, so a rejected text leaves the quorum at its
        // former value, which is 1 unless an earlier quorum_count changed it.
        const DDS_Long quorum = DDS_XMLHelper_str_to_int(elementText, context);
        if (context->error) {
            return;
        }
        if (quorum <= 0) {
            PERSISTENCECfgFileXml_parseError(context,
                                             "unexpected value for quorum_count; cannot be "
                                             "UNLIMITED");
            return;
        }
        current->quorumCount = quorum;
    } else if (std::strcmp(tagName, "element") == 0 && current != nullptr) {
        // Appends at the tail. last points at the link to fill, not at a node, so an empty list
        // needs no special case: with A and B present it stops at B's next, with none it stays on
        // durableSubscriptions itself.
        PERSISTENCECfgDurableSubscription **last = &self->durableSubscriptions;
        while (*last != nullptr) {
            last = &(*last)->next;
        }
        *last = current;
        // The list owns the node from here on. Keeping the pointer would let the next element tag
        // or finalize free a node that is still linked.
        self->_currentDurableSubscription = nullptr;
    } else if (std::strcmp(tagName, "durable_subscriptions") == 0) {
        // Later element tags belong to other sequences and must not start a subscription.
        self->_inDurableSubscriptions = 0;
    }
}

// Releases the subscriptions and the cached QoS. An object without the mark is skipped, so a
// second call does nothing.
void PERSISTENCECfgFileParticipant_finalize(struct PERSISTENCECfgFileParticipant *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return );
    if (self->_init != PERSISTENCE_INIT_MARK) {
        return;
    }
    while (self->durableSubscriptions != nullptr) {
        // Read before the node is freed, since the link lives inside it.
        PERSISTENCECfgDurableSubscription *next = self->durableSubscriptions->next;
        freeDurableSubscription(self->durableSubscriptions);
        self->durableSubscriptions = next;
    }
    // Non-null when parsing stopped between the start and the end of an element; such a node is on
    // no list and needs its own release.
    freeDurableSubscription(self->_currentDurableSubscription);
    self->_currentDurableSubscription = nullptr;
    // A failure is logged and the teardown goes on, so the object still ends up marked as
    // finalised.
    if (DDS_DomainParticipantQos_finalize(&self->cachedInputParticipantQos) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                 "finalize cached input DDS_DomainParticipantQos");
    }
    self->_xmlObject = nullptr;
    self->_init = PERSISTENCE_FINALIZED_MARK;
}

void PERSISTENCECfgFileParticipant_delete(struct PERSISTENCECfgFileParticipant *self) {
    qel::osapi::deleteObject(PERSISTENCELog_path(SUBMODULE), self,
                             PERSISTENCECfgFileParticipant_finalize);
}

const char *
PERSISTENCECfgFileParticipant_getName(const struct PERSISTENCECfgFileParticipant *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    return PERSISTENCECfgFileXml_getName(self->_xmlObject);
}

struct PERSISTENCECfgFileTopicSet *
PERSISTENCECfgFileParticipant_getFirstTopicSet(const struct PERSISTENCECfgFileParticipant *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    return topicSetOf(
        PERSISTENCECfgFileXml_getChild(self->_xmlObject, "persistence_group", nullptr));
}

// Continues from the XML node held by the given topic set, so a walk needs neither the participant
// nor a cursor. A finalised topic set has lost that node and cannot serve as a starting point.
struct PERSISTENCECfgFileTopicSet *
PERSISTENCECfgFileParticipant_getNextTopicSet(const struct PERSISTENCECfgFileTopicSet *topicSet) {
    PERSISTENCELog_preconditionNull(SUBMODULE, topicSet, return nullptr);
    return topicSetOf(
        PERSISTENCECfgFileXml_getNextSibling(topicSet->_xmlObject, "persistence_group"));
}

struct PERSISTENCECfgFileTopicSet *
PERSISTENCECfgFileParticipant_getTopicSetByName(const struct PERSISTENCECfgFileParticipant *self,
                                                const char *topicSetName) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    PERSISTENCELog_preconditionNull(SUBMODULE, topicSetName, return nullptr);
    for (PERSISTENCECfgFileTopicSet *topicSet =
             PERSISTENCECfgFileParticipant_getFirstTopicSet(self);
         topicSet != nullptr; topicSet = PERSISTENCECfgFileParticipant_getNextTopicSet(topicSet)) {
        const char *name = PERSISTENCECfgFileTopicSet_getName(topicSet);
        // A group without a name is passed over, since strcmp must not be given null.
        if (name != nullptr && std::strcmp(name, topicSetName) == 0) {
            return topicSet;
        }
    }
    return nullptr;
}

DDS_XMLObject *
PERSISTENCECfgFileParticipant_getXmlQos(const struct PERSISTENCECfgFileParticipant *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    return PERSISTENCECfgFileXml_getChild(self->_xmlObject, "domain_participant_qos",
                                          "participant_qos");
}

// Holds the mutex over both the choice of source and the copy, so that a concurrent
// assertCachedQos cannot change the cache midway.
int PERSISTENCECfgFileParticipant_getQos(struct PERSISTENCECfgFileParticipant *self,
                                         struct DDS_DomainParticipantQos *participantQos) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, participantQos, return 0);
    PERSISTENCECfgMutexGuard guard(self->cfgFileManager);
    if (!guard.held()) {
        return 0;
    }
    int ok = 1;
    const DDS_DomainParticipantQos *source = nullptr;
    DDS_XMLObject *xmlQos = PERSISTENCECfgFileParticipant_getXmlQos(self);
    if (self->validCachedInputParticipantQos) {
        source = &self->cachedInputParticipantQos;
    } else if (xmlQos != nullptr) {
        source = DDS_XMLParticipantQos_get_dds_qos(xmlQos);
    }
    if (source != nullptr) {
        if (DDS_DomainParticipantQos_copy(participantQos, source) != DDS_RETCODE_OK) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                     "copy DDS_DomainParticipantQos");
            ok = 0;
        }
    } else if (xmlQos != nullptr) {
        // The element exists but gave no QoS. That is an error and not a reason to use the factory
        // default, which would hide the configuration problem.
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy DDS_DomainParticipantQos");
        ok = 0;
    } else if (DDS_DomainParticipantFactory_get_default_participant_qos(
                   DDS_TheParticipantFactory, participantQos) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s,
                                 "default DDS_DomainParticipantQos");
        ok = 0;
    }
    // A failed unlock turns the result into 0 even though participantQos may already have been
    // filled.
    if (!guard.leave()) {
        ok = 0;
    }
    return ok;
}

// Stores a copy of the given QoS, which getQos prefers to the document from then on. The XML
// element itself is left untouched.
int PERSISTENCECfgFileParticipant_assertCachedQos(
    struct PERSISTENCECfgFileParticipant *self,
    const struct DDS_DomainParticipantQos *domainParticipantQos) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, domainParticipantQos, return 0);
    PERSISTENCECfgMutexGuard guard(self->cfgFileManager);
    if (!guard.held()) {
        return 0;
    }
    int ok = 1;
    if (DDS_DomainParticipantQos_copy(&self->cachedInputParticipantQos, domainParticipantQos) !=
        DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy DDS_DomainParticipantQos");
        ok = 0;
    } else {
        // Raised after a successful copy, so a failed first call leaves getQos with the document
        // or the factory default.
        self->validCachedInputParticipantQos = 1;
    }
    if (!guard.leave()) {
        ok = 0;
    }
    return ok;
}

} // extern "C"
