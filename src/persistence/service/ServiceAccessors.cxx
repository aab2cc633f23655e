/* The service's QoS accessors by participant and group name, and its counters. */
#include "persistence/service/Service.h"

#include "dds/DomainParticipant.h"
#include "odbc/HistoryStore.h"
#include "persistence/cfgManager/CfgFileApplication.h"
#include "persistence/cfgManager/CfgFileManager.h"
#include "persistence/cfgManager/CfgFileParticipant.h"
#include "persistence/cfgManager/CfgFileTopicSet.h"
#include "persistence/common/Counts.h"
#include "persistence/common/Holders.h"
#include "persistence/common/PersistenceLog.h"
#include "persistence/common/ServiceTopicLog.h"
#include "persistence/service/ServiceParticipant.h"
#include "persistence/service/ServiceTopic.h"
#include "persistence/service/ServiceTopicSet.h"

#include <cstring>
#include <span>
#include <string>

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_SERVICE

namespace {

// Only RUNNING counts. While the service is STARTING, STOPPING or STOPPED this is false, so the
// QoS accessors below skip the live entities and work on the configuration alone. A caller tests
// it once per call and stays on the branch it took.
bool running(PERSISTENCEService *self) {
    return PERSISTENCEService_getStatus(self) == PERSISTENCE_SERVICE_STATUS_RUNNING;
}

// Looks the participant up in the loaded configuration, whether or not the service runs.
// self->_cfgFileManager must be set, since it is dereferenced without a test. A miss is logged
// here, so callers just return 0 on NULL and need no message of their own.
PERSISTENCECfgFileParticipant *cfgParticipant(PERSISTENCEService *self, const char *name) {
    PERSISTENCECfgFileParticipant *p = PERSISTENCECfgFileApplication_getCfgFileParticipantByName(
        self->_cfgFileManager->serviceApp, name);
    if (p == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_ss,
                                 "<participant> with name=", name);
    }
    return p;
}

PERSISTENCECfgFileTopicSet *cfgGroup(PERSISTENCEService *self, const char *participantName,
                                     const char *groupName) {
    // Two lookups in a row: the group name is searched only inside the named participant, so the
    // same group name under another participant does not match.
    PERSISTENCECfgFileParticipant *p = cfgParticipant(self, participantName);
    PERSISTENCECfgFileTopicSet *group =
        p != nullptr ? PERSISTENCECfgFileParticipant_getTopicSetByName(p, groupName) : nullptr;
    // Logs only when the participant was found but the group was not. A missing participant has
    // already been logged by cfgParticipant, and testing p keeps one failure to one message.
    if (p != nullptr && group == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_ss,
                                 "<persistence_group> with name=", groupName);
    }
    return group;
}

/* The named running participant; NULL (logged) when there is none. */
PERSISTENCEServiceParticipant *liveParticipant(PERSISTENCEService *self, const char *name) {
    // Searches the running participants rather than the configuration.
    // PERSISTENCEService_getParticipantByName returns NULL silently for an unknown name, so this
    // wrapper adds the log message that the QoS accessors rely on.
    PERSISTENCEServiceParticipant *p = PERSISTENCEService_getParticipantByName(self, name);
    if (p == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_ss,
                                 "<participant> with name=", name);
    }
    return p;
}

/* The named group of the running participant; NULL (logged) when there is none. */
PERSISTENCEServiceTopicSet *liveGroup(PERSISTENCEService *self, const char *participantName,
                                      const char *groupName) {
    PERSISTENCEServiceParticipant *p = liveParticipant(self, participantName);
    // liveParticipant has already logged the miss, so this returns without a second message.
    if (p == nullptr) {
        return nullptr;
    }
    PERSISTENCEServiceTopicSet *group =
        PERSISTENCEServiceParticipant_getTopicSetByName(p, groupName);
    if (group == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_ss,
                                 "<persistence_group> with name=", groupName);
    }
    return group;
}

/* The arguments every group QoS accessor needs; false after logging the missing one. */
bool checkGroupArguments(const PERSISTENCEService *self, const void *qos,
                         const char *participantName, const char *topicSetName) {
    // The third macro argument is the statement run when the pointer is null, here leaving with
    // false. qos is taken as const void * so that one check serves both the publisher and the
    // subscriber QoS types.
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return false);
    PERSISTENCELog_preconditionNull(SUBMODULE, qos, return false);
    PERSISTENCELog_preconditionNull(SUBMODULE, participantName, return false);
    PERSISTENCELog_preconditionNull(SUBMODULE, topicSetName, return false);
    return true;
}

/* A group's publisher (subscriber) QoS: while running, what its live entities have when it has
 * any; otherwise the configured one. */
template <typename Qos, typename GetLive, typename GetCfg>
int getGroupQos(PERSISTENCEService *self, Qos *qos, const char *participantName,
                const char *groupName, GetLive getLive, GetCfg getCfg, const char *qosName) {
    // The arguments are checked before anything else because running() and the lookups use self
    // and the names directly. The wrappers below do no checks of their own and depend on this one.
    if (!checkGroupArguments(self, qos, participantName, groupName)) {
        return 0;
    }
    if (running(self)) {
        PERSISTENCEServiceTopicSet *group = liveGroup(self, participantName, groupName);
        if (group == nullptr) {
            return 0;
        }
        // Separates two outcomes of a successful getLive. A zero return is a failure and ends the
        // call, while a nonzero return with fetched still 0 means that the group had no live
        // entity to read from, which is not an error.
        int fetched = 0;
        if (!getLive(group, qos, &fetched)) {
            const std::string what = std::string(qosName) + " for <persistence_group> with name=";
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_ss, what.c_str(), groupName);
            return 0;
        }
        // With fetched set, qos holds the live values and the configuration must not overwrite
        // them. With fetched at 0, control drops out of the running branch to the configuration
        // lookup below.
        if (fetched) {
            return 1;
        }
    }
    // Reached in two cases: the service is not running, or it is running and the group has no live
    // entity of this kind. For example, a running group without a publisher reports the configured
    // PublisherQos and still returns 1.
    PERSISTENCECfgFileTopicSet *group = cfgGroup(self, participantName, groupName);
    if (group == nullptr) {
        return 0;
    }
    if (!getCfg(group, qos)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, qosName);
        return 0;
    }
    return 1;
}

/* While running, the group's live entities take the QoS; in any state it is kept for the
 * persisted topics made from then on and for the next start. */
template <typename Qos, typename SetLive, typename SetCfg>
int setGroupQos(PERSISTENCEService *self, const Qos *qos, const char *participantName,
                const char *groupName, SetLive setLive, SetCfg setCfg, const char *qosName) {
    if (!checkGroupArguments(self, qos, participantName, groupName)) {
        return 0;
    }
    // Built once as the common tail of both failure messages. With qosName "PublisherQos", the
    // live failure reads "set PublisherQos for <persistence_group> with name=" followed by the
    // group name, and the cache failure starts with "cached PublisherQos".
    const std::string what = std::string(qosName) + " for <persistence_group> with name=";
    if (running(self)) {
        PERSISTENCEServiceTopicSet *group = liveGroup(self, participantName, groupName);
        if (group == nullptr) {
            return 0;
        }
        // The live entities go first, so a QoS they refuse returns 0 before the cached value is
        // touched, and the next start does not pick up a rejected QoS. Swapping the two steps
        // would lose that.
        if (!setLive(group, qos)) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_ss, ("set " + what).c_str(),
                                     groupName);
            return 0;
        }
    }
    // Runs in every state, not just when stopped. While running, the live change has already been
    // made at this point, so a 0 returned from here on does not mean that the live entities kept
    // their old QoS.
    PERSISTENCECfgFileTopicSet *group = cfgGroup(self, participantName, groupName);
    if (group == nullptr) {
        return 0;
    }
    if (!setCfg(group, qos)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                 ("cached " + what).c_str());
        return 0;
    }
    return 1;
}

/* The service participants, to sum their counts over. */
std::span<PERSISTENCEServiceParticipant *const> participants(const PERSISTENCEService *self) {
    // A view over the service's own array, neither copied nor owned, so it must not be kept beyond
    // a change to the participant list. With a count of 0 it is empty: loops over it do nothing,
    // and the totals built by such loops stay at their starting value.
    return {self->_srvParticipantList, static_cast<size_t>(self->_srvParticipantCount)};
}

} // namespace

extern "C" {

int PERSISTENCEService_getParticipantQos(PERSISTENCEService *self, DDS_DomainParticipantQos *qos,
                                         const char *participantName) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, qos, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, participantName, return 0);
    // Unlike the group getters, the running branch always returns: a running participant either
    // yields its QoS or the call fails, with no fallback to the configuration. The code below
    // therefore serves only a service that is not running.
    if (running(self)) {
        PERSISTENCEServiceParticipant *p = liveParticipant(self, participantName);
        if (p == nullptr) {
            return 0;
        }
        if (!PERSISTENCEServiceParticipant_getQos(p, qos)) {
            PERSISTENCELog_exception(
                SUBMODULE, QEL_LOG_GET_FAILURE_ss,
                "DomainParticipantQos for <participant> with name=", participantName);
            return 0;
        }
        return 1;
    }
    PERSISTENCECfgFileParticipant *p = cfgParticipant(self, participantName);
    if (p == nullptr) {
        return 0;
    }
    if (!PERSISTENCECfgFileParticipant_getQos(p, qos)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "DomainParticipantQos");
        return 0;
    }
    return 1;
}

/* While running, the running DDS participants take it (with the service's own values); in any
 * state it is kept for the next start. */
int PERSISTENCEService_setParticipantQos(PERSISTENCEService *self, const char *participantName,
                                         const DDS_DomainParticipantQos *qos) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, qos, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, participantName, return 0);
    // The live set works on this copy and the caller's const qos stays as it was. Anything the
    // live set writes into the copy, such as the service's own values, thus stays out of the
    // cached QoS, which is taken from qos itself further down.
    PERSISTENCEQosRecord<DDS_DomainParticipantQos> copy;
    if (DDS_DomainParticipantQos_copy(copy.get(), qos) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy DomainParticipantQos");
        return 0;
    }
    if (running(self)) {
        PERSISTENCEServiceParticipant *live = liveParticipant(self, participantName);
        if (live == nullptr) {
            return 0;
        }
        // Done before the cache is updated, as in setGroupQos: when the running participant
        // refuses the QoS, the call ends with the configuration unchanged.
        if (!PERSISTENCEServiceParticipant_setQos(live, copy.get())) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_SET_TEMPLATE,
                                     "DomainParticipantQos for <participant> with name=");
            return 0;
        }
    }
    PERSISTENCECfgFileParticipant *p = cfgParticipant(self, participantName);
    if (p == nullptr) {
        return 0;
    }
    // Receives the caller's original qos, not the copy given to the live participant, so the next
    // start begins from what the caller asked for.
    if (!PERSISTENCECfgFileParticipant_assertCachedQos(p, qos)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                 "cached DDS_DomainParticipantQos");
        return 0;
    }
    return 1;
}

int PERSISTENCEService_getPublisherQos(PERSISTENCEService *self, DDS_PublisherQos *qos,
                                       const char *participantName, const char *topicSetName) {
    // Only the two getter functions and the name used in log messages differ between publisher and
    // subscriber. The live getter takes a third argument, the fetched flag, which the
    // configuration getter does not have; getGroupQos depends on both signatures.
    return getGroupQos(self, qos, participantName, topicSetName,
                       PERSISTENCEServiceTopicSet_getPublisherQos,
                       PERSISTENCECfgFileTopicSet_getPublisherQos, "PublisherQos");
}

int PERSISTENCEService_setPublisherQos(PERSISTENCEService *self, const char *participantName,
                                       const char *topicSetName, const DDS_PublisherQos *qos) {
    // The public setters take the names before the QoS, while setGroupQos takes the QoS first. The
    // asserted cached value is the configuration side of the set and is written even when no live
    // entity exists.
    return setGroupQos(self, qos, participantName, topicSetName,
                       PERSISTENCEServiceTopicSet_setPublisherQos,
                       PERSISTENCECfgFileTopicSet_assertCachedPublisherQos, "PublisherQos");
}

int PERSISTENCEService_getSubscriberQos(PERSISTENCEService *self, DDS_SubscriberQos *qos,
                                        const char *participantName, const char *topicSetName) {
    return getGroupQos(self, qos, participantName, topicSetName,
                       PERSISTENCEServiceTopicSet_getSubscriberQos,
                       PERSISTENCECfgFileTopicSet_getSubscriberQos, "SubscriberQos");
}

int PERSISTENCEService_setSubscriberQos(PERSISTENCEService *self, const char *participantName,
                                        const char *topicSetName, const DDS_SubscriberQos *qos) {
    return setGroupQos(self, qos, participantName, topicSetName,
                       PERSISTENCEServiceTopicSet_setSubscriberQos,
                       PERSISTENCECfgFileTopicSet_assertCachedSubscriberQos, "SubscriberQos");
}

PERSISTENCEServiceParticipant *PERSISTENCEService_getParticipantByName(PERSISTENCEService *self,
                                                                       const char *name) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    PERSISTENCELog_preconditionNull(SUBMODULE, name, return nullptr);
    // Walks the list in order and returns the first match, so with duplicate names the earlier
    // participant wins. The name compared is that of the participant's configuration, and the
    // comparison is case-sensitive. With a count of 0 the result is NULL.
    for (int i = 0; i < self->_srvParticipantCount; ++i) {
        const char *cfgName = PERSISTENCECfgFileParticipant_getName(
            PERSISTENCEServiceParticipant_getCfg(self->_srvParticipantList[i]));
        // The null test must come first, because strcmp needs two valid strings. A participant
        // without a name is passed over and cannot be found this way.
        if (cfgName != nullptr && std::strcmp(cfgName, name) == 0) {
            return self->_srvParticipantList[i];
        }
    }
    return nullptr;
}

DDS_DomainParticipant *PERSISTENCEService_getParticipant(PERSISTENCEService *self,
                                                         DDS_UnsignedLong index) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    // Treats the DDS participants of all service participants as one numbered sequence. With
    // counts 2 and 3, index 3 is not below 2, becomes 1, and selects the second DDS participant of
    // the second service participant. Index 5 becomes 3, then 0, and the loop ends with NULL.
    for (int i = 0; i < self->_srvParticipantCount; ++i) {
        const DDS_UnsignedLong count =
            PERSISTENCEServiceParticipant_getParticipantCount(self->_srvParticipantList[i]);
        if (index < count) {
            return PERSISTENCEServiceParticipant_getParticipant(self->_srvParticipantList[i],
                                                                index);
        }
        // Reached only when index is at least count, so the unsigned subtraction cannot wrap
        // around.
        index -= count;
    }
    return nullptr;
}

DDS_UnsignedLong PERSISTENCEService_getPublisherCount(PERSISTENCEService *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0xFFFFFFFFu);
    // The sum is made as a signed DDS_Long and then converted. A sum of -1 would come out as
    // 0xFFFFFFFF, the same value that a null self returns, so callers should compare with that
    // value before using the number as a count.
    return static_cast<DDS_UnsignedLong>(PERSISTENCECount_sum<DDS_Long>(
        participants(self), PERSISTENCEServiceParticipant_getPublisherCount));
}

DDS_UnsignedLong PERSISTENCEService_getSubscriberCount(PERSISTENCEService *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0xFFFFFFFFu);
    return static_cast<DDS_UnsignedLong>(PERSISTENCECount_sum<DDS_Long>(
        participants(self), PERSISTENCEServiceParticipant_getSubscriberCount));
}

DDS_Long PERSISTENCEService_getMatchedSubscriptionCount(PERSISTENCEService *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return -1);
    // Each service participant supplies one number and the helper adds them up. At the 32-bit
    // limit the total stays put instead of wrapping: two participants with 2,000,000,000 matches
    // each give 2,147,483,647.
    return PERSISTENCECount_sum<DDS_Long>(
        participants(self), PERSISTENCEServiceParticipant_getMatchedSubscriptionCount);
}

DDS_Long PERSISTENCEService_getMatchedPublicationCount(PERSISTENCEService *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return -1);
    return PERSISTENCECount_sum<DDS_Long>(participants(self),
                                          PERSISTENCEServiceParticipant_getMatchedPublicationCount);
}

DDS_LongLong PERSISTENCEService_getReceivedSampleCount(PERSISTENCEService *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return -1);
    return PERSISTENCECount_sum<DDS_LongLong>(participants(self),
                                              PERSISTENCEServiceParticipant_getReceivedSampleCount);
}

DDS_LongLong PERSISTENCEService_getReceivedInvalidSampleCount(PERSISTENCEService *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return -1);
    return PERSISTENCECount_sum<DDS_LongLong>(
        participants(self), PERSISTENCEServiceParticipant_getReceivedInvalidSampleCount);
}

DDS_LongLong PERSISTENCEService_getProtocolReceivedSampleCount(PERSISTENCEService *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return -1);
    DDS_LongLong sum = 0;
    // Adds up topic by topic through the participant's topic walk. The lambda captures nothing, so
    // that it converts to a plain function pointer, and reaches the running total through the void
    // pointer, which must therefore point at a DDS_LongLong.
    for (PERSISTENCEServiceParticipant *participant : participants(self)) {
        const bool read = PERSISTENCEServiceParticipant_forEachTopic(
            participant,
            [](void *arg, PERSISTENCEServiceTopic *topic) {
                PERSISTENCEServiceTopicStats stats{};
                // Returning 0 reports the failed read to the walk. The caller below then returns
                // -1 and drops the partial sum, so a total that lacks a topic is never passed off
                // as complete.
                if (!PERSISTENCEServiceTopic_getStats(topic, &stats)) {
                    return 0;
                }
                auto *total = static_cast<DDS_LongLong *>(arg);
                *total =
                    PERSISTENCECount_add<DDS_LongLong>(*total, stats.protocolReceivedSampleCount);
                return 1;
            },
            &sum);
        if (!read) {
            return -1;
        }
    }
    return sum;
}

namespace {

// `stored` (what topics deleted earlier counted) and what every topic of the service counts now.
long long sumOverTopics(PERSISTENCEService *self, long long stored,
                        long long (*count)(const PERSISTENCEServiceTopic *)) {
    // Carries both the running total and the counting function through the walk's single void
    // pointer. The total starts at the stored part: with 10 stored and two topics counting 3 and
    // 4, the result is 17.
    struct Sum {
        long long total;
        long long (*count)(const PERSISTENCEServiceTopic *);
    } sum{stored, count};
    for (PERSISTENCEServiceParticipant *participant : participants(self)) {
        // The walk's result is not used, because the callback returns 1 for each topic and has no
        // failure to report.
        PERSISTENCEServiceParticipant_forEachTopic(
            participant,
            [](void *arg, PERSISTENCEServiceTopic *topic) {
                auto *s = static_cast<Sum *>(arg);
                s->total = PERSISTENCECount_add<long long>(s->total, s->count(topic));
                return 1;
            },
            &sum);
    }
    return sum.total;
}

} // namespace

long long PERSISTENCEService_getLostSampleCount(PERSISTENCEService *self) try {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return -1);
    // The stored part is loaded once, as an argument, before the topics are walked, so a count
    // added to it during the walk is not in this result. The load must stay atomic because the
    // field is shared between threads.
    return sumOverTopics(self, __atomic_load_n(&self->_lostSampleCount, __ATOMIC_ACQUIRE),
                         [](const PERSISTENCEServiceTopic *topic) {
                             return __atomic_load_n(&topic->stats.lostSampleCount,
                                                    __ATOMIC_RELAXED);
                         });
}
// Supplies the handler that the function try block needs. The function has C linkage, so
// exceptions must not travel on into C callers. The -1 given here matches the result for a null
// self.
PERSISTENCE_C_BOUNDARY(-1)

long long PERSISTENCEService_getDamagedLogFileCount(PERSISTENCEService *self) try {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return -1);
    return sumOverTopics(self, __atomic_load_n(&self->_damagedLogFileCount, __ATOMIC_ACQUIRE),
                         [](const PERSISTENCEServiceTopic *topic) {
                             // A topic may have no sample log. It then contributes 0, and the null
                             // test keeps the log's counter from being called without one.
                             return topic->logging != nullptr
                                        ? PERSISTENCEServiceTopicLog_getDamagedFileCount(
                                              topic->logging)
                                        : 0LL;
                         });
}
PERSISTENCE_C_BOUNDARY(-1)

long long PERSISTENCEService_getUnstoredSampleCount(PERSISTENCEService *self) try {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return -1);
    // The history store's counter takes no argument, so nothing of self goes into the number; self
    // is only checked for null, as in the other counters.
    return QELOdbcHistoryStore_unstoredCount();
}
PERSISTENCE_C_BOUNDARY(-1)

int PERSISTENCEService_forEachSyncPeer(PERSISTENCEService *self,
                                       void (*visit)(void *arg, const char *topicName,
                                                     const PERSISTENCEServiceTopicPeerStats *peer),
                                       void *arg) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, visit, return 0);
    // Holds the caller's visitor, its argument and the current topic's name, because the peer
    // callback receives only a single void pointer and the peer. It lives on this stack frame and
    // is used only while the walk runs.
    struct Walk {
        void (*visit)(void *, const char *, const PERSISTENCEServiceTopicPeerStats *);
        void *arg;
        const char *topicName;
    } walk{visit, arg, nullptr};
    for (PERSISTENCEServiceParticipant *participant : participants(self)) {
        const bool read = PERSISTENCEServiceParticipant_forEachTopic(
            participant,
            [](void *w, PERSISTENCEServiceTopic *topic) {
                auto *walk = static_cast<Walk *>(w);
                // Set before the topic's peers are visited, so that each peer is reported under
                // the right name. The string belongs to the topic and is passed on uncopied; a
                // visitor that wants to keep it should copy it.
                walk->topicName = topic->topicName;
                // The topic's own result becomes the callback's result, so a topic whose
                // statistics cannot be read makes the outer walk fail. The visitor returns nothing
                // and cannot end the walk early.
                return PERSISTENCEServiceTopic_forEachSyncPeer(
                    topic,
                    [](void *w2, const PERSISTENCEServiceTopicPeerStats *peer) {
                        auto *inner = static_cast<Walk *>(w2);
                        inner->visit(inner->arg, inner->topicName, peer);
                    },
                    walk);
            },
            &walk);
        // Stops at the first participant that fails. Peers visited before then have already been
        // handed to the visitor, so a caller that collects them should discard the collection when
        // it gets 0.
        if (!read) {
            return 0;
        }
    }
    return 1;
}

DDS_ReturnCode_t PERSISTENCEService_waitForAcknowledgments(PERSISTENCEService *self,
                                                           const DDS_Duration_t *maxWait) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return -1);
    PERSISTENCELog_preconditionNull(SUBMODULE, maxWait, return -1);
    // Without participants the loop below would fall through to DDS_RETCODE_OK and claim an
    // acknowledgment that nothing had waited for.
    if (self->_srvParticipantCount == 0) {
        return DDS_RETCODE_ERROR;
    }
    // Waits for one participant after another and hands each the full maxWait. With three
    // participants and a limit of 5 seconds, the call may last about 15 seconds. The first result
    // other than OK is returned as it is, and later participants are not waited for.
    for (int i = 0; i < self->_srvParticipantCount; ++i) {
        const DDS_ReturnCode_t rc = PERSISTENCEServiceParticipant_waitForAcknowledgments(
            self->_srvParticipantList[i], maxWait);
        if (rc != DDS_RETCODE_OK) {
            return rc;
        }
    }
    return DDS_RETCODE_OK;
}

PERSISTENCERemoteConfigServer *PERSISTENCEService_getRemoteConfigServer(PERSISTENCEService *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    // Returns the field as it stands, without passing on ownership: the server remains part of the
    // service object.
    return self->_remoteConfigServer;
}

} // extern "C"
