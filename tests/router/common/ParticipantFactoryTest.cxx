/*
 * Checks how named participants are shared by count, how participant names and version properties
 * are put into QoS, and how small DDS records are compared and converted. The sharing tests assert
 * a participant by name, look it up, and delete it once per assertion; only the last delete
 * removes the record. The remaining tests need no fixture and work on local values alone.
 */
#include "router/common/ServiceParticipantFactory.h"
#include "router/config/Utils.h"

#include "TestDomain.hpp"
#include "dds/DomainParticipant.h"
#include "dds/Infrastructure.h"
#include "dds/Qos.h"
#include "osapi/Heap.h"
#include "qel/Version.h"
#include "reda/FastBufferPool.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Each test has its own sharing object over the process-wide participant factory, with the
// factory's default QoS and a reserved domain id. Tests must give back what they assert, because
// the factory outlives them.
class ParticipantFactory : public ::testing::Test {
protected:
    void SetUp() override {
        factory_ = DDS_DomainParticipantFactory_get_instance();
        ASSERT_NE(factory_, nullptr);
        ASSERT_TRUE(ROUTERServiceParticipantFactory_initialize(&shared_, factory_));
        // The QoS must be initialized before the factory copies its defaults into it, and
        // finalized at tear-down to free the strings it holds.
        DDS_DomainParticipantQos_initialize(&qos_);
        ASSERT_EQ(DDS_DomainParticipantFactory_get_default_participant_qos(factory_, &qos_),
                  DDS_RETCODE_OK);
        domainId_ = qel::testing::reserveDomainId();
    }
    void TearDown() override {
        DDS_DomainParticipantQos_finalize(&qos_);
        ROUTERServiceParticipantFactory_finalize(&shared_);
    }

    DDS_DomainParticipantFactory *factory_ = nullptr;
    ROUTERServiceParticipantFactory shared_{};
    DDS_DomainParticipantQos qos_{};
    int domainId_ = 0;
};

// The second assertion returns the same pointer and raises the count to 2. The first delete lowers
// it to 1 and the participant stays; the second removes it.
TEST_F(ParticipantFactory, UsersShareOneParticipantUntilTheLastDeletes) {
    DDS_DomainParticipant *first =
        ROUTERServiceParticipantFactory_assertParticipant(&shared_, "admin", domainId_, &qos_);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(
        ROUTERServiceParticipantFactory_assertParticipant(&shared_, "admin", domainId_, &qos_),
        first);
    EXPECT_EQ(ROUTERServiceParticipantFactory_lookUpParticipant(&shared_, "admin"), first);
    EXPECT_EQ(ROUTERServiceParticipantFactory_lookUpParticipantInfo(&shared_, "admin")
                  ->participantAssertionCount,
              2);

    EXPECT_TRUE(ROUTERServiceParticipantFactory_deleteParticipant(&shared_, "admin"));
    EXPECT_EQ(ROUTERServiceParticipantFactory_lookUpParticipant(&shared_, "admin"), first);
    EXPECT_TRUE(ROUTERServiceParticipantFactory_deleteParticipant(&shared_, "admin"));
    EXPECT_EQ(ROUTERServiceParticipantFactory_lookUpParticipantInfo(&shared_, "admin"), nullptr);

    // Deleting a name that was never asserted counts as success, so callers need not look it up
    // first.
    EXPECT_TRUE(ROUTERServiceParticipantFactory_deleteParticipant(&shared_, "never asserted"));
}

TEST_F(ParticipantFactory, ParticipantCreatedOutsideIsSharedButNotOwned) {
    // The QoS owns its name string, so the old one is freed before a duplicate takes its place;
    // finalizing the QoS frees the new one.
    DDS_String_free(qos_.participant_name.name);
    qos_.participant_name.name = DDS_String_dup("outside");
    DDS_DomainParticipant *outside =
        DDS_DomainParticipantFactory_create_participant(factory_, domainId_, &qos_, nullptr, 0);
    ASSERT_NE(outside, nullptr);

    // The participant is found by its name in the DDS factory, so no second one is created
    // although this sharing object never made it.
    EXPECT_EQ(
        ROUTERServiceParticipantFactory_assertParticipant(&shared_, "outside", domainId_, &qos_),
        outside);
    // The last delete gives up the shared use only. The factory still finds the participant, and
    // the test that created it deletes it.
    EXPECT_TRUE(ROUTERServiceParticipantFactory_deleteParticipant(&shared_, "outside"));
    EXPECT_EQ(DDS_DomainParticipantFactory_lookup_participant_by_name(factory_, "outside"),
              outside);
    EXPECT_FALSE(ROUTERServiceParticipantFactory_addParticipant(&shared_, "outside", outside));
    ASSERT_EQ(DDS_DomainParticipantFactory_delete_participant(factory_, outside), DDS_RETCODE_OK);
}

TEST_F(ParticipantFactory, ConcurrentUsersKeepTheCountRight) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 20;
    // This first assertion keeps the count at 1 or more while 4 threads each run 20 pairs of
    // assert and delete. Without it the count could reach zero between rounds, and a later
    // assertion could return a different participant than the one compared against.
    DDS_DomainParticipant *keeper =
        ROUTERServiceParticipantFactory_assertParticipant(&shared_, "shared", domainId_, &qos_);
    ASSERT_NE(keeper, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                EXPECT_EQ(ROUTERServiceParticipantFactory_assertParticipant(&shared_, "shared",
                                                                            domainId_, &qos_),
                          keeper);
                EXPECT_TRUE(ROUTERServiceParticipantFactory_deleteParticipant(&shared_, "shared"));
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    // The 80 pairs cancel out, so only the first assertion is left; a lost update would show here
    // as another count.
    EXPECT_EQ(ROUTERServiceParticipantFactory_lookUpParticipantInfo(&shared_, "shared")
                  ->participantAssertionCount,
              1);
    EXPECT_TRUE(ROUTERServiceParticipantFactory_deleteParticipant(&shared_, "shared"));
}

TEST(ParticipantNames, NameIsBuiltFromProductServiceAndSuffixes) {
    DDS_DomainParticipantQos qos;
    DDS_DomainParticipantQos_initialize(&qos);
    struct Case {
        std::string service, suffix1, suffix2;
        const char *separator;
        std::string expected;
    };
    const std::string product = "QEL Routing Service";
    // The product has 19 characters, so this service name has 254 - 3 - 19 = 232. With the colon
    // and space the full name is 19 + 2 + 232 = 253 characters, the longest still accepted; one
    // more makes it fall back to the product alone.
    const std::string fits(254 - 3 - product.size(), 's');
    // The separator stands between the two suffixes, and a null one joins them directly. In the
    // first case the second suffix is empty, and the first suffix is then left out as well.
    const Case cases[] = {
        {"Svc", "Monitoring", "", nullptr, product + ": Svc"},
        {"App", "DR", "Conn", "#", product + ": App.DR#Conn"},
        {"App", "DR", "Conn", nullptr, product + ": App.DRConn"},
        {fits, "", "", nullptr, product + ": " + fits},
        {fits + "x", "", "", nullptr, product},
    };
    // The same QoS is used for all cases, so each call must also replace the name set by the one
    // before.
    for (const Case &c : cases) {
        ASSERT_TRUE(ROUTERUtils_setParticipantNameWithSeparator(
            &qos, c.service.c_str(), c.suffix1.c_str(), c.suffix2.c_str(), c.separator));
        EXPECT_EQ(std::string(qos.participant_name.name), c.expected);
    }

    ASSERT_TRUE(ROUTERUtils_setServiceVersion(&qos));
    const DDS_Property_t *version =
        DDS_PropertyQosPolicyHelper_lookup_property(&qos.property, "qel.service.version");
    ASSERT_NE(version, nullptr);
    EXPECT_STREQ(version->value, QEL_VERSION_TEXT);
    // A propagated property is sent to other participants during discovery, so they can read the
    // version too.
    EXPECT_TRUE(version->propagate);
    DDS_DomainParticipantQos_finalize(&qos);
}

} // namespace

namespace {

TEST(DdsRecordUtils, StringSequencesHandlesAndKeys) {
    DDS_StringSeq left = DDS_SEQUENCE_INITIALIZER;
    DDS_StringSeq right = DDS_SEQUENCE_INITIALIZER;
    // Two empty sequences are equal. Later checks cover a differing element and a shorter sequence
    // that is a prefix of the other.
    EXPECT_TRUE(ROUTERUtils_StringSeq_equals(&left, &right));
    const char *ab[] = {"a", "b"};
    const char *ac[] = {"a", "c"};
    ASSERT_TRUE(DDS_StringSeq_from_array(&left, ab, 2));
    ASSERT_TRUE(DDS_StringSeq_from_array(&right, ab, 2));
    EXPECT_TRUE(ROUTERUtils_StringSeq_equals(&left, &right));
    ASSERT_TRUE(DDS_StringSeq_from_array(&right, ac, 2));
    EXPECT_FALSE(ROUTERUtils_StringSeq_equals(&left, &right));
    ASSERT_TRUE(DDS_StringSeq_from_array(&right, ab, 1));
    EXPECT_FALSE(ROUTERUtils_StringSeq_equals(&left, &right));
    DDS_StringSeq_finalize(&left);
    DDS_StringSeq_finalize(&right);

    DDS_GUID_t guid;
    // The bytes run from 1 to 16, so any change of order within a word is visible.
    for (int i = 0; i < 16; ++i) {
        guid.value[i] = static_cast<DDS_Octet>(i + 1);
    }
    DDS_BuiltinTopicKey_t key;
    ROUTERUtils_guidToBuiltinTopicKey(&key, &guid);
    // The expected bytes assume a little-endian host, where the first four bytes 1, 2, 3, 4 read
    // as the word given below.
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(key.value);
    EXPECT_EQ(bytes[0], 4); // host-order word 0x04030201 written in network order
    EXPECT_EQ(bytes[3], 1);

    DDS_InstanceHandleSeq handles = DDS_SEQUENCE_INITIALIZER;
    DDS_InstanceHandle_t handle;
    DDS_GUID_to_instance_handle(&guid, &handle);
    EXPECT_FALSE(ROUTERUtils_isHandleInSequence(&handles, &handle));
    // The length must be 1 before the first slot can be assigned; the lookup on the empty sequence
    // above finds nothing.
    ASSERT_TRUE(DDS_InstanceHandleSeq_ensure_length(&handles, 1, 1));
    *DDS_InstanceHandleSeq_get_reference(&handles, 0) = handle;
    EXPECT_TRUE(ROUTERUtils_isHandleInSequence(&handles, &handle));
    DDS_InstanceHandleSeq_finalize(&handles);

    REDAFastBufferPoolGrowthProperty growth;
    const DDS_AllocationSettings_t limited = {4, 64, 8};
    ROUTERUtils_allocationSettingsToGrowthProperty(&growth, &limited);
    EXPECT_EQ(growth.initial, 4);
    EXPECT_EQ(growth.maximal, 64);
    EXPECT_EQ(growth.increment, 8);
    // An unlimited maximum and an unlimited increment both reach the pool settings as -1.
    const DDS_AllocationSettings_t unlimited = {1, DDS_LENGTH_UNLIMITED, DDS_LENGTH_UNLIMITED};
    ROUTERUtils_allocationSettingsToGrowthProperty(&growth, &unlimited);
    EXPECT_EQ(growth.maximal, -1);
    EXPECT_EQ(growth.increment, -1);
}

} // namespace
