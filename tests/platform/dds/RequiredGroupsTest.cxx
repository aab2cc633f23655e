// A TRANSIENT writer that requires groups of readers (durable subscriptions) keeps each sample
// beyond its history depth until the quorum of every group's readers has it.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <sstream>
#include <thread>

#include "DdsTestSupport.hpp"
#include "PeerProcess.hpp"
#include "TestDomain.hpp"
#include "dds/Builtin.h"

using namespace qel::dds::testing;

namespace {

struct RequiredGroupsTest : ::testing::Test {
    const int domain = qel::testing::reserveDomainId();
    Node node{domain};
    DDS_DataWriter *writer = nullptr;
    std::vector<DDS_DataReader *> readers;

    // TRANSIENT, KEEP_LAST `depth`, requiring the groups given as (role name, quorum).
    void makeWriter(const std::vector<std::pair<const char *, int>> &groups, int depth = 1,
                    const DDS_DataWriterListener *listener = nullptr) {
        DDS_DataWriterQos q;
        Node::reliableKeepAll(q);
        q.durability.kind = DDS_TRANSIENT_DURABILITY_QOS;
        q.history.kind = DDS_KEEP_LAST_HISTORY_QOS;
        q.history.depth = depth;
        if (!groups.empty())
            setGroups(q, groups);
        writer = DDS_Publisher_create_datawriter(node.publisher, node.topic, &q, listener,
                                                 DDS_PUBLICATION_MATCHED_STATUS);
        DDS_DataWriterQos_finalize(&q);
        ASSERT_NE(writer, nullptr);
    }
    static void setGroups(DDS_DataWriterQos &q,
                          const std::vector<std::pair<const char *, int>> &groups) {
        q.availability.enable_required_subscriptions = DDS_BOOLEAN_TRUE;
        DDS_EndpointGroupSeq &seq = q.availability.required_matched_endpoint_groups;
        const auto n = static_cast<DDS_Long>(groups.size());
        ASSERT_TRUE(DDS_EndpointGroupSeq_ensure_length(&seq, n, n));
        for (DDS_Long i = 0; i < n; ++i) {
            DDS_EndpointGroup_t *g = DDS_EndpointGroupSeq_get_reference(&seq, i);
            DDS_String_replace(&g->role_name, groups[i].first);
            g->quorum_count = groups[i].second;
        }
    }
    // A TRANSIENT reader of the durable subscription `role` (none: a plain late joiner).
    DDS_DataReader *join(const char *role = nullptr) {
        DDS_DataReader *r = transientReader(node, role);
        readers.push_back(r);
        return r;
    }
    void write(int from, int to) {
        for (int x = from; x <= to; ++x) {
            DDS_DynamicData *d = node.sample("A", x, 0);
            ASSERT_EQ(DDS_DataWriter_write_untypedI(writer, d, &DDS_HANDLE_NIL), DDS_RETCODE_OK);
            DDS_DynamicData_delete(d);
        }
    }
    // What a reader joining now gets (the x of each sample), once `count` arrived.
    std::vector<int> lateJoinerGets(size_t count, const char *role = nullptr) {
        std::vector<int> xs;
        for (const ShapeSample &s : takeLateJoined(join(role), count))
            xs.push_back(s.x);
        return xs;
    }
    void leave(DDS_DataReader *r) {
        ASSERT_EQ(DDS_Subscriber_delete_datareader(node.subscriber, r), DDS_RETCODE_OK);
        readers.erase(std::find(readers.begin(), readers.end(), r));
    }
    void TearDown() override {
        for (DDS_DataReader *r : readers)
            DDS_Subscriber_delete_datareader(node.subscriber, r);
    }
};

TEST_F(RequiredGroupsTest, SamplesStayUntilTheDurableSubscriptionHasThemThenTheDepthApplies) {
    makeWriter({{"ds", 1}});
    write(1, 5);
    // Nobody of "ds" has them: all five stay though the depth is 1.
    EXPECT_EQ(lateJoinerGets(5), (std::vector<int>{1, 2, 3, 4, 5}));
    DDS_DataReader *durable = join("ds");
    std::vector<ShapeSample> got;
    ASSERT_TRUE(waitFor([&] {
        takeAll(durable, got);
        return got.size() == 5;
    }));
    write(6, 6);
    EXPECT_EQ(lateJoinerGets(1), (std::vector<int>{6}));
    // The durable subscription goes away: what is written from now on waits for it again, and
    // its reader re-joining gets it.
    leave(durable);
    write(7, 9);
    EXPECT_EQ(lateJoinerGets(3, "ds"), (std::vector<int>{7, 8, 9}));
}

// Without groups the depth alone applies: a late joiner gets the instance's last `depth`
// samples, however many were written and dropped before.
TEST_F(RequiredGroupsTest, WithoutGroupsTheLastDepthSamplesOfAnInstanceStay) {
    makeWriter({}, 3);
    write(1, 10);
    EXPECT_EQ(lateJoinerGets(3), (std::vector<int>{8, 9, 10}));
    write(11, 12);
    EXPECT_EQ(lateJoinerGets(3), (std::vector<int>{10, 11, 12}));
}

TEST_F(RequiredGroupsTest, AQuorumOfTwoNeedsTwoReadersOfTheGroup) {
    makeWriter({{"ds", 2}, {"other", 1}});
    join("other");
    join("ds");
    write(1, 3);
    EXPECT_EQ(lateJoinerGets(3), (std::vector<int>{1, 2, 3}));
    join("ds");
    write(4, 4);
    EXPECT_EQ(lateJoinerGets(1), (std::vector<int>{4}));
}

TEST_F(RequiredGroupsTest, DroppingTheGroupsLetsHeldSamplesGoAtOnce) {
    makeWriter({{"ds", 1}});
    write(1, 4);
    DDS_DataWriterQos q;
    DDS_DataWriterQos_initialize(&q);
    ASSERT_EQ(DDS_DataWriter_get_qos(writer, &q), DDS_RETCODE_OK);
    setGroups(q, {});
    ASSERT_EQ(DDS_DataWriter_set_qos(writer, &q), DDS_RETCODE_OK);
    DDS_DataWriterQos_finalize(&q);
    EXPECT_EQ(lateJoinerGets(1), (std::vector<int>{4}));
}

// The moment the writer matches the peer's reader, before that reader can answer the writer:
// stops the peer and writes `then`.
struct AtMatch {
    std::atomic<pid_t> peer{0};
    std::function<void()> then;
    std::atomic<bool> done{false};
    static void onMatched(void *data, DDS_DataWriter *, const DDS_PublicationMatchedStatus *s) {
        auto *self = static_cast<AtMatch *>(data);
        if (s->current_count_change <= 0 || self->done)
            return;
        // The peer's id is set right after it started, long before its reader can match.
        while (self->peer == 0)
            std::this_thread::yield();
        kill(self->peer, SIGSTOP);
        self->then();
        self->done = true;
    }
};

// The x of each sample the peer printed it took, in order of x.
std::vector<int> takenXs(const PeerProcess &peer) {
    std::vector<int> xs;
    std::istringstream lines(peer.output());
    for (std::string word; lines >> word;) {
        int x = 0;
        if (word == "x" && lines >> x)
            xs.push_back(x);
    }
    std::sort(xs.begin(), xs.end());
    return xs;
}

// A reader of the durable subscription in another process that matched but has not answered
// yet has none of what the writer held: the samples kept for it beyond the depth stay, and it
// gets every one of them.
TEST_F(RequiredGroupsTest, AReaderInAnotherProcessGetsWhatWasKeptForItThoughItHasNotAnswered) {
    // A write looks at what the groups' readers acknowledged.
    AtMatch atMatch;
    atMatch.then = [this] { write(6, 6); };
    DDS_DataWriterListener listener{};
    listener.listener_data = &atMatch;
    listener.on_publication_matched = AtMatch::onMatched;
    makeWriter({{"ds", 1}}, 1, &listener);
    write(1, 5);
    PeerProcess peer(QEL_GROUP_READER_PEER, {std::to_string(domain), "Square", "ds", "6"});
    ASSERT_TRUE(peer.started());
    atMatch.peer = peer.pid();
    ASSERT_TRUE(waitFor([&] { return atMatch.done.load(); }));
    kill(peer.pid(), SIGCONT);
    EXPECT_EQ(peer.wait(), 0) << peer.output();
    EXPECT_EQ(takenXs(peer), (std::vector<int>{1, 2, 3, 4, 5, 6})) << peer.output();
}

// A best-effort reader of the durable subscription in another process has what is written
// while it is there, and nothing more: once it went, what is written waits for the subscription
// again.
TEST_F(RequiredGroupsTest, WhatIsWrittenAfterABestEffortReaderOfTheGroupWentWaitsForTheGroup) {
    makeWriter({{"ds", 1}});
    PeerProcess peer(QEL_GROUP_READER_PEER,
                     {std::to_string(domain), "Square", "ds", "1", "best-effort"});
    ASSERT_TRUE(waitFor([&] { return matched(writer, 1); }));
    // Each write looks at what the groups' readers acknowledged; the reader goes once it took
    // one (the first may come before its side matched the writer).
    int status = -1;
    for (int tries = 0; status < 0 && tries < 60; ++tries) {
        write(1, 1);
        status = peer.wait(std::chrono::seconds(1));
    }
    ASSERT_EQ(status, 0) << peer.output();
    ASSERT_TRUE(waitFor([&] { return !matched(writer, 1); }));
    write(2, 3);
    std::vector<int> got = lateJoinerGets(2, "ds");
    // The last written while the reader was there may still be held as well.
    got.erase(std::remove(got.begin(), got.end(), 1), got.end());
    EXPECT_EQ(got, (std::vector<int>{2, 3}));
}

TEST_F(RequiredGroupsTest, AReadersRoleNameIsAnnouncedInDiscovery) {
    makeWriter({});
    join("ds");
    DDS_Subscriber *builtin = DDS_DomainParticipant_get_builtin_subscriber(node.participant);
    DDS_DataReader *subscriptions =
        DDS_Subscriber_lookup_datareader(builtin, DDS_SUBSCRIPTION_TOPIC_NAME);
    ASSERT_NE(subscriptions, nullptr);
    std::string role;
    EXPECT_TRUE(waitFor([&] {
        void **samples = nullptr;
        DDS_Long count = 0;
        DDS_Boolean loan = 0;
        struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
        if (DDS_DataReader_read_or_take_untypedI(subscriptions, &loan, &samples, &count, &infos,
                                                 DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
                                                 DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE,
                                                 1) == DDS_RETCODE_OK) {
            for (DDS_Long i = 0; i < count; ++i) {
                const auto *s = static_cast<DDS_SubscriptionBuiltinTopicData *>(samples[i]);
                if (s->subscription_name.role_name != nullptr)
                    role = s->subscription_name.role_name;
            }
            DDS_DataReader_return_loan_untypedI(subscriptions, samples, count, &infos);
        }
        return role == "ds";
    }));
}

} // namespace
