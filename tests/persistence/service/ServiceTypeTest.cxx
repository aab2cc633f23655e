// The pass-through sample: received bytes come back out unchanged (header options included),
// invalid headers are refused, and the reception buffer is reused or replaced as sizes change;
// its type support: plug-in tables, sizes, keys, printing and registration.
#include "persistence/service/ServiceType.h"

#include "dds/DomainParticipantFactory.h"
#include "xtypes/TypeCodeFactory.h"

#include "LogCapture.hpp"
#include "TestDomain.hpp"
#include "TypeCodeHolder.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<DDS_Octet>;

// Owns one ServiceType for the length of a test, initialised on entry and finalised on exit.
// Copying is deleted because a second object holding the same buffers would finalise them twice.
// The checks are EXPECT, since the ASSERT macros return from the function and cannot be used in a
// constructor or destructor.
struct Sample {
    ServiceType value;
    Sample() { EXPECT_EQ(ServiceType_initialize(&value), 1); }
    ~Sample() { EXPECT_EQ(ServiceType_finalize(&value), 1); }
    Sample(const Sample &) = delete;
    Sample &operator=(const Sample &) = delete;
    // Copies out the octets held in the sequence, so a comparison stays valid after the sample is
    // received into again. For a sample with its own header the first four octets are that header.
    Bytes data() const {
        const DDS_Octet *b = DDS_OctetSeq_get_contiguous_buffer(&value.data);
        return Bytes(b, b + DDS_OctetSeq_get_length(&value.data));
    }
};

// An output stream is just an octet sequence: serializing grows it, so several calls on the same
// Stream add up to one message.
struct Stream {
    DDS_OctetSeq seq;
    Stream() { DDS_OctetSeq_initialize(&seq); }
    ~Stream() { DDS_OctetSeq_finalize(&seq); }
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;
    Bytes bytes() const {
        const DDS_Octet *b = DDS_OctetSeq_get_contiguous_buffer(&seq);
        return Bytes(b, b + DDS_OctetSeq_get_length(&seq));
    }
};

// Value-initialising leaves the stored header at zero until a header is read. The size given is
// the largest sample, header included, that goes into the reusable reception buffer.
ServiceTypeDeserializeOption readerOption(DDS_Long minSize) {
    ServiceTypeDeserializeOption option{};
    option.min_serialized_buffer_size = minSize;
    return option;
}

// The option is passed by reference because deserializing also writes to it: the last header read
// stays there and serves later members that come without one. Returns 1 when the sample was taken
// and 0 when it was refused.
int receive(Sample &s, const Bytes &bytes, ServiceTypeDeserializeOption &option,
            bool withHeader = true) {
    // Deserialize takes the address of a sample pointer, so a local pointer stands between it and
    // the sample.
    ServiceType *p = &s.value;
    return ServiceTypePlugin_deserialize(&p, bytes.data(), static_cast<DDS_Long>(bytes.size()),
                                         withHeader, 1, &option);
}

// What a non-batching writer sends. A sample that holds its serialized form (all but batch
// members) is sent from it without serializing, so both must be the same bytes.
Bytes resend(const Sample &s) {
    // The two flags after the stream ask for the header and then the sample. No writer option is
    // passed, because the header comes from the sample itself.
    Stream out;
    EXPECT_EQ(ServiceTypePlugin_serialize(0, &s.value, &out.seq, 1, 1, nullptr), 1);
    const DDS_Octet *octets = nullptr;
    DDS_Long length = 0;
    if (ServiceType_getSerialized(&s.value, &octets, &length)) {
        EXPECT_EQ(Bytes(octets, octets + length), out.bytes());
    } else {
        // Only a batch member may lack a serialized form, since its header has to be put in front
        // of the body when it is sent.
        EXPECT_EQ(s.value.batchSample, 1);
    }
    return out.bytes();
}

TEST(ServiceType, EveryDataEncapsulationRoundTripsByteExactWithItsOptionOctets) {
    // Identifiers 4 and 5 are left out of the range on purpose of the check: the next test expects
    // them to be refused.
    for (DDS_Octet id : {0, 1, 2, 3, 6, 7, 8, 9, 10, 11}) {
        SCOPED_TRACE(static_cast<int>(id));
        Bytes wire{0x00, id, 0x00, 0x03, 0x2a, 0x00, 0x00, 0x00, 0x11, 0x22, 0x00};
        ServiceTypeDeserializeOption option = readerOption(64);
        Sample s;
        ASSERT_EQ(receive(s, wire, option), 1);
        EXPECT_EQ(s.value.batchSample, 0);
        EXPECT_EQ(s.data(), wire);
        // The sample's encapsulation field keeps the identifier with the option octets cleared,
        // while the reader's option keeps all four octets as received. For id 7 that is 00 07 00
        // 00 against 00 07 00 03. The resent 03 therefore comes from the sample's data, not from
        // this field.
        EXPECT_EQ(Bytes(s.value.encapsulation, s.value.encapsulation + 4), (Bytes{0, id, 0, 0}));
        EXPECT_EQ(Bytes(option.encapsulation, option.encapsulation + 4),
                  Bytes(wire.begin(), wire.begin() + 4));
        EXPECT_EQ(resend(s), wire);
    }
}

TEST(ServiceType, InvalidOrShortHeadersAreRefused) {
    // Four cases have an identifier outside the accepted ones, one has a non-zero first octet, and
    // the last is cut to three octets, one short of a header.
    const Bytes cases[] = {{0x00, 0x04, 0, 0, 1}, {0x00, 0x05, 0, 0, 1}, {0x00, 0x0c, 0, 0, 1},
                           {0x00, 0xff, 0, 0, 1}, {0x01, 0x01, 0, 0, 1}, {0x00, 0x01, 0}};
    for (const Bytes &wire : cases) {
        ServiceTypeDeserializeOption option = readerOption(64);
        Sample s;
        EXPECT_EQ(receive(s, wire, option), 0);
    }
    ServiceTypeDeserializeOption option = readerOption(64);
    // With no sample and no buffer the call is refused both when neither header nor sample is
    // asked for and when both are.
    EXPECT_EQ(ServiceTypePlugin_deserialize(nullptr, nullptr, 0, 0, 0, &option), 0);
    EXPECT_EQ(ServiceTypePlugin_deserialize(nullptr, nullptr, 0, 1, 1, &option), 0);
}

TEST(ServiceType, BatchMembersGetTheLastHeaderIdentifierWithoutOptions) {
    ServiceTypeDeserializeOption option = readerOption(64);
    // The batch's header is read on its own, then each member without one.
    Bytes header{0x00, 0x07, 0x00, 0x02};
    // A null sample with the header flag set and the sample flag clear reads the header alone. It
    // must come before the member, which takes its identifier from the option filled here.
    ASSERT_EQ(ServiceTypePlugin_deserialize(nullptr, header.data(), 4, 1, 0, &option), 1);
    Sample s;
    Bytes body{1, 2, 3, 4, 5};
    ASSERT_EQ(receive(s, body, option, false), 1);
    EXPECT_EQ(s.value.batchSample, 1);
    EXPECT_EQ(s.data(), body);
    // The identifier 07 carries over from the batch header, but its option octets 00 02 do not:
    // the member goes out with 00 00, followed by its five body octets.
    EXPECT_EQ(resend(s), (Bytes{0x00, 0x07, 0x00, 0x00, 1, 2, 3, 4, 5}));
}

TEST(ServiceType, BatchingWriterPutsItsOwnHeaderAndSkipsTheSamplesHeader) {
    ServiceTypeDeserializeOption option = readerOption(64);
    Sample own, member;
    // The first sample holds six octets, four of them header, and the second holds only its two
    // body octets. Both must end up in the batch as bodies alone.
    ASSERT_EQ(receive(own, {0x00, 0x01, 0x00, 0x01, 9, 8}, option), 1);
    ASSERT_EQ(receive(member, {7, 6}, option, false), 1);
    ServiceTypeSerializeOption writerOption{{0x00, 0x01, 0x00, 0x00}};
    Stream out;
    // The first call writes just the header from the writer's option, with no sample. The next two
    // append samples without a header, so 9 8 and then 7 6 follow the four header octets, eight in
    // all.
    ASSERT_EQ(ServiceTypePlugin_serialize(1, nullptr, &out.seq, 1, 0, &writerOption), 1);
    ASSERT_EQ(ServiceTypePlugin_serialize(1, &own.value, &out.seq, 0, 1, &writerOption), 1);
    ASSERT_EQ(ServiceTypePlugin_serialize(1, &member.value, &out.seq, 0, 1, &writerOption), 1);
    EXPECT_EQ(out.bytes(), (Bytes{0x00, 0x01, 0x00, 0x00, 9, 8, 7, 6}));
}

TEST(ServiceType, SampleWithItsOwnHeaderButFewerThanFourOctetsIsNotSerialized) {
    // A freshly initialised sample is not a batch member, so its data is taken to begin with a
    // header. Lengths 0 to 3 cannot hold one, and both the batching and the non-batching path must
    // refuse them.
    for (DDS_Long length = 0; length < 4; ++length) {
        Sample s;
        ASSERT_TRUE(DDS_OctetSeq_set_length(&s.value.data, length));
        Stream out;
        // The stream starts with two octets so that a refused call which had already written
        // something, or had reset the stream, would show in the length.
        ASSERT_TRUE(DDS_OctetSeq_set_length(&out.seq, 2));
        ServiceTypeSerializeOption writerOption{{0x00, 0x01, 0x00, 0x00}};
        EXPECT_EQ(ServiceTypePlugin_serialize(0, &s.value, &out.seq, 1, 1, nullptr), 0);
        const DDS_Octet *octets = nullptr;
        DDS_Long held = 0;
        EXPECT_EQ(ServiceType_getSerialized(&s.value, &octets, &held), 0);
        EXPECT_EQ(ServiceTypePlugin_serialize(1, &s.value, &out.seq, 1, 1, &writerOption), 0);
        EXPECT_EQ(DDS_OctetSeq_get_length(&out.seq), 2); // left as it was
    }
}

TEST(ServiceType, ReceptionBufferIsKeptForSamplesThatFitAndReplacedForLargerOnes) {
    ServiceTypeDeserializeOption option = readerOption(8);
    Sample s;
    // Eight octets, header included, is exactly the limit given above, so this sample still goes
    // into the reception buffer.
    Bytes fits{0x00, 0x01, 0, 0, 1, 2, 3, 4};
    ASSERT_EQ(receive(s, fits, option), 1);
    ASSERT_NE(s.value.desDataBuffer, nullptr);
    DDS_Octet *reception = s.value.desDataBuffer;
    EXPECT_EQ(DDS_OctetSeq_get_contiguous_buffer(&s.value.data), reception);
    // The sequence only borrows the reception buffer. The sample holds it through desDataBuffer,
    // which is why the sequence must not report ownership.
    EXPECT_FALSE(DDS_OctetSeq_has_ownership(&s.value.data));

    // Nine octets is one over the limit, so the sequence gives up the loan and gets memory of its
    // own.
    Bytes larger{0x00, 0x01, 0, 0, 1, 2, 3, 4, 5};
    ASSERT_EQ(receive(s, larger, option), 1);
    EXPECT_TRUE(DDS_OctetSeq_has_ownership(&s.value.data));
    EXPECT_NE(DDS_OctetSeq_get_contiguous_buffer(&s.value.data), reception);
    EXPECT_EQ(s.data(), larger);

    // A sample that fits again goes back to the first buffer. That works only because
    // desDataBuffer kept its address while the larger sample was held elsewhere.
    Bytes smaller{0x00, 0x01, 0, 0, 7};
    ASSERT_EQ(receive(s, smaller, option), 1);
    EXPECT_EQ(DDS_OctetSeq_get_contiguous_buffer(&s.value.data), reception);
    EXPECT_EQ(s.data(), smaller);
    EXPECT_EQ(s.value.desDataBuffer, reception);
}

TEST(ServiceType, PoolLimitZeroGivesEverySampleABufferOfItsOwn) {
    // With a limit of zero no sample fits, so no reception buffer is made and the sequence owns
    // its memory each time.
    ServiceTypeDeserializeOption option = readerOption(0);
    Sample s;
    // The second sample is a header with no body. Four octets is the shortest valid sample, and it
    // is received into the same object that held five.
    for (const Bytes &wire : {Bytes{0x00, 0x01, 0, 0, 1}, Bytes{0x00, 0x01, 0, 0}}) {
        ASSERT_EQ(receive(s, wire, option), 1);
        EXPECT_EQ(s.value.desDataBuffer, nullptr);
        EXPECT_TRUE(DDS_OctetSeq_has_ownership(&s.value.data));
        EXPECT_EQ(s.data(), wire);
        EXPECT_EQ(resend(s), wire);
    }
}

TEST(ServiceType, CopyKeepsALargerDestinationBufferAndNeverTheReceptionBuffer) {
    ServiceTypeDeserializeOption option = readerOption(16);
    Sample src, dst;
    ASSERT_EQ(receive(src, {0x00, 0x01, 0x00, 0x04, 1, 2}, option), 1);
    src.value.key.isValid = 1;
    src.value.key.keyHash.value[0] = 0x5a;
    // Room for 32 octets is reserved while the length is still zero. The source has six, so the
    // copy fits and the buffer address must not change.
    ASSERT_TRUE(DDS_OctetSeq_set_maximum(&dst.value.data, 32));
    DDS_Octet *kept = DDS_OctetSeq_get_contiguous_buffer(&dst.value.data);
    ASSERT_EQ(ServiceType_copy(&dst.value, &src.value), 1);
    EXPECT_EQ(DDS_OctetSeq_get_contiguous_buffer(&dst.value.data), kept);
    EXPECT_EQ(dst.data(), src.data());
    EXPECT_EQ(dst.value.key.keyHash.value[0], 0x5a);
    // The destination never received anything, so it has no reception buffer, and copying must not
    // hand it the source's.
    EXPECT_EQ(dst.value.desDataBuffer, nullptr);
    EXPECT_EQ(Bytes(dst.value.encapsulation, dst.value.encapsulation + 4), (Bytes{0, 1, 0, 0}));

    // A destination that holds a loan of its reception buffer gets a buffer of its own.
    Sample small;
    // Five octets just fit this limit, so the small sample ends up borrowing its reception buffer.
    ServiceTypeDeserializeOption tiny = readerOption(5);
    ASSERT_EQ(receive(small, {0x00, 0x01, 0, 0, 3}, tiny), 1);
    Sample big;
    // Twenty octets, beginning 00 01 once the first is cleared, make a valid header and exceed
    // both the 5 and the 16 octet limits.
    Bytes wire(20, 0x01);
    wire[0] = 0x00;
    ASSERT_EQ(receive(big, wire, option), 1);
    DDS_Octet *reception = small.value.desDataBuffer;
    ASSERT_EQ(ServiceType_copy(&small.value, &big.value), 1);
    EXPECT_TRUE(DDS_OctetSeq_has_ownership(&small.value.data));
    EXPECT_EQ(small.data(), wire);
    // The reception buffer stays with the destination although its data now lives elsewhere, so it
    // is still there for a later sample that fits.
    EXPECT_EQ(small.value.desDataBuffer, reception);
}

// The two tables: what they hold, and what their entries do with samples.
TEST(ServiceTypePlugin, TablesHoldTheEntriesOfTheirKeyKind) {
    // Only the pointer value matters here, as the checks compare addresses. The global has to be
    // set before the tables are made, because they take it at that moment; clearing it afterwards
    // leaves them unchanged.
    DDS_TypeCode *code = reinterpret_cast<DDS_TypeCode *>(0x1);
    ServiceType_g_typeCode = code;
    PRESTypePlugin *plain = ServiceTypePlugin_new();
    PRESTypePlugin *keyed = ServiceKeyedTypePlugin_new();
    ServiceType_g_typeCode = nullptr;
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(keyed, nullptr);
    for (const PRESTypePlugin *table : {plain, keyed}) {
        EXPECT_EQ(table->typeCode, code);
        EXPECT_EQ(table->languageKind, PRES_TYPEPLUGIN_NON_DDS_TYPE);
        EXPECT_STREQ(table->endpointTypeName, "ServiceType");
        EXPECT_NE(table->copySampleFnc, nullptr);
        EXPECT_NE(table->serializeFnc, nullptr);
        EXPECT_NE(table->deserializeFnc, nullptr);
        EXPECT_NE(table->getSerializedSampleMaxSizeFnc, nullptr);
        EXPECT_NE(table->getSerializedSampleMinSizeFnc, nullptr);
        EXPECT_NE(table->getSerializedSampleSizeFnc, nullptr);
    }
    EXPECT_EQ(plain->typePluginVersion.major, 1);
    EXPECT_EQ(plain->typePluginVersion.minor, 1);
    EXPECT_EQ(keyed->typePluginVersion.major, 2);
    EXPECT_EQ(keyed->typePluginVersion.minor, 0);
    EXPECT_EQ(plain->getKeyKindFnc(), PRES_TYPEPLUGIN_NO_KEY);
    EXPECT_EQ(keyed->getKeyKindFnc(), PRES_TYPEPLUGIN_USER_KEY);
    // The unkeyed table leaves its key entries null, so a caller has to look at the key kind
    // before using them.
    EXPECT_EQ(plain->getSerializedKeyMaxSizeFnc, nullptr);
    EXPECT_EQ(plain->instanceToKeyHashFnc, nullptr);
    EXPECT_EQ(plain->serializeKeyFnc, nullptr);
    EXPECT_EQ(plain->keyToInstanceFnc, nullptr);

    // Through the table: a sample read and written back byte for byte, and copied.
    ServiceTypeDeserializeOption option = readerOption(16);
    const Bytes wire = {0x00, 0x01, 0x00, 0x04, 7, 8, 9, 10};
    Sample in, copy;
    void *p = &in.value;
    ASSERT_EQ(keyed->deserializeFnc(nullptr, &p, nullptr, wire.data(),
                                    static_cast<DDS_Long>(wire.size()), 1, 1, &option),
              1);
    ASSERT_EQ(keyed->copySampleFnc(nullptr, &copy.value, &in.value), 1);
    Stream out;
    // Null endpoint data selects the non-batching path, so the copy is written with its own
    // header, option octets 00 04 included.
    ASSERT_EQ(keyed->serializeFnc(nullptr, &copy.value, &out.seq, 1, 1, 1, nullptr), 1);
    EXPECT_EQ(out.bytes(), wire);
    // A batching endpoint (endpoint data given) writes its option's header and the body.
    ServiceTypeSerializeOption batch = {{0x00, 0x07, 0x00, 0x00}};
    Stream batched;
    // Only the address of this variable is used, to give non-null endpoint data. The copy's header
    // 00 01 00 04 is dropped and the four body octets follow the option's header.
    int marker = 0;
    ASSERT_EQ(keyed->serializeFnc(&marker, &copy.value, &batched.seq, 1, 7, 1, &batch), 1);
    EXPECT_EQ(batched.bytes(), (Bytes{0x00, 0x07, 0x00, 0x00, 7, 8, 9, 10}));

    // The key hash is the sample's key; serialized bytes never give one.
    in.value.key.keyHash.value[3] = 0x33;
    in.value.key.keyHash.length = 16;
    in.value.key.isValid = 1;
    DDS_InstanceHandleKeyHash_t hash{};
    ASSERT_EQ(keyed->instanceToKeyHashFnc(nullptr, &hash, &in.value, 1), 1);
    EXPECT_EQ(hash.value[3], 0x33);
    EXPECT_EQ(hash.length, 16u);
    EXPECT_EQ(keyed->serializedSampleToKeyHashFnc(nullptr, wire.data(), 8, &hash, 1, nullptr), 0);
    EXPECT_EQ(keyed->serializeKeyFnc(nullptr, &in.value, &out.seq, 1, 1, 1, nullptr), 1);
    EXPECT_EQ(out.bytes(), wire); // untouched
    ServiceTypePlugin_delete(plain);
    ServiceTypePlugin_delete(keyed);
}

// Registration puts the application's type code under its type name; a table whose key kind
// disagrees with the type is refused, and nothing is kept of the table.
TEST(ServiceTypePlugin, RegistrationTakesTheTypeCodeOfTheKeyKindItHas) {
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_TypeCodeFactory *factory = DDS_TypeCodeFactory_get_instance();
    const qel::testing::OwnedTypeCode owned(DDS_TypeCodeFactory_create_struct_tc(
        factory, "app::Reading", DDS_FINAL_EXTENSIBILITY, nullptr, &ex));
    DDS_TypeCode *type = owned.get();
    // One key member is enough to make the type keyed, which is what the unkeyed registration
    // conflicts with and the keyed one needs.
    DDS_TypeCode_add_member(type, "id", DDS_TYPECODE_MEMBER_ID_INVALID, &DDS_g_tc_long,
                            DDS_TYPECODE_KEY_MEMBER, &ex);
    ASSERT_EQ(ex, DDS_NO_EXCEPTION_CODE);
    DDS_DomainParticipant *participant = DDS_DomainParticipantFactory_create_participant(
        DDS_TheParticipantFactory, qel::testing::reserveDomainId(), nullptr, nullptr, 0);
    ASSERT_NE(participant, nullptr);
    // Registering takes the type code from this global, so it must be set before either call.
    ServiceType_g_typeCode = type;
    {
        qel::testing::LogCapture log;
        EXPECT_EQ(ServiceTypeTypeSupport_register_type(participant, "app::Reading"),
                  DDS_RETCODE_PRECONDITION_NOT_MET);
        EXPECT_TRUE(log.contains("key kind does not match its type: app::Reading")) << log.text();
    }
    EXPECT_EQ(ServiceKeyedTypeTypeSupport_register_type(participant, "app::Reading"),
              DDS_RETCODE_OK);
    // A null participant gives the general error code, distinct from the precondition code for a
    // mismatched key kind.
    EXPECT_EQ(ServiceKeyedTypeTypeSupport_register_type(nullptr, "app::Reading"),
              DDS_RETCODE_ERROR);
    ServiceType_g_typeCode = nullptr;
    const DDS_TypeCode *registered =
        DDS_DomainParticipant_get_typecode(participant, "app::Reading");
    ASSERT_NE(registered, nullptr);
    // The type code is compared by content, not by address. The global is already cleared, so this
    // is what the participant itself holds under the name.
    EXPECT_TRUE(DDS_TypeCode_equal(registered, type, &ex));
    DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, participant);
}

TEST(ServiceTypePlugin, SizesCountFromTheCurrentAlignment) {
    ServiceTypeDeserializeOption option = readerOption(16);
    Sample own, member, empty;
    ASSERT_EQ(receive(own, {0x00, 0x01, 0x00, 0x00, 1, 2, 3}, option), 1);
    ASSERT_EQ(receive(member, {1, 2, 3}, option, false), 1);
    // With a header the id is checked, and an unknown one (4, 12 or -1) gives a size of 1; without
    // a header the id is ignored. For the sample of seven octets the body counts 3, and the header
    // adds 4 from an even alignment, making 7, or 6 from an odd one, making 9. A member's three
    // octets are all body, and an empty sample counts 0 instead of going below zero.
    struct Case {
        const Sample &sample;
        int include, id;
        unsigned int alignment, want;
    } cases[] = {
        {own, 0, 1, 0, 3},    {own, 1, 1, 0, 7},   {own, 1, 1, 1, 9},   {member, 0, 1, 0, 3},
        {member, 1, 1, 2, 7}, {empty, 0, 1, 0, 0}, {empty, 1, 1, 5, 6}, {own, 1, 4, 0, 1},
        {own, 1, 12, 0, 1},   {own, 0, 4, 0, 3},   {own, 1, -1, 0, 1},  {own, 1, 0, 0xFFFFFFFC, 6},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ServiceTypePlugin_get_serialized_sample_size(nullptr, c.include, c.id,
                                                               c.alignment, &c.sample.value),
                  c.want)
            << c.include << " " << c.id << " " << c.alignment;
    }
    // The smallest body counts as one octet: 1 without a header, 1 + 4 = 5 with one, and 1 + 6 = 7
    // from an odd alignment.
    EXPECT_EQ(ServiceTypePlugin_get_serialized_sample_min_size(nullptr, 0, 1, 0), 1u);
    EXPECT_EQ(ServiceTypePlugin_get_serialized_sample_min_size(nullptr, 1, 1, 0), 5u);
    EXPECT_EQ(ServiceTypePlugin_get_serialized_sample_min_size(nullptr, 1, 1, 3), 7u);
    EXPECT_EQ(ServiceTypePlugin_get_serialized_key_max_size(nullptr, 1, 9, 1), 7u);
    // The maximum is returned just as the global holds it, with nothing added for header or
    // alignment. It is put back to zero because other tests in the process share it.
    ServiceTypePlugin_g_maxSerializedSize = 4096;
    EXPECT_EQ(ServiceTypePlugin_get_serialized_sample_max_size(nullptr, 1, 1, 3), 4096u);
    ServiceTypePlugin_g_maxSerializedSize = 0;
}

TEST(ServiceTypePlugin, PrintShowsTheDescriptionOnlyAndNullForNoSample) {
    Sample s;
    // The print functions write to standard output, so it is captured. One indent level is three
    // spaces; the null sample at level 0 prints NULL one level deeper than its description, and a
    // sample with no description prints nothing.
    testing::internal::CaptureStdout();
    ServiceTypePluginSupport_print_data(&s.value, "sample", 1);
    ServiceTypePluginSupport_print_data(nullptr, "none", 0);
    ServiceTypePluginSupport_print_data(&s.value, nullptr, 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "   sample:\nnone:\n   NULL\n");
}

TEST(ServiceTypePlugin, SupportFunctionsMakeAndFreeInitialSamples) {
    DDS_TypeAllocationParams_t params = DDS_TYPE_ALLOCATION_PARAMS_DEFAULT;
    // Three ways of making a sample must all give the same empty state: no valid key, no batch
    // mark, no data and no reception buffer.
    ServiceType *samples[] = {ServiceTypePluginSupport_create_data_ex(DDS_BOOLEAN_FALSE),
                              ServiceTypePluginSupport_create_data_w_params(&params),
                              ServiceTypePluginSupport_create_key()};
    for (ServiceType *s : samples) {
        ASSERT_NE(s, nullptr);
        EXPECT_FALSE(s->key.isValid);
        EXPECT_EQ(s->batchSample, 0);
        EXPECT_EQ(DDS_OctetSeq_get_length(&s->data), 0);
        EXPECT_EQ(s->desDataBuffer, nullptr);
    }
    // Without allocation parameters no sample is made, and the caller gets null.
    EXPECT_EQ(ServiceTypePluginSupport_create_data_w_params(nullptr), nullptr);
    DDS_TypeDeallocationParams_t release = DDS_TYPE_DEALLOCATION_PARAMS_DEFAULT;
    // Each sample is freed by the counterpart of the function that made it.
    ServiceTypePluginSupport_destroy_data_ex(samples[0], DDS_BOOLEAN_TRUE);
    ServiceTypePluginSupport_destroy_data_w_params(samples[1], &release);
    ServiceTypePluginSupport_delete_key(samples[2]);
}

} // namespace
