// The discovery columns of a real remote writer and reader, as a recorder stores them.
#include "dds/Builtin.h"
#include "recorder/fieldProviders/FieldProviderFactory.hpp"
#include "recorder/fieldProviders/FieldValueProvider.hpp"

#include "DdsTestSupport.hpp"
#include "PeerProcess.hpp"
#include "TestDomain.hpp"
#include "TypeCodeHolder.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using namespace qel::recording::storage;
using namespace qel::dds::testing;

namespace {

// No type is needed, since the columns of a built-in topic follow from the stream name.
std::unique_ptr<FieldProvider> discoveryProvider(const char *stream) {
    qel::routing::StreamInfo info(stream, "");
    info.type_info().type_representation(const_cast<DDS_TypeCode *>(&DDS_g_tc_null));
    return std::unique_ptr<FieldProvider>(
        FieldProviderFactory().create(info, EStorageFormat::XCDR_AUTO()));
}

// A missing name is reported with its text first; then -1 converted to size_t makes at() throw
// instead of reading outside the list. The result refers into p and must not outlive it.
const FieldModel &column(const FieldProvider &p, const char *name) {
    const int32_t index = p.index_of(name);
    EXPECT_GE(index, 0) << name;
    return *p.fields().at(static_cast<size_t>(index));
}

// Calls f with each valid sample the built-in reader holds and its sample information.
template <typename T, typename F> void takeBuiltin(DDS_DataReader *r, F f) {
    // The reader lends both the samples and their information. What f receives is valid only
    // during the call, and a caller that needs something later has to copy it or note it in a
    // variable of its own.
    void **samples = nullptr;
    DDS_Long count = 0;
    struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
    if (DDS_DataReader_read_or_take_untypedI(
            r, nullptr, &samples, &count, &infos, DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
            DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE, 1) != DDS_RETCODE_OK)
        return;
    for (DDS_Long i = 0; i < count; ++i) {
        const DDS_SampleInfo &info = *DDS_SampleInfoSeq_get_reference(&infos, i);
        // Samples without valid data, such as the notice that a writer is gone, have no record to
        // read.
        if (info.valid_data)
            f(info, static_cast<T *>(samples[i]));
    }
    // Runs even when a check in f fails, because an ASSERT inside the lambda leaves only the
    // lambda.
    DDS_DataReader_return_loan_untypedI(r, samples, count, &infos);
}

TEST(DiscoveryColumns, AnotherProgramsWriterIsRecordedWithItsType) {
    const int domain = qel::testing::reserveDomainId();
    Node recorder(domain);
    ASSERT_NE(recorder.participant, nullptr);
    DDS_Subscriber *builtin = DDS_DomainParticipant_get_builtin_subscriber(recorder.participant);
    DDS_DataReader *publications =
        DDS_Subscriber_lookup_datareader(builtin, DDS_PUBLICATION_TOPIC_NAME);
    ASSERT_NE(publications, nullptr);
    // A plain Cyclone program whose type is resolved from its type information.
    PeerProcess peer("pub", domain, "Recorded");
    // peer stays in scope until the wait below is over, so its writer is there to be discovered
    // meanwhile.
    ASSERT_TRUE(peer.started());

    auto p = discoveryProvider(DDS_PUBLICATION_TOPIC_NAME);
    bool seen = false;
    ASSERT_TRUE(waitFor(
        [&] {
            takeBuiltin<DDS_PublicationBuiltinTopicData>(
                publications, [&](const DDS_SampleInfo &info, DDS_PublicationBuiltinTopicData *d) {
                    // The domain may announce other writers too; only this topic is checked.
                    if (std::strcmp(d->topic_name, "Recorded") != 0)
                        return;
                    // Set before the checks, so a failed check ends the wait at once and does not
                    // use up the 60 seconds.
                    seen = true;
                    EXPECT_EQ("Recorded",
                              column(*p, "PublicationData_topic_name").get_string_value(info, d));
                    EXPECT_EQ("interop::Shape",
                              column(*p, "PublicationData_type_name").get_string_value(info, d));
                    EXPECT_EQ(
                        1, column(*p, "PublicationData_reliability_kind").get_int64_value(info, d));
                    EXPECT_EQ(1, column(*p, "SampleInfo_valid_data").get_int64_value(info, d));
                    // The participant key is four 32-bit words, hence 16 octets.
                    EXPECT_EQ(16u, column(*p, "PublicationData_participant_key")
                                       .get_blob_value(info, d)
                                       .size());

                    // The stored type object gives back the writer's type.
                    ASSERT_EQ(DDS_TYPE_CODE_RESOLVED, d->type_code_resolution);
                    // From here the blob is read with the type object calls directly, as a program
                    // that only has the stored column would do.
                    const OctetVector blob =
                        column(*p, "PublicationData_type").get_blob_value(info, d);
                    DDS_TypeObjectFactory *factory = DDS_TypeObjectFactory_new();
                    DDS_TypeObject *object =
                        DDS_TypeObjectFactory_create_typeobject_from_serialize_buffer(
                            factory, reinterpret_cast<const char *>(blob.data()),
                            static_cast<DDS_UnsignedLong>(blob.size()));
                    // Conversion needs a real object, so a blob that is not accepted stops this
                    // callback.
                    ASSERT_NE(nullptr, object);
                    const qel::testing::OwnedTypeCode type(
                        DDS_TypeObject_convert_to_typecode(object));
                    EXPECT_TRUE(DDS_TypeCode_equivalent(type.get(), d->type_code, nullptr));
                    // type is released only when the callback ends, after the object and the
                    // factory, so the converted type code must not depend on either.
                    DDS_TypeObject_delete(object);
                    DDS_TypeObjectFactory_delete(factory);
                });
            return seen;
        },
        std::chrono::seconds(60)));
}

TEST(DiscoveryColumns, ARemoteParticipantIsRecordedWithItsDomainAndProperties) {
    const int domain = qel::testing::reserveDomainId();
    // Node takes no QoS argument, so the name and the property travel through the factory's
    // default QoS. The order matters: set the default, create remote, reset the default, then
    // create recorder. Otherwise the recorder would be called "remote" as well.
    struct DDS_DomainParticipantQos pq;
    DDS_DomainParticipantQos_initialize(&pq);
    pq.participant_name.name = DDS_String_dup("remote");
    // The propagate flag has to be true, because a property without it is not sent to other
    // participants.
    DDS_PropertyQosPolicyHelper_add_property(&pq.property, "app.id", "42", DDS_BOOLEAN_TRUE);
    DDS_DomainParticipantFactory_set_default_participant_qos(DDS_TheParticipantFactory, &pq);
    Node remote(domain);
    // A null pointer brings back the built-in default for the participants created after this.
    DDS_DomainParticipantFactory_set_default_participant_qos(DDS_TheParticipantFactory, nullptr);
    DDS_DomainParticipantQos_finalize(&pq);
    Node recorder(domain);

    DDS_DataReader *participants = DDS_Subscriber_lookup_datareader(
        DDS_DomainParticipant_get_builtin_subscriber(recorder.participant),
        DDS_PARTICIPANT_TOPIC_NAME);
    ASSERT_NE(participants, nullptr);
    auto p = discoveryProvider(DDS_PARTICIPANT_TOPIC_NAME);
    bool seen = false;
    ASSERT_TRUE(waitFor([&] {
        takeBuiltin<DDS_ParticipantBuiltinTopicData>(
            participants, [&](const DDS_SampleInfo &info, DDS_ParticipantBuiltinTopicData *d) {
                // A participant need not have a name, so null is ruled out before the comparison.
                if (d->participant_name.name == nullptr ||
                    std::strcmp(d->participant_name.name, "remote") != 0)
                    return;
                seen = true;
                // The domain id has to come out of the received record, as the provider was given
                // none.
                EXPECT_EQ(domain, column(*p, "ParticipantData_domain_id").get_int64_value(info, d));
                const std::string properties =
                    column(*p, "ParticipantData_property").get_string_value(info, d);
                // Searched for and not compared whole, since the participant may propagate other
                // properties too. The literal is split because in "\x1f42" the digits would be
                // taken into the escape.
                EXPECT_NE(std::string::npos, properties.find("app.id\x1f"
                                                             "42\x1f"
                                                             "1\x1e"))
                    << properties;
                EXPECT_EQ("remote",
                          column(*p, "ParticipantData_participant_name").get_string_value(info, d));
            });
        return seen;
    }));
}

} // namespace
