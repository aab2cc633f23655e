// Two participants in one domain exchange dynamic data of a keyed type over loopback.
#include <gtest/gtest.h>

#include <map>

#include "DdsTestSupport.hpp"
#include "LogCapture.hpp"
#include "TestDomain.hpp"

using namespace qel::dds::testing;

namespace {

// Node a writes and Node b reads, each in its own participant. The test follows one route: three
// writes per colour, then a dispose for RED and an unregister for BLUE, checking that the reader
// sees two different end states. The colour is the key, so RED and BLUE are two instances of one
// topic.
TEST(DdsLoopback, DynamicDataWriteDisposeUnregisterReachTheOtherParticipant) {
    int domain = qel::testing::reserveDomainId();
    Node a(domain), b(domain);
    ASSERT_NE(a.topic, nullptr);
    ASSERT_NE(b.topic, nullptr);
    // With false, unregistering leaves an instance without writers instead of disposing it; the
    // BLUE check at the end relies on this. The auto-dispose test passes true and expects the
    // disposed state.
    DDS_DataWriter *w = a.writer(false);
    DDS_DataReader *r = b.reader();
    ASSERT_NE(w, nullptr);
    ASSERT_NE(r, nullptr);
    // Discovery runs in the background, so writing has to wait until the writer has found its one
    // reader; a sample sent earlier could be missed.
    ASSERT_TRUE(waitFor([&] { return matched(w, 1); }));

    // RED gets x = 1, 2, 3 with y = 10, 20, 30; BLUE gets x = -1, -2, -3 with y = 0. That makes
    // six samples, the number awaited below.
    for (int i = 1; i <= 3; ++i) {
        DDS_DynamicData *red = a.sample("RED", i, 10 * i);
        DDS_DynamicData *blue = a.sample("BLUE", -i, 0);
        EXPECT_EQ(DDS_DataWriter_write_untypedI(w, red, &DDS_HANDLE_NIL), DDS_RETCODE_OK);
        EXPECT_EQ(DDS_DataWriter_write_untypedI(w, blue, &DDS_HANDLE_NIL), DDS_RETCODE_OK);
        DDS_DynamicData_delete(red);
        DDS_DynamicData_delete(blue);
    }
    std::vector<ShapeSample> got;
    // takeAll appends to got, so samples that arrive over several polls add up until all six are
    // there.
    ASSERT_TRUE(waitFor([&] {
        takeAll(r, got);
        return got.size() >= 6;
    }));
    // Grouping by colour checks the order within an instance and leaves open how RED and BLUE
    // samples interleave.
    std::map<std::string, std::vector<int>> xs;
    for (const auto &s : got)
        xs[s.color].push_back(s.x);
    // Comparing whole vectors catches a lost, repeated or reordered sample of this colour alike.
    EXPECT_EQ(xs["RED"], (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(xs["BLUE"], (std::vector<int>{-1, -2, -3}));

    // Dispose and unregister pick the instance by its key, so x and y can be zero here.
    DDS_DynamicData *red = a.sample("RED", 0, 0);
    DDS_DynamicData *blue = a.sample("BLUE", 0, 0);
    EXPECT_EQ(DDS_DataWriter_dispose_w_params_untyped_generalI(w, red, nullptr), DDS_RETCODE_OK);
    EXPECT_EQ(DDS_DataWriter_unregister_instance_w_params_untyped_generalI(w, blue, nullptr),
              DDS_RETCODE_OK);
    DDS_DynamicData_delete(red);
    DDS_DynamicData_delete(blue);
    // The six samples already taken would satisfy the next wait at once if they stayed in the
    // list.
    got.clear();
    ASSERT_TRUE(waitFor([&] {
        takeAll(r, got);
        return got.size() >= 2;
    }));
    // Later samples overwrite earlier ones, leaving the newest state of each colour.
    std::map<std::string, ShapeSample> last;
    for (const auto &s : got)
        last[s.color] = s;
    // A state change arrives as a sample without data, yet its key is filled in; that is why it
    // can be looked up by colour.
    EXPECT_FALSE(last["RED"].valid);
    EXPECT_EQ(last["RED"].state, DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE);
    EXPECT_FALSE(last["BLUE"].valid);
    EXPECT_EQ(last["BLUE"].state, DDS_NOT_ALIVE_NO_WRITERS_INSTANCE_STATE);
}

// Types with equal keys have equal key hashes; each topic's disposed instance must still come
// back with its key in its own type's encoding, whichever type's sample the domain saw first.
TEST(DdsLoopback, DisposedInstancesKeepTheKeyEncodingOfTheirOwnType) {
    int domain = qel::testing::reserveDomainId();
    // Each node both writes and reads its own topic, so the two types share a domain but not a
    // topic. Each writer therefore expects a single match.
    Node appendable(domain, "A", DDS_EXTENSIBLE_EXTENSIBILITY, "AppendableShape");
    Node mutableNode(domain, "B", DDS_MUTABLE_EXTENSIBILITY, "MutableShape");
    DDS_DataWriter *wa = appendable.writer(false);
    DDS_DataReader *ra = appendable.reader();
    DDS_DataWriter *wm = mutableNode.writer(false);
    DDS_DataReader *rm = mutableNode.reader();
    ASSERT_TRUE(waitFor([&] { return matched(wa, 1) && matched(wm, 1); }));

    DDS_DynamicData *first = appendable.sample("GREEN", 1, 1);
    ASSERT_EQ(DDS_DataWriter_write_untypedI(wa, first, &DDS_HANDLE_NIL), DDS_RETCODE_OK);
    DDS_DynamicData_delete(first);
    std::vector<ShapeSample> got;
    // Waiting for the appendable GREEN fixes the order: this type's key has been through the
    // reader before the mutable type uses the same key.
    ASSERT_TRUE(waitFor([&] {
        takeAll(ra, got);
        return !got.empty();
    }));

    DDS_DynamicData *second = mutableNode.sample("GREEN", 2, 2);
    ASSERT_EQ(DDS_DataWriter_write_untypedI(wm, second, &DDS_HANDLE_NIL), DDS_RETCODE_OK);
    // Dropping the appendable sample makes got[0] the mutable one, which the comparison at the end
    // depends on.
    got.clear();
    ASSERT_TRUE(waitFor([&] {
        takeAll(rm, got);
        return !got.empty();
    }));
    // The written sample is taken before this call, so the dispose shows up as a sample of its
    // own. The object is kept until now because it supplies the key.
    ASSERT_EQ(DDS_DataWriter_dispose_w_params_untyped_generalI(wm, second, nullptr),
              DDS_RETCODE_OK);
    DDS_DynamicData_delete(second);
    // The list is not cleared this time: index 0 stays the written sample and index 1 becomes the
    // dispose.
    ASSERT_TRUE(waitFor([&] {
        takeAll(rm, got);
        return got.size() >= 2;
    }));
    ASSERT_TRUE(got[0].valid);
    ASSERT_FALSE(got[1].valid);
    EXPECT_EQ(got[1].state, DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE);
    // The data sample from the same writer serves as the reference, so no encoding number is fixed
    // in the test.
    EXPECT_EQ(got[1].encapsulation, got[0].encapsulation);
    EXPECT_EQ(got[1].color, "GREEN");
}

// One sample is written and disposed at once, then examined through the reader's low-level calls:
// first a read that leaves it in place, then a key lookup by handle, then a take by handle. The
// order matters, because the take removes what the earlier steps look at, and the last part needs
// the instance emptied.
TEST(DdsLoopback, SampleInfoCarriesKeyHashAndWriterGuidAndKeyOfDisposedInstance) {
    int domain = qel::testing::reserveDomainId();
    Node a(domain), b(domain);
    DDS_DataWriter *w = a.writer();
    DDS_DataReader *r = b.reader();
    ASSERT_TRUE(waitFor([&] { return matched(w, 1); }));
    DDS_DynamicData *s = a.sample("GREEN", 7, 8);
    struct DDS_WriteParams_t params = DDS_WRITEPARAMS_DEFAULT;
    // A recognisable source time, checked below if the sample returned still carries the data.
    params.source_timestamp = DDS_Time_t{1234, 5678};
    ASSERT_EQ(DDS_DataWriter_write_w_params_untyped_generalI(w, s, &params), DDS_RETCODE_OK);
    ASSERT_EQ(DDS_DataWriter_dispose_w_params_untyped_generalI(w, s, nullptr), DDS_RETCODE_OK);
    // The expected hash is computed from the writer's own sample, independently of the reader, and
    // must be taken before that sample is deleted.
    DDS_KeyHash_t expected;
    ASSERT_EQ(DDS_DynamicData_get_key_hash(s, &expected), DDS_RETCODE_OK);
    DDS_DynamicData_delete(s);

    void **samples = nullptr;
    DDS_Long count = 0;
    struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
    ASSERT_TRUE(waitFor([&] {
        // A loan left from an earlier attempt has to go back before the same variables receive
        // another one.
        if (count > 0)
            DDS_DataReader_return_loan_untypedI(r, samples, count, &infos);
        count = 0;
        // The last argument, 0, reads without removing, so the sample is still there for the take
        // by handle further down. The state mask holds the loop until the dispose has arrived.
        return DDS_DataReader_read_or_take_untypedI(
                   r, nullptr, &samples, &count, &infos, 10, DDS_ANY_SAMPLE_STATE,
                   DDS_ANY_VIEW_STATE, DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE, 0) == DDS_RETCODE_OK;
    }));
    DDS_SampleInfo *info = DDS_SampleInfoSeq_get_reference(&infos, 0);
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->instance_handle.isValid);
    // For this keyed type the instance handle carries the 16-byte key hash, so the two must agree
    // byte for byte.
    EXPECT_EQ(0, memcmp(info->instance_handle.keyHash.value, expected.value, 16));
    DDS_GUID_t writerGuid;
    DDS_Entity_get_guid(DDS_DataWriter_as_entity(w), &writerGuid);
    DDS_GUID_t pubGuid;
    // The publication handle identifies the remote writer; turned back into a GUID, it must equal
    // the one the writer reports locally.
    DDS_GUID_from_instance_handle(&pubGuid, &info->publication_handle);
    EXPECT_TRUE(DDS_GUID_equals(&writerGuid, &pubGuid));
    // The first sample may be the written one, now in a disposed instance, or a dispose without
    // data. The dispose was sent without the chosen timestamp, so the time is checked for valid
    // data alone.
    if (info->valid_data) {
        EXPECT_EQ(info->source_timestamp.sec, 1234);
        EXPECT_EQ(info->source_timestamp.nanosec, 5678u);
    }
    // Copied out because info points into the loaned sequence, which is given back on the next
    // line.
    DDS_InstanceHandle_t handle = info->instance_handle;
    DDS_DataReader_return_loan_untypedI(r, samples, count, &infos);

    // The key of the disposed instance, from its handle alone.
    DDS_DynamicData *key = DDS_DynamicData_new(b.type, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
    ASSERT_EQ(DDS_DataReader_get_key_value_untypedI(r, key, &handle), DDS_RETCODE_OK);
    char *color = nullptr;
    DDS_UnsignedLong size = 0;
    // A null pointer with size 0 makes the call allocate the string, which is why it is freed with
    // DDS_String_free below.
    ASSERT_EQ(DDS_DynamicData_get_string(key, &color, &size, "color", 0), DDS_RETCODE_OK);
    EXPECT_STREQ(color, "GREEN");
    DDS_String_free(color);
    DDS_DynamicData_delete(key);

    // Per-instance take through the handle; an unknown handle is refused.
    count = 0;
    EXPECT_EQ(DDS_DataReader_read_or_take_instance_untypedI(
                  r, nullptr, &samples, &count, &infos, 10, &handle, DDS_ANY_SAMPLE_STATE,
                  DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE, 1),
              DDS_RETCODE_OK);
    EXPECT_GE(count, 1);
    DDS_DataReader_return_loan_untypedI(r, samples, count, &infos);
    DDS_InstanceHandle_t unknown = handle;
    // Flipping all the bits of one byte, such as 0x3a to 0xc5, gives a hash that differs from the
    // real one while the handle still counts as valid.
    unknown.keyHash.value[0] ^= 0xff;
    EXPECT_EQ(DDS_DataReader_read_or_take_instance_untypedI(
                  r, nullptr, &samples, &count, &infos, 10, &unknown, DDS_ANY_SAMPLE_STATE,
                  DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE, 1),
              DDS_RETCODE_BAD_PARAMETER);

    // Once its last sample is taken and its writer gone, the instance is unknown too: an
    // answer, not a failed precondition.
    qel::testing::LogCapture log(0x03);
    // This deletes w too, so the writer must not be used from here on.
    DDS_Publisher_delete_contained_entities(a.publisher);
    ASSERT_TRUE(waitFor([&] {
        count = 0;
        DDS_ReturnCode_t rc = DDS_DataReader_read_or_take_instance_untypedI(
            r, nullptr, &samples, &count, &infos, 10, &handle, DDS_ANY_SAMPLE_STATE,
            DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE, 1);
        // Losing the writer may still deliver a sample; it is taken and its loan returned, and
        // polling goes on until the handle is refused.
        if (rc == DDS_RETCODE_OK)
            DDS_DataReader_return_loan_untypedI(r, samples, count, &infos);
        return rc == DDS_RETCODE_BAD_PARAMETER;
    }));
    // The capture began before the writer was deleted, so this covers the deletion and all the
    // polling after it.
    EXPECT_EQ(log.text(), "");
}

TEST(DdsLoopback, BadSerializedInputIsRefusedWithoutHarm) {
    int domain = qel::testing::reserveDomainId();
    Node a(domain);
    DDS_DataWriter *w = a.writer();
    ASSERT_NE(w, nullptr);
    // Serialized data starts with a four-byte encapsulation header, which two bytes cannot hold.
    const DDS_Octet shortBuffer[2] = {0, 1};
    const DDS_Octet truncated[8] = {0, 1, 0, 0, 200, 0, 0, 0}; // string length past the end
    struct DDS_SerializedSample cases[] = {
        {nullptr, 0, 0, nullptr}, {shortBuffer, 2, 0, nullptr}, {truncated, 8, 0, nullptr}};
    for (const auto &c : cases)
        EXPECT_EQ(DDS_DataWriter_write_serialized(w, &c, nullptr), DDS_RETCODE_BAD_PARAMETER);
    EXPECT_EQ(DDS_DataWriter_write_serialized(nullptr, &cases[0], nullptr),
              DDS_RETCODE_BAD_PARAMETER);
    // A topic needs a registered type; for an unregistered name the call returns null.
    EXPECT_EQ(
        DDS_DomainParticipant_create_topic(a.participant, "T", "NoSuchType", nullptr, nullptr, 0),
        nullptr);
}

// Octets the layer allocated are sent from, not copied: the sample arrives whole once the caller
// let go of them while the writer still held them, and a dispose given a whole sample in them takes
// only its key.
TEST(DdsLoopback, ASerializedSampleInAllocatedOctetsIsSentFromThem) {
    int domain = qel::testing::reserveDomainId();
    Node a(domain), b(domain);
    DDS_DataWriter *w = a.writer(false);
    DDS_DataReader *r = b.reader();
    ASSERT_NE(w, nullptr);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(waitFor([&] { return matched(w, 1); }));
    DDS_DynamicData *red = a.sample("RED", 5, 50);
    DDS_UnsignedLong length = 0;
    // With a null buffer the call reports just the size needed, which then serves for both
    // allocations below.
    ASSERT_EQ(DDS_DynamicData_to_cdr_buffer(red, nullptr, &length), DDS_RETCODE_OK);
    std::vector<ShapeSample> got;
    // The sample is taken before the dispose goes, which would otherwise only mark it disposed.
    for (const bool dispose : {false, true}) {
        struct DDS_SerializedSample sample;
        DDS_Octet *octets = nullptr;
        ASSERT_EQ(DDS_SerializedSample_allocateI(&sample, length, &octets), DDS_RETCODE_OK);
        // The sample's buffer and octets are the same memory, so serializing into octets fills the
        // sample in place.
        ASSERT_EQ(sample.buffer, octets);
        ASSERT_EQ(DDS_DynamicData_to_cdr_buffer(red, reinterpret_cast<char *>(octets), &length),
                  DDS_RETCODE_OK);
        EXPECT_EQ(dispose ? DDS_DataWriter_dispose_serialized(w, &sample, nullptr)
                          : DDS_DataWriter_write_serialized(w, &sample, nullptr),
                  DDS_RETCODE_OK);
        DDS_SerializedSample_releaseI(&sample);
        EXPECT_EQ(sample.buffer, nullptr);
        // The list is kept across both passes, so the target is one sample after the write and two
        // after the dispose.
        ASSERT_TRUE(waitFor([&] {
            takeAll(r, got);
            return got.size() >= (dispose ? 2u : 1u);
        }));
    }
    DDS_DynamicData_delete(red);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[0].valid);
    EXPECT_EQ(got[0].color, "RED");
    EXPECT_EQ(got[0].x, 5);
    EXPECT_EQ(got[0].y, 50);
    EXPECT_FALSE(got[1].valid);
    // The colour is the key and survives the dispose; x and y are not checked here because the
    // dispose carries no data.
    EXPECT_EQ(got[1].color, "RED");
    EXPECT_EQ(got[1].state, DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE);
}

} // namespace

namespace {

// The writer starts in partition "red" while reader r listens in "bl*". Moving the publisher to
// "blue" must connect the two and cut off the reader that stayed in "red".
TEST(DdsLoopback, PartitionChangeAtRunTimeConnectsWriterAndReader) {
    int domain = qel::testing::reserveDomainId();
    Node a(domain), b(domain);
    struct DDS_PublisherQos pq;
    DDS_PublisherQos_initialize(&pq);
    const char *red[] = {"red"};
    DDS_StringSeq_from_array(&pq.partition.name, red, 1);
    // Partitions belong to publishers and subscribers, not to writers and readers, so the test
    // creates its own instead of using those of the nodes.
    DDS_Publisher *pub = DDS_DomainParticipant_create_publisher(a.participant, &pq, nullptr, 0);
    struct DDS_SubscriberQos sq;
    DDS_SubscriberQos_initialize(&sq);
    const char *blue[] = {"bl*"};
    DDS_StringSeq_from_array(&sq.partition.name, blue, 1);
    DDS_Subscriber *sub = DDS_DomainParticipant_create_subscriber(b.participant, &sq, nullptr, 0);
    struct DDS_DataWriterQos wq;
    Node::reliableKeepAll(wq);
    DDS_DataWriter *w = DDS_Publisher_create_datawriter(pub, a.topic, &wq, nullptr, 0);
    struct DDS_DataReaderQos rq;
    Node::reliableKeepAll(rq);
    DDS_DataReader *r = DDS_Subscriber_create_datareader(
        sub, DDS_Topic_as_topicdescription(b.topic), &rq, nullptr, 0);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(r, nullptr);
    // A reader in the writer's partition gets its sample; the reader in "bl*" does not match.
    struct DDS_SubscriberQos redq;
    DDS_SubscriberQos_initialize(&redq);
    DDS_StringSeq_from_array(&redq.partition.name, red, 1);
    DDS_Subscriber *redSub =
        DDS_DomainParticipant_create_subscriber(b.participant, &redq, nullptr, 0);
    DDS_DataReader *redReader = DDS_Subscriber_create_datareader(
        redSub, DDS_Topic_as_topicdescription(b.topic), &rq, nullptr, 0);
    ASSERT_TRUE(waitFor([&] { return matched(w, 1); }));
    DDS_DynamicData *first = a.sample("RED", 1, 1);
    DDS_DataWriter_write_untypedI(w, first, &DDS_HANDLE_NIL);
    DDS_DynamicData_delete(first);
    std::vector<ShapeSample> redGot;
    // Besides proving delivery, this leaves redGot non-empty, which the later call to back()
    // requires.
    ASSERT_TRUE(waitFor([&] {
        takeAll(redReader, redGot);
        return !redGot.empty();
    }));
    DDS_PublicationMatchedStatus st;
    DDS_DataWriter_get_publication_matched_status(w, &st);
    // The wait above accepts a match as soon as it exists; this exact count shows that the "bl*"
    // reader is not matched as well.
    EXPECT_EQ(st.current_count, 1);

    const char *blueish[] = {"blue"};
    // pq still holds the settings the publisher was created with, so the partition name is the one
    // thing that changes.
    DDS_StringSeq_from_array(&pq.partition.name, blueish, 1);
    ASSERT_EQ(DDS_Publisher_set_qos(pub, &pq), DDS_RETCODE_OK);
    ASSERT_TRUE(waitFor([&] { return matched(w, 1); }));
    // The reader of the old partition lost the writer: its instance has no writers, and was not
    // disposed.
    ASSERT_TRUE(waitFor([&] {
        takeAll(redReader, redGot);
        return redGot.back().state == DDS_NOT_ALIVE_NO_WRITERS_INSTANCE_STATE;
    }));
    // Subscribers cannot change partitions on this middleware.
    EXPECT_EQ(DDS_Subscriber_set_qos(redSub, &sq), DDS_RETCODE_UNSUPPORTED);
    DDS_SubscriberQos_finalize(&redq);
    DDS_DynamicData *d = a.sample("RED", 3, 4);
    EXPECT_EQ(DDS_DataWriter_write_untypedI(w, d, &DDS_HANDLE_NIL), DDS_RETCODE_OK);
    DDS_DynamicData_delete(d);
    std::vector<ShapeSample> got;
    ASSERT_TRUE(waitFor([&] {
        takeAll(r, got);
        return !got.empty();
    }));
    // The first sample r receives is the one written after the change, x = 3, and not the earlier
    // x = 1 from the time in "red".
    EXPECT_EQ(got[0].x, 3);
    struct DDS_PublisherQos back;
    DDS_PublisherQos_initialize(&back);
    ASSERT_EQ(DDS_Publisher_get_qos(pub, &back), DDS_RETCODE_OK);
    EXPECT_TRUE(DDS_PartitionQosPolicy_equals(&back.partition, &pq.partition));
    // Presentation cannot change once the publisher exists.
    back.presentation.access_scope = DDS_GROUP_PRESENTATION_QOS;
    // back was just read from the publisher, so the access scope is its one difference and must be
    // the cause of the refusal.
    EXPECT_EQ(DDS_Publisher_set_qos(pub, &back), DDS_RETCODE_IMMUTABLE_POLICY);
    DDS_PublisherQos_finalize(&back);
    DDS_PublisherQos_finalize(&pq);
    DDS_SubscriberQos_finalize(&sq);
    DDS_DataWriterQos_finalize(&wq);
    DDS_DataReaderQos_finalize(&rq);
}

} // namespace

namespace {

TEST(DdsLoopback, AutoDisposeOnUnregisterAndWriterDeletion) {
    int domain = qel::testing::reserveDomainId();
    Node a(domain), b(domain);
    // With true, an unregister also disposes the instance, so RED must end disposed here and not
    // merely without writers.
    DDS_DataWriter *w = a.writer(true);
    DDS_DataReader *r = b.reader();
    ASSERT_TRUE(waitFor([&] { return matched(w, 1); }));
    for (const char *color : {"RED", "BLUE"}) {
        DDS_DynamicData *d = a.sample(color, 1, 1);
        DDS_DataWriter_write_untypedI(w, d, &DDS_HANDLE_NIL);
        DDS_DynamicData_delete(d);
    }
    DDS_DynamicData *red = a.sample("RED", 0, 0);
    ASSERT_EQ(DDS_DataWriter_unregister_instance_w_params_untyped_generalI(w, red, nullptr),
              DDS_RETCODE_OK);
    DDS_DynamicData_delete(red);
    std::vector<ShapeSample> got;
    std::map<std::string, ShapeSample> last;
    ASSERT_TRUE(waitFor([&] {
        takeAll(r, got);
        for (const auto &s : got)
            last[s.color] = s;
        // BLUE is tested with count because indexing would insert an empty entry. Waiting for it
        // means its data has been taken before the writer is deleted.
        return last["RED"].state == DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE && last.count("BLUE") > 0;
    }));
    // Deleting the writer disposes the instance it still has.
    ASSERT_EQ(DDS_Publisher_delete_datawriter(a.publisher, w), DDS_RETCODE_OK);
    // BLUE was never unregistered, so its disposed state can come only from the deletion of the
    // writer.
    ASSERT_TRUE(waitFor([&] {
        takeAll(r, got);
        for (const auto &s : got)
            last[s.color] = s;
        return last["BLUE"].state == DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE;
    }));
}

} // namespace
