// Connections and participants: plug-in references, domain ids, memory and transport settings,
// participant names, registered types and updates.
#include "CfgTestSupport.hpp"

#include "router/config/CfgFileConnection.h"
#include "router/config/CfgFileDomainRoute.h"
#include "router/config/CfgFileParticipant.h"
#include "router/config/CfgFileService.h"

#include <cstring>
#include <string>

namespace qel::router::testing {
namespace {

using CfgFileConnectionTest = CfgTest;

// One library with three kinds of plug-in. The processor P gives a name that does exist but is of
// the wrong kind for a connection, which is a different case from a name that is not declared at
// all.
const char *kPlugins = R"xml(<plugin_library name="L">
  <adapter_plugin name="A"><dll>d</dll><create_function>f</create_function></adapter_plugin>
  <java_adapter_plugin name="J"><class_name>x.Y</class_name></java_adapter_plugin>
  <processor_plugin name="P"><dll>d</dll><create_function>f</create_function></processor_plugin>
</plugin_library>)xml";

// The attributes are pasted as written into the connection tag, so a case can also leave
// plugin_name out altogether.
struct ConnectionCase {
    const char *attributes;
    const char *message; // NULL: accepted
};

// A name that is declared must belong to an adapter: L::P is a processor and is refused, while the
// native L::A and the Java L::J pass. Elsewhere::Attached is declared nowhere in the document and
// is accepted, so an unknown name is no error at this stage.
TEST_F(CfgFileConnectionTest, ConnectionsNameAnAdapterPlugin) {
    const ConnectionCase cases[] = {
        {"", "attribute=plugin_name is required"},
        {"plugin_name=\"L::P\"", "invalid plugin name"},
        {"plugin_name=\"L::A\"", nullptr},
        {"plugin_name=\"L::J\"", nullptr},
        {"plugin_name=\"Elsewhere::Attached\"", nullptr},
    };
    for (const ConnectionCase &c : cases) {
        SCOPED_TRACE(c.attributes);
        freshParser();
        // Schema validation is turned off before loading, so each case is judged by the
        // configuration code and its own messages, not by the schema.
        property_.enforce_xsd_validation = DDS_BOOLEAN_FALSE;
        log_.clear();
        ASSERT_TRUE(load(std::string("<dds>") + kPlugins +
                         "<routing_service name=\"S\"><domain_route name=\"D\"><connection "
                         "name=\"C\" " +
                         c.attributes + "/></domain_route></routing_service></dds>"))
            << log_.text();
        // Loading the document must succeed in each case. The plug-in name is judged only when the
        // service object is built, so a refused case shows up here as a null service.
        void *service = loadService();
        EXPECT_EQ(service != nullptr, c.message == nullptr) << log_.text();
        if (c.message != nullptr) {
            EXPECT_TRUE(log_.contains(c.message)) << log_.text();
        }
    }
}

// The accepted flag is needed beside the expected size, because a null size occurs both in a case
// that loads and in one that is refused.
struct MemoryCase {
    const char *settings;
    bool accepted;
    const char *minBufferSize; // expected property value; NULL: no property
    bool trim;
};

// The two settings act together. A size of -1 suppresses both properties even though trimming is
// requested, -2 is refused, and 0 is a real size written out as text. Trimming without a size
// gives 65536 along with the trim property.
TEST_F(CfgFileConnectionTest, ParticipantMemoryManagementBecomesQosProperties) {
    const MemoryCase cases[] = {
        {"<sample_buffer_min_size>-1</sample_buffer_min_size>"
         "<sample_buffer_trim_to_size>true</sample_buffer_trim_to_size>",
         true, nullptr, false},
        {"<sample_buffer_min_size>-2</sample_buffer_min_size>", false, nullptr, false},
        {"<sample_buffer_min_size>0</sample_buffer_min_size>", true, "0", false},
        {"<sample_buffer_trim_to_size>true</sample_buffer_trim_to_size>", true, "65536", true},
    };
    for (const MemoryCase &c : cases) {
        SCOPED_TRACE(c.settings);
        freshParser();
        property_.enforce_xsd_validation = DDS_BOOLEAN_FALSE;
        ASSERT_TRUE(load(std::string("<dds><routing_service name=\"S\"><domain_route name=\"D\">"
                                     "<participant name=\"P\"><memory_management>") +
                         c.settings +
                         "</memory_management></participant></domain_route></routing_service>"
                         "</dds>"));
        auto *service = static_cast<ROUTERCfgFileService *>(loadService());
        // This has to be an assertion that ends the test: with an unexpected null service, the
        // lookups below would have nothing to work on.
        ASSERT_EQ(service != nullptr, c.accepted) << log_.text();
        if (!c.accepted) {
            continue;
        }
        auto *participant = ROUTERCfgFileDomainRoute_lookUpParticipant(
            ROUTERCfgFileService_findDomainRoute(service, "D"), "P");
        ASSERT_NE(participant, nullptr);
        const DDS_PropertyQosPolicy *policy = &participant->participantQos.property;
        const DDS_Property_t *size = DDS_PropertyQosPolicyHelper_lookup_property(
            policy, "dds.content_filter.sql.deserialized_sample.min_buffer_size");
        if (c.minBufferSize == nullptr) {
            EXPECT_EQ(size, nullptr);
        } else {
            ASSERT_NE(size, nullptr);
            EXPECT_STREQ(size->value, c.minBufferSize);
            // The buffer size concerns this participant alone, so the property is not to be sent
            // to others during discovery.
            EXPECT_FALSE(size->propagate);
        }
        // Only the presence of the trim property is compared, not its value. In the -1 case it
        // must be missing although the setting was true.
        EXPECT_EQ(DDS_PropertyQosPolicyHelper_lookup_property(
                      policy, "dds.content_filter.sql.deserialized_sample.trim_to_size") != nullptr,
                  c.trim);
    }
}

// Three participants in one document, so the values worked out for each can be compared: the
// biased domain id, the string length limit and the participant name.
TEST_F(CfgFileConnectionTest, ParticipantQosIsCompletedBySetUp) {
    // Added to each configured domain id: Small asks for 3 and must end up with 13. It has to be
    // set before the load for the sum to include it.
    property_.domain_id_base = 10;
    // The property holds a DDS string, so the literal is duplicated and not assigned. App becomes
    // the first part of the participant names built below.
    property_.application_name = DDS_String_dup("App");
    ASSERT_TRUE(load(R"xml(<dds><routing_service name="S"><domain_route name="D">
      <participant name="Small">
        <domain_id>3</domain_id>
        <participant_qos><resource_limits><participant_property_string_max_length>4095</participant_property_string_max_length></resource_limits></participant_qos>
      </participant>
      <participant name="Large">
        <domain_participant_qos>
          <resource_limits><participant_property_string_max_length>8192</participant_property_string_max_length></resource_limits>
          <participant_name><name>Given</name></participant_name>
        </domain_participant_qos>
      </participant>
      <participant name="Placeholder">
        <participant_qos><participant_name><name>[ENTITY]</name></participant_name></participant_qos>
      </participant>
    </domain_route></routing_service></dds>)xml"))
        << log_.text();
    auto *service = static_cast<ROUTERCfgFileService *>(loadService());
    ASSERT_NE(service, nullptr) << log_.text();
    ROUTERCfgFileDomainRoute *route = ROUTERCfgFileService_findDomainRoute(service, "D");
    auto *small = ROUTERCfgFileDomainRoute_lookUpParticipant(route, "Small");
    auto *large = ROUTERCfgFileDomainRoute_lookUpParticipant(route, "Large");
    auto *placeholder = ROUTERCfgFileDomainRoute_lookUpParticipant(route, "Placeholder");
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(ROUTERCfgFileParticipant_getDomainId(small), 13);
    // Small asks for 4095 and gets 4096, while Large asks for 8192 and keeps it. The adjustment
    // therefore raises a low value and does not force a fixed one.
    EXPECT_EQ(small->participantQos.resource_limits.participant_property_string_max_length, 4096);
    EXPECT_EQ(large->participantQos.resource_limits.participant_property_string_max_length, 8192);
    // Small brings its own participant_qos, so its record must not be marked as using the default
    // QoS.
    EXPECT_FALSE(small->_isDefaultParticipantQos);
    EXPECT_STREQ(large->participantQos.participant_name.name, "Given");
    // The text [ENTITY] counts as no name of its own. Placeholder and Small, which gives no name,
    // both get one built from the application, the domain route and the participant, as in
    // App.D#Placeholder. The test searches for that part only, so other text around it is allowed.
    const std::string built = placeholder->participantQos.participant_name.name;
    EXPECT_NE(built.find("App.D#Placeholder"), std::string::npos) << built;
    const std::string smallName = small->participantQos.participant_name.name;
    EXPECT_NE(smallName.find("App.D#Small"), std::string::npos) << smallName;
}

// The test needs only the address of this function, which it expects to find printed in a
// transport property.
void *tcpCreate() {
    return nullptr;
}

// The two flags say which plug-in prefix must receive the create function. No case sets both,
// since an alias here leads to one plug-in at most.
struct TransportCase {
    const char *alias;
    bool aSet;
    bool bSet;
};

// The load_plugins property lists the prefixes A and B. B has an alias list, tcp,shm, and A has
// none, so A answers to its own prefix. The plug-in that matches the registered alias gets a
// create_function_ptr property under its prefix. List items are compared whole: tcpv4 and sh bind
// nothing.
TEST_F(CfgFileConnectionTest, RegisteredTransportsAreBoundToTheirPlugins) {
    const TransportCase cases[] = {
        {"tcp", false, true},    // an item of B's list names its transport
        {"tcpv4", false, false}, // a longer name is another transport, whatever item it begins
        {"shmx", false, false},  {"sh", false, false}, // nor does a shorter one
        {"shm", false, true},    {"A", true, false},   // no list: the prefix itself
    };
    for (const TransportCase &c : cases) {
        SCOPED_TRACE(c.alias);
        freshParser();
        // The slot owns its alias as a DDS string, so the old one is freed before a duplicate
        // takes its place. Assigning the literal directly would later free memory that was never
        // allocated.
        DDS_String_free(property_.registered_transports[0].alias);
        property_.registered_transports[0].alias = DDS_String_dup(c.alias);
        property_.registered_transports[0].create_function = tcpCreate;
        property_.registered_transports_count = 1;
        const bool loaded = load(R"xml(<dds><routing_service name="S"><domain_route name="D">
          <participant name="P"><participant_qos><property><value>
            <element><name>dds.transport.load_plugins</name><value>A,B</value></element>
            <element><name>B.aliases</name><value>tcp,shm</value></element>
          </value></property></participant_qos></participant>
        </domain_route></routing_service></dds>)xml");
        // The service is built only if the load succeeded. Either failure then ends in the same
        // null check, which prints the log.
        auto *service = loaded ? static_cast<ROUTERCfgFileService *>(loadService()) : nullptr;
        ASSERT_NE(service, nullptr) << log_.text();
        auto *participant = ROUTERCfgFileDomainRoute_lookUpParticipant(
            ROUTERCfgFileService_findDomainRoute(service, "D"), "P");
        ASSERT_NE(participant, nullptr);
        const DDS_PropertyQosPolicy *policy = &participant->participantQos.property;
        const DDS_Property_t *a =
            DDS_PropertyQosPolicyHelper_lookup_property(policy, "A.create_function_ptr");
        const DDS_Property_t *b =
            DDS_PropertyQosPolicyHelper_lookup_property(policy, "B.create_function_ptr");
        EXPECT_EQ(a != nullptr, c.aSet);
        EXPECT_EQ(b != nullptr, c.bSet);
        // The pointer is stored as text, so the expected value is printed with %p too. A 64-bit
        // address takes about 19 characters with its prefix and terminator, so 32 are enough.
        char expected[32];
        std::snprintf(expected, sizeof expected, "%p", reinterpret_cast<void *>(tcpCreate));
        if (b != nullptr) {
            EXPECT_STREQ(b->value, expected);
            // An address means something only inside this process, so the property must not be
            // propagated to other participants.
            EXPECT_FALSE(b->propagate);
        }
    }
}

// Covers both element forms, register_type and registered_type, in one participant. A type is
// found by its registered_name child if it has one and otherwise by its name attribute. Second has
// such a child but refers to no type.
TEST_F(CfgFileConnectionTest, RegisteredTypesComeInBothForms) {
    property_.enforce_xsd_validation = DDS_BOOLEAN_FALSE;
    ASSERT_TRUE(load(R"xml(<dds>
      <types><struct name="T"><member name="x" type="int32"/></struct></types>
      <routing_service name="S"><domain_route name="D"><participant name="P">
        <register_type name="First" type_ref="T"/>
        <register_type name="Second"><registered_name>Alias</registered_name></register_type>
        <registered_type name="Old" type_name="T"/>
      </participant></domain_route></routing_service>
    </dds>)xml"))
        << log_.text();
    auto *service = static_cast<ROUTERCfgFileService *>(loadService());
    ASSERT_NE(service, nullptr) << log_.text();
    auto *participant = ROUTERCfgFileDomainRoute_lookUpParticipant(
        ROUTERCfgFileService_findDomainRoute(service, "D"), "P");
    ASSERT_NE(participant, nullptr);
    const ROUTERCfgFileAbstractConnection *connection = &participant->parent;
    std::string names;
    // Cleared after the service is built, so the message about registered_type has to come from
    // the walk below and not from loading.
    log_.clear();
    // One walk returns both element forms, so callers need no second pass for registered_type. The
    // next call takes the connection as well as the current type.
    for (const QELXMLUTILSObject *type =
             ROUTERCfgFileAbstractConnection_getFirstRegisterType(connection);
         type != nullptr;
         type = ROUTERCfgFileAbstractConnection_getNextRegisterType(connection, type)) {
        names += std::string(QELXMLUTILSObject_getName(type)) + " ";
    }
    EXPECT_EQ(names, "First Second Old ");
    EXPECT_TRUE(log_.contains("registered_type")) << log_.text();
    // First names its type through type_ref and Old through type_name. Both must resolve to the
    // struct T declared under types.
    EXPECT_NE(ROUTERCfgFileAbstractConnection_lookUpTypeCodeByRegisteredName(connection, "First"),
              nullptr)
        << log_.text();
    EXPECT_NE(ROUTERCfgFileAbstractConnection_lookUpTypeCodeByRegisteredName(connection, "Old"),
              nullptr);
    // Found by its registered_name, but it names no type.
    EXPECT_EQ(ROUTERCfgFileAbstractConnection_lookUpTypeCodeByRegisteredName(connection, "Alias"),
              nullptr);
    // A name that was never registered gives nullptr, just like Alias above. The result alone does
    // not tell an unknown name from a registration without a type.
    EXPECT_EQ(ROUTERCfgFileAbstractConnection_lookUpTypeCodeByRegisteredName(connection, "None"),
              nullptr);
}

// The merge compares values before it reports a change. Repeating a with 1 leaves updated at 0,
// while a with 9 sets it to 1, and b, which neither update mentions, keeps 2.
TEST_F(CfgFileConnectionTest, ConnectionUpdateComparesProperties) {
    ASSERT_TRUE(load(R"xml(<dds><routing_service name="S"><domain_route name="D">
      <connection name="C" plugin_name="X::Y"><property><value>
        <element><name>a</name><value>1</value></element>
        <element><name>b</name><value>2</value></element>
      </value></property></connection>
    </domain_route></routing_service></dds>)xml"))
        << log_.text();
    ASSERT_NE(loadService(), nullptr) << log_.text();
    auto *live = static_cast<ROUTERCfgFileAbstractConnection *>(object("S::D::C"));
    ASSERT_NE(live, nullptr);

    QELXMLUTILSObject *copy =
        updateCopy("S::D::C", "<connection><property><value><element><name>a</name><value>1"
                              "</value></element></value></property></connection>");
    ASSERT_NE(copy, nullptr) << log_.text();
    DDS_Long updated = 0;
    ASSERT_EQ(ROUTERCfgFileAbstractConnection_update(&updated, live,
                                                     static_cast<ROUTERCfgFileAbstractConnection *>(
                                                         QELXMLUTILSObject_getUserData(copy))),
              1);
    EXPECT_EQ(updated, 0) << "the update repeats a value: nothing changes";
    deleteCopy(copy);

    copy = updateCopy("S::D::C", "<connection><property><value><element><name>a</name>"
                                 "<value>9</value></element></value></property></connection>");
    ASSERT_NE(copy, nullptr) << log_.text();
    auto *update =
        static_cast<ROUTERCfgFileAbstractConnection *>(QELXMLUTILSObject_getUserData(copy));
    // The first merge left updated at 0, so the 1 expected next can only come from this call.
    ASSERT_EQ(ROUTERCfgFileAbstractConnection_update(&updated, live, update), 1);
    EXPECT_EQ(updated, 1);
    EXPECT_STREQ(QEL_RoutingServiceProperties_lookup_property(&live->properties, "a"), "9");
    EXPECT_STREQ(QEL_RoutingServiceProperties_lookup_property(&live->properties, "b"), "2");
    // The update text gives no plugin_name, and the live connection must not lose its own because
    // of that.
    EXPECT_STREQ(live->pluginName, "X::Y");
}

// Runs three updates in turn against the same live participant, so the state carries over: the
// limit of 1234 checked at the very end was set by the second one.
TEST_F(CfgFileConnectionTest, ParticipantUpdateKeepsWhatItDoesNotMention) {
    ASSERT_TRUE(load(R"xml(<dds><routing_service name="S"><domain_route name="D">
      <participant name="P">
        <domain_id>4</domain_id>
        <participant_qos><participant_name><name>Live</name></participant_name></participant_qos>
      </participant>
      <connection name="C" plugin_name="X::Y"/>
    </domain_route></routing_service></dds>)xml"))
        << log_.text();
    ASSERT_NE(loadService(), nullptr) << log_.text();
    auto *live = static_cast<ROUTERCfgFileParticipant *>(object("S::D::P"));
    ASSERT_NE(live, nullptr);

    // Without a QoS child: the live QoS and the flag stay.
    QELXMLUTILSObject *copy =
        updateCopy("S::D::P", "<participant><domain_id>5</domain_id></participant>");
    ASSERT_NE(copy, nullptr) << log_.text();
    auto *update = static_cast<ROUTERCfgFileParticipant *>(QELXMLUTILSObject_getUserData(copy));
    // The first property of a participant record is a pointer to that record. The copy must point
    // to itself and the live record to itself. A pointer taken over from the copy would lead to
    // the wrong participant and dangle once the copy is deleted.
    EXPECT_EQ(update->parent.properties.properties[0].value, update);
    EXPECT_EQ(live->parent.properties.properties[0].value, live);
    DDS_Long updated = 0;
    ASSERT_EQ(ROUTERCfgFileAbstractConnection_update(&updated, &live->parent, &update->parent), 1);
    // The differing domain id is no error: the merge returns 1, and this 0 is the only sign that
    // nothing was taken over.
    EXPECT_EQ(updated, 0);
    EXPECT_EQ(live->domainId, 4) << "the domain id is not updated";
    deleteCopy(copy);

    // A QoS child applies on top of the live QoS.
    copy = updateCopy("S::D::P", "<participant><participant_qos><resource_limits>"
                                 "<type_code_max_serialized_length>1234"
                                 "</type_code_max_serialized_length></resource_limits>"
                                 "</participant_qos></participant>");
    ASSERT_NE(copy, nullptr) << log_.text();
    // The earlier update record went away with its copy, so the pointer is fetched again from the
    // new copy before use.
    update = static_cast<ROUTERCfgFileParticipant *>(QELXMLUTILSObject_getUserData(copy));
    ASSERT_EQ(ROUTERCfgFileAbstractConnection_update(&updated, &live->parent, &update->parent), 1);
    EXPECT_EQ(updated, 1);
    EXPECT_EQ(live->participantQos.resource_limits.type_code_max_serialized_length, 1234);
    EXPECT_STREQ(live->participantQos.participant_name.name, "Live");
    deleteCopy(copy);

    // A connection's update given to a participant is refused and changes nothing.
    auto *connection = static_cast<ROUTERCfgFileAbstractConnection *>(object("S::D::C"));
    ASSERT_NE(connection, nullptr);
    // The second merge left a 1 here. Without the reset, the check after the refused call could
    // not show that it reported no change.
    updated = 0;
    log_.clear();
    // The live record of C serves as the update. What counts is that its class differs from the
    // participant's, although both share the abstract connection base that the function accepts.
    EXPECT_EQ(ROUTERCfgFileAbstractConnection_update(&updated, &live->parent, connection), 0);
    EXPECT_TRUE(log_.contains("abstract connection objects from different class")) << log_.text();
    EXPECT_EQ(updated, 0);
    EXPECT_EQ(live->participantQos.resource_limits.type_code_max_serialized_length, 1234);
}

// The domain id base is added to the configured id; a sum beyond the id type is refused.
TEST_F(CfgFileConnectionTest, DomainIdBeyondTheBiasedRangeIsRefused) {
    struct Case {
        DDS_Long base;
        const char *domainId;
        bool accepted;
    };
    // The sums decide: 2147483637 + 10 is 2147483647, the largest signed 32-bit value, and is
    // accepted. 2147483647 + 10 lies above the range, and -2147483648 - 10 lies below it. Both
    // refused ids fit the type by themselves, so only the sum can rule them out.
    const Case cases[] = {
        {10, "2147483637", true},
        {10, "2147483647", false},
        {-10, "-2147483648", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.domainId);
        freshParser();
        // With schema validation off, the document loads in all three cases, and the refusal has
        // to come from building the service.
        property_.enforce_xsd_validation = DDS_BOOLEAN_FALSE;
        property_.domain_id_base = c.base;
        ASSERT_TRUE(load(std::string("<dds><routing_service name=\"S\"><domain_route name=\"D\">"
                                     "<participant name=\"P\"><domain_id>") +
                         c.domainId +
                         "</domain_id></participant></domain_route>"
                         "</routing_service></dds>"));
        auto *service = static_cast<ROUTERCfgFileService *>(loadService());
        ASSERT_EQ(service != nullptr, c.accepted) << log_.text();
        if (c.accepted) {
            auto *participant = ROUTERCfgFileDomainRoute_lookUpParticipant(
                ROUTERCfgFileService_findDomainRoute(service, "D"), "P");
            ASSERT_NE(participant, nullptr);
            // The expected value is fixed because just one case is accepted. Another accepted case
            // with a different sum would need its own expected id.
            EXPECT_EQ(ROUTERCfgFileParticipant_getDomainId(participant), 2147483647);
        } else {
            EXPECT_TRUE(log_.contains("domain_id out of range")) << log_.text();
        }
    }
}

} // namespace
} // namespace qel::router::testing
