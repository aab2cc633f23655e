// The administration types as the protocol fixes them: names, extensibility, member ids and
// bounds, and both data representations on the wire.
#include "PersistenceServiceAdministration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(AdministrationTypes, NamesExtensibilityIdsAndBounds) {
    // The type-code calls share this variable and it is never checked. The expectations look at
    // the returned values alone.
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    const DDS_TypeCode *request =
        QEL_PersistenceService_Administration_CommandRequestTypeSupport_get_typecode();
    const DDS_TypeCode *response =
        QEL_PersistenceService_Administration_CommandResponseTypeSupport_get_typecode();
    EXPECT_STREQ(QEL_PersistenceService_Administration_CommandRequestTypeSupport_get_type_name(),
                 "QEL::PersistenceService::Administration::CommandRequest");
    EXPECT_STREQ(QEL_PersistenceService_Administration_CommandResponseTypeSupport_get_type_name(),
                 "QEL::PersistenceService::Administration::CommandResponse");
    // The two top-level types differ here: the request is mutable, so its members are identified
    // by id on the wire, while the response is extensible and relies on member order.
    EXPECT_EQ(DDS_TypeCode_extensibility_kind(request, &ex), DDS_MUTABLE_EXTENSIBILITY);
    EXPECT_EQ(DDS_TypeCode_extensibility_kind(response, &ex), DDS_EXTENSIBLE_EXTENSIBILITY);
    EXPECT_FALSE(DDS_TypeCode_is_keyed(request, &ex));
    EXPECT_FALSE(DDS_TypeCode_is_keyed(response, &ex));

    // The request's members are taken by index throughout: 0 is the command's id, 1 the target
    // name and 2 the command union.
    const DDS_TypeCode *id = DDS_TypeCode_member_type(request, 0, &ex);
    EXPECT_EQ(DDS_TypeCode_extensibility_kind(id, &ex), DDS_FINAL_EXTENSIBILITY);
    // String bounds count characters without the terminating zero, so a target name of 255
    // characters still fits the type.
    EXPECT_EQ(DDS_TypeCode_length(DDS_TypeCode_member_type(request, 1, &ex), &ex), 255u);
    EXPECT_EQ(DDS_TypeCode_length(DDS_TypeCode_member_type(response, 2, &ex), &ex), 2048u);
    for (DDS_UnsignedLong i = 0; i < 3; ++i) {
        // Ids equal indexes in the request, starting at 0, unlike the union below, whose ids start
        // at 1.
        EXPECT_EQ(DDS_TypeCode_member_id(request, i, &ex), static_cast<DDS_MemberId>(i));
    }

    // The union: mutable, branch ids 1 to 4 for START, STOP, SHUTDOWN and STATUS.
    const DDS_TypeCode *command = DDS_TypeCode_member_type(request, 2, &ex);
    EXPECT_EQ(DDS_TypeCode_kind(command, &ex), DDS_TK_UNION);
    EXPECT_EQ(DDS_TypeCode_extensibility_kind(command, &ex), DDS_MUTABLE_EXTENSIBILITY);
    // Listed in declaration order, which is not label order: the first branch has id 1 but label
    // 2, and the third has id 3 but label 1. Swapping ids and labels would therefore be noticed.
    const struct {
        const char *name;
        DDS_Long label;
    } branches[] = {{"dummy1", 2}, {"dummy2", 3}, {"dummy3", 1}, {"dummy4", 4}};
    ASSERT_EQ(DDS_TypeCode_member_count(command, &ex), 4u);
    for (DDS_UnsignedLong i = 0; i < 4; ++i) {
        EXPECT_STREQ(DDS_TypeCode_member_name(command, i, &ex), branches[i].name);
        EXPECT_EQ(DDS_TypeCode_member_id(command, i, &ex), static_cast<DDS_MemberId>(i + 1));
        EXPECT_EQ(DDS_TypeCode_member_label(command, i, 0, &ex), branches[i].label);
    }

    QEL_PersistenceService_Administration_CommandRequest fresh;
    QEL_PersistenceService_Administration_CommandRequest_initialize(&fresh);
    // An initialized request already holds a valid command, SHUTDOWN, whose label 1 is the lowest
    // of the four. Code that fills a request must set the discriminator itself, or it asks for a
    // shutdown.
    EXPECT_EQ(fresh.command._d,
              QEL_PersistenceService_Administration_QEL_PERSISTENCE_SERVICE_COMMAND_SHUTDOWN);
    QEL_PersistenceService_Administration_CommandRequest_finalize(&fresh);
}

TEST(AdministrationTypes, RequestsTravelInBothRepresentationsAndNamesStayWithinTheirBound) {
    QEL_PersistenceService_Administration_CommandRequest request;
    QEL_PersistenceService_Administration_CommandRequest_initialize(&request);
    // Three different numbers, so that the 9 read back as the invocation shows that the last field
    // of the id kept its place.
    request.id = {7, 8, 9};
    DDS_String_replace(&request.target_ps, "ps*");
    request.command._d = QEL_PersistenceService_Administration_QEL_PERSISTENCE_SERVICE_COMMAND_STOP;
    for (DDS_DataRepresentationId_t representation :
         {DDS_XCDR_DATA_REPRESENTATION, DDS_XCDR2_DATA_REPRESENTATION}) {
        // Serializing into a null buffer only computes the length. The second call then writes
        // into a buffer of exactly that size, and length tells it how much room there is.
        DDS_UnsignedLong length = 0;
        ASSERT_EQ(
            QEL_PersistenceService_Administration_CommandRequestPlugin_serialize_to_cdr_buffer_ex(
                nullptr, &length, &request, representation),
            DDS_RETCODE_OK);
        std::vector<char> bytes(length);
        ASSERT_EQ(
            QEL_PersistenceService_Administration_CommandRequestPlugin_serialize_to_cdr_buffer_ex(
                bytes.data(), &length, &request, representation),
            DDS_RETCODE_OK);
        QEL_PersistenceService_Administration_CommandRequest back;
        // The target of the deserialization must be initialized first and finalized after, since
        // it owns its own copy of the name.
        QEL_PersistenceService_Administration_CommandRequest_initialize(&back);
        ASSERT_EQ(
            QEL_PersistenceService_Administration_CommandRequestPlugin_deserialize_from_cdr_buffer(
                &back, bytes.data(), length),
            DDS_RETCODE_OK);
        EXPECT_EQ(back.id.invocation, 9);
        EXPECT_STREQ(back.target_ps, "ps*");
        EXPECT_EQ(back.command._d, request.command._d);
        QEL_PersistenceService_Administration_CommandRequest_finalize(&back);
    }
    // One character above the bound of 255. The name can be stored in the sample, but
    // serialization refuses it, even when asked only for the length.
    const std::string tooLong(256, 'p');
    DDS_String_replace(&request.target_ps, tooLong.c_str());
    DDS_UnsignedLong length = 0;
    EXPECT_NE(QEL_PersistenceService_Administration_CommandRequestPlugin_serialize_to_cdr_buffer(
                  nullptr, &length, &request),
              DDS_RETCODE_OK);
    QEL_PersistenceService_Administration_CommandRequest_finalize(&request);
}

} // namespace
