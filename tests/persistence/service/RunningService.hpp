// The service in process through its public C interface, and the typed Cyclone program the
// service tests run beside it.
#pragma once

#include "persistence/service/Service.h"
#include "persistence/service/ServiceParticipant.h"
#include "persistence/service/ServiceTopicSet.h"
#include "qel/persistence/PersistenceService.h"

#include "PeerProcess.hpp"

#include <string>
#include <vector>

namespace qel::persistence::testing {

// A service of one participant in `domain` with the given groups and storage.
class RunningService {
public:
    RunningService(int domain, const std::string &groups, const std::string &storage = "") {
        xml_ = "<dds><persistence_service name=\"svc\">" + storage +
               "<participant name=\"p\"><domain_id>" + std::to_string(domain) + "</domain_id>" +
               groups + "</participant></persistence_service></dds>";
        strings_[0] = xml_.c_str();
        QEL_PersistenceServiceProperty property = QEL_PersistenceServiceProperty_INITIALIZER;
        property.cfg_strings = strings_;
        property.cfg_strings_count = 1;
        property.cfg_name = "svc";
        property.initialize_dp_factory = 0;
        handle_ = QEL_PersistenceService_new(&property);
    }
    ~RunningService() {
        if (handle_ != nullptr) {
            QEL_PersistenceService_delete(handle_);
        }
    }
    RunningService(const RunningService &) = delete;
    RunningService &operator=(const RunningService &) = delete;

    QEL_PersistenceService *handle() { return handle_; }
    PERSISTENCEServiceParticipant *participant() {
        return PERSISTENCEService_getParticipantByName(handle_->_impl, "p");
    }
    PERSISTENCEServiceTopicSet *group(const char *name) {
        PERSISTENCEServiceParticipant *p = participant();
        return p != nullptr ? PERSISTENCEServiceParticipant_getTopicSetByName(p, name) : nullptr;
    }
    PERSISTENCEServiceTopic *topic(const char *groupName, const char *topicName) {
        PERSISTENCEServiceTopicSet *g = group(groupName);
        return g != nullptr ? PERSISTENCEServiceTopicSet_findTopic(g, topicName) : nullptr;
    }

private:
    std::string xml_;
    const char *strings_[1] = {};
    QEL_PersistenceService *handle_ = nullptr;
};

// Runs a typed Cyclone program (see peer/PersistPeer.c) to its end; its exit code.
inline int runPeer(const std::vector<std::string> &args) {
    qel::dds::testing::PeerProcess peer(QEL_PERSIST_PEER, args);
    return peer.started() ? peer.wait() : -1;
}

} // namespace qel::persistence::testing
