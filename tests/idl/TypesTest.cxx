// Generated type support: member ids, defaults, optional members, bounds, representation, every
// branch of the monitoring unions, and decoding of damaged bytes.

#include "RoutingServiceMonitoring.h"
#include "ServiceAdmin.h"
#include "qel/service/RoutingServiceMonitoring.hpp"
#include "qel/service/ServiceAdmin.hpp"
#include "xtypes/TypeCodeFactory.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
namespace Admin = QEL::Service::Admin;

// Checks generated type support through its two mappings, the C++ classes with to_cdr and from_cdr
// and the C structures with their plugin functions, mostly by comparing serialized bytes.
// References come from outside the generated code where possible: hashedId asks the type code
// factory for an id, and dynamicBytes encodes dynamic data filled by member name. Mapping gives
// the C types a common set of operations so that one template can run every union branch. The
// tests share no samples; a C structure is initialized before it is decoded into and finalized
// afterwards.
DDS_MemberId memberId(const DDS_TypeCode *type, const char *name) {
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_UnsignedLong index = DDS_TypeCode_find_member_by_name(type, name, &ex);
    EXPECT_EQ(ex, DDS_NO_EXCEPTION_CODE) << name;
    return DDS_TypeCode_member_id(type, index, &ex);
}

// The id the hashing rule gives a name, from a type of our own that lets the factory choose.
DDS_MemberId hashedId(const char *name) {
    DDS_TypeCodeFactory *f = DDS_TypeCodeFactory_get_instance();
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_TypeCode *t = DDS_TypeCodeFactory_create_struct_tc(f, "H", DDS_MUTABLE_EXTENSIBILITY,
                                                           nullptr, &ex);
    // The rule has to be in place before the member is added, because the invalid id passed there
    // leaves the choice to the factory at that moment.
    DDS_TypeCode_set_autoid(t, DDS_HASH_AUTOID, &ex);
    DDS_TypeCode_add_member(t, name, DDS_TYPECODE_MEMBER_ID_INVALID, &DDS_g_tc_long,
                            DDS_TYPECODE_NONKEY_MEMBER, &ex);
    // The type has a single member, hence index 0. The id is read before the type code is deleted.
    DDS_MemberId id = DDS_TypeCode_member_id(t, 0, &ex);
    DDS_TypeCodeFactory_delete_tc(f, t, &ex);
    return id;
}

TEST(GeneratedTypes, MemberIdsAreHashesOfTheNames) {
    const DDS_TypeCode *request = QEL_Service_Admin_CommandRequest_get_typecode();
    ASSERT_NE(request, nullptr);
    // These two ids are written as numbers, so an error shared by the generator and the factory
    // would still show; the table below only compares one with the other.
    EXPECT_EQ(memberId(request, "instance_id"), 265072465);
    EXPECT_EQ(memberId(request, "application_name"), 20524100);
    struct {
        const DDS_TypeCode *type;
        // The names are those of the type code, not of the C++ accessors: class is a C++ keyword
        // but must appear here unchanged, or its hash would differ.
        std::vector<const char *> members;
    } table[] = {
        {request, {"action", "resource_identifier", "string_body", "octet_body"}},
        {QEL_Service_Admin_CommandReply_get_typecode(),
         {"retcode", "native_retcode", "string_body", "octet_body"}},
        {QEL_RoutingService_Monitoring_ConnectionConfigInfo_get_typecode(),
         {"name", "class", "plugin_name", "configuration"}},
        {QEL_RoutingService_Monitoring_ConfigUnion_get_typecode(),
         {"routing_service", "routing_input", "routing_output"}},
        {QEL_RoutingService_Monitoring_AutoRoutePeriodic_get_typecode(),
         {"latency_millisec", "route_count"}},
    };
    for (const auto &row : table)
        for (const char *name : row.members)
            EXPECT_EQ(memberId(row.type, name), hashedId(name)) << name;
}

// Encodes in two steps: a call without a buffer reports the length, and a second call fills a
// vector of that size. The length is passed by address both times, so the vector is cut to what
// the second call reports.
Bytes dynamicBytes(const DDS_DynamicData *data) {
    DDS_UnsignedLong length = 0;
    EXPECT_EQ(DDS_DynamicData_to_cdr_buffer(data, nullptr, &length), DDS_RETCODE_OK);
    Bytes bytes(length);
    EXPECT_EQ(DDS_DynamicData_to_cdr_buffer(data, reinterpret_cast<char *>(bytes.data()), &length),
              DDS_RETCODE_OK);
    bytes.resize(length);
    return bytes;
}

TEST(GeneratedTypes, BytesEqualThoseOfDynamicDataFilledByName) {
    DDS_DynamicData *data = DDS_DynamicData_new(QEL_Service_Admin_CommandRequest_get_typecode(),
                                                &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
    const DDS_Octet octets[] = {1, 2, 3};
    ASSERT_EQ(DDS_DynamicData_set_long(data, "instance_id", 0, 3), DDS_RETCODE_OK);
    ASSERT_EQ(DDS_DynamicData_set_string(data, "application_name", 0, "rs"), DDS_RETCODE_OK);
    // Dynamic data takes an enumeration as its number, so 2 must be the value of UPDATE_ACTION for
    // the bytes to agree.
    ASSERT_EQ(DDS_DynamicData_set_long(data, "action", 0, 2), DDS_RETCODE_OK);
    ASSERT_EQ(DDS_DynamicData_set_string(data, "resource_identifier", 0, "/a"), DDS_RETCODE_OK);
    ASSERT_EQ(DDS_DynamicData_set_string(data, "string_body", 0, "<x/>"), DDS_RETCODE_OK);
    ASSERT_EQ(DDS_DynamicData_set_octet_array(data, "octet_body", 0, 3, octets), DDS_RETCODE_OK);
    Admin::CommandRequest request(3, std::string("rs"), Admin::CommandActionKind::UPDATE_ACTION,
                                  "/a", "<x/>", {1, 2, 3});
    EXPECT_EQ(to_cdr(request), dynamicBytes(data));
    DDS_DynamicData_delete(data);

    data = DDS_DynamicData_new(QEL_Service_Monitoring_HostPeriodic_get_typecode(),
                               &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
    ASSERT_EQ(DDS_DynamicData_set_long(data, "uptime_sec", 0, 60), DDS_RETCODE_OK);
    {
        // Created without a type, since binding makes it stand for the member it is bound to. The
        // nesting is two deep: variable is bound into data, then metrics into variable.
        DDS_DynamicData *variable = DDS_DynamicData_new(nullptr, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
        ASSERT_EQ(DDS_DynamicData_bind_complex_member(data, variable, "free_memory_kb", 0),
                  DDS_RETCODE_OK);
        DDS_DynamicData *metrics = DDS_DynamicData_new(nullptr, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
        ASSERT_EQ(DDS_DynamicData_bind_complex_member(variable, metrics,
                                                      "publication_period_metrics", 0),
                  DDS_RETCODE_OK);
        // Only count and mean are set, so the other metrics must be encoded as zero to match the
        // StatisticMetrics(0, -1, 2.5f, 0, 0, 0) built below.
        DDS_DynamicData_set_longlong(metrics, "count", 0, -1);
        DDS_DynamicData_set_float(metrics, "mean", 0, 2.5f);
        // Unbinding goes from the inside out, metrics first and then variable, and both come
        // before the deletes: an object must not be deleted, nor its parent unbound, while a
        // binding is still open.
        DDS_DynamicData_unbind_complex_member(variable, metrics);
        DDS_DynamicData_unbind_complex_member(data, variable);
        DDS_DynamicData_delete(metrics);
        DDS_DynamicData_delete(variable);
    }
    QEL::Service::Monitoring::HostPeriodic host;
    // The optional members not named here stay absent on both sides, so the comparison also shows
    // that neither encoder writes them.
    host.uptime_sec(60);
    host.free_memory_kb(QEL::Service::Monitoring::StatisticVariable(
        QEL::Service::Monitoring::StatisticMetrics(0, -1, 2.5f, 0, 0, 0)));
    EXPECT_EQ(to_cdr(host), dynamicBytes(data));
    DDS_DynamicData_delete(data);
}

TEST(GeneratedTypes, DefaultsAreZeroEmptyFirstEnumeratorAndAbsent) {
    Admin::CommandRequest request;
    EXPECT_EQ(request.instance_id(), 0);
    EXPECT_FALSE(request.application_name().has_value());
    EXPECT_EQ(request.action(), Admin::CommandActionKind::CREATE_ACTION);
    EXPECT_TRUE(request.resource_identifier().empty());
    EXPECT_TRUE(request.string_body().empty());
    EXPECT_TRUE(request.octet_body().empty());
    Admin::CommandReply reply;
    EXPECT_EQ(reply.retcode(), Admin::CommandReplyRetcode::OK_RETCODE);
    EXPECT_EQ(reply.native_retcode(), 0);

    QEL_Service_Admin_CommandRequest *c = QEL_Service_Admin_CommandRequestTypeSupport_create_data();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->instance_id, 0);
    // The optional text is NULL when absent, whereas the required texts below are allocated as
    // empty strings; code reading this structure has to test only the former for NULL.
    EXPECT_EQ(c->application_name, nullptr);
    EXPECT_EQ(c->action, QEL_Service_Admin_CREATE_ACTION);
    EXPECT_STREQ(c->resource_identifier, "");
    EXPECT_STREQ(c->string_body, "");
    EXPECT_EQ(DDS_OctetSeq_get_length(&c->octet_body), 0);
    QEL_Service_Admin_CommandRequestTypeSupport_delete_data(c);

    // Without memory, texts stay NULL for a caller that points them at its own buffer.
    QEL_Service_Admin_CommandReply r;
    ASSERT_TRUE(QEL_Service_Admin_CommandReply_initialize_ex(&r, DDS_BOOLEAN_FALSE,
                                                             DDS_BOOLEAN_FALSE));
    EXPECT_EQ(r.string_body, nullptr);
    char own[] = "mine";
    r.string_body = own;
    // string_body now points at an array on the stack, so finalizing with false must neither free
    // nor change it.
    QEL_Service_Admin_CommandReply_finalize_ex(&r, DDS_BOOLEAN_FALSE);
    EXPECT_STREQ(own, "mine");

    EXPECT_STREQ(QEL_Service_Admin_CommandRequestTypeSupport_get_type_name(),
                 "QEL::Service::Admin::CommandRequest");
    EXPECT_EQ(Admin::COMMAND_REQUEST_TOPIC_NAME, "qel/service/admin/command_request");
    EXPECT_STREQ(QEL_Service_Monitoring_PERIODIC_REGISTERED_TYPE_NAME,
                 "QEL::Service::Monitoring::Periodic");
}

TEST(GeneratedTypes, AbsentOptionalDiffersFromEmpty) {
    Admin::CommandRequest absent, empty;
    // An empty string is assigned, which makes the member present with no characters; it is not a
    // way to clear it.
    empty.application_name(std::string());
    ASSERT_NE(absent, empty);
    Bytes a = to_cdr(absent), e = to_cdr(empty);
    EXPECT_LT(a.size(), e.size()) << "an absent member is not written";
    Admin::CommandRequest back;
    from_cdr(back, a);
    EXPECT_FALSE(back.application_name().has_value());
    // The same object is decoded into twice, so the second decode must replace the absent state
    // left by the first.
    from_cdr(back, e);
    ASSERT_TRUE(back.application_name().has_value());
    EXPECT_EQ(*back.application_name(), "");

    // The same in the plain-structure mapping: NULL is absent, "" is present.
    QEL_Service_Admin_CommandRequest c;
    ASSERT_TRUE(QEL_Service_Admin_CommandRequest_initialize(&c));
    ASSERT_EQ(QEL_Service_Admin_CommandRequestPlugin_deserialize_from_cdr_buffer(
                  &c, reinterpret_cast<const char *>(e.data()), static_cast<DDS_UnsignedLong>(e.size())),
              DDS_RETCODE_OK);
    ASSERT_NE(c.application_name, nullptr);
    EXPECT_STREQ(c.application_name, "");
    // Here the order is reversed: c still holds the "" of the previous decode, and reading bytes
    // without the member has to reset the pointer to NULL.
    ASSERT_EQ(QEL_Service_Admin_CommandRequestPlugin_deserialize_from_cdr_buffer(
                  &c, reinterpret_cast<const char *>(a.data()), static_cast<DDS_UnsignedLong>(a.size())),
              DDS_RETCODE_OK);
    EXPECT_EQ(c.application_name, nullptr);
    QEL_Service_Admin_CommandRequest_finalize(&c);

    QEL::Service::Monitoring::ThreadPoolPeriodic none, emptyThreads;
    emptyThreads.threads(std::vector<QEL::Service::Monitoring::ThreadPeriodic>{});
    // The distinction holds for an optional sequence too: unset and present with no elements give
    // different bytes.
    EXPECT_NE(to_cdr(none), to_cdr(emptyThreads));
}

TEST(GeneratedTypes, OverBoundStringsAreRefused) {
    Admin::CommandRequest request;
    // Both texts are exactly at their bounds, 255 and 2048, and must be accepted; one character
    // more in either is refused below.
    request.application_name(std::string(255, 'a'));
    request.resource_identifier(std::string(2048, 'r'));
    EXPECT_NO_THROW(to_cdr(request));
    request.application_name(std::string(256, 'a'));
    try {
        to_cdr(request);
        ADD_FAILURE() << "256 characters accepted";
    } catch (const std::invalid_argument &e) {
        // The message must name the member and its bound, so that a caller can tell which of
        // several texts was too long.
        EXPECT_NE(std::string(e.what()).find("application_name"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("bound 255"), std::string::npos) << e.what();
    }
    // Put back to an allowed length, so that the next exception can only come from
    // resource_identifier.
    request.application_name(std::string(255, 'a'));
    request.resource_identifier(std::string(2049, 'r'));
    EXPECT_THROW(to_cdr(request), std::invalid_argument);

    QEL_Service_Admin_CommandRequest c;
    ASSERT_TRUE(QEL_Service_Admin_CommandRequest_initialize(&c));
    std::string longName(256, 'n');
    // The structure takes over the string and finalize releases it, so it has to come from the DDS
    // string allocator and not be the buffer of longName.
    c.application_name = DDS_String_dup(longName.c_str());
    DDS_UnsignedLong length = 0;
    // The bound is checked even when only the length is asked for with a null buffer. The C
    // mapping reports through its return code where the class mapping throws.
    EXPECT_EQ(QEL_Service_Admin_CommandRequestPlugin_serialize_to_cdr_buffer(nullptr, &length, &c),
              DDS_RETCODE_BAD_PARAMETER);
    QEL_Service_Admin_CommandRequest_finalize(&c);
}

TEST(GeneratedTypes, OnlyXcdr2IsAllowed) {
    QEL_Service_Admin_CommandReply r;
    ASSERT_TRUE(QEL_Service_Admin_CommandReply_initialize(&r));
    DDS_UnsignedLong length = 0;
    // Again a length query with no buffer: the representation is refused before anything would be
    // written.
    EXPECT_EQ(QEL_Service_Admin_CommandReplyPlugin_serialize_to_cdr_buffer_ex(
                  nullptr, &length, &r, DDS_XCDR_DATA_REPRESENTATION),
              DDS_RETCODE_BAD_PARAMETER);
    Bytes bytes = to_cdr(Admin::CommandReply());
    EXPECT_EQ(bytes[1], DDS_ENCAPSULATION_ID_D_CDR2_LE);
    // Only the low byte of the encapsulation id changes; the payload stays as it was, so the
    // refusal must come from the header alone.
    bytes[1] = DDS_ENCAPSULATION_ID_CDR_LE;
    Admin::CommandReply back;
    EXPECT_THROW(from_cdr(back, bytes), std::invalid_argument);
    QEL_Service_Admin_CommandReply_finalize(&r);
}

// One sample per branch of the three monitoring unions, every optional member present.
struct Branch {
    const char *topic;
    QEL_Service_Monitoring_ResourceKind kind;
};

// The kinds the round trip walks through. A branch added to the unions is not exercised until its
// kind is listed here.
const QEL_Service_Monitoring_ResourceKind kKinds[] = {
    QEL_Service_Monitoring_ROUTING_SERVICE,    QEL_Service_Monitoring_ROUTING_DOMAIN_ROUTE,
    QEL_Service_Monitoring_ROUTING_SESSION,    QEL_Service_Monitoring_ROUTING_AUTO_ROUTE,
    QEL_Service_Monitoring_ROUTING_ROUTE,      QEL_Service_Monitoring_ROUTING_INPUT,
    QEL_Service_Monitoring_ROUTING_OUTPUT};

// Declared but not defined, so using a type that has no specialization fails to compile. The macro
// pastes C into the names of the generated functions, so it must be given a plain identifier. init
// returns void because ASSERT_TRUE can only be used in such a function, and bytes asks for the
// length before it fills the buffer.
template <class C> struct Mapping;
#define QEL_TEST_MAPPING(C, CXX)                                                                   \
    template <> struct Mapping<C> {                                                                \
        using Cxx = CXX;                                                                           \
        static void init(C *s) {                                                                   \
            const struct DDS_TypeAllocationParams_t all = {1, 1, 1};                              \
            ASSERT_TRUE(C##_initialize_w_params(s, &all));                                         \
        }                                                                                          \
        static void fini(C *s) { C##_finalize(s); }                                               \
        static bool copy(C *d, const C *s) { return C##_copy(d, s); }                              \
        static Bytes bytes(const C *s) {                                                           \
            DDS_UnsignedLong n = 0;                                                                \
            EXPECT_EQ(C##Plugin_serialize_to_cdr_buffer(nullptr, &n, s), DDS_RETCODE_OK);          \
            Bytes b(n);                                                                            \
            EXPECT_EQ(C##Plugin_serialize_to_cdr_buffer(reinterpret_cast<char *>(b.data()), &n,    \
                                                        s),                                        \
                      DDS_RETCODE_OK);                                                             \
            return b;                                                                              \
        }                                                                                          \
        static DDS_ReturnCode_t read(C *s, const Bytes &b) {                                       \
            return C##Plugin_deserialize_from_cdr_buffer(                                          \
                s, reinterpret_cast<const char *>(b.data()), static_cast<DDS_UnsignedLong>(b.size())); \
        }                                                                                          \
    }
// Each line pairs a C structure with the class of the same IDL type; roundTripEveryBranch relies
// on the pair, as it decodes the bytes of one with the other.
QEL_TEST_MAPPING(QEL_RoutingService_Monitoring_Config, QEL::RoutingService::Monitoring::Config);
QEL_TEST_MAPPING(QEL_RoutingService_Monitoring_Event, QEL::RoutingService::Monitoring::Event);
QEL_TEST_MAPPING(QEL_RoutingService_Monitoring_Periodic, QEL::RoutingService::Monitoring::Periodic);

// For each kind, a default class value supplies seed bytes that put the C sample on that branch.
// The sample is then encoded, decoded, copied and handed to the class mapping, and every stage
// must reproduce the same bytes.
template <class C> void roundTripEveryBranch(const char *topic) {
    using M = Mapping<C>;
    for (QEL_Service_Monitoring_ResourceKind kind : kKinds) {
        SCOPED_TRACE(std::string(topic) + " kind " + std::to_string(kind));
        C sample;
        M::init(&sample);
        sample.parent.object_guid.value[0] = 7;
        sample.parent.owner_guid.value[15] = 9;
        // Switching the discriminator through a copy from a sample decoded with that label.
        typename M::Cxx cxx;
        cxx.value()._d(static_cast<QEL::Service::Monitoring::ResourceKind>(kind));
        Bytes seed = to_cdr(cxx);
        ASSERT_EQ(M::read(&sample, seed), DDS_RETCODE_OK);
        // Stops here if the branch was not taken, since all later comparisons would otherwise run
        // on another branch.
        ASSERT_EQ(sample.value._d, kind);

        Bytes first = M::bytes(&sample);
        C decoded;
        M::init(&decoded);
        ASSERT_EQ(M::read(&decoded, first), DDS_RETCODE_OK);
        EXPECT_EQ(decoded.value._d, kind);
        // Bytes are compared rather than structures, whose pointers differ from sample to sample
        // even when the values are equal.
        EXPECT_EQ(M::bytes(&decoded), first);
        C copied;
        M::init(&copied);
        // The target is initialized first, and the source is the decoded sample, so its bytes show
        // decoding and copying together.
        ASSERT_TRUE(M::copy(&copied, &decoded));
        EXPECT_EQ(M::bytes(&copied), first);

        // The class mapping reads the same value and writes the same bytes.
        typename M::Cxx back;
        from_cdr(back, first);
        // The two mappings have separate enumeration types, so both sides are compared as
        // integers.
        EXPECT_EQ(static_cast<int>(back.value()._d()), static_cast<int>(kind));
        EXPECT_EQ(to_cdr(back), first);
        // The three samples are declared anew for each kind, so what they own is released at the
        // end of each pass.
        M::fini(&sample);
        M::fini(&decoded);
        M::fini(&copied);
    }
}

TEST(GeneratedTypes, EveryMonitoringUnionBranchRoundTrips) {
    // The text only labels failures in the trace; the template argument selects the mapping.
    roundTripEveryBranch<QEL_RoutingService_Monitoring_Config>("Config");
    roundTripEveryBranch<QEL_RoutingService_Monitoring_Event>("Event");
    roundTripEveryBranch<QEL_RoutingService_Monitoring_Periodic>("Periodic");
}

TEST(GeneratedTypes, BranchValuesSurviveBothMappings) {
    namespace RM = QEL::RoutingService::Monitoring;
    RM::Config config;
    RM::InputConfig input;
    input.resource_id("/routing_services/rs/domain_routes/dr/sessions/s/routes/r/inputs/i");
    input.stream_name("Square");
    input.registered_type_name("ShapeType");
    input.transformation(RM::TransformationInfo("tr", "<transformation/>"));
    // Assigning a branch also sets the discriminator, as the next check shows, so no separate call
    // to _d is needed.
    config.value().routing_input(input);
    EXPECT_EQ(config.value()._d(), QEL::Service::Monitoring::ResourceKind::ROUTING_INPUT);
    // Reading a branch that is not selected must throw and not return a default value. The
    // exception is caught by hand so that its whole text can be compared.
    try {
        (void)config.value().routing_output();
        ADD_FAILURE() << "unselected branch read";
    } catch (const std::logic_error &e) {
        EXPECT_STREQ(e.what(), "::QEL::RoutingService::Monitoring::ConfigUnion::routing_output "
                               "not selected by the discriminator");
    }
    Bytes bytes = to_cdr(config);
    QEL_RoutingService_Monitoring_Config c;
    ASSERT_TRUE(QEL_RoutingService_Monitoring_Config_initialize(&c));
    ASSERT_EQ(QEL_RoutingService_Monitoring_ConfigPlugin_deserialize_from_cdr_buffer(
                  &c, reinterpret_cast<const char *>(bytes.data()), static_cast<DDS_UnsignedLong>(bytes.size())),
              DDS_RETCODE_OK);
    ASSERT_EQ(c.value._d, QEL_Service_Monitoring_ROUTING_INPUT);
    // The C structure keeps inherited members in a nested parent, while the class offers
    // stream_name directly on InputConfig.
    EXPECT_STREQ(c.value._u.routing_input.parent.stream_name, "Square");
    // The optional structure is a pointer in C, NULL when absent, so it is checked before the next
    // line follows it.
    ASSERT_NE(c.value._u.routing_input.parent.transformation, nullptr);
    EXPECT_STREQ(c.value._u.routing_input.parent.transformation->plugin_name, "tr");
    RM::Config back;
    from_cdr(back, bytes);
    EXPECT_EQ(back, config);

    RM::AutoRoutePeriodic periodic;
    periodic.route_count(3);
    RM::Periodic p;
    p.value().routing_auto_route(periodic);
    RM::Periodic pBack;
    from_cdr(pBack, to_cdr(p));
    // The accessor throws on a wrong discriminator, so this also shows that decoding selected the
    // auto route branch. The latency was never set and must come back absent, not as zeros.
    EXPECT_EQ(pBack.value().routing_auto_route().route_count(), 3);
    EXPECT_FALSE(pBack.value().routing_auto_route().latency_millisec().has_value());
    QEL_RoutingService_Monitoring_Config_finalize(&c);
}

TEST(GeneratedTypes, DamagedBytesAreRefusedNeverTrusted) {
    namespace RM = QEL::RoutingService::Monitoring;
    RM::Config config;
    RM::DomainRouteConfig dr;
    dr.connections(std::vector<RM::ConnectionConfigInfo>{
        RM::ConnectionConfigInfo("c1", RM::AdapterClassKind::DDS, "dds", "<connection/>")});
    config.value().routing_domain_route(dr);
    const Bytes good = to_cdr(config);
    // A fixed seed gives the same 3000 damaged inputs on each run, so a failure can be repeated.
    std::mt19937 rng(1234);
    int refused = 0;
    for (int i = 0; i < 3000; ++i) {
        Bytes bad = good;
        // One to four bytes are overwritten, each at offset 4 or later. The encapsulation header
        // stays intact, so the decoder gets past it and into the damaged payload.
        int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e)
            bad[4 + rng() % (bad.size() - 4)] = static_cast<uint8_t>(rng());
        // About one input in five is cut short as well. For 100 bytes, rng() % 96 gives 0 to 95
        // and the new length is 4 to 99: the header is kept and at least one byte is lost.
        if (rng() % 5 == 0)
            bad.resize(4 + rng() % (bad.size() - 4));
        RM::Config out;
        // Only invalid_argument counts as a refusal; any other exception leaves the loop and fails
        // the test.
        try {
            from_cdr(out, bad);
        } catch (const std::invalid_argument &) {
            ++refused;
        }
        QEL_RoutingService_Monitoring_Config c;
        ASSERT_TRUE(QEL_RoutingService_Monitoring_Config_initialize(&c));
        // The result is ignored because either outcome is allowed. What matters is that the call
        // returns and that finalize can release the structure, even when decoding stopped halfway.
        QEL_RoutingService_Monitoring_ConfigPlugin_deserialize_from_cdr_buffer(
            &c, reinterpret_cast<const char *>(bad.data()), static_cast<DDS_UnsignedLong>(bad.size()));
        QEL_RoutingService_Monitoring_Config_finalize(&c);
    }
    // Some edits only change a value and still decode, so the test asks for at least one refusal
    // and not for 3000.
    EXPECT_GT(refused, 0);
}

} // namespace
