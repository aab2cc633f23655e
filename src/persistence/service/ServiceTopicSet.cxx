/* A persistence group at run time: its persisted topics, the entities they share and the walks
 * over them. */
#include "persistence/service/ServiceTopicSet.h"
#include "osapi/ObjectLifeCycle.hpp"

#include "dds/DataReader.h"
#include "dds/DataWriter.h"
#include "dds/DomainParticipant.h"
#include "dds/Publisher.h"
#include "dds/Subscriber.h"
#include "ddsxml/QosProvider.h"
#include "persistence/cfgManager/CfgFileApplication.h"
#include "persistence/cfgManager/CfgFileManager.h"
#include "persistence/cfgManager/CfgFileTopicSet.h"
#include "persistence/common/Counts.h"
#include "persistence/common/Holders.h"
#include "persistence/common/PersistenceLog.h"
#include "persistence/service/ServicePubSub.h"
#include "persistence/service/ServiceReadThread.h"
#include "persistence/service/ServiceTopic.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <vector>

// Keeps the runtime topics of one configured persistence group in a sorted list, together with the
// publishers and subscribers they may share on each DDS participant. Creating a group checks its
// writer history settings and may start one shared read thread; a participant's shared entities
// are then made on request, and finished topics are inserted by name and participant. Lookups,
// counters and acknowledgment waits walk that list directly, while insertion, the visitor and the
// live QoS calls go through the configuration mutex. Shutdown flags and disables the topics before
// stopping the read thread, and deletion removes the topics before the entities they may share.
#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_SERVICE

namespace {

/* What the group's topics share on one DDS participant; NULL where they do not share it. */
struct PubSub {
    // The lookup key of the node. The group borrows the participant: deletePubSub passes it to the
    // delete calls but leaves the participant itself alone.
    DDS_DomainParticipant *participant;
    DDS_Publisher *publisher;
    DDS_Subscriber *subscriber;
};

} // namespace

// Owns its topics, the shared publishers and subscribers, and the read thread; all of these end in
// PERSISTENCEServiceTopicSet_delete, or in disable for the thread.
struct PERSISTENCEServiceTopicSet {
    // Borrowed, and not freed with the group. It must outlive the group, because the settings, the
    // group's name and the configuration mutex are all reached through it, even during deletion.
    PERSISTENCECfgFileTopicSet *cfgTopicSet;
    int syncEnabled;
    /* Ordered by topic name, then DDS participant. Topics are only added while the service
     * runs, so lookups and counters walk it without a lock; insertion and deletion take the
     * configuration mutex the QoS walks also take. */
    std::vector<PERSISTENCEServiceTopic *> topics;
    /* One per DDS participant the group's topics live on; changed by the discovery thread only
     * (and at start and deletion), read by the same thread when it makes a topic; appended under
     * the configuration mutex, which the QoS walks take. */
    std::vector<PubSub> pubSubs;
    /* With a single subscriber: the thread that takes the samples of all the group's topics. */
    PERSISTENCEServiceReadThread *readThread;
};

namespace {

/* Numbers the groups' read threads in the process. */
std::atomic<uint16_t> g_readThreadIndex{0};

/* "qPsTopSt" and the thread's index in four hexadecimal digits, then "Rcv". */
PERSISTENCEServiceReadThread *startReadThread() {
    // fetch_add returns the value before the increment, so groups started at the same time get
    // different numbers. The 16-bit counter wraps: the thread that gets 0xFFFF is still named with
    // it, and the next one starts again at 0, so names can repeat from there.
    const uint16_t index = g_readThreadIndex.fetch_add(1);
    if (index == 0xFFFF) {
        PERSISTENCELog_warn(SUBMODULE, QEL_LOG_ANY_s,
                            "PERSISTENCEServiceTopicSet_g_index overflow (reset to 0)");
    }
    // By the format above, 8 + 4 + 3 characters and the terminating NUL fill the 16 bytes exactly.
    // snprintf would cut a longer prefix or suffix short rather than overrun the buffer.
    char name[16];
    std::snprintf(name, sizeof(name), "%s" PERSISTENCE_THREAD_ROLE_TOPIC_SET "%s",
                  PERSISTENCE_THREAD_NAME_PREFIX, index, PERSISTENCE_THREAD_SUFFIX_RECEIVE);
    return PERSISTENCEServiceReadThread_new(name);
}

// Linear search by participant pointer; null means that no node was made for it yet. The result
// points into the vector, so a later append to pubSubs can invalidate it and it must not be kept.
const PubSub *findPubSub(const PERSISTENCEServiceTopicSet *self,
                         const DDS_DomainParticipant *participant) {
    auto at = std::find_if(self->pubSubs.begin(), self->pubSubs.end(),
                           [&](const PubSub &p) { return p.participant == participant; });
    return at != self->pubSubs.end() ? &*at : nullptr;
}

// Handles partly filled nodes, since each null entity is skipped. A failed deletion is logged and
// the walk goes on, so a publisher that DDS refuses to delete does not keep the subscriber from
// being tried.
void deletePubSub(const PubSub &node) {
    if (node.publisher != nullptr && DDS_DomainParticipant_delete_publisher(
                                         node.participant, node.publisher) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "dds publisher");
    }
    if (node.subscriber != nullptr && DDS_DomainParticipant_delete_subscriber(
                                          node.participant, node.subscriber) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "dds subscriber");
    }
}

// Strict ordering of the topic list: true when the topic sorts ahead of the given name and
// participant, false when both are equal. Insertion and the walk over topics of the same name
// depend on it.
bool before(const PERSISTENCEServiceTopic *topic, const char *name,
            const DDS_DomainParticipant *participant) {
    const int order = std::strcmp(topic->topicName, name);
    // std::less gives a total order even for pointers to unrelated objects, which the built-in <
    // does not guarantee.
    return order < 0 ||
           (order == 0 && std::less<const void *>()(topic->_ddsParticipant, participant));
}

// Leads to the manager whose mutex guards changes to the group. Usable only while cfgTopicSet is
// set and alive.
PERSISTENCECfgFileManager *cfgManagerOf(const PERSISTENCEServiceTopicSet *self) {
    return self->cfgTopicSet->cfgFileManager;
}

/* The publishers (subscribers) the group's QoS applies to: each node's when the group shares
 * them, otherwise each topic's own. NULL entries stand for an entity that is missing. */
std::vector<DDS_Publisher *> publishersOf(const PERSISTENCEServiceTopicSet *self) {
    std::vector<DDS_Publisher *> all;
    // The setting picks the source. With three topics on two participants, a shared publisher
    // gives two entries, one per node, and separate publishers give three, one per topic. Callers
    // build the list inside the configuration mutex so that neither vector grows during the copy.
    if (self->cfgTopicSet->settings.singlePublisher) {
        for (const PubSub &node : self->pubSubs) {
            all.push_back(node.publisher);
        }
    } else {
        for (const PERSISTENCEServiceTopic *topic : self->topics) {
            all.push_back(topic->_ddsPublisher);
        }
    }
    return all;
}

std::vector<DDS_Subscriber *> subscribersOf(const PERSISTENCEServiceTopicSet *self) {
    std::vector<DDS_Subscriber *> all;
    // Decided apart from the publisher setting: a group may share its subscribers while each topic
    // keeps its own publisher, or the other way round.
    if (self->cfgTopicSet->settings.singleSubscriber) {
        for (const PubSub &node : self->pubSubs) {
            all.push_back(node.subscriber);
        }
    } else {
        for (const PERSISTENCEServiceTopic *topic : self->topics) {
            all.push_back(topic->_ddsSubscriber);
        }
    }
    return all;
}

/* "<what> for <persistence_group> with name=<the group's name>", for the failure messages. */
std::string aboutGroup(const PERSISTENCEServiceTopicSet *self, const char *what) {
    // A group may have no name; null becomes an empty string here because appending a null char
    // pointer to a std::string is undefined.
    const char *name = PERSISTENCECfgFileTopicSet_getName(self->cfgTopicSet);
    return std::string(what) +
           " for <persistence_group> with name=" + (name != nullptr ? name : "");
}

/* The QoS of the first entity the group's QoS applies to; *fetched stays as it is when the group
 * has none yet. */
template <typename Entity, typename Qos, typename Get>
int getLiveQos(PERSISTENCEServiceTopicSet *self, const std::vector<Entity *> &entities, Qos *qos,
               int *fetched, Get get, const char *kind, const char *qosName) {
    // Success without a value: a group with no entities yet is not an error. The caller has to
    // clear *fetched beforehand to tell this case from a real read.
    if (entities.empty()) {
        return 1;
    }
    // Asking the first entity stands for the whole group, as setLiveQos gives the same QoS to all
    // of them. After a set that failed halfway, the first one may differ from the rest.
    if (entities.front() == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE,
                                 aboutGroup(self, (std::string("empty ") + kind).c_str()).c_str());
        return 0;
    }
    if (get(entities.front(), qos) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE,
                                 aboutGroup(self, qosName).c_str());
        return 0;
    }
    *fetched = 1;
    return 1;
}

/* Sets the QoS on every entity the group's QoS applies to; the first failure ends the walk
 * (entities already changed keep the new QoS). */
template <typename Entity, typename Qos, typename Set>
int setLiveQos(PERSISTENCEServiceTopicSet *self, const std::vector<Entity *> &entities,
               const Qos *qos, Set set, const char *kind, const char *qosName) {
    // An empty list counts as success with nothing changed. With three publishers of which the
    // second refuses, the first has the new QoS, the third is untouched and the result is 0.
    for (Entity *entity : entities) {
        if (entity == nullptr) {
            PERSISTENCELog_exception(
                SUBMODULE, QEL_LOG_FAILED_TO_SET_TEMPLATE,
                aboutGroup(self, (std::string("empty ") + kind).c_str()).c_str());
            return 0;
        }
        const DDS_ReturnCode_t rc = set(entity, qos);
        if (rc != DDS_RETCODE_OK) {
            /* Say what the running entity could not take. */
            const char *why = rc == DDS_RETCODE_UNSUPPORTED ? " (a change this DDS layer cannot "
                                                              "make to a running entity)"
                              : rc == DDS_RETCODE_IMMUTABLE_POLICY ? " (immutable policy changed)"
                                                                   : "";
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_SET_TEMPLATE,
                                     (aboutGroup(self, qosName) + why).c_str());
            return 0;
        }
    }
    return 1;
}

/* The sum of a count each topic keeps while it reads; -1 when a topic has no reader. */
DDS_LongLong sumReaderCounts(const PERSISTENCEServiceTopicSet *self,
                             long long PERSISTENCEServiceTopic::*count) {
    // The pointer to member lets one walk serve both the received and the invalid sample counts.
    // The -1 marks a topic that has no count to give, as opposed to a reader that has received
    // nothing, which gives 0.
    return PERSISTENCECount_sum<DDS_LongLong>(
        self->topics, [count](PERSISTENCEServiceTopic *topic) -> DDS_LongLong {
            if (topic->ddsDataReader == nullptr) {
                return -1;
            }
            // A relaxed load reads the counter whole while the reading thread updates it, without
            // a lock. It orders nothing else, so the sum is a snapshot in which the topics may be
            // read at slightly different moments.
            return __atomic_load_n(&(topic->*count), __ATOMIC_RELAXED);
        });
}

/* How many distinct publishers (subscribers) the topics use. */
template <typename Entity>
DDS_Long distinctEntities(const PERSISTENCEServiceTopicSet *self,
                          Entity *PERSISTENCEServiceTopic::*entity) {
    // The set drops repeats by address. Five topics sharing one publisher on each of two
    // participants give 2; five topics with their own give 5. Since it starts from the topics, a
    // shared entity that no topic uses yet is not counted.
    std::set<const void *> entities;
    for (PERSISTENCEServiceTopic *topic : self->topics) {
        if (topic->*entity != nullptr) {
            entities.insert(topic->*entity);
        }
    }
    return static_cast<DDS_Long>(entities.size());
}

/* A group whose writer QoS asks the history for what it cannot keep is refused rather than run
 * without it. */
bool groupSettingsApply(PERSISTENCECfgFileTopicSet *cfg) {
    const char *name = PERSISTENCECfgFileTopicSet_getName(cfg);
    DDS_XMLObject *writerQos = PERSISTENCECfgFileTopicSet_getDataWriterQos(cfg);
    const DDS_DataWriterQos *qos =
        writerQos != nullptr ? DDS_XMLDataWriterQos_get_dds_qos(writerQos) : nullptr;
    // A group without writer QoS passes, as there is nothing to check. The label built here lives
    // until the end of the full expression, which covers the call that receives its c_str().
    return qos == nullptr || PERSISTENCEServiceTopic_checkWriterHistory(
                                 &qos->history, &qos->resource_limits,
                                 (std::string("<persistence_group> name=") +
                                  (name != nullptr ? name : "") + " <writer_qos>")
                                     .c_str());
}

int initialize(PERSISTENCEServiceTopicSet *self, PERSISTENCECfgFileTopicSet *cfgTopicSet,
               int syncEnabled) {
    self->cfgTopicSet = cfgTopicSet;
    self->syncEnabled = syncEnabled;
    /* Without wait set, each topic's reader is served by its listener. */
    if (cfgTopicSet->settings.waitSet && cfgTopicSet->settings.singleSubscriber) {
        self->readThread = startReadThread();
        if (self->readThread == nullptr) {
            return 0;
        }
    }
    return 1;
}

} // namespace

extern "C" {

// The history check comes before anything is allocated, so a refused group leaves no read thread
// behind. Null means a null configuration, a refused history setting or a failed start. The group
// keeps the configuration pointer.
PERSISTENCEServiceTopicSet *PERSISTENCEServiceTopicSet_new(PERSISTENCECfgFileTopicSet *cfgTopicSet,
                                                           int syncEnabled) {
    PERSISTENCELog_preconditionNull(SUBMODULE, cfgTopicSet, return nullptr);
    if (!groupSettingsApply(cfgTopicSet)) {
        return nullptr;
    }
    return qel::osapi::newObject(PERSISTENCELog_path(SUBMODULE),
                                 "PERSISTENCEServiceTopicSet object", initialize, cfgTopicSet,
                                 syncEnabled);
}

// Null is accepted and ignored. Otherwise the steps run from user to used: topics, read thread,
// shared publishers and subscribers, then the group object.
void PERSISTENCEServiceTopicSet_delete(PERSISTENCEServiceTopicSet *self) {
    if (self == nullptr) {
        return;
    }
    std::vector<PERSISTENCEServiceTopic *> topics;
    {
        /* Taken out all the same when the mutex fails: nothing else holds them. */
        PERSISTENCECfgMutexGuard guard(cfgManagerOf(self));
        // After the swap, a walk that takes the mutex finds an empty group instead of topics being
        // deleted. The deletions below then run without holding the mutex.
        topics.swap(self->topics);
    }
    for (PERSISTENCEServiceTopic *topic : topics) {
        PERSISTENCEServiceTopic_delete(topic);
    }
    // readThread is already null here after a successful disable, so the thread is not deleted a
    // second time.
    if (!PERSISTENCEServiceReadThread_delete(self->readThread)) {
        /* Still running: it may use the topics' readers, so nothing of the group goes. */
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_DELETE_TEMPLATE, "read thread");
        return;
    }
    // Comes after the topics because DDS refuses to delete a publisher or subscriber that still
    // contains writers or readers.
    for (const PubSub &node : self->pubSubs) {
        deletePubSub(node);
    }
    qel::osapi::freeObject(self);
}

// Makes sure the participant has a node, creating the shared entities the settings ask for. It has
// to run before getPublisher or getSubscriber can return anything for that participant.
int PERSISTENCEServiceTopicSet_assertPubSub(PERSISTENCEServiceTopicSet *self,
                                            DDS_DomainParticipant *ddsParticipant) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, ddsParticipant, return 0);
    // A repeated call for the same participant succeeds without creating a second set of entities,
    // which keeps pubSubs at one node per participant.
    if (findPubSub(self, ddsParticipant) != nullptr) {
        return 1;
    }
    // Both pointers start null so that a failure at any later step can hand the node to
    // deletePubSub. When the group shares neither entity, the node is still appended with two
    // nulls, and later calls find it.
    PubSub node{ddsParticipant, nullptr, nullptr};
    bool ok = true;
    if (self->cfgTopicSet->settings.singlePublisher) {
        node.publisher =
            PERSISTENCEServicePubSub_createPublisher(ddsParticipant, self->cfgTopicSet);
        ok = node.publisher != nullptr;
    }
    // Skipped once the publisher has failed, so no subscriber is created just to be deleted again.
    if (ok && self->cfgTopicSet->settings.singleSubscriber) {
        node.subscriber =
            PERSISTENCEServicePubSub_createSubscriber(ddsParticipant, self->cfgTopicSet);
        ok = node.subscriber != nullptr;
    }
    /* Under the configuration mutex, which the QoS walks take; once in, the node stays. */
    ok = ok && PERSISTENCECfgMutex_append(cfgManagerOf(self), self->pubSubs, node);
    if (!ok) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                 "publisher/subscriber");
        // The node did not get into pubSubs, so nothing else would delete what was created. This
        // also covers the case where both entities exist but the append failed.
        deletePubSub(node);
        return 0;
    }
    return 1;
}

// Null has two ordinary meanings besides a null group: no node for the participant yet, or a group
// whose topics each have their own publisher. The group keeps ownership of the result.
DDS_Publisher *
PERSISTENCEServiceTopicSet_getPublisher(const PERSISTENCEServiceTopicSet *self,
                                        const DDS_DomainParticipant *ddsParticipant) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    const PubSub *node = findPubSub(self, ddsParticipant);
    return node != nullptr ? node->publisher : nullptr;
}

DDS_Subscriber *
PERSISTENCEServiceTopicSet_getSubscriber(const PERSISTENCEServiceTopicSet *self,
                                         const DDS_DomainParticipant *ddsParticipant) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    const PubSub *node = findPubSub(self, ddsParticipant);
    return node != nullptr ? node->subscriber : nullptr;
}

PERSISTENCEServiceReadThread *
PERSISTENCEServiceTopicSet_getReadThread(const PERSISTENCEServiceTopicSet *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->readThread;
}

PERSISTENCECfgFileTopicSet *
PERSISTENCEServiceTopicSet_getCfg(const PERSISTENCEServiceTopicSet *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->cfgTopicSet;
}

// Asks the configuration whether the name belongs to this group; it says nothing about whether a
// topic of that name is running. For that, use contain or findTopic.
int PERSISTENCEServiceTopicSet_matchTopicName(const PERSISTENCEServiceTopicSet *self,
                                              const char *topicName) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, topicName, return 0);
    return PERSISTENCECfgFileTopicSet_contains(self->cfgTopicSet, topicName);
}

// Needs both name and participant to match, because the same topic name can run once on each
// participant. addSrvTopic does not reject duplicates, so a caller that wants none has to ask here
// first.
int PERSISTENCEServiceTopicSet_contain(const PERSISTENCEServiceTopicSet *self,
                                       const char *topicName,
                                       const DDS_DomainParticipant *ddsParticipant) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, topicName, return 0);
    return std::any_of(self->topics.begin(), self->topics.end(), [&](auto *topic) {
        return topic->_ddsParticipant == ddsParticipant &&
               std::strcmp(topic->topicName, topicName) == 0;
    });
}

// Returns the first topic of that name, whichever participant it lives on. Continue with nextTopic
// to reach those on the other participants.
PERSISTENCEServiceTopic *
PERSISTENCEServiceTopicSet_findTopic(const PERSISTENCEServiceTopicSet *self,
                                     const char *topicName) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    PERSISTENCELog_preconditionNull(SUBMODULE, topicName, return nullptr);
    for (PERSISTENCEServiceTopic *topic : self->topics) {
        if (std::strcmp(topic->topicName, topicName) == 0) {
            return topic;
        }
    }
    return nullptr;
}

// Works because the list keeps equal names side by side. With A on p1, A on p2 and B on p1,
// findTopic("A") gives the first, nextTopic gives the second, and the next call gives null since B
// follows.
PERSISTENCEServiceTopic *
PERSISTENCEServiceTopicSet_nextTopic(const PERSISTENCEServiceTopicSet *self,
                                     const PERSISTENCEServiceTopic *topic) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    PERSISTENCELog_preconditionNull(SUBMODULE, topic, return nullptr);
    auto at = std::find(self->topics.begin(), self->topics.end(), topic);
    // The order of the tests matters: the end is ruled out before the step and again after it, so
    // *at is read only when a following topic exists. A topic that is not in this group gives
    // null.
    if (at == self->topics.end() || ++at == self->topics.end() ||
        std::strcmp((*at)->topicName, topic->topicName) != 0) {
        return nullptr;
    }
    return *at;
}

// On success the group owns the topic and deletes it later; on failure it was not inserted and
// stays with the caller. Its name and participant must be set before the call and stay unchanged,
// as they decide its place in the list.
int PERSISTENCEServiceTopicSet_addSrvTopic(PERSISTENCEServiceTopicSet *self,
                                           PERSISTENCEServiceTopic *srvTopic) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, srvTopic, return 0);
    bool added = false;
    const bool ok = PERSISTENCECfgMutex_run(cfgManagerOf(self), [&] {
        // Finds the first topic that does not sort before the new one. With A on p1 and B on p1
        // present, A on p2 (p2 above p1) passes the first, stops at B and goes in between. An
        // equal entry would end up behind the new one.
        auto at = std::find_if(self->topics.begin(), self->topics.end(), [&](auto *topic) {
            return !before(topic, srvTopic->topicName, srvTopic->_ddsParticipant);
        });
        try {
            self->topics.insert(at, srvTopic);
            added = true;
        } catch (const std::bad_alloc &) {
        }
        return true;
    });
    // Two separate failures: ok covers the mutex run, and added covers an insertion that ran out
    // of memory. The exception is caught inside the lambda so that it does not leave this C
    // interface.
    if (!ok || !added) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ASSERT_TEMPLATE, "skip list node");
        return 0;
    }
    return 1;
}

// Stops the group's activity but keeps the topics and shared entities, which remain until delete.
// A failure ends it early with readThread still set, and a further call starts again from the
// first topic.
int PERSISTENCEServiceTopicSet_disable(PERSISTENCEServiceTopicSet *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    /* All first: a topic waiting for acknowledgments in the shared read thread would hold up
     * the detach of the others. */
    for (PERSISTENCEServiceTopic *topic : self->topics) {
        PERSISTENCEServiceTopic_flagTerminationToThreads(topic);
    }
    for (PERSISTENCEServiceTopic *topic : self->topics) {
        if (!PERSISTENCEServiceTopic_disable(topic)) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "disable service topic");
            return 0;
        }
    }
    // Comes after the topics are disabled, so the shared thread is still there while they detach
    // from it.
    if (!PERSISTENCEServiceReadThread_delete(self->readThread)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "stop read thread");
        return 0;
    }
    // Cleared so that neither a second disable nor the later delete hands over a thread that has
    // already been deleted.
    self->readThread = nullptr;
    return 1;
}

DDS_UnsignedLong PERSISTENCEServiceTopicSet_getTopicCount(const PERSISTENCEServiceTopicSet *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    return static_cast<DDS_UnsignedLong>(self->topics.size());
}

// Visits in list order, by name and then participant, until visit returns 0. The configuration
// mutex is held throughout, so the visitor should be short and must not add topics to the group,
// which would change the vector being walked.
int PERSISTENCEServiceTopicSet_forEachTopic(PERSISTENCEServiceTopicSet *self,
                                            int (*visit)(void *arg, PERSISTENCEServiceTopic *topic),
                                            void *arg) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, visit, return 0);
    return PERSISTENCECfgMutex_run(cfgManagerOf(self), [&] {
        for (PERSISTENCEServiceTopic *topic : self->topics) {
            if (!visit(arg, topic)) {
                return false;
            }
        }
        return true;
    });
}

// Adds up the readers matched at this moment, using current_count rather than the running total.
// Topics with 3 and 1 matches give 4, and a remote application that reads both topics is counted
// once for each. A missing writer or failed status call yields -1 for its topic.
DDS_Long PERSISTENCEServiceTopicSet_getMatchedSubscriptionCount(PERSISTENCEServiceTopicSet *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return -1);
    return PERSISTENCECount_sum<DDS_Long>(
        self->topics, [](PERSISTENCEServiceTopic *topic) -> DDS_Long {
            DDS_PublicationMatchedStatus status{};
            if (topic->ddsDataWriter == nullptr ||
                DDS_DataWriter_get_publication_matched_status(topic->ddsDataWriter, &status) !=
                    DDS_RETCODE_OK) {
                return -1;
            }
            return status.current_count;
        });
}

DDS_Long PERSISTENCEServiceTopicSet_getMatchedPublicationCount(PERSISTENCEServiceTopicSet *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return -1);
    /* A topic without a reader of its own matches no publication. */
    return PERSISTENCECount_sum<DDS_Long>(
        self->topics, [](PERSISTENCEServiceTopic *topic) -> DDS_Long {
            DDS_SubscriptionMatchedStatus status{};
            if (topic->ddsDataReader == nullptr) {
                return 0;
            }
            // A reader that exists but cannot report its status gives -1, unlike the missing
            // reader above, which adds 0.
            if (DDS_DataReader_get_subscription_matched_status(topic->ddsDataReader, &status) !=
                DDS_RETCODE_OK) {
                return -1;
            }
            return status.current_count;
        });
}

DDS_LongLong PERSISTENCEServiceTopicSet_getReceivedSampleCount(PERSISTENCEServiceTopicSet *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return -1);
    return sumReaderCounts(self, &PERSISTENCEServiceTopic::receivedSampleCount);
}

DDS_LongLong
PERSISTENCEServiceTopicSet_getReceivedInvalidSampleCount(PERSISTENCEServiceTopicSet *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return -1);
    return sumReaderCounts(self, &PERSISTENCEServiceTopic::receivedInvalidSampleCount);
}

// Counts from the topics' own pointers, so it holds for shared and separate publishers alike, and
// a group without topics gives 0.
DDS_Long PERSISTENCEServiceTopicSet_getPublisherCount(PERSISTENCEServiceTopicSet *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return -1);
    return distinctEntities(self, &PERSISTENCEServiceTopic::_ddsPublisher);
}

DDS_Long PERSISTENCEServiceTopicSet_getSubscriberCount(PERSISTENCEServiceTopicSet *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return -1);
    return distinctEntities(self, &PERSISTENCEServiceTopic::_ddsSubscriber);
}

// Waits for the topics one after another, so maxWait applies to each topic and not to the group:
// with 3 seconds and two topics, the call can take about 6. A group without topics returns OK at
// once.
DDS_ReturnCode_t PERSISTENCEServiceTopicSet_waitForAcknowledgments(PERSISTENCEServiceTopicSet *self,
                                                                   const DDS_Duration_t *maxWait) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return DDS_RETCODE_BAD_PARAMETER);
    PERSISTENCELog_preconditionNull(SUBMODULE, maxWait, return DDS_RETCODE_BAD_PARAMETER);
    DDS_ReturnCode_t rc = DDS_RETCODE_OK;
    const DDS_Duration_t slice = {1, 0};
    for (PERSISTENCEServiceTopic *topic : self->topics) {
        if (topic->ddsDataWriter == nullptr) {
            return DDS_RETCODE_ERROR;
        }
        // Durations below one second go to the writer unchanged in a single wait, and any result
        // but OK, a timeout included, ends the walk.
        if (maxWait->sec <= 0) {
            rc = DDS_DataWriter_wait_for_acknowledgments(topic->ddsDataWriter, maxWait);
            if (rc != DDS_RETCODE_OK) {
                return rc;
            }
            continue;
        }
        // Longer waits are cut into one-second slices. With sec = 3, a writer acknowledged during
        // the second slice leaves the loop after two calls. A timeout leads to the next slice,
        // while any other error ends the whole call.
        for (DDS_Long i = 0; i < maxWait->sec; ++i) {
            rc = DDS_DataWriter_wait_for_acknowledgments(topic->ddsDataWriter, &slice);
            if (rc == DDS_RETCODE_OK) {
                break;
            }
            if (rc != DDS_RETCODE_TIMEOUT) {
                PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_s, "Wait for acknowledgments.");
                return rc;
            }
        }
    }
    return rc;
}

// Reads from a running publisher rather than from the configuration. A return of 1 alone does not
// mean that qos was filled: isValueFetched is set to 1 only after a successful read, so clear it
// before calling.
int PERSISTENCEServiceTopicSet_getPublisherQos(PERSISTENCEServiceTopicSet *self,
                                               DDS_PublisherQos *qos, int *isValueFetched) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, qos, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, isValueFetched, return 0);
    return PERSISTENCECfgMutex_run(cfgManagerOf(self), [&] {
        return getLiveQos(self, publishersOf(self), qos, isValueFetched, DDS_Publisher_get_qos,
                          "publisher", "PublisherQos") != 0;
    });
}

int PERSISTENCEServiceTopicSet_getSubscriberQos(PERSISTENCEServiceTopicSet *self,
                                                DDS_SubscriberQos *qos, int *isValueFetched) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, qos, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, isValueFetched, return 0);
    return PERSISTENCECfgMutex_run(cfgManagerOf(self), [&] {
        return getLiveQos(self, subscribersOf(self), qos, isValueFetched, DDS_Subscriber_get_qos,
                          "subscriber", "SubscriberQos") != 0;
    });
}

// Adapts a copy, leaving the caller's QoS as it was. The adaptation runs before the mutex is taken
// and before any publisher is touched, so a QoS that cannot be adapted changes nothing.
int PERSISTENCEServiceTopicSet_setPublisherQos(PERSISTENCEServiceTopicSet *self,
                                               const DDS_PublisherQos *qos) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, qos, return 0);
    PERSISTENCEQosRecord<DDS_PublisherQos> adapted;
    /* Adapted as at the publishers' creation. */
    if (!PERSISTENCECfgFileTopicSet_adaptPublisherQos(adapted.get(), qos, 0)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "publisher QoS");
        return 0;
    }
    // The list of publishers is built and walked within one hold of the mutex, so a node or topic
    // added meanwhile cannot slip in between the two steps.
    return PERSISTENCECfgMutex_run(cfgManagerOf(self), [&] {
        return setLiveQos(self, publishersOf(self), adapted.get(), DDS_Publisher_set_qos,
                          "publisher", "PublisherQos") != 0;
    });
}

int PERSISTENCEServiceTopicSet_setSubscriberQos(PERSISTENCEServiceTopicSet *self,
                                                const DDS_SubscriberQos *qos) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, qos, return 0);
    PERSISTENCEQosRecord<DDS_SubscriberQos> adapted;
    if (!PERSISTENCECfgFileTopicSet_adaptSubscriberQos(adapted.get(), qos)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "subscriber QoS");
        return 0;
    }
    // Unlike a failed adaptation, a failure in here can leave some subscribers with the new QoS
    // and others with the old one; there is no rollback.
    return PERSISTENCECfgMutex_run(cfgManagerOf(self), [&] {
        return setLiveQos(self, subscribersOf(self), adapted.get(), DDS_Subscriber_set_qos,
                          "subscriber", "SubscriberQos") != 0;
    });
}

} // extern "C"
