/*
 * Loads QoS profiles and extension elements from XML into one object tree and checks what can be
 * resolved from it. The fixture first loads the built-in profiles into a root, and each later
 * parse adds its document to that same root, so documents can build on earlier ones while a
 * rejected document must leave nothing there. Tests then look up profiles or objects in the tree
 * and compare the resolved QoS, the captured log or the recorded handler calls. Objects taken out
 * of the tree belong to the test, and extension classes must outlive the objects made from them.
 * The last test needs no tree and checks the number conversion alone.
 */
#include "ddsxml/QosProvider.h"

#include "LogCapture.hpp"
#include "xml/Parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

class QosProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        parser_ = DDS_XMLParser_new();
        ASSERT_NE(parser_, nullptr);
        // Creates the root that the parses below extend. Without the built-in library, the base
        // name of "Base::Common" could not be found.
        ASSERT_EQ(DDS_QosProvider_load_builtin_profilesI(parser_, &root_), DDS_RETCODE_OK);
    }
    void TearDown() override {
        // The tree is released through its parser, so it goes before the parser does.
        DDS_XMLParser_free_dom(parser_, root_);
        DDS_XMLParser_delete(parser_);
    }
    // Adds text to the existing tree rather than replacing it, so a test may call this several
    // times and refer to names from earlier calls.
    DDS_ReturnCode_t parse(const std::string &text) {
        return DDS_XMLParser_parse_string(parser_, &root_, text.c_str());
    }

    qel::testing::LogCapture log_{0x3};
    DDS_XMLParser *parser_ = nullptr;
    DDS_XMLObject *root_ = nullptr;
};

// Derived inherits from a profile in another library, which itself inherits from a built-in one,
// and Sibling names its base without a library, to be found in its own. Common holds two writer
// elements: for topic "Square" the one filtered by "Sq*" applies and gives depth 7, while "Circle"
// gets depth 3 from the unfiltered one.
const char *const kProfiles = R"(<dds>
  <qos_library name="Base">
    <qos_profile name="Common" base_name="BuiltinQosLib::Generic.KeepLastReliable">
      <datawriter_qos topic_filter="Sq*">
        <history><kind>KEEP_LAST_HISTORY_QOS</kind><depth>7</depth></history>
        <durability><kind>DDS_TRANSIENT_LOCAL_DURABILITY_QOS</kind></durability>
      </datawriter_qos>
      <datawriter_qos>
        <history><depth>3</depth></history>
        <property><value>
          <element><name>a</name><value>1</value></element>
          <element><name>b</name><value>x &amp; y</value><propagate>true</propagate></element>
        </value></property>
      </datawriter_qos>
      <publisher_qos><partition><name><element>P1</element><element>P2</element></name></partition></publisher_qos>
    </qos_profile>
  </qos_library>
  <qos_library name="App">
    <qos_profile name="Derived" base_name="Base::Common">
      <datawriter_qos>
        <resource_limits><max_samples>LENGTH_UNLIMITED</max_samples></resource_limits>
        <reliability><max_blocking_time><sec>2</sec><nanosec>0x10</nanosec></max_blocking_time></reliability>
      </datawriter_qos>
    </qos_profile>
    <qos_profile name="Sibling" base_name="Derived"/>
  </qos_library>
</dds>)";

TEST_F(QosProviderTest, DataWriterQosResolvesThroughBaseNameAcrossLibrariesAndTopicFilter) {
    ASSERT_EQ(parse(kProfiles), DDS_RETCODE_OK) << log_.text();
    struct Case {
        const char *profile;
        const char *topic;
        DDS_Long depth;
        DDS_DurabilityQosPolicyKind durability;
        DDS_Long maxSamples;
    };
    // The rows cover a filtered and an unfiltered topic, a name with a leading "::", and the base
    // profile asked for directly. Circle stays volatile because only the filtered element sets the
    // durability.
    const Case cases[] = {
        {"App::Derived", "Square", 7, DDS_TRANSIENT_LOCAL_DURABILITY_QOS, DDS_LENGTH_UNLIMITED},
        {"App::Derived", "Circle", 3, DDS_VOLATILE_DURABILITY_QOS, DDS_LENGTH_UNLIMITED},
        {"::App::Sibling", "Square", 7, DDS_TRANSIENT_LOCAL_DURABILITY_QOS, DDS_LENGTH_UNLIMITED},
        {"Base::Common", "Square", 7, DDS_TRANSIENT_LOCAL_DURABILITY_QOS, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + c.topic);
        DDS_DataWriterQos qos;
        DDS_DataWriterQos_initialize(&qos);
        ASSERT_EQ(DDS_QosProvider_get_datawriter_qos_w_topic_name(root_, &qos, c.profile, c.topic),
                  DDS_RETCODE_OK)
            << log_.text();
        EXPECT_EQ(qos.history.depth, c.depth);
        EXPECT_EQ(qos.durability.kind, c.durability);
        // From the built-in base at the bottom of the chain.
        EXPECT_EQ(qos.reliability.kind, DDS_RELIABLE_RELIABILITY_QOS);
        // Only the App profiles inherit the limits and blocking time that Derived sets, so these
        // checks are skipped for "Base::Common", and the maxSamples of that row is not compared.
        if (std::string(c.profile).find("Base") == std::string::npos) {
            EXPECT_EQ(qos.resource_limits.max_samples, c.maxSamples);
            EXPECT_EQ(qos.reliability.max_blocking_time.sec, 2);
            // The document writes this value as 0x10, so 16 shows that hexadecimal text is
            // accepted.
            EXPECT_EQ(qos.reliability.max_blocking_time.nanosec, 16u);
        }
        DDS_DataWriterQos_finalize(&qos);
    }
    // "Circle" resolves to the unfiltered writer element, the one that carries the properties.
    DDS_DataWriterQos qos;
    DDS_DataWriterQos_initialize(&qos);
    ASSERT_EQ(
        DDS_QosProvider_get_datawriter_qos_w_topic_name(root_, &qos, "App::Derived", "Circle"),
        DDS_RETCODE_OK);
    const DDS_Property_t *b = DDS_PropertyQosPolicyHelper_lookup_property(&qos.property, "b");
    ASSERT_NE(b, nullptr);
    // The entity in the document must arrive decoded, as a plain ampersand.
    EXPECT_STREQ(b->value, "x & y");
    EXPECT_TRUE(b->propagate);
    DDS_DataWriterQos_finalize(&qos);

    DDS_PublisherQos publisher;
    DDS_PublisherQos_initialize(&publisher);
    // Derived has no publisher element of its own, so both partition names must come from its
    // base, in document order.
    ASSERT_EQ(DDS_QosProvider_get_publisher_qos(root_, &publisher, "App::Derived"), DDS_RETCODE_OK);
    ASSERT_EQ(publisher.partition.name._length, 2);
    EXPECT_STREQ(publisher.partition.name._contiguous_buffer[1], "P2");
    DDS_PublisherQos_finalize(&publisher);

    // An unknown profile is an error and does not fall back to default values.
    EXPECT_EQ(DDS_QosProvider_get_datawriter_qos_w_topic_name(root_, &qos, "App::Missing", "T"),
              DDS_RETCODE_PRECONDITION_NOT_MET);
}

TEST_F(QosProviderTest, KeptRecordOfAQosElementIsTheBaseOfLaterResolutions) {
    ASSERT_EQ(parse(R"(<dds><qos_library name="L">
        <qos_profile name="Live"><datareader_qos topic_filter="T"/></qos_profile>
        <qos_profile name="Update"><datareader_qos base_name="Live" topic_filter="T">
          <history><depth>9</depth></history></datareader_qos></qos_profile>
      </qos_library></dds>)"),
              DDS_RETCODE_OK)
        << log_.text();
    // The first child of the profile is its datareader_qos element, and it is this element, not
    // the profile, that keeps the resolved record.
    DDS_XMLObject *live =
        DDS_XMLObject_get_first_child(DDS_QosProvider_lookup_profile(root_, "L::Live"));
    // The pointer leads into the record kept with the element, so writing through it changes what
    // later resolutions start from.
    DDS_DataReaderQos *kept = DDS_XMLDataReaderQos_get_dds_qos(live);
    ASSERT_NE(kept, nullptr);
    // The number appears nowhere in the document, so finding it in the other profile proves that
    // it came from this record. The write has to come before "L::Update" is resolved below.
    kept->resource_limits.max_samples = 1234;
    EXPECT_EQ(DDS_XMLDataWriterQos_get_dds_qos(live), nullptr); // another kind

    DDS_XMLObject *update =
        DDS_XMLObject_get_first_child(DDS_QosProvider_lookup_profile(root_, "L::Update"));
    DDS_DataReaderQos *resolved = DDS_XMLDataReaderQos_get_dds_qos(update);
    ASSERT_NE(resolved, nullptr);
    EXPECT_EQ(resolved->resource_limits.max_samples, 1234);
    // The element's own setting is laid over what it inherits from the kept record.
    EXPECT_EQ(resolved->history.depth, 9);
}

TEST_F(QosProviderTest, BadDocumentsFailWithFileAndLineAndLeaveTheTreeUnchanged) {
    const char *path = "ddsxml_bad_qos.xml";
    // The expected text is searched for within the captured log, so it may be just the start of a
    // message, as where a list of allowed names is cut short.
    struct Case {
        const char *text;
        const char *expected;
    };
    const Case cases[] = {
        {"<dds>\n<qos_library name=\"N\">\n<qos_profile name=\"P\">\n<datawriter_qos>\n"
         "<history><depth>12abc</depth></history>\n</datawriter_qos></qos_profile></qos_library></"
         "dds>",
         ":5: illegal value \"12abc\" for <depth>"},
        {"<dds>\n<qos_library name=\"N\">\n<qos_profile name=\"P\">\n<datareader_qos>\n"
         "<reliability><kind>SOMETIMES</kind></reliability>\n</datareader_qos></qos_profile></"
         "qos_library></dds>",
         ":5: illegal value \"SOMETIMES\" for <kind>"},
        {"<dds>\n<qos_library name=\"N\">\n<qos_profile name=\"P\" base_name=\"Nowhere::X\"/>\n"
         "</qos_library></dds>",
         ":3: base \"Nowhere::X\" not found"},
        {"<dds>\n<qos_library name=\"N\">\n<qos_profile name=\"P\" base_name=\"Q\"/>\n"
         "<qos_profile name=\"Q\" base_name=\"P\"/></qos_library></dds>",
         "circular"},
        {"<dds>\n<qos_library name=\"N\">\n<qos_profile name=\"P\"/>\n<qos_profile name=\"P\"/>\n"
         "</qos_library></dds>",
         ":4: <qos_profile> \"P\" already exists"},
        {"<dds>\n<qos_library name=\"N\">\n<qos_profile name=\"P\">\n<datawriter_qos>\n"
         "<resource_limits><max_samples>4294967297</max_samples></resource_limits>\n"
         "</datawriter_qos></qos_profile></qos_library></dds>",
         ":5: illegal value \"4294967297\""},
        // Counts no entity can have, named with their policy.
        {"<dds>\n<qos_library name=\"N\">\n<qos_profile name=\"P\">\n<datareader_qos>\n"
         "<history><depth>0</depth></history>\n</datareader_qos></qos_profile></qos_library></dds>",
         ":5: element <history/depth>: the value \"0\" is impossible: it must be at least 1"},
        {"<dds>\n<qos_library name=\"N\">\n<qos_profile name=\"P\">\n<datareader_qos>\n"
         "<history><depth>-5</depth></history>\n</datareader_qos></qos_profile></qos_library></"
         "dds>",
         ":5: element <history/depth>: the value \"-5\" is impossible"},
        {"<dds>\n<qos_library name=\"N\">\n<qos_profile name=\"P\">\n<datareader_qos>\n"
         "<resource_limits><max_samples>-7</max_samples></resource_limits>\n</datareader_qos>"
         "</qos_profile></qos_library></dds>",
         ":5: element <resource_limits/max_samples>: the value \"-7\" is impossible: it must be "
         "at least 1, or LENGTH_UNLIMITED"},
        {"<dds>\n<qos_library name=\"N\">\n<qos_profile name=\"P\">\n<datawriter_qos>\n"
         "<durability_service><history_depth>0</history_depth></durability_service>\n"
         "</datawriter_qos></qos_profile></qos_library></dds>",
         ":5: element <durability_service/history_depth>: the value \"0\" is impossible"},
        // Elements nothing reads, at every level: refused, with what may stand there.
        {"<dds>\n<qos_library name=\"N\">\n<qos_profile name=\"P\">\n<datareader_qos>\n"
         "<reliabilty><kind>RELIABLE_RELIABILITY_QOS</kind></reliabilty>\n</datareader_qos>"
         "</qos_profile></qos_library></dds>",
         ":5: element <reliabilty> is unknown in <datareader_qos>; allowed there: durability, "
         "deadline, latency_budget, liveliness, reliability, destination_order, history, "
         "resource_limits, ownership, time_based_filter, reader_data_lifecycle, representation, "
         "type_consistency, reader_resource_limits, protocol, property, service, "
         "subscription_name"},
        {"<dds>\n<qos_library name=\"N\">\n<qos_profile name=\"P\">\n<datareader_qos>\n"
         "<ownership_strength><value>3</value></ownership_strength>\n</datareader_qos>"
         "</qos_profile></qos_library></dds>",
         ":5: element <ownership_strength> is unknown in <datareader_qos>"},
        {"<dds>\n<qos_library name=\"N\">\n<qos_profile name=\"P\">\n<datawriter_qos>\n"
         "<reliability><kinds>RELIABLE_RELIABILITY_QOS</kinds></reliability>\n</datawriter_qos>"
         "</qos_profile></qos_library></dds>",
         ":5: element <kinds> is unknown in <reliability>; allowed there: kind, "
         "max_blocking_time, acknowledgment_kind"},
        {"<dds>\n<qos_library name=\"N\">\n<qos_profile name=\"P\">\n<datawriter_qos>\n"
         "<reliability><max_blocking_time><secs>1</secs></max_blocking_time></reliability>\n"
         "</datawriter_qos></qos_profile></qos_library></dds>",
         ":5: element <secs> is unknown in <max_blocking_time>; allowed there: sec, nanosec"},
        {"<dds>\n<qos_library name=\"N\">\n<qos_profile name=\"P\">\n<datawriter_qos>\n"
         "<protocol><rtps_reliable_writer><heartbeat_perod/></rtps_reliable_writer></protocol>\n"
         "</datawriter_qos></qos_profile></qos_library></dds>",
         ":5: element <heartbeat_perod> is unknown in <rtps_reliable_writer>; allowed there: "
         "heartbeat_period, "},
        {"<dds>\n<qos_library name=\"N\">\n<qos_profile name=\"P\">\n<publisher_qos>\n"
         "<partition><name><elemnt>A</elemnt></name></partition>\n</publisher_qos>"
         "</qos_profile></qos_library></dds>",
         ":5: element <elemnt> is unknown in <name>; allowed there: element"},
        {"<dds>\n<qos_library name=\"N\">\n<qos_profile name=\"P\">\n<datawriter_qos>\n"
         "<property><value><element><nme>a</nme><value>1</value></element></value></property>\n"
         "</datawriter_qos></qos_profile></qos_library></dds>",
         ":5: element <nme> is unknown in <element>; allowed there: name, value, propagate"},
        {"<dds>\n<qos_library name=\"N\">\n<qos_profile name=\"P\">\n<datareadr_qos/>\n"
         "</qos_profile></qos_library></dds>",
         ":4: element <datareadr_qos> is unknown in <qos_profile>; allowed there: "
         "domain_participant_qos, participant_qos, topic_qos, publisher_qos, subscriber_qos, "
         "datawriter_qos, writer_qos, datareader_qos, reader_qos"},
        {"<dds>\n<qos_library name=\"N\">\n<qos_profil name=\"P\"/>\n</qos_library></dds>",
         ":3: element <qos_profil> is unknown in <qos_library>; allowed there: qos_profile, "
         "domain_participant_qos, "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        {
            std::ofstream file(path);
            file << c.text;
        }
        // Parsing happens in two steps here: the text is well-formed XML, so this one must
        // succeed, and the error must come from turning the document into objects. Reading from a
        // file gives the messages a file name.
        QELXMLUTILSObject *document = QELXMLUTILSParser_parseUrlGroupList(path);
        ASSERT_NE(document, nullptr);
        // Cleared for each case, so that a message from an earlier one cannot satisfy the check.
        log_.clear();
        EXPECT_EQ(DDS_XMLParser_parse_dom(parser_, &root_, document), DDS_RETCODE_ERROR);
        // Messages that start with a line number are matched directly after the path, and the
        // second test accepts the text anywhere, which "circular" needs.
        EXPECT_TRUE(log_.contains(std::string(path) + c.expected) || log_.contains(c.expected))
            << log_.text();
        // The document still belongs to the test after the failed call, so it is freed here.
        QELXMLUTILSParser_freeDom(document);
        // Nothing of the failed document stays in the tree.
        EXPECT_EQ(DDS_XMLObject_get_child(root_, "N"), nullptr);
    }
    std::remove(path);
}

TEST_F(QosProviderTest, ConfigurationVariablesExpandLaterElementsAndTheEnvironmentWins) {
    // The environment and the document give this variable different values, so the result tells
    // which of the two was used. The last argument replaces a value that is already set.
    setenv("QEL_DDSXML_TEST_KIND", "KEEP_ALL_HISTORY_QOS", 1);
    ASSERT_EQ(parse(R"xml(<dds>
  <configuration_variables><value>
    <element><name>DEPTH</name><value>11</value></element>
    <element><name>QEL_DDSXML_TEST_KIND</name><value>KEEP_LAST_HISTORY_QOS</value></element>
  </value></configuration_variables>
  <qos_library name="V"><qos_profile name="P"><datareader_qos>
    <history><kind>$(QEL_DDSXML_TEST_KIND)</kind><depth>$(DEPTH)</depth></history>
  </datareader_qos></qos_profile></qos_library>
</dds>)xml"),
              DDS_RETCODE_OK)
        << log_.text();
    DDS_DataReaderQos qos;
    DDS_DataReaderQos_initialize(&qos);
    ASSERT_EQ(DDS_QosProvider_get_datareader_qos_w_topic_name(root_, &qos, "V::P", "T"),
              DDS_RETCODE_OK);
    // DEPTH is set only by the document, so its 11 is used.
    EXPECT_EQ(qos.history.depth, 11);
    // The document says KEEP_LAST_HISTORY_QOS for this variable, so KEEP_ALL can only come from
    // the environment.
    EXPECT_EQ(qos.history.kind, DDS_KEEP_ALL_HISTORY_QOS);
    DDS_DataReaderQos_finalize(&qos);
    // Variables of earlier documents serve later ones; undefined ones fail the document.
    EXPECT_EQ(parse("<dds><qos_library name=\"W\"><qos_profile name=\"$(DEPTH)\"/></qos_library>"
                    "</dds>"),
              DDS_RETCODE_OK);
    // Variables are expanded in attributes too, so the profile is stored under the name "11".
    EXPECT_NE(DDS_QosProvider_lookup_profile(root_, "W::11"), nullptr);
    log_.clear();
    EXPECT_EQ(parse("<dds><qos_library name=\"X\"><qos_profile name=\"$(NOT_DEFINED_ANYWHERE)\"/>"
                    "</qos_library></dds>"),
              DDS_RETCODE_ERROR);
    // The message has to name the variable, since that is what the writer of a document needs in
    // order to find the mistake.
    EXPECT_TRUE(log_.contains("NOT_DEFINED_ANYWHERE")) << log_.text();
    EXPECT_EQ(DDS_XMLObject_get_child(root_, "X"), nullptr);
}

// Each configuration_variables element is expanded with the variables before it, so ten
// references per level would grow 100 bytes into 10^11 bytes: the expansion is refused instead.
TEST_F(QosProviderTest, ChainedConfigurationVariablesCannotExplode) {
    std::string text = "<dds><configuration_variables><value><element><name>V0</name><value>" +
                       std::string(100, 'x') +
                       "</value></element></value></configuration_variables>";
    // V1 is ten references to V0, so 1000 bytes, V2 is 10000, and so on up to V9. Each level needs
    // its own configuration_variables element, because a variable can be used only after the
    // element that defines it. The document itself stays small, with 50 characters of references
    // per level.
    for (int level = 1; level <= 9; ++level) {
        std::string value;
        for (int i = 0; i < 10; ++i) {
            value += "$(V" + std::to_string(level - 1) + ")";
        }
        text += "<configuration_variables><value><element><name>V" + std::to_string(level) +
                "</name><value>" + value + "</value></element></value></configuration_variables>";
    }
    text += "<qos_library name=\"Bomb\"/></dds>";
    log_.clear();
    EXPECT_EQ(parse(text), DDS_RETCODE_ERROR);
    EXPECT_TRUE(log_.contains("too long")) << log_.text();
    // The library stands after the variables and is valid by itself, so its absence shows that the
    // whole document was refused.
    EXPECT_EQ(DDS_XMLObject_get_child(root_, "Bomb"), nullptr);
}

TEST_F(QosProviderTest, ExtensionClassesReceiveTheirElements) {
    int created = 0;
    // The lambda captures nothing so that it can become a plain function pointer. The counter
    // therefore comes in through the data argument given to the class. The element is returned as
    // the user object, which lets the test check that it was stored.
    auto newObject = [](void *data, DDS_XMLObject *object, DDS_XMLContext *) -> void * {
        ++*static_cast<int *>(data);
        return const_cast<QELXMLUTILSObject *>(DDS_XMLObject_get_element(object));
    };
    DDS_XMLExtensionClass *extension =
        DDS_XMLExtensionClass_new("distributed_logger", newObject, nullptr, &created);
    ASSERT_EQ(DDS_XMLParser_register_extension_class(parser_, extension), DDS_RETCODE_OK);
    // A second registration for the same tag is refused, and the first one stays in place, as the
    // look-up below shows.
    EXPECT_EQ(DDS_XMLParser_register_extension_class(parser_, extension),
              DDS_RETCODE_PRECONDITION_NOT_MET);
    EXPECT_EQ(DDS_XMLParser_find_extension_class(parser_, "distributed_logger"), extension);
    // Look-ups compare the whole tag, so a prefix of a registered one finds nothing.
    EXPECT_EQ(DDS_XMLParser_find_extension_class(parser_, "distributed"), nullptr);
    ASSERT_EQ(parse("<dds><qos_library name=\"L\"><distributed_logger><x/></distributed_logger>"
                    "</qos_library></dds>"),
              DDS_RETCODE_OK);
    // One object is made for the extension element itself. Its child x makes none and, though
    // unknown, does not fail the parse.
    EXPECT_EQ(created, 1);
    DDS_XMLObject *library = DDS_XMLObject_get_child(root_, "L");
    DDS_XMLObject *logger = DDS_XMLObject_get_first_child_with_tag(library, "distributed_logger");
    ASSERT_NE(logger, nullptr);
    EXPECT_NE(DDS_XMLObject_get_user_object(logger), nullptr);
    EXPECT_EQ(DDS_XMLObject_get_parent(logger), library);
    // Removal reports 1 when the child was detached and 0 when it is no longer there, so repeating
    // it does no harm.
    EXPECT_EQ(DDS_XMLObject_remove_child(library, logger), 1);
    EXPECT_EQ(DDS_XMLObject_remove_child(library, logger), 0);
    // A detached object is no longer reached when the root is freed, so the test has to free it.
    DDS_XMLParser_free_dom(parser_, logger);
    // The parser refers to the class, so it is unregistered before it is deleted.
    EXPECT_EQ(DDS_XMLParser_unregister_extension_class(parser_, extension), DDS_RETCODE_OK);
    DDS_XMLExtensionClass_delete(extension);
}

// A class that records what its handlers see, as "start:tag@line" and "end:tag=text@line".
struct HandlerLog {
    std::vector<std::string> events;
    std::string refuse; // a tag whose end sets the context's error
};

// Returns the log itself as the user object, so objects of the same class share one log and the
// handlers get it back as their first argument.
void *newRecorder(void *data, DDS_XMLObject *, DDS_XMLContext *) {
    return data;
}

void onStartRecord(void *object, const char *tag, const QELXMLUTILSObject *,
                   DDS_XMLContext *context) {
    static_cast<HandlerLog *>(object)->events.push_back(std::string("start:") + tag + "@" +
                                                        std::to_string(context->currentLineNumber));
}

// Records the end even for a refused tag and then sets the error, so the log shows how far the
// parse came.
void onEndRecord(void *object, const char *tag, const char *text, DDS_XMLContext *context) {
    auto *log = static_cast<HandlerLog *>(object);
    log->events.push_back(std::string("end:") + tag + "=" + text + "@" +
                          std::to_string(context->currentLineNumber));
    // refuse is empty by default and equals no tag, so handlers accept everything until a test
    // names one.
    if (log->refuse == tag) {
        context->error = 1;
    }
}

TEST_F(QosProviderTest, ClassesWithElementHandlersReadNestedSettingsObjectsAndQos) {
    // Loaded first, because the writer_qos in the next document has its base in this one. Both end
    // up in the same tree.
    ASSERT_EQ(parse(kProfiles), DDS_RETCODE_OK);
    HandlerLog serviceLog, groupLog;
    DDS_XMLExtensionClass *service =
        DDS_XMLExtensionClass_new("service", newRecorder, nullptr, &serviceLog);
    DDS_XMLExtensionClass *group =
        DDS_XMLExtensionClass_new("group", newRecorder, nullptr, &groupLog);
    // Without handlers a class gets only its whole element, so they are set before the parse that
    // needs them.
    DDS_XMLExtensionClass_set_element_handlers(service, onStartRecord, onEndRecord);
    DDS_XMLExtensionClass_set_element_handlers(group, onStartRecord, onEndRecord);
    ASSERT_EQ(DDS_XMLParser_register_extension_class(parser_, service), DDS_RETCODE_OK);
    ASSERT_EQ(DDS_XMLParser_register_extension_class(parser_, group), DDS_RETCODE_OK);
    ASSERT_EQ(parse("<dds>\n"
                    "<service name=\"S\">\n"
                    "  <settings>\n"
                    "    <value> 7 </value>\n"
                    "    <group name=\"G\"><limit>3</limit>\n"
                    "      <writer_qos base_name=\"App::Derived\"/>\n"
                    "    </group>\n"
                    "  </settings>\n"
                    "  <group name=\"G\"/>\n"
                    "</service>\n"
                    "</dds>"),
              DDS_RETCODE_OK);
    EXPECT_EQ(serviceLog.events,
              (std::vector<std::string>{"start:settings@3", "start:value@4", "end:value=7@4",
                                        "end:settings=@3", "end:service=@2"}));
    EXPECT_EQ(groupLog.events, (std::vector<std::string>{"start:limit@5", "end:limit=3@5",
                                                         "end:group=@5", "end:group=@9"}));
    DDS_XMLObject *serviceObject = DDS_XMLObject_get_child(root_, "S");
    ASSERT_NE(serviceObject, nullptr);
    // Both groups are the service's children, the first answers look-ups by name.
    DDS_XMLObject *first = DDS_XMLObject_get_first_child_with_tag(serviceObject, "group");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(DDS_XMLObject_get_child(serviceObject, "G"), first);
    // The second group is a direct child and the first was nested inside settings, yet they are
    // siblings, because settings makes no object.
    DDS_XMLObject *second = DDS_XMLObject_get_next_sibling(first);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(DDS_XMLObject_get_line_number(second), 9);
    DDS_XMLObject *writerQos = DDS_XMLObject_get_first_child_with_tag(first, "writer_qos");
    ASSERT_NE(writerQos, nullptr);
    const DDS_DataWriterQos *qos = DDS_XMLDataWriterQos_get_dds_qos(writerQos);
    ASSERT_NE(qos, nullptr);
    // No topic name is involved in this look-up, so the "Sq*" element with depth 7 does not apply.
    EXPECT_EQ(qos->history.depth, 3); // through the base profile
    EXPECT_EQ(qos->resource_limits.max_samples, -1);
    ASSERT_EQ(DDS_XMLObject_remove_child(serviceObject, first), 1);
    // With the first group gone, the name leads to the second one, so a duplicate name is hidden
    // rather than lost.
    EXPECT_EQ(DDS_XMLObject_get_child(serviceObject, "G"), second);
    // Freed here because it was detached from the tree above.
    DDS_XMLParser_free_dom(parser_, first);

    // A handler's error fails the whole parse and leaves nothing of the document behind.
    groupLog.refuse = "limit";
    log_.clear();
    EXPECT_EQ(parse("<dds>\n<service name=\"T\">\n<group><limit>x</limit></group>\n</service>\n"
                    "</dds>"),
              DDS_RETCODE_ERROR);
    EXPECT_EQ(DDS_XMLObject_get_child(root_, "T"), nullptr);
    EXPECT_TRUE(log_.contains(":3: element <limit>: extension element rejected")) << log_.text();
    // The tree still holds objects made by both classes, so it is freed before they are
    // unregistered and deleted. The pointer is then cleared so that TearDown does not free the
    // tree again.
    DDS_XMLParser_free_dom(parser_, root_);
    root_ = nullptr;
    EXPECT_EQ(DDS_XMLParser_unregister_extension_class(parser_, group), DDS_RETCODE_OK);
    EXPECT_EQ(DDS_XMLParser_unregister_extension_class(parser_, service), DDS_RETCODE_OK);
    DDS_XMLExtensionClass_delete(group);
    DDS_XMLExtensionClass_delete(service);
}

TEST(XmlHelperTest, NumberTexts) {
    struct Case {
        const char *text;
        bool ok;
        DDS_Long value;
    };
    // Surrounding blanks, hexadecimal and symbolic names are accepted, the names in lower case and
    // with a dds_ prefix as well. 2147483648 is one more than a signed 32-bit value can hold, and
    // 4294967297 would turn into 1 if it were cut to 32 bits, so both must be refused. Trailing
    // letters spoil an otherwise good number.
    const Case cases[] = {
        {"42", true, 42},
        {" -7 ", true, -7},
        {"0x1F", true, 31},
        {"DURATION_INFINITE_SEC", true, 0x7fffffff},
        {"dds_length_unlimited", true, -1},
        {"12abc", false, 0},
        {"", false, 0},
        {"2147483648", false, 0},
        {"4294967297", false, 0},
        {"abc", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // A new context for each row keeps an error from one text out of the next.
        DDS_XMLContext context = DDS_XML_CONTEXT_INITIALIZER;
        // A refused text yields 0, which is also a valid number, so callers have to look at the
        // error flag to tell the two apart.
        EXPECT_EQ(DDS_XMLHelper_str_to_int(c.text, &context), c.value);
        EXPECT_EQ(context.error == 0, c.ok);
    }
    DDS_XMLContext context = DDS_XML_CONTEXT_INITIALIZER;
    // 4294967295 is the largest unsigned 32-bit value and must not be cut to the signed range.
    // Both conversions share one context, so the check after them covers both.
    EXPECT_EQ(DDS_XMLHelper_str_to_unsigned_int("4294967295", &context), 4294967295u);
    EXPECT_EQ(DDS_XMLHelper_str_to_unsigned_int("DURATION_INFINITE_NSEC", &context), 0x7fffffffu);
    EXPECT_EQ(context.error, 0);
    // A negative text has to be refused. Wrapped around, -5 would become 4294967291. Only the flag
    // is checked, not the returned value.
    DDS_XMLHelper_str_to_unsigned_int("-5", &context);
    EXPECT_EQ(context.error, 1);
}

} // namespace
