/*
 * Checks the XML helpers of the router configuration by feeding them small documents or bare
 * strings and comparing return codes, output values and captured log text. Most tests parse a
 * document into an owning handle, pick elements out of it by tag or name and pass them to one
 * helper at a time. Output variables often start with a value no result should have, which shows
 * whether a refused input writes to them or leaves them alone. The saving test goes the whole way
 * round, from text to tree to text and back. The last test works on the separate DDS XML parser,
 * whose trees are released by explicit calls.
 */
#include "CfgTestSupport.hpp"

#include "dds/ProductVersion.h"
#include "router/config/CfgFileEntityMonitoring.h"
#include "router/config/CfgFileXml.h"
#include "router/config/Utils.h"
#include "xml/Parser.h"
#include "xml/SaveContext.h"

#include <climits>
#include <memory>

namespace qel::router::testing {
namespace {

// Lets a unique_ptr release a whole parsed tree through its root. The pointer skips the deleter
// when it is null, so a failed parse needs no special handling.
struct DocumentDeleter {
    void operator()(QELXMLUTILSObject *root) const { QELXMLUTILSParser_freeDom(root); }
};
using Document = std::unique_ptr<QELXMLUTILSObject, DocumentDeleter>;

// The returned handle owns the tree. Element pointers taken from it are valid only while it lives,
// so it has to be kept in a variable for as long as they are used.
Document parse(const std::string &text) {
    return Document(QELXMLUTILSParser_parseString(text.c_str()));
}

// Covers symbolic names, hexadecimal and decimal texts, and the limits at which a text is refused.
TEST(CfgFileXmlTest, IntegerTexts) {
    qel::testing::LogCapture log(0x3);
    struct Case {
        const char *text;
        bool ok;
        DDS_Long value;
    };
    // Symbolic names match in any case shown here, with or without the DDS_ prefix. Hexadecimal
    // covers the full 32-bit pattern, so 0xFFFFFFFF becomes -1, whereas decimal must fit a signed
    // value and 2147483648 is refused. Blanks around a decimal are accepted, but a hexadecimal
    // prefix must come first: " 42 " gives 42 and " 0x10" fails.
    const Case cases[] = {
        {"length_UNLIMITED", true, DDS_LENGTH_UNLIMITED},
        {"DDS_LENGTH_AUTO", true, DDS_LENGTH_AUTO},
        {"0x1F", true, 31},
        {"0X10", true, 16},
        {"0xFFFFFFFF", true, -1},
        {"-12", true, -12},
        {" 42 ", true, 42},
        {"thread_priority_high", true, -9999999},
        {"min_priority", true, -9999999},
        {"THREAD_STACK_SIZE_DEFAULT", true, -1},
        {"THREAD_SETTINGS_CPU_RR_ROTATION", true, 1},
        // Trailing characters and values beyond 32 bits are refused, not truncated.
        {"12abc", false, 0},
        {" 0x10", false, 0},
        {"-0x10", false, 0},
        {"4294967297", false, 0},
        {"2147483648", false, 0},
        {"0x100000000", false, 0},
        {"abc", false, 0},
        {"", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Without this, a complaint logged for an earlier row would still be found and the check
        // on the log below would fail for a valid text.
        log.clear();
        // No row expects 555, so the comparison below shows that a refused text sets the output to
        // 0 and does not leave it untouched.
        DDS_Long value = 555;
        EXPECT_EQ(ROUTERXmlUtils_strToInt(&value, c.text) == 1, c.ok);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(log.contains("integer expected"), !c.ok);
    }
}

// Unlike the integer helper, this one leaves its output alone on failure: the refused rows expect
// the starting value 0xAB to survive.
TEST(CfgFileXmlTest, ThreadSettingsMasks) {
    qel::testing::LogCapture log(0x3);
    struct Case {
        std::string text;
        bool ok;
        DDS_UnsignedLong mask;
    };
    // Names are joined with bars and their bits are combined, so REALTIME_PRIORITY and
    // PRIORITY_ENFORCE give 0x08 | 0x10 = 0x18. Blanks around a name, lower case and the long
    // prefix are accepted, and a blank text gives 0. An empty part between two bars or one unknown
    // name refuses the whole text, even if STDIO before it was valid.
    const Case cases[] = {
        {"STDIO | floating_point", true, 0x03},
        {"MASK_DEFAULT", true, 0},
        {"  ", true, 0},
        {"DDS_THREAD_SETTINGS_REALTIME_PRIORITY|PRIORITY_ENFORCE", true, 0x18},
        {"STDIO||FLOATING_POINT", false, 0xAB},
        {"STDIO|SOMETHING", false, 0xAB},
        {std::string(2048, 'A'), false, 0xAB},
    };
    for (const Case &c : cases) {
        // Cut to 40 characters so that the row with 2048 letters does not flood the output of a
        // failure.
        SCOPED_TRACE(c.text.substr(0, 40));
        DDS_UnsignedLong mask = 0xAB;
        EXPECT_EQ(ROUTERXmlUtils_getThreadSettingsKindMaskElement(&mask, c.text.c_str()) == 1,
                  c.ok);
        EXPECT_EQ(mask, c.mask);
    }
    // The log is not cleared between rows, so these checks after the loop cover the messages of
    // the whole table.
    EXPECT_TRUE(log.contains("thread settings kind too long"));
    EXPECT_TRUE(log.contains("invalid mask value"));
}

// Reads durations, booleans, integers and the enabled attribute from elements of one document,
// including the malformed and missing forms.
TEST(CfgFileXmlTest, ElementValues) {
    qel::testing::LogCapture log(0x3);
    Document document = parse(R"(<x enabled="maybe">
  <a/>
  <b><sec>3</sec></b>
  <c><sec>DURATION_INFINITE_SEC</sec><nanosec>DURATION_INFINITE_NSEC</nanosec></c>
  <d><sec>x</sec></d>
  <flag> true </flag>
  <bad>sometimes</bad>
  <number>0x20</number>
</x>)");
    ASSERT_NE(document, nullptr);
    QELXMLUTILSObject *root = document.get();
    // Starts at 9 and 9 so that the empty element <a/> can be seen to write zeros to both parts.
    // The variable is then reused from one element to the next.
    DDS_Duration_t duration = {9, 9};
    ASSERT_EQ(
        ROUTERXmlDuration_getValue(QELXMLUTILSObject_getFirstChildWithTag(root, "a"), &duration),
        1);
    EXPECT_EQ(duration.sec, 0);
    EXPECT_EQ(duration.nanosec, 0u);
    ASSERT_EQ(
        ROUTERXmlDuration_getValue(QELXMLUTILSObject_getFirstChildWithTag(root, "b"), &duration),
        1);
    EXPECT_EQ(duration.sec, 3);
    EXPECT_EQ(duration.nanosec, 0u);
    ASSERT_EQ(
        ROUTERXmlDuration_getValue(QELXMLUTILSObject_getFirstChildWithTag(root, "c"), &duration),
        1);
    EXPECT_EQ(duration.sec, DDS_DURATION_INFINITE_SEC);
    EXPECT_EQ(duration.nanosec, DDS_DURATION_INFINITE_NSEC);
    // A bad part fails the whole duration, and the message names both the part and the offending
    // text.
    EXPECT_EQ(
        ROUTERXmlDuration_getValue(QELXMLUTILSObject_getFirstChildWithTag(root, "d"), &duration),
        0);
    EXPECT_TRUE(log.contains("bad string format for sec: x"));

    // Starts false, so the true read from " true " must have been written by the call. It also
    // shows that blanks around the word are accepted.
    DDS_Boolean flag = DDS_BOOLEAN_FALSE;
    EXPECT_EQ(
        ROUTERXmlBoolean_getValue(QELXMLUTILSObject_getFirstChildWithTag(root, "flag"), &flag), 1);
    EXPECT_TRUE(flag);
    EXPECT_EQ(ROUTERXmlBoolean_getValue(QELXMLUTILSObject_getFirstChildWithTag(root, "bad"), &flag),
              0);
    DDS_Long number = 0;
    EXPECT_EQ(
        ROUTERXmlInt_getValue(QELXMLUTILSObject_getFirstChildWithTag(root, "number"), &number), 1);
    // Elements accept hexadecimal as well: 0x20 is 2 * 16 = 32.
    EXPECT_EQ(number, 32);

    // Starts true to stand for a caller's default. The root's "maybe" is an error, whereas <a/>
    // has no such attribute, which counts as success and leaves the default in place.
    DDS_Boolean enabled = DDS_BOOLEAN_TRUE;
    EXPECT_EQ(ROUTERXmlObject_getEnabledAttribute(root, &enabled), 0);
    EXPECT_EQ(ROUTERXmlObject_getEnabledAttribute(QELXMLUTILSObject_getFirstChildWithTag(root, "a"),
                                                  &enabled),
              1);
    EXPECT_TRUE(enabled);
}

// Goes through the helpers that work on the structure of the tree: relative names, references to
// plugins, merged iteration over two elements, automatic names and the version attribute.
TEST(CfgFileXmlTest, NamesReferencesAndIteration) {
    qel::testing::LogCapture log(0x3);
    Document document = parse(R"(<dds>
  <plugin_library name="Lib"><adapter_plugin name="A"/><java_adapter_plugin name="J"/>
    <processor_plugin name="P"/></plugin_library>
  <routing_service name="S"><domain_route name="D"><session name="X"/></domain_route></routing_service>
  <base><a name="one"/><b/><c/></base>
  <parent><a name="one"/><c/></parent>
</dds>)");
    QELXMLUTILSObject *root = document.get();
    QELXMLUTILSObject *service = QELXMLUTILSObject_lookUp(root, "S");
    // The service itself yields its own name, while anything below it loses the service part:
    // S::D::X becomes D::X.
    EXPECT_STREQ(ROUTERXmlObject_getFullyQualifiedNameRelativeToService(service), "S");
    EXPECT_STREQ(ROUTERXmlObject_getFullyQualifiedNameRelativeToService(
                     QELXMLUTILSObject_lookUp(root, "S::D::X")),
                 "D::X");

    // A reference that finds nothing is accepted; only one that finds an object of the wrong kind
    // is refused, as with the adapter Lib::A where a processor is wanted. A java_adapter_plugin
    // passes where an adapter_plugin is asked for.
    EXPECT_EQ(ROUTERXmlObject_checkReferencedObject(service, "Nowhere::P", "processor_plugin"), 1);
    EXPECT_EQ(ROUTERXmlObject_checkReferencedObject(service, "Lib::P", "processor_plugin"), 1);
    EXPECT_EQ(ROUTERXmlObject_checkReferencedObject(service, "Lib::A", "processor_plugin"), 0);
    EXPECT_EQ(ROUTERXmlObject_checkReferencedObject(service, "Lib::J", "adapter_plugin"), 1);

    struct ROUTERXmlObjectChildIterator iterator;
    // The element comes first and its parent second. The parent's children are delivered first,
    // followed by those children of the base whose tag the parent lacks: both have a and c, so the
    // base adds just b.
    ROUTERXmlObjectChildIterator_begin(&iterator,
                                       QELXMLUTILSObject_getFirstChildWithTag(root, "base"),
                                       QELXMLUTILSObject_getFirstChildWithTag(root, "parent"));
    std::vector<std::string> seen;
    while (QELXMLUTILSObject *child = ROUTERXmlObjectChildIterator_next(&iterator)) {
        // Records where each child lives next to its tag, since the tag alone would not show which
        // of the two elements supplied a and c.
        seen.push_back(std::string(QELXMLUTILSObject_getTagName(child)) + "@" +
                       QELXMLUTILSObject_getTagName(QELXMLUTILSObject_getParent(child)));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"a@parent", "c@parent", "b@base"}));

    Document routes = parse("<session><route/><route name=\"N\"/><route/><domain_route/>"
                            "<auto_topic_route/></session>");
    for (QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChild(routes.get()); child != nullptr;
         child = QELXMLUTILSObject_getNextSibling(child)) {
        // The number is the position among siblings with the same tag, and named ones count too.
        // The third route therefore becomes Route3 although it is only the second without a name,
        // while domain_route starts again at 1.
        ROUTERXmlUtils_setAutoName(child);
    }
    std::vector<std::string> names;
    for (QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChild(routes.get()); child != nullptr;
         child = QELXMLUTILSObject_getNextSibling(child)) {
        names.push_back(QELXMLUTILSObject_getName(child));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Route1", "N", "Route3", "DomainRoute1",
                                               "AutoTopicRoute1"}));

    // The document gives just 6.1. The two missing parts are filled from the product's own version
    // and not set to zero.
    struct QEL_RoutingServiceVersion version;
    Document versioned = parse("<dds version=\"6.1\"/>");
    ROUTERXmlUtils_getVersion(versioned.get(), &version);
    const struct DDS_ProductVersion_t product = VOXA_Config_Version_get_product_version();
    EXPECT_EQ(version.major, 6);
    EXPECT_EQ(version.minor, 1);
    EXPECT_EQ(version.release, product.release);
    EXPECT_EQ(version.revision, product.revision);
}

// The first half parses one property list in two modes, and the second half checks how monitoring
// settings are parsed and compared.
TEST(CfgFileXmlTest, PropertiesAndMonitoring) {
    qel::testing::LogCapture log(0x3);
    // The name a appears twice with different values, which is what separates the two parse modes.
    // One element lacks a value and another lacks a name, and the parse still succeeds.
    Document property = parse("<property><value>"
                              "<element><name>a</name><value>1</value></element>"
                              "<element><name>b</name></element>"
                              "<element><value>v</value></element>"
                              "<element><name>a</name><value>2</value></element>"
                              "</value></property>");
    struct QEL_RoutingServiceProperties list;
    // The list has to be initialised before the first parse and finalised after the last lookup.
    QEL_RoutingServiceProperties_initialize(&list);
    // Without overriding, the first value for a name wins: a is 1, and the later 2 is ignored.
    ASSERT_EQ(ROUTERXmlProperty_parseNoOverride(property.get(), &list), 1);
    EXPECT_STREQ(QEL_RoutingServiceProperties_lookup_property(&list, "a"), "1");
    EXPECT_STREQ(QEL_RoutingServiceProperties_lookup_property(&list, "b"), "");
    EXPECT_STREQ(QEL_RoutingServiceProperties_lookup_property(&list, ""), "v");
    // Parses into the list that is already filled. Here a later value replaces an earlier one, so
    // a ends up as 2.
    ASSERT_EQ(ROUTERXmlProperty_parse(property.get(), &list), 1);
    EXPECT_STREQ(QEL_RoutingServiceProperties_lookup_property(&list, "a"), "2");
    QEL_RoutingServiceProperties_finalize(&list);

    Document monitoring =
        parse("<entity_monitoring><enabled>false</enabled>"
              "<statistics_sampling_period><sec>2</sec></statistics_sampling_period>"
              "<historical_statistics><one_hour>true</one_hour>"
              "</historical_statistics></entity_monitoring>");
    struct ROUTERCfgFileEntityMonitoring settings;
    // Sets the defaults that parsing then changes selectively: monitoring is on and the status
    // period is infinite until the document says otherwise.
    ROUTERCfgFileEntityMonitoring_initialize(&settings);
    EXPECT_TRUE(settings.enabled);
    EXPECT_EQ(settings.publishStatusPeriod.sec, DDS_DURATION_INFINITE_SEC);
    ASSERT_EQ(ROUTERCfgFileEntityMonitoring_parse(&settings, monitoring.get()), 1);
    EXPECT_FALSE(settings.enabled);
    // Each presence flag tells whether its element was written. Without them, an explicit false or
    // a period equal to the default could not be told from an omission.
    EXPECT_TRUE(settings.enabledPresent);
    EXPECT_FALSE(settings.pubPeriodPresent);
    EXPECT_EQ(settings.statsSamplingPeriod.sec, 2);
    EXPECT_TRUE(settings.statistics.present);
    EXPECT_TRUE(settings.statistics.oneHour.present);
    EXPECT_TRUE(settings.statistics.oneHour.enabled);
    EXPECT_FALSE(settings.statistics.fiveSecond.present);

    // Zero-initialised, so no statistic is marked as present.
    struct ROUTERCfgFileMonitoringStatistics none = {};
    // The comparison depends on the order of its arguments: what the second one leaves out does
    // not count as a difference. Against an empty second argument the result is 0, but with
    // one_hour present only in the second it is 1.
    EXPECT_EQ(ROUTERCfgFileMonitoringStatistics_differ(&settings.statistics, &none), 0);
    EXPECT_EQ(ROUTERCfgFileMonitoringStatistics_differ(&none, &settings.statistics), 1);
    EXPECT_EQ(ROUTERCfgFileMonitoringStatistics_differ(&settings.statistics, &settings.statistics),
              0);

    Document badMonitoring =
        parse("<entity_monitoring><historical_statistics><up_time>soon</up_time>"
              "</historical_statistics></entity_monitoring>");
    // The bad value sits inside historical_statistics, and its failure must travel up to the
    // result of the outer parse.
    EXPECT_EQ(ROUTERCfgFileEntityMonitoring_parse(&settings, badMonitoring.get()), 0);
}

// Saves a tree and parses the result again, then compares values and not text, so the saver is
// free to choose how it escapes characters.
TEST(CfgFileXmlTest, SavedElementsReparseToTheSameValues) {
    Document document = parse(R"(<dds xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
        xsi:noNamespaceSchemaLocation="x.xsd" version="6.1.0">
  <routing_service name="A &amp; &lt;B&gt; &quot;C&quot;">
    <annotation><documentation>x &lt; y &amp;&amp; "quoted" 'single'</documentation></annotation>
    <domain_route name="skipped"><session/></domain_route>
    <domain_route name="kept"/>
  </routing_service>
</dds>)");
    ASSERT_NE(document, nullptr);
    QELXMLUTILSObject *service = QELXMLUTILSObject_getFirstChild(document.get());
    // The last argument decides whether an element is saved: 0 excludes it and 1 keeps it. The
    // service carries no mark at all and still counts as saveable.
    ASSERT_EQ(ROUTERXmlUtils_addSavePI(QELXMLUTILSObject_getChildWithName(service, "skipped"), 0),
              1);
    ASSERT_EQ(ROUTERXmlUtils_addSavePI(QELXMLUTILSObject_getChildWithName(service, "kept"), 1), 1);
    EXPECT_EQ(ROUTERXmlUtils_canSave(QELXMLUTILSObject_getChildWithName(service, "skipped")), 0);
    EXPECT_EQ(ROUTERXmlUtils_canSave(service), 1);

    struct QELXMLSaveContext context;
    ASSERT_EQ(QELXMLSaveContext_initializeString(&context), 1);
    ROUTERXmlObject_save(document.get(), &context);
    // Saving reports failure through the context and not through a return value, so this has to be
    // checked before the text is used.
    ASSERT_EQ(context.error, 0);
    // Copied into a string before the context is finalised, so the checks below do not rely on its
    // buffer.
    const std::string saved = context.sout;
    QELXMLSaveContext_finalize(&context);
    // The schema location is dropped on saving, while the version attribute on the same element is
    // kept, as checked further down.
    EXPECT_EQ(saved.find("noNamespaceSchemaLocation"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("skipped"), std::string::npos) << saved;

    Document again = parse(saved);
    ASSERT_NE(again, nullptr) << saved;
    QELXMLUTILSObject *reparsed = QELXMLUTILSObject_getFirstChild(again.get());
    // Ampersand, angle brackets and quotes must come back as plain characters. An unescaped one
    // would break the second parse, and one escaped twice would show up as an entity here.
    EXPECT_STREQ(QELXMLUTILSObject_getName(reparsed), "A & <B> \"C\"");
    EXPECT_STREQ(QELXMLUTILSObject_getDocumentation(reparsed), "x < y && \"quoted\" 'single'");
    EXPECT_STREQ(QELXMLUTILSObject_getAttribute(again.get(), "version"), "6.1.0");
    EXPECT_NE(QELXMLUTILSObject_getChildWithName(reparsed, "kept"), nullptr);
}

} // namespace
} // namespace qel::router::testing

namespace qel::router::testing {
namespace {

// Uses the DDS parser and its own object type, where errors are mostly reported through a context.
// The steps share one tree, so their order matters: the profile is deleted near the end, and the
// tree goes before the parser.
TEST(CfgUtilsXmlTest, TypeCodesMasksAndObjectsOfTheDdsXmlParser) {
    qel::testing::LogCapture log(0x3);
    DDS_XMLParser *parser = DDS_XMLParser_new();
    ASSERT_NE(parser, nullptr);
    DDS_XMLObject *root = nullptr;
    ASSERT_EQ(DDS_XMLParser_parse_string(parser, &root,
                                         "<dds><types><module name=\"M\"><enum name=\"E\">"
                                         "<enumerator name=\"A\"/></enum></module></types>"
                                         "<qos_library name=\"L\"><qos_profile name=\"P\"/>"
                                         "</qos_library></dds>"),
              DDS_RETCODE_OK);
    DDS_XMLObject *library = DDS_XMLObject_get_child(root, "L");
    // The search starts at the library, which does not contain the type. M::E is still found in
    // the types element beside it, so the name is resolved beyond the starting object.
    EXPECT_NE(ROUTERUtils_getTypeCodeFromXMLDom(library, "M::E"), nullptr);
    EXPECT_EQ(ROUTERUtils_getTypeCodeFromXMLDom(library, "M::Missing"), nullptr);
    DDS_XMLContext context = DDS_XML_CONTEXT_INITIALIZER;
    // M does exist, but it is a module and not a type. That gives an error of its own in the
    // context and the log.
    EXPECT_EQ(ROUTERUtils_getTypeCodeFromXML(library, "M", &context), nullptr);
    EXPECT_EQ(context.error, 1);
    EXPECT_TRUE(log.contains("This is not a type definition"));

    DDS_UnsignedLong mask = 0x77;
    // Set back to its initial state, because the previous call left error at 1 and that would hide
    // whether the bad mask below sets it.
    context = DDS_XML_CONTEXT_INITIALIZER;
    ROUTERUtils_getThreadSettingsKindMaskElement(&mask, "mask", "STDIO|FLOATING_POINT", &context);
    EXPECT_EQ(mask, 0x03u);
    ROUTERUtils_getThreadSettingsKindMaskElement(&mask, "mask", "STDIO|NOPE", &context);
    // Still 0x03 from the valid call before: the unknown name refuses the text without writing the
    // part already understood.
    EXPECT_EQ(mask, 0x03u);
    EXPECT_EQ(context.error, 1);

    EXPECT_EQ(ROUTERUtils_findExtensionClass(parser, "distributed_logger"), nullptr);
    DDS_XMLObject *profile = DDS_XMLObject_get_child(library, "P");
    EXPECT_EQ(ROUTERUtils_deleteXMLObject(parser, profile), 1);
    // Looks the profile up again through its library, because the pointer to the deleted object
    // must no longer be used.
    EXPECT_EQ(DDS_XMLObject_get_child(library, "P"), nullptr);
    EXPECT_EQ(ROUTERUtils_deleteXMLObject(parser, root), 0); // the root has no parent
    // The refused deletion left the root in place, so the tree is still there to be freed, and
    // this is done while its parser exists.
    DDS_XMLParser_free_dom(parser, root);
    DDS_XMLParser_delete(parser);
}

} // namespace
} // namespace qel::router::testing
