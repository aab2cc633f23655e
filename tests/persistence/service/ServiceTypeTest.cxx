// The pass-through sample: received bytes come back out unchanged (header options included),
// invalid headers are refused, and the reception buffer is reused or replaced as sizes change.
#include "persistence/service/ServiceType.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<DDS_Octet>;

struct Sample {
    ServiceType value;
    Sample() { EXPECT_EQ(ServiceType_initialize(&value), 1); }
    ~Sample() { EXPECT_EQ(ServiceType_finalize(&value), 1); }
    Sample(const Sample &) = delete;
    Sample &operator=(const Sample &) = delete;
    Bytes data() const {
        const DDS_Octet *b = DDS_OctetSeq_get_contiguous_buffer(&value.data);
        return Bytes(b, b + DDS_OctetSeq_get_length(&value.data));
    }
};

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

ServiceTypeDeserializeOption readerOption(DDS_Long minSize) {
    ServiceTypeDeserializeOption option{};
    option.min_serialized_buffer_size = minSize;
    return option;
}

int receive(Sample &s, const Bytes &bytes, ServiceTypeDeserializeOption &option,
            bool withHeader = true) {
    ServiceType *p = &s.value;
    return ServiceTypePlugin_deserialize(&p, bytes.data(), static_cast<DDS_Long>(bytes.size()),
                                         withHeader, 1, &option);
}

// What a non-batching writer sends. A sample that holds its serialized form (all but batch
// members) is sent from it without serializing, so both must be the same bytes.
Bytes resend(const Sample &s) {
    Stream out;
    EXPECT_EQ(ServiceTypePlugin_serialize(0, &s.value, &out.seq, 1, 1, nullptr), 1);
    const DDS_Octet *octets = nullptr;
    DDS_Long length = 0;
    if (ServiceType_getSerialized(&s.value, &octets, &length)) {
        EXPECT_EQ(Bytes(octets, octets + length), out.bytes());
    } else {
        EXPECT_EQ(s.value.batchSample, 1);
    }
    return out.bytes();
}

TEST(ServiceType, EveryDataEncapsulationRoundTripsByteExactWithItsOptionOctets) {
    for (DDS_Octet id : {0, 1, 2, 3, 6, 7, 8, 9, 10, 11}) {
        SCOPED_TRACE(static_cast<int>(id));
        Bytes wire{0x00, id, 0x00, 0x03, 0x2a, 0x00, 0x00, 0x00, 0x11, 0x22, 0x00};
        ServiceTypeDeserializeOption option = readerOption(64);
        Sample s;
        ASSERT_EQ(receive(s, wire, option), 1);
        EXPECT_EQ(s.value.batchSample, 0);
        EXPECT_EQ(s.data(), wire);
        EXPECT_EQ(Bytes(s.value.encapsulation, s.value.encapsulation + 4), (Bytes{0, id, 0, 0}));
        EXPECT_EQ(Bytes(option.encapsulation, option.encapsulation + 4),
                  Bytes(wire.begin(), wire.begin() + 4));
        EXPECT_EQ(resend(s), wire);
    }
}

TEST(ServiceType, InvalidOrShortHeadersAreRefused) {
    const Bytes cases[] = {{0x00, 0x04, 0, 0, 1}, {0x00, 0x05, 0, 0, 1}, {0x00, 0x0c, 0, 0, 1},
                           {0x00, 0xff, 0, 0, 1}, {0x01, 0x01, 0, 0, 1}, {0x00, 0x01, 0}};
    for (const Bytes &wire : cases) {
        ServiceTypeDeserializeOption option = readerOption(64);
        Sample s;
        EXPECT_EQ(receive(s, wire, option), 0);
    }
    ServiceTypeDeserializeOption option = readerOption(64);
    EXPECT_EQ(ServiceTypePlugin_deserialize(nullptr, nullptr, 0, 0, 0, &option), 0);
    EXPECT_EQ(ServiceTypePlugin_deserialize(nullptr, nullptr, 0, 1, 1, &option), 0);
}

TEST(ServiceType, BatchMembersGetTheLastHeaderIdentifierWithoutOptions) {
    ServiceTypeDeserializeOption option = readerOption(64);
    // The batch's header is read on its own, then each member without one.
    Bytes header{0x00, 0x07, 0x00, 0x02};
    ASSERT_EQ(ServiceTypePlugin_deserialize(nullptr, header.data(), 4, 1, 0, &option), 1);
    Sample s;
    Bytes body{1, 2, 3, 4, 5};
    ASSERT_EQ(receive(s, body, option, false), 1);
    EXPECT_EQ(s.value.batchSample, 1);
    EXPECT_EQ(s.data(), body);
    EXPECT_EQ(resend(s), (Bytes{0x00, 0x07, 0x00, 0x00, 1, 2, 3, 4, 5}));
}

TEST(ServiceType, BatchingWriterPutsItsOwnHeaderAndSkipsTheSamplesHeader) {
    ServiceTypeDeserializeOption option = readerOption(64);
    Sample own, member;
    ASSERT_EQ(receive(own, {0x00, 0x01, 0x00, 0x01, 9, 8}, option), 1);
    ASSERT_EQ(receive(member, {7, 6}, option, false), 1);
    ServiceTypeSerializeOption writerOption{{0x00, 0x01, 0x00, 0x00}};
    Stream out;
    ASSERT_EQ(ServiceTypePlugin_serialize(1, nullptr, &out.seq, 1, 0, &writerOption), 1);
    ASSERT_EQ(ServiceTypePlugin_serialize(1, &own.value, &out.seq, 0, 1, &writerOption), 1);
    ASSERT_EQ(ServiceTypePlugin_serialize(1, &member.value, &out.seq, 0, 1, &writerOption), 1);
    EXPECT_EQ(out.bytes(), (Bytes{0x00, 0x01, 0x00, 0x00, 9, 8, 7, 6}));
}

TEST(ServiceType, SampleWithItsOwnHeaderButFewerThanFourOctetsIsNotSerialized) {
    for (DDS_Long length = 0; length < 4; ++length) {
        Sample s;
        ASSERT_TRUE(DDS_OctetSeq_set_length(&s.value.data, length));
        Stream out;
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
    Bytes fits{0x00, 0x01, 0, 0, 1, 2, 3, 4};
    ASSERT_EQ(receive(s, fits, option), 1);
    ASSERT_NE(s.value.desDataBuffer, nullptr);
    DDS_Octet *reception = s.value.desDataBuffer;
    EXPECT_EQ(DDS_OctetSeq_get_contiguous_buffer(&s.value.data), reception);
    EXPECT_FALSE(DDS_OctetSeq_has_ownership(&s.value.data));

    Bytes larger{0x00, 0x01, 0, 0, 1, 2, 3, 4, 5};
    ASSERT_EQ(receive(s, larger, option), 1);
    EXPECT_TRUE(DDS_OctetSeq_has_ownership(&s.value.data));
    EXPECT_NE(DDS_OctetSeq_get_contiguous_buffer(&s.value.data), reception);
    EXPECT_EQ(s.data(), larger);

    Bytes smaller{0x00, 0x01, 0, 0, 7};
    ASSERT_EQ(receive(s, smaller, option), 1);
    EXPECT_EQ(DDS_OctetSeq_get_contiguous_buffer(&s.value.data), reception);
    EXPECT_EQ(s.data(), smaller);
    EXPECT_EQ(s.value.desDataBuffer, reception);
}

TEST(ServiceType, PoolLimitZeroGivesEverySampleABufferOfItsOwn) {
    ServiceTypeDeserializeOption option = readerOption(0);
    Sample s;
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
    ASSERT_TRUE(DDS_OctetSeq_set_maximum(&dst.value.data, 32));
    DDS_Octet *kept = DDS_OctetSeq_get_contiguous_buffer(&dst.value.data);
    ASSERT_EQ(ServiceType_copy(&dst.value, &src.value), 1);
    EXPECT_EQ(DDS_OctetSeq_get_contiguous_buffer(&dst.value.data), kept);
    EXPECT_EQ(dst.data(), src.data());
    EXPECT_EQ(dst.value.key.keyHash.value[0], 0x5a);
    EXPECT_EQ(dst.value.desDataBuffer, nullptr);
    EXPECT_EQ(Bytes(dst.value.encapsulation, dst.value.encapsulation + 4), (Bytes{0, 1, 0, 0}));

    // A destination that holds a loan of its reception buffer gets a buffer of its own.
    Sample small;
    ServiceTypeDeserializeOption tiny = readerOption(5);
    ASSERT_EQ(receive(small, {0x00, 0x01, 0, 0, 3}, tiny), 1);
    Sample big;
    Bytes wire(20, 0x01);
    wire[0] = 0x00;
    ASSERT_EQ(receive(big, wire, option), 1);
    DDS_Octet *reception = small.value.desDataBuffer;
    ASSERT_EQ(ServiceType_copy(&small.value, &big.value), 1);
    EXPECT_TRUE(DDS_OctetSeq_has_ownership(&small.value.data));
    EXPECT_EQ(small.data(), wire);
    EXPECT_EQ(small.value.desDataBuffer, reception);
}

} // namespace
