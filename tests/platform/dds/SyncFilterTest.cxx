// The synchronisation sample and the built-in synchronisation filter class.
#include "ContentFilter.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "DdsTestSupport.hpp"
#include "TestDomain.hpp"
#include "TypeCodeHolder.hpp"
#include "dds/SyncFilter.h"
#include "xtypes/TypeCodeFactory.h"

#include <string>
#include <vector>

using namespace qel::dds::testing;

namespace {

// Repeats the tag in all sixteen octets, which is the value hexOf() writes as a literal for the
// same tag. Tag 0 leaves the zero-initialised GUID, the one the SQL form matches with &hex(0).
DDS_GUID_t guid(unsigned char tag) {
    DDS_GUID_t g{};
    if (tag != 0)
        for (unsigned char &o : g.value)
            o = tag;
    return g;
}

DDS_Filter_Guid filterGuid(unsigned char tag) {
    DDS_Filter_Guid g;
    std::memcpy(g.value, guid(tag).value, 16);
    return g;
}

// The writer and sequence number identify the sample; source and related describe how it came
// here. So header(0x0A, 0x0A, 0x5A, 11) is sample 11 of writer 0x5A, received from 0x0A. The high
// half of the number is 0, and the fields not set here, such as instance and kind, stay zero.
DDS_SyncSampleHeader header(unsigned char source, unsigned char related, unsigned char writer,
                            uint32_t seq) {
    DDS_SyncSampleHeader h{};
    h.identity.writer_guid = guid(writer);
    h.identity.sequence_number = {0, seq};
    h.source_guid = guid(source);
    h.related_source_guid = guid(related);
    return h;
}

// Self 0x0B; source 0x5A taken from provider 0x0A above 10; source 0x5C from itself above 3.
struct FilterFixture {
    DDS_Filter_ReplicationFilter filter;
    FilterFixture() {
        DDS_Filter_ReplicationFilter_initialize(&filter);
        filter.self_guid = filterGuid(0x0B);
        // The freshly initialised sequence needs its length before references to elements 0 and 1
        // can be taken. Each element then gets its source, its provider and the last sequence
        // number held, as high and low halves.
        DDS_Filter_SourceComponentSeq_ensure_length(&filter.source_components, 2, 2);
        *DDS_Filter_SourceComponentSeq_get_reference(&filter.source_components, 0) = {
            filterGuid(0x5A), filterGuid(0x0A), {0, 10}};
        *DDS_Filter_SourceComponentSeq_get_reference(&filter.source_components, 1) = {
            filterGuid(0x5C), filterGuid(0x5C), {0, 3}};
    }
    ~FilterFixture() { DDS_Filter_ReplicationFilter_finalize(&filter); }
};

struct FilterCase {
    DDS_SyncSampleHeader h;
    bool pass;
};
// Both the built-in filter and the SQL form are run over this one table, so a changed row changes
// what is required of both.
const FilterCase kCases[] = {
    {header(0x0A, 0x0A, 0x5A, 11), true},  // from the selected provider, above
    {header(0x0A, 0x0A, 0x5A, 10), false}, // not above
    {header(0x0C, 0x0C, 0x5A, 11), false}, // another provider
    {header(0x5A, 0x00, 0x5A, 11), true},  // straight from the source
    {header(0x0B, 0x0A, 0x5A, 11), true},  // put into circulation here, and lost since
    {header(0x0B, 0x0A, 0x5A, 10), false}, // put into circulation here, and held
    {header(0x0A, 0x0A, 0x5C, 9), false},  // the source's own samples only
    {header(0x5C, 0x00, 0x5C, 9), true},   //
    {header(0x0A, 0x0A, 0x5D, 99), false}, // no component: only straight from the source
    {header(0x5D, 0x00, 0x5D, 1), true},   //
    {header(0x0B, 0x00, 0x5D, 1), false},  // put into circulation here
};

TEST(DdsSyncFilter, PassesWhatTheSelectionSaysIsMissing) {
    FilterFixture f;
    // A reference keeps the array type, which the sizeof division in the loops needs; a pointer
    // would give a wrong count.
    const auto &cases = kCases;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(DDS_SyncFilter_pass(&f.filter, &cases[i].h) != 0, cases[i].pass) << i;

    // The encoded text belongs to the caller and is released with DDS_String_free at the end of
    // the test.
    char *text = DDS_SyncFilter_encodeReplicationFilter(&f.filter);
    ASSERT_NE(text, nullptr);
    DDS_Filter_ReplicationFilter decoded;
    DDS_Filter_ReplicationFilter_initialize(&decoded);
    ASSERT_TRUE(DDS_SyncFilter_decodeReplicationFilter(text, &decoded));
    ASSERT_EQ(decoded.source_components._length, 2);
    // The decoded filter goes through the whole table again: an equal number of components alone
    // would not show that their GUIDs and numbers survived the encoding.
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(DDS_SyncFilter_pass(&decoded, &cases[i].h) != 0, cases[i].pass) << i;
    // Cuts the last four characters off a valid encoding, so the text must have at least that
    // many. The refused texts are decoded into the filter already filled above, which must still
    // be fit to finalize afterwards.
    std::string truncated(text, std::strlen(text) - 4);
    for (const char *bad : {"", "QRF1", "!!!!", truncated.c_str()})
        EXPECT_FALSE(DDS_SyncFilter_decodeReplicationFilter(bad, &decoded)) << bad;
    DDS_Filter_ReplicationFilter_finalize(&decoded);
    DDS_String_free(text);
}

// Writes a GUID literal of 32 hexadecimal digits, two per octet: 0x5A gives 5A sixteen times
// between the parentheses. The three-character buffer holds two digits and the terminating null.
std::string hexOf(unsigned char tag) {
    std::string out = "&hex(";
    char digits[3];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(digits, sizeof digits, "%02X", tag);
        out += digits;
    }
    return out + ")";
}

// The SQL form of the fixture's selection, as the synchronisation reader's filter builder writes
// it over the meta-fields.
std::string fixtureSql() {
    // The halves of the sequence number are compared high first. With last = 10, high 0 and low 11
    // passes, high 0 and low 10 does not, and high 1 passes with any low half.
    auto component = [](unsigned char source, unsigned char provider, int last) {
        return "((@rsg.v = " + hexOf(provider) +
               " OR @rsg.v = &hex(0)) AND @si.wg.v = " + hexOf(source) +
               " AND (@si.sn.h > 0 OR (@si.sn.h = 0 AND @si.sn.l > " + std::to_string(last) + ")))";
    };
    // The first alternative covers writers without a component, so it must exclude 0x5A and 0x5C,
    // or their samples would pass whatever their number. Sample 1 of 0x5D straight from 0x5D
    // passes here; the same sample with source 0x0B fails the first comparison. Inequality is
    // written both as <> and as !=, so both spellings get parsed.
    return "((@sg.v <> " + hexOf(0x0B) + " AND @rsg.v = &hex(0) AND @si.wg.v <> " + hexOf(0x5A) +
           " AND @si.wg.v != " + hexOf(0x5C) + ") OR " + component(0x5A, 0x0A, 10) + " OR " +
           component(0x5C, 0x5C, 3) + ")";
}

TEST(DdsSyncFilter, TheSqlFormOverTheMetaFieldsPassesTheSameSamples) {
    const qel::testing::OwnedTypeCode type(DDS_SyncSample_create_typecode());
    ASSERT_NE(type.get(), nullptr);
    {
        qel::dds::ContentFilter filter(type.get());
        ASSERT_TRUE(filter.set(fixtureSql().c_str(), nullptr));
        const DDS_Octet payload[] = {0, 1, 0, 0, 1, 2, 3, 4};
        for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
            // DDS_SyncSample_serialize is given no buffer size, so the buffer must be sized for
            // header and payload beforehand.
            std::vector<DDS_Octet> bytes(DDS_SyncSample_get_serialized_size(sizeof payload));
            DDS_SyncSample_serialize(&kCases[i].h, payload, sizeof payload, bytes.data());
            EXPECT_EQ(filter.pass(bytes.data(), static_cast<uint32_t>(bytes.size()), false),
                      kCases[i].pass)
                << i;
        }
        // A GUID meta-field compares only for (in)equality with a GUID literal.
        for (const char *bad : {"@sg.v > &hex(0)", "@sg.v = 5", "@rsg.v = &hex(0",
                                "@si.wg.v = &hex(123456789012345678901234567890123)",
                                "@si.wg.v = &hex(XY)", "@sg.v = &hex(0) AND name = 'x"})
            EXPECT_FALSE(filter.set(bad, nullptr)) << bad;
        // A valid expression is still accepted after the refused ones, and it may join a GUID
        // meta-field with an ordinary member.
        EXPECT_TRUE(filter.set("@sg.v = &hex(0) AND kind = 0", nullptr));
    }
}

TEST(DdsSyncFilter, SynchronisationSamplesRoundTripAndRefuseShortBuffers) {
    DDS_SyncSampleHeader h = header(0x0A, 0x0B, 0x5A, 7);
    std::memset(h.instance, 0x33, 16);
    // A negative high half shows whether the sign survives the round trip.
    h.identity.sequence_number.high = -2;
    h.kind = DDS_SYNC_SAMPLE_DISPOSE;
    // Seven octets, not a multiple of four, so a length rounded up for alignment would be noticed.
    const DDS_Octet payload[] = {0, 1, 0, 0, 9, 8, 7};
    std::vector<DDS_Octet> bytes(DDS_SyncSample_get_serialized_size(sizeof payload));
    DDS_SyncSample_serialize(&h, payload, sizeof payload, bytes.data());
    DDS_SyncSampleHeader back{};
    const DDS_Octet *p = nullptr;
    DDS_UnsignedLong n = 0;
    ASSERT_TRUE(DDS_SyncSample_deserialize(
        bytes.data(), static_cast<DDS_UnsignedLong>(bytes.size()), &back, &p, &n));
    // Compares the whole header at once, including the fields left at zero, which is why the
    // target starts zeroed too.
    EXPECT_EQ(std::memcmp(&back, &h, sizeof h), 0);
    ASSERT_EQ(n, sizeof payload);
    EXPECT_EQ(std::memcmp(p, payload, n), 0);
    // One octet short cuts into the end of the sample; the ten octets tried next cannot hold even
    // one GUID.
    EXPECT_FALSE(DDS_SyncSample_deserialize(
        bytes.data(), static_cast<DDS_UnsignedLong>(bytes.size() - 1), &back, &p, &n));
    EXPECT_FALSE(DDS_SyncSample_deserialize(bytes.data(), 10, &back, &p, &n));
}

TEST(DdsSyncFilter, AFilteredTopicOfSynchronisationSamplesDeliversOnlyWhatPasses) {
    int domain = qel::testing::reserveDomainId();
    const qel::testing::OwnedTypeCode type(DDS_SyncSample_create_typecode());
    ASSERT_NE(type.get(), nullptr);
    DDS_DomainParticipant *p = DDS_DomainParticipantFactory_create_participant(
        DDS_TheParticipantFactory, domain, DDS_PARTICIPANT_QOS_DEFAULT, nullptr, 0);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(DDS_DomainParticipant_register_type_code(p, DDS_SYNC_SAMPLE_TYPE_NAME, type.get()),
              DDS_RETCODE_OK);
    DDS_Topic *topic = DDS_DomainParticipant_create_topic(
        p, "SyncStream", DDS_SYNC_SAMPLE_TYPE_NAME, DDS_TOPIC_QOS_DEFAULT, nullptr, 0);
    ASSERT_NE(topic, nullptr);
    FilterFixture f;
    char *text = DDS_SyncFilter_encodeReplicationFilter(&f.filter);
    // Text the filter cannot decode must fail the creation of the topic, rather than give one that
    // passes everything or nothing.
    EXPECT_EQ(DDS_DomainParticipant_create_contentfilteredtopic_with_filter(
                  p, "SyncBad", topic, "not a filter", nullptr, DDS_SYNCFILTER_NAME),
              nullptr);
    DDS_ContentFilteredTopic *cft = DDS_DomainParticipant_create_contentfilteredtopic_with_filter(
        p, "SyncOnly", topic, text, nullptr, DDS_SYNCFILTER_NAME);
    // The text is released before any reader exists, so the filtered topic has to work without it.
    DDS_String_free(text);
    ASSERT_NE(cft, nullptr);
    DDS_Subscriber *sub = DDS_DomainParticipant_create_subscriber(p, nullptr, nullptr, 0);
    DDS_Publisher *pub = DDS_DomainParticipant_create_publisher(p, nullptr, nullptr, 0);
    DDS_DataReaderQos rq;
    Node::reliableKeepAll(rq);
    DDS_DataReader *r = DDS_Subscriber_create_datareader(
        sub, DDS_ContentFilteredTopic_as_topicdescription(cft), &rq, nullptr, 0);
    DDS_DataReaderQos_finalize(&rq);
    DDS_DataWriterQos wq;
    Node::reliableKeepAll(wq);
    // The writer uses the plain topic and only the reader the filtered one, so all four samples
    // are written and the filter alone decides which arrive.
    DDS_DataWriter *w = DDS_Publisher_create_datawriter(pub, topic, &wq, nullptr, 0);
    DDS_DataWriterQos_finalize(&wq);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(w, nullptr);
    // Writing starts only once the two have matched; otherwise an absent sample might have been
    // sent too early rather than filtered out.
    ASSERT_TRUE(waitFor([&] { return matched(w, 1); }));

    const DDS_Octet payload[] = {0, 1, 0, 0, 1, 2, 3, 4};
    // The component for 0x5A holds everything up to 10, so 9 and 10 are to be dropped and 11 and
    // 12 delivered.
    for (uint32_t seq : {9u, 10u, 11u, 12u}) {
        DDS_SyncSampleHeader h = header(0x0A, 0x0A, 0x5A, seq);
        h.instance[0] = static_cast<DDS_Octet>(seq);
        std::vector<DDS_Octet> bytes(DDS_SyncSample_get_serialized_size(sizeof payload));
        DDS_SyncSample_serialize(&h, payload, sizeof payload, bytes.data());
        DDS_SerializedSample s{bytes.data(), static_cast<DDS_UnsignedLong>(bytes.size()),
                               DDS_BOOLEAN_FALSE, nullptr};
        ASSERT_EQ(DDS_DataWriter_write_serialized(w, &s, nullptr), DDS_RETCODE_OK);
    }
    // Kept outside the polling function because the two samples may arrive in separate takes.
    std::vector<uint32_t> seqs;
    ASSERT_TRUE(waitFor([&] {
        DDS_SerializedSample *samples = nullptr;
        DDS_Long count = 0;
        DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
        // The samples are taken, not just read: as any sample state is accepted, reading would add
        // the same numbers again on the next poll.
        if (DDS_DataReader_read_or_take_serialized(
                r, &samples, &count, &infos, DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
                DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE, DDS_BOOLEAN_TRUE) == DDS_RETCODE_OK) {
            for (DDS_Long i = 0; i < count; ++i) {
                DDS_SyncSampleHeader h;
                const DDS_Octet *data = nullptr;
                DDS_UnsignedLong n = 0;
                if (DDS_SyncSample_deserialize(samples[i].buffer, samples[i].length, &h, &data, &n))
                    seqs.push_back(h.identity.sequence_number.low);
            }
            // The loan goes back only after the numbers have been copied out, since the buffers
            // belong to it.
            DDS_DataReader_return_loan_serialized(r, samples, &infos);
        }
        return seqs.size() >= 2;
    }));
    EXPECT_EQ(seqs, (std::vector<uint32_t>{11, 12}));
    // The participant cannot be deleted while it still contains topics, readers or writers, so
    // these go first.
    DDS_DomainParticipant_delete_contained_entities(p);
    DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, p);
}

} // namespace
