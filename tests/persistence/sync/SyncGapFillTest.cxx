// Two redundant services on loopback: one misses part of an application writer's samples and
// fills the gap from the other through synchronisation.
#include "persistence/service/Service.h"
#include "persistence/service/ServiceParticipant.h"
#include "persistence/service/ServiceTopic.h"
#include "persistence/service/ServiceTopicSet.h"
#include "persistence/sync/SyncManager.h"
#include "qel/persistence/PersistenceService.h"

#include "PeerProcess.hpp"
#include "TestDomain.hpp"
#include "dds/DataReader.h"
#include "dds/DomainParticipant.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace {

class SyncedService {
public:
    SyncedService(const std::string &name, int domain) {
        xml_ = "<dds><persistence_service name=\"" + name +
               "\"><synchronization><data_synchronization><enable>true</enable>"
               "<remote_provider_selection_period>100</remote_provider_selection_period>"
               "</data_synchronization></synchronization>"
               "<participant name=\"p\"><domain_id>" +
               std::to_string(domain) +
               "</domain_id><persistence_group name=\"all\" filter=\"*\"/></participant>"
               "</persistence_service></dds>";
        strings_[0] = xml_.c_str();
        QEL_PersistenceServiceProperty property = QEL_PersistenceServiceProperty_INITIALIZER;
        property.cfg_strings = strings_;
        property.cfg_strings_count = 1;
        property.cfg_name = name.c_str();
        property.initialize_dp_factory = 0;
        handle_ = QEL_PersistenceService_new(&property);
    }
    ~SyncedService() {
        if (handle_ != nullptr) {
            QEL_PersistenceService_delete(handle_);
        }
    }
    QEL_PersistenceService *handle() { return handle_; }
    DDS_DomainParticipant *participant() {
        return PERSISTENCEService_getParticipant(handle_->_impl, 0);
    }

private:
    std::string xml_;
    const char *strings_[1] = {};
    QEL_PersistenceService *handle_ = nullptr;
};

int64_t seqOf(const DDS_SequenceNumber_t &sn) {
    return (static_cast<int64_t>(sn.high) << 32) | sn.low;
}

// The writer's samples 1 (id 0) and 2..11 (ids 1..10) arrive; 12..21 (ids 11..20) are lost.
DDS_Boolean dropTail(void *, const DDS_SampleInfo *info, const DDS_SerializedSample *) {
    return info->valid_data && seqOf(info->publication_sequence_number) >= 12;
}

// How often each id arrived valid, from the peer's "valid <id> <name> <value>" lines.
std::map<int, int> validCounts(const std::string &output) {
    std::map<int, int> counts;
    std::istringstream in(output);
    std::string word;
    int id = 0;
    std::string rest;
    while (in >> word) {
        if (word == "valid" && in >> id) {
            ++counts[id];
        }
    }
    return counts;
}

TEST(SyncGapFill, AServiceThatMissedSamplesGetsThemFromItsPeer) {
    const int domain = qel::testing::reserveDomainId();
    const std::string d = std::to_string(domain);
    auto a = std::make_unique<SyncedService>("A", domain);
    SyncedService b("B", domain);
    ASSERT_NE(a->handle(), nullptr);
    ASSERT_NE(b.handle(), nullptr);
    ASSERT_TRUE(QEL_PersistenceService_start(a->handle()));
    ASSERT_TRUE(QEL_PersistenceService_start(b.handle()));
    ASSERT_EQ(DDS_DomainParticipant_set_drop_hookI(b.participant(), "Gap", dropTail, nullptr),
              DDS_RETCODE_OK);

    {
        // Waits for both services' persistence readers, writes ids 0..20 and goes.
        qel::dds::testing::PeerProcess app(QEL_PERSIST_PEER, {"pub", d, "Gap", "20", "2"});
        ASSERT_TRUE(app.started());
        ASSERT_EQ(app.wait(), 0) << app.output();
    }
    // Once the application writer is gone, B takes A as the provider of its samples and gets
    // what it lacks; then A goes too.
    const PERSISTENCEServiceTopic *topicB = nullptr;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool filled = false;
    while (!filled && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        PERSISTENCEServiceTopicSet *group = PERSISTENCEServiceParticipant_getTopicSetByName(
            PERSISTENCEService_getParticipantByName(b.handle()->_impl, "p"), "all");
        topicB = group != nullptr ? PERSISTENCEServiceTopicSet_findTopic(group, "Gap") : nullptr;
        // id 0, ids 1..20 and the dispose of id 0.
        filled = topicB != nullptr &&
                 __atomic_load_n(&topicB->receivedSampleCount, __ATOMIC_RELAXED) >= 21;
    }
    ASSERT_TRUE(filled) << (topicB != nullptr ? topicB->receivedSampleCount : -1);
    ASSERT_TRUE(QEL_PersistenceService_stop(a->handle()));
    a.reset();

    qel::dds::testing::PeerProcess late(QEL_PERSIST_PEER, {"sub", d, "Gap", "20", "any"});
    ASSERT_TRUE(late.started());
    ASSERT_EQ(late.wait(), 0) << late.output();
    const std::map<int, int> counts = validCounts(late.output());
    for (int id = 1; id <= 20; ++id) {
        EXPECT_EQ(counts.count(id) > 0 ? counts.at(id) : 0, 1) << "id " << id << "\n"
                                                               << late.output();
    }
    EXPECT_TRUE(QEL_PersistenceService_stop(b.handle()));
}

} // namespace
