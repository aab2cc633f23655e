// The synchronisation manager: two managers on loopback exchange announcements through their
// participants' attachments, and each one's state follows what the other announces.
#include "persistence/sync/SyncManager.h"
#include "persistence/service/ServiceTopic.h"

#include "LogCapture.hpp"
#include "TestDomain.hpp"
#include "dds/DomainParticipantFactory.h"
#include "osapi/Thread.h"
#include "persistence/sync/SyncParticipantAttachment.h"
#include "reda/Worker.h"

#include <gtest/gtest.h>

#include <vector>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace {

// The tag goes into the first and the last byte and the other bytes stay zero, so two different
// tags give two different GUIDs, and tag 0 would give DDS_GUID_ZERO itself.
DDS_GUID_t guid(unsigned char tag) {
    DDS_GUID_t g = DDS_GUID_ZERO;
    g.value[0] = tag;
    g.value[15] = tag;
    return g;
}

// Polls every 20 ms for up to 30 s, because what the tests wait for happens on other threads. The
// condition runs on this thread and may fill variables of the caller; when this returns true they
// hold what the last poll read.
bool waitFor(const std::function<bool()> &condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        // The deadline is looked at only after the condition has failed, so a condition that
        // already holds succeeds without any sleep.
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

/* A service's share of the test: its participant, manager and one persisted topic (only the
 * fields the manager reads). */
struct Service {
    DDS_DomainParticipant *participant = nullptr;
    PERSISTENCESyncManager *manager = nullptr;
    PERSISTENCEServiceTopic topic{};

    // Creates the participant and the manager but does not attach one to the other: each test
    // attaches, or leaves that out, at the moment it wants. The tests that need a non-null manager
    // check it themselves.
    Service(unsigned char tag, DDS_DomainId_t domain) {
        participant = DDS_DomainParticipantFactory_create_participant(DDS_TheParticipantFactory,
                                                                      domain, nullptr, nullptr, 0);
        PERSISTENCESyncManagerProperty property{};
        // The second member is a fraction of a second in units of 1/2^32: 0x40000000 is 2^30, and
        // 2^30 / 2^32 = 1/4. A short period keeps the polls of waitFor short too.
        property.onSelectionEvaluationPeriod = QELNtpTime{0, 0x40000000}; // 0.25 s
        // These values are given by position, so a member added to or moved within the property
        // type would change what they set.
        property.syncStateProperty = {4, 1, 0, 1, 1};
        manager = PERSISTENCESyncManager_new(&property);
        topic.topicName = "Sync";
        topic.dwVirtualGuid = guid(tag);
        // Tag 1 gives a writer guid(1) and a reader guid(101). The tests pick source and
        // publication tags such as 50 and 70, which fall on neither.
        topic.drVirtualGuid = guid(tag + 100);
        topic._ddsParticipant = participant;
    }
    ~Service() {
        // The manager goes first, while the participant it may be attached to still exists; an
        // attachment holds a reader of that participant.
        PERSISTENCESyncManager_delete(manager);
        DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, participant);
    }
    // The listener is a table of functions with a listenerData that each call has to pass back. It
    // is null for a manager in legacy mode; here the property is zeroed before use, so that mode
    // is off.
    PERSISTENCEServiceTopicSyncListener *hooks() {
        return PERSISTENCESyncManager_getTopicSyncListener(manager);
    }
    // Plays the part of the topic's writer for one sample: the hook before the write, then the
    // hook after it. The topic must already be known to the manager for the number to be recorded.
    void written(const DDS_GUID_t &source, DDS_SequenceNumber_t sn) {
        DDS_SampleInfo info;
        DDS_SampleInfo_initialize(&info);
        info.original_publication_virtual_guid = source;
        info.original_publication_virtual_sequence_number = sn;
        info.instance_handle = DDS_HANDLE_NIL;
        // A sample refused here ends the helper, so the hook after the write does not run for a
        // sample that was turned away.
        ASSERT_TRUE(hooks()->onBeforeSampleWritten(hooks()->listenerData, &topic, &info));
        hooks()->onAfterSampleWritten(hooks()->listenerData, &topic, &info);
    }
    /* What this service's state holds of (remote provider, source); false when nothing. */
    bool remote(const DDS_GUID_t &provider, const DDS_GUID_t &source,
                PERSISTENCESyncRemoteProviderSourceRW *rw) {
        QEL_PersistenceService_Sync_Announcement key;
        QEL_PersistenceService_Sync_Announcement_initialize(&key);
        // The announcement type has a GUID type of its own, so the 16 bytes are copied instead of
        // assigning the structure.
        std::memcpy(key.provider_virtual_guid.value, provider.value, 16);
        std::memcpy(key.source_virtual_guid.value, source.value, 16);
        std::memset(rw, 0, sizeof(*rw));
        // The distance marks whether anything was found: it stays -1 if the copy below writes
        // nothing into the row. The distances announced in these tests are never negative, so -1
        // cannot be mistaken for one.
        rw->distance = -1;
        // The manager's state is also used by the manager's own threads, so this call goes in with
        // the worker that belongs to the calling thread.
        REDAWorker *worker = REDAWorkerPerThread_getWorker(manager->workerPerThread);
        PERSISTENCESyncState_copyRemoteProviderSourceRW(manager->syncState, rw, &key, worker);
        QEL_PersistenceService_Sync_Announcement_finalize(&key);
        return rw->distance != -1;
    }
};

// In legacy mode the manager is an empty shell: no listener, no event thread and no announcement
// thread. Detach and stop must still succeed, so that a caller can shut it down by the same steps
// as a full manager.
TEST(SyncManager, LegacyModeHoldsNothingAndEverythingSucceeds) {
    PERSISTENCESyncManagerProperty property{};
    property.useLegacySync = 1;
    PERSISTENCESyncManager *manager = PERSISTENCESyncManager_new(&property);
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(PERSISTENCESyncManager_isUsingLegacySync(manager));
    EXPECT_EQ(PERSISTENCESyncManager_getTopicSyncListener(manager), nullptr);
    EXPECT_EQ(manager->eventThread, nullptr);
    EXPECT_EQ(manager->announcementThreadId, nullptr);
    EXPECT_TRUE(PERSISTENCESyncManager_detachFromAllParticipants(manager));
    EXPECT_TRUE(PERSISTENCESyncManager_stop(manager));
    PERSISTENCESyncManager_delete(manager);
}

// Follows one source through its whole life: A announces it, B selects A and announces the longer
// path back, then A disposes it and B drops its record. The steps build on each other, since B can
// only select a provider it has already heard of.
TEST(SyncManager, TwoServicesLearnWhatEachOtherAnnounces) {
    const DDS_DomainId_t domain = qel::testing::reserveDomainId();
    const DDS_DomainId_t otherDomain = qel::testing::reserveDomainId();
    Service a(1, domain), b(2, domain), elsewhere(3, otherDomain);
    ASSERT_NE(a.manager, nullptr);
    ASSERT_NE(b.manager, nullptr);
    ASSERT_NE(elsewhere.manager, nullptr);
    // All three services are set up alike, so the domain is the one difference that can explain
    // why the third hears nothing.
    for (Service *s : {&a, &b, &elsewhere}) {
        ASSERT_TRUE(PERSISTENCESyncManager_attachToParticipant(s->manager, s->participant));
        s->hooks()->onServiceTopicCreation(s->hooks()->listenerData, &s->topic,
                                           &s->topic.drVirtualGuid);
    }
    const DDS_GUID_t source = guid(50);
    a.written(source, DDS_SequenceNumber_t{0, 20});

    // A has nothing selected: distance at its largest, path of itself alone.
    PERSISTENCESyncRemoteProviderSourceRW rw;
    // The announcement is sent by another thread and crosses loopback, hence the wait. The checks
    // that follow read the copy in rw that the successful poll left behind.
    ASSERT_TRUE(waitFor([&] { return b.remote(a.topic.dwVirtualGuid, source, &rw); }));
    EXPECT_EQ(rw.distance, 2147483647);
    EXPECT_EQ(rw.lastPublishedVirtualSN.low, 20u);
    ASSERT_EQ(DDS_GUIDSeq_get_length(&rw.pathRemoteProviderGuids), 1);
    EXPECT_TRUE(DDS_GUID_equals(DDS_GUIDSeq_get_reference(&rw.pathRemoteProviderGuids, 0),
                                &a.topic.dwVirtualGuid));
    // This is checked only after B has the announcement; earlier, an empty result would not tell
    // another domain from a late delivery. The call also resets rw, so the values read above are
    // gone after it.
    EXPECT_FALSE(elsewhere.remote(a.topic.dwVirtualGuid, source, &rw)) << "another domain";

    // B's reader matches A's writer: B selects A for the source and announces the path A, B.
    DDS_InstanceHandle_t physicalA;
    const DDS_GUID_t physical = guid(70);
    DDS_GUID_to_instance_handle(&physical, &physicalA);
    // The topic has no real endpoints in this test, so the match is reported by calling the hook.
    // The handle names the publication, the GUID after it names the provider behind it, and the
    // last argument is 1 for a match and 0 for an unmatch.
    ASSERT_TRUE(b.hooks()->postSubscriptionMatchEvent(b.hooks()->listenerData, &b.topic, &physicalA,
                                                      &a.topic.dwVirtualGuid, 0, 1));
    // Waiting for a record alone is not enough, as one with a shorter path would satisfy it; the
    // length must reach 2. The length is read only after remote() has filled rw, which the order
    // of the && guarantees.
    ASSERT_TRUE(waitFor([&] {
        return a.remote(b.topic.dwVirtualGuid, source, &rw) &&
               DDS_GUIDSeq_get_length(&rw.pathRemoteProviderGuids) == 2;
    }));
    EXPECT_TRUE(DDS_GUID_equals(DDS_GUIDSeq_get_reference(&rw.pathRemoteProviderGuids, 0),
                                &a.topic.dwVirtualGuid));
    EXPECT_TRUE(DDS_GUID_equals(DDS_GUIDSeq_get_reference(&rw.pathRemoteProviderGuids, 1),
                                &b.topic.dwVirtualGuid));
    // Adding 1 to 2147483647 would overflow a DDS_Long, so the distance has to stop there.
    EXPECT_EQ(rw.distance, 2147483647) << "one more than the largest stays the largest";

    // A's writer of the source empties: A disposes its announcement and B forgets it.
    DDS_VirtualWriterInfo emptied{source, DDS_SequenceNumber_t{0, 20}};
    // The source and its last number, 20, are those A wrote above, so this names the very record
    // that A announced.
    a.hooks()->onEmptyVirtualWriter(a.hooks()->listenerData, &a.topic, &emptied);
    ASSERT_TRUE(waitFor([&] { return !b.remote(a.topic.dwVirtualGuid, source, &rw); }));
}

// An unmatch for a handle that was never matched is reported as a failure. After a stop the hook
// answers success but does nothing, so the caller sees no error while the manager shuts down.
TEST(SyncManager, AStoppedManagerPostsNothingAndAnUnknownUnmatchFails) {
    Service a(1, qel::testing::reserveDomainId());
    DDS_InstanceHandle_t handle;
    const DDS_GUID_t physical = guid(70);
    DDS_GUID_to_instance_handle(&physical, &handle);
    const DDS_GUID_t provider = guid(9);
    EXPECT_FALSE(a.hooks()->postSubscriptionMatchEvent(a.hooks()->listenerData, &a.topic, &handle,
                                                       &provider, 0, 0));
    ASSERT_TRUE(PERSISTENCESyncManager_stop(a.manager));
    EXPECT_TRUE(a.hooks()->postSubscriptionMatchEvent(a.hooks()->listenerData, &a.topic, &handle,
                                                      &provider, 0, 1));
    // The success returned above does not show whether the match was taken in; the empty list
    // does.
    EXPECT_EQ(REDASkiplist_getNodeCount(a.manager->pubHandleToVirtualGuidList), 0);
}

// Matches of several publications are each found again at their unmatch (the list is ordered by
// handle, so an entry must hold its handle before it goes in).
TEST(SyncManager, EveryMatchedPublicationIsFoundAtItsUnmatch) {
    Service a(1, qel::testing::reserveDomainId());
    const DDS_GUID_t provider = guid(9);
    std::vector<DDS_InstanceHandle_t> handles;
    // The first three tags rise and the last is lower than all of them. Entry 69 therefore belongs
    // in front of the others, which checks an insertion at the head as well as at the tail.
    for (unsigned char tag : {70, 71, 72, 69}) {
        DDS_InstanceHandle_t handle;
        const DDS_GUID_t physical = guid(tag);
        DDS_GUID_to_instance_handle(&physical, &handle);
        handles.push_back(handle);
        ASSERT_TRUE(a.hooks()->postSubscriptionMatchEvent(a.hooks()->listenerData, &a.topic,
                                                          &handle, &provider, 0, 1));
    }
    EXPECT_EQ(REDASkiplist_getNodeCount(a.manager->pubHandleToVirtualGuidList), 4);
    for (const DDS_InstanceHandle_t &handle : handles) {
        // The provider is passed as null, so the manager has only the handle to find the entry by.
        // An unmatch that finds no entry returns false, as the test before this one shows.
        EXPECT_TRUE(a.hooks()->postSubscriptionMatchEvent(a.hooks()->listenerData, &a.topic,
                                                          &handle, nullptr, 0, 0));
    }
    // Each unmatch must take out its own entry: four went in and none may be left.
    EXPECT_EQ(REDASkiplist_getNodeCount(a.manager->pubHandleToVirtualGuidList), 0);
}

// Calls the manager's processing step directly, on this thread, with a reader that has received
// nothing. Having no data is a normal outcome, so the call must return 1 and log no failed take.
TEST(SyncManager, AWakeUpWithNothingToTakeIsNoError) {
    Service a(1, qel::testing::reserveDomainId());
    ASSERT_TRUE(PERSISTENCESyncManager_attachToParticipant(a.manager, a.participant));
    // The list hands out its node, and the cast to the attachment holds only while that node is
    // the first member of the attachment. The list has an entry because of the attach just above.
    auto *attachment = reinterpret_cast<PERSISTENCESyncParticipantAttachment *>(
        REDAInlineList_getFirst(&a.manager->participantAttachmentList));
    ASSERT_NE(attachment, nullptr);
    qel::testing::LogCapture log;
    REDAWorkerFactory *factory =
        DDS_DomainParticipantFactory_get_worker_factoryI(DDS_TheParticipantFactory);
    // The processing call needs an exclusive area, so the test makes one from the factory that
    // serves the participants and gives it back to the same factory at the end.
    REDAExclusiveArea *area = REDAWorkerFactory_createExclusiveAreaEx(factory, 20, "reader");
    EXPECT_EQ(PERSISTENCESyncManager_processSyncAnnouncements(
                  a.manager, attachment->syncAnnouncementReader, area),
              1);
    EXPECT_FALSE(log.contains("cannot take")) << log.text();
    REDAWorkerFactory_destroyExclusiveArea(factory, area);
}

// A service makes its restored topics before it attaches the manager to their participant, and a
// selection pass may run in between: what it could not announce yet, for want of a participant
// of the topic's domain, it announces once it has one.
TEST(SyncManager, WhatAPassCouldNotAnnounceYetGoesOutOnceTheParticipantIsAttached) {
    const DDS_DomainId_t domain = qel::testing::reserveDomainId();
    Service a(1, domain), b(2, domain);
    a.hooks()->onServiceTopicCreation(a.hooks()->listenerData, &a.topic, &a.topic.drVirtualGuid);
    const DDS_GUID_t source = guid(50);
    a.written(source, DDS_SequenceNumber_t{0, 7});
    REDAWorker *worker = REDAWorkerPerThread_getWorker(a.manager->workerPerThread);
    // The pass is run by hand instead of waiting for the 0.25 s timer, so one pass has certainly
    // gone by before any participant is attached.
    ASSERT_TRUE(PERSISTENCESyncState_onSelectionEvaluationTimer(a.manager->syncState, worker));

    // Nothing is written after this point. Whatever reaches B must therefore come from the source
    // that the earlier pass left pending. B has no topic of its own and still records what it
    // hears.
    for (Service *s : {&a, &b}) {
        ASSERT_TRUE(PERSISTENCESyncManager_attachToParticipant(s->manager, s->participant));
    }
    PERSISTENCESyncRemoteProviderSourceRW rw;
    ASSERT_TRUE(waitFor([&] { return b.remote(a.topic.dwVirtualGuid, source, &rw); }));
    EXPECT_EQ(rw.lastPublishedVirtualSN.low, 7u);
}

// A provider whose application writer left before it took a sample of it announces the source
// disposed without having announced it alive. A service that joins later gets that dispose alone
// (the announcement writer keeps it for late joiners) and has nothing to remove: no failure.
TEST(SyncManager, ADisposeOfAnAnnouncementNeverSeenAliveIsNoFailure) {
    const DDS_DomainId_t domain = qel::testing::reserveDomainId();
    // Declared before the services, so it is destroyed after them and captures their whole life,
    // shutdown included.
    qel::testing::LogCapture log;
    Service a(1, domain);
    ASSERT_TRUE(PERSISTENCESyncManager_attachToParticipant(a.manager, a.participant));
    a.hooks()->onServiceTopicCreation(a.hooks()->listenerData, &a.topic, &a.topic.drVirtualGuid);
    const DDS_GUID_t source = guid(50);
    DDS_InstanceHandle_t writer;
    DDS_GUID_to_instance_handle(&source, &writer);
    // Match and unmatch follow each other with no sample written in between, so A never has a
    // number to announce for this source.
    ASSERT_TRUE(a.hooks()->postSubscriptionMatchEvent(a.hooks()->listenerData, &a.topic, &writer,
                                                      &source, 1, 1));
    ASSERT_TRUE(a.hooks()->postSubscriptionMatchEvent(a.hooks()->listenerData, &a.topic, &writer,
                                                      nullptr, 1, 0));
    // B is created only once the dispose has gone out, which makes it a late joiner that has not
    // seen the source alive.
    ASSERT_TRUE(waitFor([&] { return log.contains("Sending Sync Announcement (Dispose)"); }))
        << log.text();

    Service b(2, domain);
    ASSERT_TRUE(PERSISTENCESyncManager_attachToParticipant(b.manager, b.participant));
    // Two messages are accepted, as either one shows that B has handled the dispose. Only then do
    // the checks for failure messages mean anything.
    ASSERT_TRUE(waitFor([&] {
        return log.contains("never announced alive") || log.contains("announcement handle");
    })) << log.text();
    EXPECT_FALSE(log.contains("Failed")) << log.text();
    EXPECT_FALSE(log.contains("cannot")) << log.text();
}

// The hook before a write returns false only to stop a duplicate. With the topic still unknown it
// returns true, so trouble in the bookkeeping does not cost a sample; once number 3 is recorded,
// the same number is refused.
TEST(SyncManager, ASampleIsWrittenWhenItsBookkeepingFailsAndNotWhenItIsADuplicate) {
    Service a(1, qel::testing::reserveDomainId());
    DDS_SampleInfo info;
    DDS_SampleInfo_initialize(&info);
    info.original_publication_virtual_guid = guid(50);
    info.original_publication_virtual_sequence_number = DDS_SequenceNumber_t{0, 3};
    info.instance_handle = DDS_HANDLE_NIL;
    // The state knows no such topic: a failure of the state, not of the sample.
    EXPECT_TRUE(a.hooks()->onBeforeSampleWritten(a.hooks()->listenerData, &a.topic, &info));

    a.hooks()->onServiceTopicCreation(a.hooks()->listenerData, &a.topic, &a.topic.drVirtualGuid);
    a.written(guid(50), DDS_SequenceNumber_t{0, 3});
    EXPECT_FALSE(a.hooks()->onBeforeSampleWritten(a.hooks()->listenerData, &a.topic, &info));
}

} // namespace
