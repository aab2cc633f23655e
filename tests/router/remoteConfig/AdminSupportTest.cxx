// Request and reply bodies, resource paths and the assignment shorthand of the client.
#include "router/remoteConfig/AdminSupport.h"

#include "apputils/NameValidation.h"
#include "osapi/Heap.h"
#include "qel/routing/RemoteConfigClient.h"

#include "FailingAllocation.hpp"
#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Ties the C request's initialize and finalize to a scope, so that a failed ASSERT, which returns
// early, still releases its strings and octets. Do not copy it: both copies would finalize the
// same buffers.
struct Request {
    QEL_Service_Admin_CommandRequest value;
    Request() { QEL_Service_Admin_CommandRequest_initialize(&value); }
    ~Request() { QEL_Service_Admin_CommandRequest_finalize(&value); }
    // Replaces the octet body by exactly these bytes, without a terminator. The length has to be
    // set first, as it also provides the buffer that memcpy fills.
    void octets(const std::string &bytes) {
        DDS_OctetSeq_ensure_length(&value.octet_body, static_cast<DDS_Long>(bytes.size()),
                                   static_cast<DDS_Long>(bytes.size()));
        std::memcpy(DDS_OctetSeq_get_contiguous_buffer(&value.octet_body), bytes.data(),
                    bytes.size());
    }
};

TEST(AdminSupport, SchemesAndContentOfStringBodies) {
    struct Case {
        const char *body;
        QEL_RoutingServiceAdminSchemeKind scheme;
        const char *content;
    } cases[] = {
        {"  str://\"<session name=\\\"S\\\"/>\"", QEL_SERVICE_ADMIN_SCHEME_STRING,
         "\"<session name=\\\"S\\\"/>\""},
        {"file:///tmp/x.xml", QEL_SERVICE_ADMIN_SCHEME_FILE, "/tmp/x.xml"},
        {"\tservice://saved.xml", QEL_SERVICE_ADMIN_SCHEME_SERVICE, "saved.xml"},
        {"file:/tmp/x.xml", QEL_SERVICE_ADMIN_SCHEME_OTHER, "file:/tmp/x.xml"},
        {" plain.xml", QEL_SERVICE_ADMIN_SCHEME_OTHER, "plain.xml"},
        {"", QEL_SERVICE_ADMIN_SCHEME_OTHER, ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(QEL_RoutingServiceAdminSupport_get_scheme_kind(c.body), c.scheme) << c.body;
        EXPECT_STREQ(QEL_RoutingServiceAdminSupport_get_body_content(c.body), c.content) << c.body;
    }
}

TEST(AdminSupport, OnlyQuotedStringContentIsUnquoted) {
    struct Case {
        const char *content;
        const char *xml;
    } cases[] = {
        {"\"<a x=\"1\"/>\"", "<a x=\"1\"/>"},
        // Not quoted: nothing is cut, the attribute quotes stay.
        {"<a x=\"1\"/>", "<a x=\"1\"/>"},
        {"\"<a/>", "\"<a/>"},
        {"<a/>", "<a/>"},
    };
    for (const Case &c : cases) {
        // The function takes a writable buffer, so each literal is copied first. A pair of outer
        // quotes is needed for a cut: the third case has just the opening one and stays as it is.
        std::string content = c.content;
        EXPECT_STREQ(
            QEL_RoutingServiceAdminSupport_get_xml_from_string_body_content(content.data()), c.xml)
            << c.content;
    }
}

// Octets that hold a serialized state decide; an empty octet body or one that starts with the
// resource prefix leaves the decision to the string body, where a state's name counts in either
// case but must match in full.
TEST(AdminSupport, StatesFromNamesAndOctets) {
    Request request;
    DDS_String_replace(&request.value.string_body, "paused");
    EXPECT_EQ(QEL_RoutingServiceAdminSupport_get_state_from_request(&request.value),
              QEL_Service_PAUSED);
    DDS_String_replace(&request.value.string_body, "RUNNING");
    request.octets("resource://state");
    EXPECT_EQ(QEL_RoutingServiceAdminSupport_get_state_from_request(&request.value),
              QEL_Service_RUNNING);
    // A leading blank, a missing last letter and an unknown word: none is trimmed or completed to
    // a state.
    for (const char *bad : {" RUNNING", "RUNNIN", "nothing"}) {
        DDS_String_replace(&request.value.string_body, bad);
        EXPECT_EQ(QEL_RoutingServiceAdminSupport_get_state_from_request(&request.value),
                  QEL_Service_INVALID)
            << bad;
    }
    // The request enters with resource octets and the string "nothing", neither of which gives a
    // state, so DISABLED can come only from what the setter wrote.
    ASSERT_TRUE(
        QEL_RoutingServiceAdminSupport_set_state_in_request(&request.value, QEL_Service_DISABLED));
    EXPECT_EQ(QEL_RoutingServiceAdminSupport_get_state_from_request(&request.value),
              QEL_Service_DISABLED);
    // A body shorter than the resource prefix is CDR, and broken CDR is no state.
    request.octets("resou");
    EXPECT_EQ(QEL_RoutingServiceAdminSupport_get_state_from_request(&request.value),
              QEL_Service_INVALID);
}

TEST(AdminSupport, ResourcePrefixIsComparedWithinTheOctets) {
    // Exactly the prefix's bytes on the heap, no terminator: reading past them is caught by the
    // address sanitizer.
    const size_t prefix = std::strlen(QEL_SERVICE_ADMIN_SCHEME_RESOURCE_NAME);
    // Every shorter beginning of the prefix, the empty one included, must be refused; the full
    // length alone is a match.
    for (size_t length = 0; length <= prefix; ++length) {
        auto *bytes = new DDS_Octet[length + 1];
        std::memcpy(bytes, QEL_SERVICE_ADMIN_SCHEME_RESOURCE_NAME, length);
        DDS_OctetSeq body = DDS_SEQUENCE_INITIALIZER;
        // The sequence borrows the array and does not own it, so it is unloaned before the array
        // is deleted.
        DDS_OctetSeq_loan_contiguous(&body, bytes, static_cast<DDS_Long>(length),
                                     static_cast<DDS_Long>(length));
        EXPECT_EQ(QEL_RoutingServiceAdminSupport_isResourceOctetBody(&body), length == prefix)
            << length;
        DDS_OctetSeq_unloan(&body);
        delete[] bytes;
    }
}

TEST(AdminSupport, ReplyBuffersAreBoundedByTheirRealSize) {
    QEL_Service_Admin_CommandReply reply;
    QEL_Service_Admin_CommandReply_initialize(&reply);
    // The calls below may point string_body at the dynamic buffer. The reply's own pointer is kept
    // here to be put back, since finalize releases whatever string_body points to.
    char *own = reply.string_body;
    char *dynamic = nullptr;
    DDS_Long dynamicLength = 0;
    // A preallocated buffer of 10 bytes holds 9 characters and the terminator.
    ASSERT_TRUE(QEL_RoutingServiceAdminSupport_set_string_body_buffer(&reply, 10, &dynamic,
                                                                      &dynamicLength, 9));
    EXPECT_EQ(reply.string_body, own);
    reply.string_body = own;
    // 10 characters and the terminator need 11 bytes, one more than the 10 available, so the
    // dynamic buffer takes over with a length of 11.
    ASSERT_TRUE(QEL_RoutingServiceAdminSupport_set_string_body_buffer(&reply, 10, &dynamic,
                                                                      &dynamicLength, 10));
    EXPECT_NE(reply.string_body, own);
    EXPECT_EQ(dynamicLength, 11);
    // "Unlimited" is no buffer size: the text goes into the grown buffer.
    reply.string_body = own;
    // The same dynamic buffer now has to grow from 11 to 5001 bytes, 5000 characters and the
    // terminator.
    ASSERT_TRUE(QEL_RoutingServiceAdminSupport_set_string_body_buffer(&reply, -1, &dynamic,
                                                                      &dynamicLength, 5000));
    EXPECT_EQ(reply.string_body, dynamic);
    EXPECT_EQ(dynamicLength, 5001);
    // Writes all 5001 reported bytes, the terminator at the last index, so that a buffer shorter
    // than its reported length shows up as a heap overrun.
    std::memset(reply.string_body, 'x', 5000);
    reply.string_body[5000] = '\0';
    // Without this, finalize would release the dynamic buffer that is freed separately on the next
    // line.
    reply.string_body = own;
    std::free(dynamic);
    QEL_Service_Admin_CommandReply_finalize(&reply);
}

// The setter answers in octets, which the getter reads back; the second half empties them to reach
// the fallback to names.
TEST(AdminSupport, RepliesCarryStatesAsOctetsOrNames) {
    QEL_Service_Admin_CommandReply reply;
    QEL_Service_Admin_CommandReply_initialize(&reply);
    ASSERT_TRUE(QEL_RoutingServiceAdminSupport_set_state_in_reply(&reply, QEL_Service_PAUSED));
    EXPECT_GT(DDS_OctetSeq_get_length(&reply.octet_body), 0);
    EXPECT_EQ(QEL_RoutingServiceAdminSupport_get_state_from_reply(&reply), QEL_Service_PAUSED);
    // Without octets the string body names the state, in any case.
    DDS_OctetSeq_set_length(&reply.octet_body, 0);
    struct Case {
        const char *name;
        QEL_Service_EntityStateKind state;
    } cases[] = {{"paused", QEL_Service_PAUSED},
                 {"Enabled", QEL_Service_ENABLED},
                 {"sleeping", QEL_Service_INVALID}};
    for (const Case &c : cases) {
        DDS_String_replace(&reply.string_body, c.name);
        EXPECT_EQ(QEL_RoutingServiceAdminSupport_get_state_from_reply(&reply), c.state) << c.name;
    }
    QEL_Service_Admin_CommandReply_finalize(&reply);
}

// Serializes an int as its four bytes; a sample of -1 cannot be serialized.
DDS_Boolean serializeInt(void *, char *buffer, DDS_UnsignedLong *length, const void *sample) {
    const int value = *static_cast<const int *>(sample);
    // Gives the tests a sample whose failure the support functions have to pass on.
    if (value < 0) {
        return DDS_BOOLEAN_FALSE;
    }
    // A null buffer asks for the length alone, which is set in both cases.
    if (buffer != nullptr) {
        std::memcpy(buffer, &value, sizeof(value));
    }
    *length = sizeof(value);
    return DDS_BOOLEAN_TRUE;
}

TEST(AdminSupport, SamplesAreSerializedIntoTheOctetBodies) {
    // Of the plugin's three entries only the serializer is filled in; the calls below have to
    // manage without the others.
    const QEL_RoutingServiceDataPlugin plugin = {nullptr, serializeInt, nullptr};
    Request request;
    QEL_Service_Admin_CommandReply reply;
    QEL_Service_Admin_CommandReply_initialize(&reply);
    // Four different bytes, so that a swapped or partial copy cannot pass the comparison.
    // Comparing with the int's own memory keeps the test independent of the byte order.
    const int value = 0x01020304;
    ASSERT_TRUE(QEL_RoutingServiceAdminSupport_serialize_sample_into_request_octet_body(
        &request.value, &plugin, &value));
    ASSERT_TRUE(QEL_RoutingServiceAdminSupport_serialize_sample_into_reply_octet_body(
        &reply, &plugin, &value));
    for (const DDS_OctetSeq *body : {&request.value.octet_body, &reply.octet_body}) {
        ASSERT_EQ(DDS_OctetSeq_get_length(body), 4);
        EXPECT_EQ(std::memcmp(DDS_OctetSeq_get_contiguous_buffer(body), &value, 4), 0);
    }
    const int unserializable = -1;
    EXPECT_FALSE(QEL_RoutingServiceAdminSupport_serialize_sample_into_reply_octet_body(
        &reply, &plugin, &unserializable));
    // Without a plugin there is nothing to serialize with: the call must report failure and not
    // dereference it.
    EXPECT_FALSE(QEL_RoutingServiceAdminSupport_serialize_sample_into_reply_octet_body(
        &reply, nullptr, &value));
    QEL_Service_Admin_CommandReply_finalize(&reply);
}

TEST(AdminSupport, AReplysOctetBodyBorrowsTheDynamicBufferWhenItsOwnIsTooSmall) {
    QEL_Service_Admin_CommandReply reply;
    QEL_Service_Admin_CommandReply_initialize(&reply);
    // Length 0 with room for 8 octets: this is the reply's own buffer that the next calls measure
    // against.
    ASSERT_TRUE(DDS_OctetSeq_ensure_length(&reply.octet_body, 0, 8));
    DDS_Octet *own = DDS_OctetSeq_get_contiguous_buffer(&reply.octet_body);
    char *dynamic = nullptr;
    DDS_Long dynamicLength = 0;
    // 8 octets just fit the maximum of 8, so the own buffer stays and nothing dynamic is
    // allocated.
    ASSERT_TRUE(QEL_RoutingServiceAdminSupport_set_octet_body_contiguous_buffer(&reply, &dynamic,
                                                                                &dynamicLength, 8));
    EXPECT_EQ(DDS_OctetSeq_get_contiguous_buffer(&reply.octet_body), own);
    EXPECT_EQ(dynamic, nullptr);
    // 5000 exceeds the 8 octets, so a dynamic buffer is allocated and lent to the sequence.
    ASSERT_TRUE(QEL_RoutingServiceAdminSupport_set_octet_body_contiguous_buffer(
        &reply, &dynamic, &dynamicLength, 5000));
    ASSERT_NE(dynamic, nullptr);
    EXPECT_GE(dynamicLength, 5000);
    EXPECT_EQ(reinterpret_cast<char *>(DDS_OctetSeq_get_contiguous_buffer(&reply.octet_body)),
              dynamic);
    // Providing the buffer is separate from setting the length; filling all 5000 octets then
    // proves the room is real.
    ASSERT_TRUE(DDS_OctetSeq_set_length(&reply.octet_body, 5000));
    std::memset(DDS_OctetSeq_get_contiguous_buffer(&reply.octet_body), 0xab, 5000);
    // The borrowed buffer is large enough for what follows.
    ASSERT_TRUE(QEL_RoutingServiceAdminSupport_set_octet_body_contiguous_buffer(
        &reply, &dynamic, &dynamicLength, 100));
    EXPECT_EQ(reinterpret_cast<char *>(DDS_OctetSeq_get_contiguous_buffer(&reply.octet_body)),
              dynamic);
    // The test owns the dynamic buffer. The loan ends before the free, so that finalize does not
    // meet a sequence still pointing at released memory.
    DDS_OctetSeq_unloan(&reply.octet_body);
    std::free(dynamic);
    QEL_Service_Admin_CommandReply_finalize(&reply);
}

// An empty name means the entity itself, while null is unknown, so the two must not be merged.
// Names are compared with their case.
TEST(AdminSupport, WellKnownResourcesAndMethodsByExactName) {
    EXPECT_EQ(QEL_ServiceWellKnownResourceKind_fromString(""),
              QEL_SERVICE_ENTITY_WELL_KNOWN_RESOURCE);
    EXPECT_EQ(QEL_ServiceWellKnownResourceKind_fromString("state"),
              QEL_SERVICE_STATE_WELL_KNOWN_RESOURCE);
    EXPECT_EQ(QEL_ServiceWellKnownResourceKind_fromString("Config"),
              QEL_SERVICE_UNKNOWN_WELL_KNOWN_RESOURCE);
    EXPECT_EQ(QEL_ServiceWellKnownResourceKind_fromString(nullptr),
              QEL_SERVICE_UNKNOWN_WELL_KNOWN_RESOURCE);
    EXPECT_EQ(QEL_ServiceCustomMethodKind_fromString("save"), QEL_SERVICE_SAVE_CUSTOM_METHOD);
    EXPECT_EQ(QEL_ServiceCustomMethodKind_fromString("flush"), QEL_SERVICE_UNKNOWN_CUSTOM_METHOD);
}

// The distance is signed: "routing_servics", a letter short of the reference, gives -1, and
// "routing_servicess", a letter longer, gives 1. Callers that want a limit have to look at its
// magnitude. An empty text matches the empty reference exactly, at index 1.
TEST(NameValidation, NearMissesAreWithinTwo) {
    const char *const references[] = {"routing_services", ""};
    struct Case {
        const char *text;
        int closest;
        int distance;
    } cases[] = {
        {"routing_services", 0, 0},
        {"routing_servics", 0, -1},
        {"routing_servicess", 0, 1},
        {"", 1, 0},
    };
    for (const Case &c : cases) {
        // A value no case expects, so that an output left unwritten fails.
        int distance = 99;
        EXPECT_EQ(APPUTILSNameValidation_findClosest(c.text, references, 2, &distance), c.closest)
            << c.text;
        EXPECT_EQ(distance, c.distance) << c.text;
    }
    int distance = 0;
    // The closest reference is returned even when it is far off; the distance tells the caller
    // that it is no near miss. By edits it takes 4: drop e and c, then turn "rd" into "ut".
    EXPECT_EQ(APPUTILSNameValidation_findClosest("recording_services", references, 2, &distance),
              0);
    EXPECT_GT(distance, 2);
    // With no text there is no closest reference, hence -1 and not an index.
    EXPECT_EQ(APPUTILSNameValidation_findClosest(nullptr, references, 2, &distance), -1);
}

// Each dotted name becomes a nested element around the value. Double quotes in the value turn into
// blanks: the blank after "=" and the opening quote give the two before the 2. Blanks before "="
// are dropped. A property[ab] expands into the name and value pair of a property element, and
// markup characters in the value are escaped. An unknown first name or a missing "=" gives null.
TEST(RemoteConfigClient, AssignmentsBecomeXmlSnippets) {
    struct Case {
        const char *assignment;
        const char *snippet; // nullptr: no assignment
    } cases[] = {
        {"session.periodic_action.sec = \"2\"",
         "str://\"<session><periodic_action><sec>  2 </sec></periodic_action></session>\""},
        {"domain_route.participant.property[ab]=<1&'>",
         "str://\"<domain_route><participant><property><value><element><name>ab</name><value>"
         "&lt;1&amp;&apos;&gt;</value></element></value></property></participant>"
         "</domain_route>\""},
        {"routing_service.administration.save_path =x",
         "str://\"<routing_service><administration><save_path>x</save_path></administration>"
         "</routing_service>\""},
        {"unknown.element = 1", nullptr},
        {"session.no_value", nullptr},
    };
    for (const Case &c : cases) {
        char *snippet = ROUTERRemoteConfigClient_convertAssignmentToXmlSnippet(c.assignment);
        if (c.snippet == nullptr) {
            EXPECT_EQ(snippet, nullptr) << c.assignment;
        } else {
            ASSERT_NE(snippet, nullptr) << c.assignment;
            EXPECT_STREQ(snippet, c.snippet);
        }
        DDS_String_free(snippet);
    }
    // "session" and 31 times ".e" make a path of 32 names, which has to be refused.
    std::string deep = "session";
    for (int i = 0; i < 31; ++i) {
        deep += ".e";
    }
    EXPECT_EQ(ROUTERRemoteConfigClient_convertAssignmentToXmlSnippet((deep + "=1").c_str()),
              nullptr);
}

// Out of memory at each allocation in turn: no snippet (and no exception out of the C call),
// then the snippet once memory is back.
TEST(RemoteConfigClient, AnAssignmentThatCannotBeConvertedGivesNoSnippet) {
    // Lives outside the lambdas: the result of the last, successful attempt is compared and freed
    // after the loop of failures is over.
    char *snippet = nullptr;
    qel::testing::LogCapture log;
    // The arguments are a preparation, empty here, the operation, which returns true once it
    // succeeds, and the check run after the nth allocation failed.
    const int attempts = qel::router::testing::failEachAllocationInTurn(
        [] {},
        [&] {
            snippet = ROUTERRemoteConfigClient_convertAssignmentToXmlSnippet(
                "session.periodic_action.sec = 2");
            return snippet != nullptr;
        },
        [&](int nth) {
            EXPECT_EQ(snippet, nullptr) << nth;
            EXPECT_FALSE(log.text().empty()) << nth;
        });
    // More than one attempt shows that at least one allocation was really made to fail before the
    // conversion succeeded.
    EXPECT_GT(attempts, 1);
    // The value was given without quotes, so just the blank after "=" remains before the 2.
    EXPECT_STREQ(snippet, "str://\"<session><periodic_action><sec> 2</sec></periodic_action>"
                          "</session>\"");
    DDS_String_free(snippet);
}

} // namespace
