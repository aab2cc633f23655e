/*
 * Drives the router's configuration parser through its C functions and checks the resulting trees,
 * QoS records, callbacks and log text. A typical test takes a parser from the fixture's newParser,
 * registers a recorder for entity tags, loads documents and then looks entities up below
 * parser->_xmlRoot, while QoS libraries are checked below parser->_xmlDdsQosRoot. Loading a
 * document builds the tree but no extension objects; loadService creates those, and the recorder
 * then fills the events() list. Settings that influence parser creation, such as default files,
 * user variables and environment variables, have to be in place before newParser is called.
 * Failure checks depend on log_, which is cleared first wherever earlier messages could blur the
 * result.
 */
#include "CfgTestSupport.hpp"

#include "ddsxml/QosProvider.h"
#include "router/config/CfgFileXml.h"
#include "xml/Parser.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace qel::router::testing {
namespace {

using CfgFileParserTest = CfgTest;

// Tags for which registerRecorder installs an extension, so create, set-up and delete calls for
// them appear in events(). The registry test depends on "session" being listed, since it expects a
// second registration of that tag to be refused.
const std::vector<std::string> kEntityTags = {"routing_service", "domain_route", "participant",
                                              "session",         "topic_route",  "route",
                                              "auto_route",      "input",        "output"};

// Resolves a path of names joined by "::" from the configuration root, giving null when some part
// does not exist. Unnamed entities are reached by their generated names, as in
// "Svc::DomainRoute1::Session2". A parser that has loaded no document has a null _xmlRoot, so
// tests of that state compare the root itself.
QELXMLUTILSObject *find(ROUTERCfgFileParser *parser, const char *path) {
    return QELXMLUTILSObject_lookUp(parser->_xmlRoot, path);
}

// Reads the text of the first child with the given tag. A missing child yields null, which
// EXPECT_STREQ reports as a mismatch instead of dereferencing it.
const char *childText(QELXMLUTILSObject *element, const char *tag) {
    QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChildWithTag(element, tag);
    return child != nullptr ? QELXMLUTILSObject_getText(child) : nullptr;
}

// Spreads one chain of profiles over three files: UserLib::App derives from EnvLib::Mid, which
// derives from HomeLib::Base. The writer QoS at the end comes out right only if all three files
// were found and each base could be resolved across files.
TEST_F(CfgFileParserTest, LoadsQosFilesAndConfigurationAndResolvesWriterQosThroughBaseAndFilter) {
    // Base holds two writer QoS entries, one limited to topics matching "Sq*" with depth 7 and one
    // without a filter with depth 2. Which depth a reader of the profile sees therefore reveals
    // whether the topic name travelled down the whole base chain.
    writeFile("home/resource/xml/VOXA_QOS_PROFILES.xml", R"xml(<dds>
  <qos_library name="HomeLib">
    <qos_profile name="Base">
      <datawriter_qos topic_filter="Sq*"><history><depth>7</depth></history></datawriter_qos>
      <datawriter_qos><history><depth>2</depth></history></datawriter_qos>
    </qos_profile>
  </qos_library>
</dds>)xml");
    const std::string envFile = writeFile("env/profiles.xml", R"xml(<dds>
  <qos_library name="EnvLib">
    <qos_profile name="Mid" base_name="HomeLib::Base"/>
  </qos_library>
</dds>)xml");
    writeFile("USER_QOS_PROFILES.xml", R"xml(<dds>
  <qos_library name="UserLib">
    <qos_profile name="App" base_name="EnvLib::Mid">
      <datawriter_qos><reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability></datawriter_qos>
    </qos_profile>
  </qos_library>
</dds>)xml");
    // VOXAHOME is a directory below which resource/xml/VOXA_QOS_PROFILES.xml is searched, while
    // VOXA_QOS_PROFILES names a file directly. Both must be set before the parser is created,
    // because that is when the default files are read.
    setenv("VOXAHOME", path("home").c_str(), 1);
    setenv("VOXA_QOS_PROFILES", envFile.c_str(), 1);
    // The same variable is given three values to establish precedence: the process environment
    // beats the user variables, and those beat the document's configuration_variables. So
    // QEL_CFG_TEST_PROCESS becomes "from-process", FROM_USER, defined by user and document,
    // becomes "from-user", and DOMAIN, defined by the document alone, becomes "5".
    setenv("QEL_CFG_TEST_PROCESS", "from-process", 1);
    setUserVariable("FROM_USER", "from-user");
    setUserVariable("QEL_CFG_TEST_PROCESS", "user-loses");
    // Must be cleared before newParser; otherwise the three profile files above would not be read
    // and UserLib::App would be unknown.
    property_.skip_default_files = DDS_BOOLEAN_FALSE;

    ROUTERCfgFileParser *parser = newParser();
    ASSERT_NE(parser, nullptr) << log_.text();
    registerRecorder(parser, kEntityTags);
    // The variables block stands ahead of the service because a definition serves just the
    // elements that follow it. The domain route, the sessions, the input and the output carry no
    // names, so the lookups below also exercise generated names.
    ASSERT_TRUE(loadString(parser, R"xml(<dds version="6.1.0">
  <configuration_variables><value>
    <element><name>DOMAIN</name><value>5</value></element>
    <element><name>FROM_USER</name><value>config-loses</value></element>
    <element><name>QEL_CFG_TEST_PROCESS</name><value>config-loses</value></element>
  </value></configuration_variables>
  <routing_service name="Svc">
    <domain_route>
      <participant name="p1"><domain_id>$(DOMAIN)</domain_id></participant>
      <session>
        <topic_route name="R">
          <input participant="p1"><topic_name>$(FROM_USER)</topic_name></input>
          <output participant="p1">
            <topic_name>$(QEL_CFG_TEST_PROCESS)</topic_name>
            <datawriter_qos base_name="UserLib::App">
              <resource_limits><max_samples>9</max_samples></resource_limits>
            </datawriter_qos>
          </output>
        </topic_route>
      </session>
      <session/>
    </domain_route>
  </routing_service>
</dds>)xml"))
        << log_.text();
    // Logged once per parser, for the first document.
    EXPECT_NE(log_.text().find("configuration detected as version="), std::string::npos);

    // Services get their objects only when selected, parents before children.
    EXPECT_TRUE(events().empty());
    ASSERT_NE(ROUTERCfgFileParser_loadService(parser, "Svc"), nullptr) << log_.text();
    ASSERT_FALSE(events().empty());
    // Creation goes down the tree and set-up comes back up, so the service is the first object
    // created and the last one set up, after all entities beneath it.
    EXPECT_EQ(events().front(), "new routing_service Svc");
    EXPECT_EQ(events().back(), "setUp Svc");

    // A generated name is the tag in camel case plus a number counted among siblings of that tag:
    // domain_route gives DomainRoute1, and the empty second session gives Session2.
    EXPECT_STREQ(childText(find(parser, "Svc::DomainRoute1::p1"), "domain_id"), "5");
    EXPECT_NE(find(parser, "Svc::DomainRoute1::Session2"), nullptr);
    EXPECT_STREQ(childText(find(parser, "Svc::DomainRoute1::Session1::R::Input1"), "topic_name"),
                 "from-user");
    QELXMLUTILSObject *output = find(parser, "Svc::DomainRoute1::Session1::R::Output1");
    ASSERT_NE(output, nullptr);
    EXPECT_STREQ(childText(output, "topic_name"), "from-process");

    struct Case {
        const char *topic;
        DDS_Long depth;
    };
    // Each checked value has a different source. The depth comes from Base through the filter,
    // since "Square" matches "Sq*" and gets 7 while "Circle" falls back to 2; RELIABLE comes from
    // App; and max_samples 9 comes from the writer QoS written inline in the output.
    for (const Case &c : {Case{"Square", 7}, Case{"Circle", 2}}) {
        SCOPED_TRACE(c.topic);
        DDS_DataWriterQos qos;
        // The record must be initialized before the getter fills it and finalized afterwards, once
        // per pass of the loop, so nothing carries over from "Square" to "Circle".
        DDS_DataWriterQos_initialize(&qos);
        ASSERT_EQ(ROUTERCfgFileParser_getDataWriterQos(&qos, output, c.topic), 1) << log_.text();
        EXPECT_EQ(qos.history.depth, c.depth);
        EXPECT_EQ(qos.resource_limits.max_samples, 9);
        EXPECT_EQ(qos.reliability.kind, DDS_RELIABLE_RELIABILITY_QOS);
        DDS_DataWriterQos_finalize(&qos);
    }
    // Every read removes what it generated.
    DDS_XMLObject *library =
        DDS_XMLObject_get_child(parser->_xmlDdsQosRoot, ROUTER_XML_ENTITIES_QOS_LIBRARY_NAME);
    // The library that holds generated entries remains in place between reads, so the proof of
    // tidying up is an empty child list, not a missing library.
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(DDS_XMLObject_get_first_child(library), nullptr);

    // A second load walks everything again but logs the version once and creates no object
    // twice.
    const size_t before = events().size();
    log_.clear();
    ASSERT_TRUE(loadString(parser, "<dds version=\"6.1.0\"><qos_library name=\"More\"/></dds>"))
        << log_.text();
    EXPECT_FALSE(log_.contains("configuration detected as version"));
    EXPECT_EQ(events().size(), before);
}

// The second document is accepted although its version differs from the first; what must be absent
// is a log line for it. The two version numbers differ so that the text shows which document was
// reported.
TEST_F(CfgFileParserTest, VersionOfTheFirstDocumentIsLoggedOnce) {
    ROUTERCfgFileParser *parser = newParser();
    ASSERT_TRUE(loadString(parser, "<dds version=\"6.1.0\"/>"));
    ASSERT_TRUE(loadString(parser, "<dds version=\"5.3.1\"/>"));
    const std::string text = log_.text();
    EXPECT_NE(text.find("configuration detected as version=6.1.0"), std::string::npos) << text;
    EXPECT_EQ(text.find("configuration detected as version=5.3.1"), std::string::npos) << text;
}

// $(LATE) is used in the service before the block that defines it, so the load fails even though
// the definition exists further down. As this is the parser's first document, its failure must
// leave _xmlRoot null.
TEST_F(CfgFileParserTest, VariablesServeOnlyTheElementsAfterTheirDefinition) {
    ROUTERCfgFileParser *parser = newParser();
    ASSERT_NE(parser, nullptr);
    log_.clear();
    EXPECT_FALSE(loadString(parser, R"xml(<dds>
  <routing_service name="S">
    <domain_route name="$(LATE)"/>
  </routing_service>
  <configuration_variables><value><element><name>LATE</name><value>x</value></element></value>
  </configuration_variables>
</dds>)xml"));
    EXPECT_TRUE(log_.contains("LATE")) << log_.text();
    EXPECT_EQ(parser->_xmlRoot, nullptr);
}

// Uses separate parsers for four situations: the same name in two files, generated names beside
// given ones, a default file's service that is replaced, and the same file loaded as an ordinary
// one, where a duplicate is refused.
TEST_F(CfgFileParserTest, DuplicateNamesAreRefusedExceptDefaultFileServicesWhichAreReplaced) {
    const std::string first =
        writeFile("a.xml", "<dds>\n\n<routing_service name=\"S\"/>\n</dds>\n");
    const std::string second = writeFile("b.xml", "<dds>\n<routing_service name=\"S\"/>\n</dds>\n");
    ROUTERCfgFileParser *parser = newParser();
    ASSERT_NE(parser, nullptr);
    registerRecorder(parser, kEntityTags);
    ASSERT_EQ(ROUTERCfgFileParser_loadUrlGroup(parser, first.c_str()), 1) << log_.text();
    log_.clear();
    EXPECT_EQ(ROUTERCfgFileParser_loadUrlGroup(parser, second.c_str()), 0);
    EXPECT_TRUE(log_.contains("line 3: an entity named \"S\" already exists")) << log_.text();
    // Nothing of the failed document stays.
    int services = 0;
    // Counts the root's children one by one, because a lookup by name would find the first S
    // whether or not a second had been left behind.
    for (QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChild(parser->_xmlRoot);
         child != nullptr; child = QELXMLUTILSObject_getNextSibling(child)) {
        ++services;
    }
    EXPECT_EQ(services, 1);

    // Unnamed siblings are named apart; a route named like an earlier auto-named route collides.
    ROUTERCfgFileParser *named = newParser();
    registerRecorder(named, kEntityTags);
    // The named route X still uses up a number: the three routes become Route1, X and Route3, not
    // Route2. Inserting or naming a sibling therefore doesn't renumber later ones, as long as
    // their position among the routes stays the same.
    ASSERT_TRUE(loadString(named, "<dds><routing_service name=\"T\"><domain_route>"
                                  "<session><route/><route name=\"X\"/><route/></session>"
                                  "</domain_route></routing_service></dds>"));
    ASSERT_NE(ROUTERCfgFileParser_loadService(named, "T"), nullptr) << log_.text();
    EXPECT_NE(find(named, "T::DomainRoute1::Session1::Route1"), nullptr);
    EXPECT_NE(find(named, "T::DomainRoute1::Session1::Route3"), nullptr);
    ROUTERCfgFileParser *collide = newParser();
    registerRecorder(collide, kEntityTags);
    log_.clear();
    // The unnamed auto_route becomes AutoRoute1, which then clashes with a route given that name.
    // Sibling names must be unique across tags, not merely within one tag.
    EXPECT_FALSE(loadString(collide, "<dds><routing_service name=\"T\"><domain_route>"
                                     "<session><auto_route/><route name=\"AutoRoute1\"/></session>"
                                     "</domain_route></routing_service></dds>"));
    EXPECT_TRUE(log_.contains("an entity named \"AutoRoute1\" already exists")) << log_.text();

    // A default file's service gives way to a later one of the same name.
    const std::string shipped =
        writeFile("xml/QEL_ROUTING_SERVICE.xml", "<dds><routing_service name=\"D\"><annotation>"
                                                 "<documentation>shipped</documentation>"
                                                 "</annotation></routing_service></dds>");
    // Creates the start directory handed to loadDefaultFiles. The shipped file lies in the xml
    // directory three levels above a/b/c, so finding it requires the search to go up that far.
    std::filesystem::create_directories(path("a/b/c"));
    ROUTERCfgFileParser *shadow = newParser();
    registerRecorder(shadow, kEntityTags);
    ASSERT_EQ(ROUTERCfgFileParser_loadDefaultFiles(shadow, path("a/b/c").c_str()), 1)
        << log_.text();
    ASSERT_TRUE(loadString(shadow, "<dds><routing_service name=\"D\"/></dds>")) << log_.text();
    // The shipped D has documentation and the later one has none, so a null result shows that the
    // new service took the old one's place and did not merge with it.
    QELXMLUTILSObject *service = find(shadow, "D");
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(QELXMLUTILSObject_getDocumentation(service), nullptr);

    // The same file among the user's own files is no default: a duplicate there is refused.
    ROUTERCfgFileParser *user = newParser();
    registerRecorder(user, kEntityTags);
    // What makes a service replaceable is the call that loaded it, not its file or content: this
    // is the very file that gave way above, now loaded through loadUrlGroup.
    ASSERT_EQ(ROUTERCfgFileParser_loadUrlGroup(user, shipped.c_str()), 1) << log_.text();
    log_.clear();
    EXPECT_FALSE(loadString(user, "<dds><routing_service name=\"D\"/></dds>"));
    EXPECT_TRUE(log_.contains("an entity named \"D\" already exists")) << log_.text();
    // The refusal has to leave the first service intact, and its documentation is the evidence
    // that it's still the same one.
    service = find(user, "D");
    ASSERT_NE(service, nullptr);
    EXPECT_STREQ(QELXMLUTILSObject_getDocumentation(service), "shipped");
}

TEST_F(CfgFileParserTest, ValidationErrorsNameFileAndLine) {
    const std::string file = writeFile("bad.xml", "<dds>\n"
                                                  "<routing_service name=\"S\">\n"
                                                  "  <domain_route>\n"
                                                  "    <session>\n"
                                                  "      <no_such_element/>\n"
                                                  "    </session>\n"
                                                  "  </domain_route>\n"
                                                  "</routing_service>\n"
                                                  "</dds>\n");
    ROUTERCfgFileParser *parser = newParser();
    ASSERT_NE(parser, nullptr);
    log_.clear();
    EXPECT_EQ(ROUTERCfgFileParser_loadUrlGroup(parser, file.c_str()), 0);
    EXPECT_TRUE(log_.contains(file + ":5")) << log_.text();
    EXPECT_EQ(parser->_xmlRoot, nullptr);

    // Without validation the same document loads.
    property_.enforce_xsd_validation = DDS_BOOLEAN_FALSE;
    ROUTERCfgFileParser *lax = newParser();
    EXPECT_EQ(ROUTERCfgFileParser_loadUrlGroup(lax, file.c_str()), 1) << log_.text();
}

// Runs several kinds of failing input through one parser and checks after each that what had been
// loaded earlier is still there.
TEST_F(CfgFileParserTest, MalformedMissingAndBadInputFailCleanly) {
    ROUTERCfgFileParser *parser = newParser();
    ASSERT_NE(parser, nullptr);
    // This successful load gives the parser a root, so the failures below can be checked for two
    // things: nothing of theirs was added and "Kept" survived.
    ASSERT_TRUE(loadString(parser, "<dds><qos_library name=\"Kept\"/></dds>"));
    struct Case {
        const char *text;
        const char *expected;
    };
    // Each case stops at a different stage. The first is never closed and fails in the XML parser,
    // which names in-memory text "(string)"; the second has a non-numeric depth on its fifth line;
    // the third refers to a member type that isn't defined.
    const Case cases[] = {
        {"<dds><routing_service name=\"S\">", "(string)"},
        {"<dds>\n<qos_library name=\"L\">\n<qos_profile name=\"P\">\n<datawriter_qos>\n"
         "<history><depth>many</depth></history>\n</datawriter_qos></qos_profile></qos_library></"
         "dds>",
         ":5: illegal value \"many\" for <depth>"},
        {"<dds>\n<types>\n<struct name=\"T\">\n<member name=\"m\" type=\"Unknown\"/>\n</struct>\n"
         "</types></dds>",
         "type \"Unknown\" not found"},
    };
    // The parser already exists at this point, so the flag has to take effect on later loads and
    // not just on creation.
    property_.enforce_xsd_validation = DDS_BOOLEAN_FALSE; // reach the QoS and type readers
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        log_.clear();
        EXPECT_FALSE(loadString(parser, c.text));
        EXPECT_TRUE(log_.contains(c.expected)) << log_.text();
        // A document feeds two trees, the configuration tree and the QoS tree, so a failed load
        // must be undone in both. Library "L" occurs in the second case, where the bad value lies
        // inside it.
        EXPECT_EQ(QELXMLUTILSObject_getChildWithName(parser->_xmlRoot, "L"), nullptr);
        EXPECT_EQ(DDS_XMLObject_get_child(parser->_xmlDdsQosRoot, "L"), nullptr);
        EXPECT_NE(QELXMLUTILSObject_getChildWithName(parser->_xmlRoot, "Kept"), nullptr);
    }
    log_.clear();
    // A well-formed document is still refused when its root isn't <dds>, and the service it holds
    // must not end up in the tree.
    EXPECT_FALSE(loadString(parser, "<routing_service name=\"NotInDds\"/>"));
    EXPECT_TRUE(log_.contains("line 1: unexpected tag <routing_service>")) << log_.text();
    EXPECT_EQ(QELXMLUTILSObject_lookUp(parser->_xmlRoot, "NotInDds"), nullptr);
    log_.clear();
    EXPECT_EQ(ROUTERCfgFileParser_loadUrlGroup(parser, path("missing.xml").c_str()), 0);
    EXPECT_TRUE(log_.contains("missing.xml")) << log_.text();

    // A file named explicitly by VOXA_QOS_PROFILES must exist: with default files enabled, its
    // absence makes parser creation itself fail. This differs from a VOXAHOME lacking its profile
    // file, which is tolerated.
    setenv("VOXA_QOS_PROFILES", path("missing.xml").c_str(), 1);
    property_.skip_default_files = DDS_BOOLEAN_FALSE;
    log_.clear();
    EXPECT_EQ(newParser(), nullptr);
    EXPECT_TRUE(log_.contains("load group url=" + path("missing.xml"))) << log_.text();
}

// Two candidates for the shipped file exist, in xml three levels above a/b/c and in
// a/resource/xml, whose parent is two levels up. The first found ends the search, so just one of
// them may load, while the user's file is read in addition.
TEST_F(CfgFileParserTest, DefaultFilesAreReadOnlyForTheRoutingServiceAndFirstFoundWins) {
    writeFile("xml/QEL_ROUTING_SERVICE.xml", "<dds><routing_service name=\"First\"/></dds>");
    writeFile("a/resource/xml/QEL_ROUTING_SERVICE.xml",
              "<dds><routing_service name=\"Second\"/></dds>");
    writeFile("USER_ROUTING_SERVICE.xml", "<dds><routing_service name=\"User\"/></dds>");
    std::filesystem::create_directories(path("a/b/c"));
    const std::string exeDir = path("a/b/c");
    property_.skip_default_files = DDS_BOOLEAN_FALSE;

    // "First" comes from the xml directory although a/resource/xml lies nearer to a/b/c, so the
    // order of the search decides and not the distance. Swapping that order would change which
    // shipped services a user gets.
    ROUTERCfgFileParser *routing = newParser(3, exeDir.c_str());
    ASSERT_NE(routing, nullptr) << log_.text();
    EXPECT_NE(find(routing, "First"), nullptr);
    EXPECT_EQ(find(routing, "Second"), nullptr);
    EXPECT_NE(find(routing, "User"), nullptr);

    // A VOXAHOME without the profile file is skipped silently.
    setenv("VOXAHOME", path("a").c_str(), 1);
    // Directory and property are the same as before; what differs is the first argument, 4 instead
    // of 3. The null root shows that neither the shipped nor the user's routing service file was
    // read.
    ROUTERCfgFileParser *recording = newParser(4, exeDir.c_str());
    ASSERT_NE(recording, nullptr);
    EXPECT_EQ(recording->_xmlRoot, nullptr);

    // Skipping default files leaves the configuration tree empty, yet the built-in QoS profiles
    // must still resolve, so they can't depend on those files.
    property_.skip_default_files = DDS_BOOLEAN_TRUE;
    ROUTERCfgFileParser *skipping = newParser(3, exeDir.c_str());
    ASSERT_NE(skipping, nullptr);
    EXPECT_EQ(skipping->_xmlRoot, nullptr);
    EXPECT_NE(DDS_QosProvider_lookup_profile(skipping->_xmlDdsQosRoot,
                                             "BuiltinQosLib::Generic.StrictReliable"),
              nullptr);
}

TEST_F(CfgFileParserTest, PreprocessingStylesheetFromTheUserEnvironment) {
    // The first template copies everything unchanged. The second matches the name attribute of a
    // routing_service more specifically, so it takes precedence there and writes "Renamed"
    // instead.
    const std::string xslt = writeFile("rename.xsl", R"xml(<xsl:stylesheet version="1.0"
        xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
      <xsl:template match="@*|node()"><xsl:copy><xsl:apply-templates select="@*|node()"/></xsl:copy></xsl:template>
      <xsl:template match="routing_service/@name"><xsl:attribute name="name">Renamed</xsl:attribute></xsl:template>
    </xsl:stylesheet>)xml");
    setUserVariable("preprocess.xslt.path", xslt.c_str());
    ROUTERCfgFileParser *parser = newParser();
    ASSERT_TRUE(loadString(parser, "<dds><routing_service name=\"S\"/></dds>")) << log_.text();
    // Finding "Renamed" and not "S" shows that the stylesheet ran before entities were entered
    // under their names. Doing it later would leave the old name in the tree.
    EXPECT_NE(find(parser, "Renamed"), nullptr);
    EXPECT_EQ(find(parser, "S"), nullptr);
}

TEST_F(CfgFileParserTest, RegistryWalkAndEntityLookUp) {
    ROUTERCfgFileParser *parser = newParser();
    ASSERT_NE(parser, nullptr);
    registerRecorder(parser, kEntityTags);
    log_.clear();
    // The recorder already holds "session", so this registration must return null and log the
    // clash, leaving the first extension in force. The next lookups confirm that and show that
    // tags are matched with regard to case.
    EXPECT_EQ(ROUTERCfgFileParser_registerExtension(
                  parser, "session",
                  [](ROUTERCfgFileParser *, QELXMLUTILSObject *) -> void * { return nullptr; },
                  nullptr, [](void *) {}),
              nullptr);
    EXPECT_TRUE(log_.contains("an extension already exists with name=session"));
    ASSERT_NE(ROUTERCfgFileParser_lookUpExtension(parser, "session"), nullptr);
    EXPECT_EQ(ROUTERCfgFileParser_lookUpExtension(parser, "Session"), nullptr);

    ASSERT_TRUE(loadString(parser, R"xml(<dds><routing_service name="S"><domain_route name="D">
      <session name="A">
        <route name="R"><input name="I"/><output name="O"/></route>
        <auto_route name="AR"><input name="T"/></auto_route>
      </session></domain_route></routing_service></dds>)xml"));
    ASSERT_NE(ROUTERCfgFileParser_loadService(parser, "S"), nullptr);
    const std::vector<std::string> expected = {"new routing_service S",
                                               "new domain_route D",
                                               "new session A",
                                               "new route R",
                                               "new input I",
                                               "setUp I",
                                               "new output O",
                                               "setUp O",
                                               "setUp R",
                                               "new auto_route AR",
                                               "new input T",
                                               "setUp T",
                                               "setUp AR",
                                               "setUp A",
                                               "setUp D",
                                               "setUp S"};
    EXPECT_EQ(events(), expected);
    // Selecting again walks nothing.
    ASSERT_NE(ROUTERCfgFileParser_loadService(parser, "S"), nullptr);
    EXPECT_EQ(events().size(), expected.size());

    QELXMLUTILSObject *service = find(parser, "S");
    struct Case {
        const char *path;
        DDS_UnsignedLong kind;
    };
    // Paths are relative to the service, and the empty path yields the service itself with kind 0.
    // The kind depends on the parent as well as on the tag: an input is 6 beneath a route but 8
    // beneath an auto_route.
    const Case cases[] = {{"", 0},           {"D", 1},          {"D::A", 3},
                          {"D::A::R", 5},    {"D::A::AR", 4},   {"D::A::R::I", 6},
                          {"D::A::R::O", 7}, {"D::A::AR::T", 8}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // 99 lies outside the expected range of 0 to 8, so a kind that was not written would show
        // up in the comparison.
        DDS_UnsignedLong kind = 99;
        EXPECT_NE(ROUTERCfgFileParser_findEntity(service, &kind, c.path), nullptr);
        EXPECT_EQ(kind, c.kind);
    }
    DDS_UnsignedLong kind = 99;
    EXPECT_EQ(ROUTERCfgFileParser_findEntity(service, &kind, "D::Nothing"), nullptr);
    // A path that leads nowhere leaves the caller's kind untouched, so callers must test the
    // returned pointer before using it.
    EXPECT_EQ(kind, 99u);

    // Selecting something that is no service.
    ASSERT_TRUE(loadString(parser, "<dds><plugin_library name=\"Lib\"/></dds>"));
    log_.clear();
    // "Lib" exists at the top level but has the wrong tag, "S::D" exists but is nested, and "Nope"
    // doesn't exist. All three give null, and the log names the offending tag for the first.
    EXPECT_EQ(ROUTERCfgFileParser_loadService(parser, "Lib"), nullptr);
    EXPECT_TRUE(log_.contains("<plugin_library>")) << log_.text();
    EXPECT_EQ(ROUTERCfgFileParser_loadService(parser, "S::D"), nullptr);
    EXPECT_EQ(ROUTERCfgFileParser_loadService(parser, "Nope"), nullptr);

    // Deletion runs children first.
    events().clear();
    ROUTERCfgFileParser_deleteEntity(parser, find(parser, "S::D::A::R"));
    EXPECT_EQ(events(), (std::vector<std::string>{"delete I", "delete O", "delete R"}));
}

TEST_F(CfgFileParserTest, QosGettersTopicFilterAndTypeCodes) {
    ROUTERCfgFileParser *parser = newParser();
    // The two inputs refer to the same profile and differ in the filter: the first has none and
    // relies on the topic passed by the caller, the second carries topic_filter "B". The types are
    // split over two blocks for the lookups at the end.
    ASSERT_TRUE(loadString(parser, R"xml(<dds>
  <types><module name="M"><struct name="S"><member name="x" type="long"/></struct></module></types>
  <types><struct name="Second"><member name="y" type="long"/></struct></types>
  <qos_library name="L">
    <qos_profile name="P">
      <datareader_qos topic_filter="A*"><history><depth>4</depth></history></datareader_qos>
      <datareader_qos><history><depth>1</depth></history></datareader_qos>
    </qos_profile>
  </qos_library>
  <routing_service name="S">
    <domain_route name="D">
      <participant name="p">
        <domain_id>0</domain_id>
        <participant_qos><participant_name><name>Named</name></participant_name></participant_qos>
      </participant>
      <session name="X">
        <publisher_qos><partition><name><element>Part</element></name></partition></publisher_qos>
        <topic_route name="R">
          <input participant="p"><datareader_qos base_name="L::P"/></input>
          <input name="Filtered" participant="p"><datareader_qos base_name="L::P" topic_filter="B"/></input>
        </topic_route>
      </session>
    </domain_route>
  </routing_service>
</dds>)xml"))
        << log_.text();
    QELXMLUTILSObject *route = find(parser, "S::D::X::R");
    ASSERT_NE(route, nullptr);
    QELXMLUTILSObject *input = QELXMLUTILSObject_getFirstChildWithTag(route, "input");
    QELXMLUTILSObject *filtered = QELXMLUTILSObject_getChildWithName(route, "Filtered");
    ASSERT_NE(filtered, nullptr);

    DDS_DataReaderQos reader;
    DDS_DataReaderQos_initialize(&reader);
    // This input has no filter of its own, so the caller's "Apple" is matched against "A*" and
    // selects depth 4.
    ASSERT_EQ(ROUTERCfgFileParser_getDataReaderQos(&reader, input, "Apple"), 1) << log_.text();
    EXPECT_EQ(reader.history.depth, 4);
    // The element's own filter wins over the caller's.
    ASSERT_EQ(ROUTERCfgFileParser_getDataReaderQos(&reader, filtered, "Apple"), 1);
    // Here "B" takes the place of "Apple". It doesn't match "A*", so the profile's unfiltered
    // entry with depth 1 applies.
    EXPECT_EQ(reader.history.depth, 1);
    // No QoS child: the record stays as it is.
    reader.history.depth = 42;
    // The domain route has no reader QoS child, which counts as success and not as an error. The
    // 42 set just before proves that the record wasn't reset to defaults.
    ASSERT_EQ(ROUTERCfgFileParser_getDataReaderQos(&reader, find(parser, "S::D"), "Apple"), 1);
    EXPECT_EQ(reader.history.depth, 42);
    DDS_DataReaderQos_finalize(&reader);

    DDS_DomainParticipantQos participant;
    DDS_DomainParticipantQos_initialize(&participant);
    ASSERT_EQ(ROUTERCfgFileParser_getParticipantQos(&participant, find(parser, "S::D::p")), 1);
    EXPECT_STREQ(participant.participant_name.name, "Named");
    DDS_DomainParticipantQos_finalize(&participant);
    DDS_PublisherQos publisher;
    DDS_PublisherQos_initialize(&publisher);
    ASSERT_EQ(ROUTERCfgFileParser_getPublisherQos(&publisher, find(parser, "S::D::X")), 1);
    ASSERT_EQ(publisher.partition.name._length, 1);
    EXPECT_STREQ(publisher.partition.name._contiguous_buffer[0], "Part");
    DDS_PublisherQos_finalize(&publisher);

    // Update: the QoS element carries the live record, and unmentioned values stay.
    QELXMLUTILSObject *qosElement = QELXMLUTILSObject_getFirstChildWithTag(input, "datareader_qos");
    // With the base profile gone, the live record attached below is what the result builds on;
    // otherwise the profile's values would mix into it.
    QELXMLUTILSObject_removeAttribute(qosElement, "base_name");
    DDS_DataReaderQos live;
    DDS_DataReaderQos_initialize(&live);
    // 77 occurs nowhere in the document, so finding it in the result shows that the value was
    // carried over from the live record.
    live.resource_limits.max_samples = 77;
    ASSERT_EQ(QELXMLUTILSObject_setUserData(qosElement, &live), 1);
    DDS_DataReaderQos updated;
    DDS_DataReaderQos_initialize(&updated);
    ASSERT_EQ(ROUTERCfgFileParser_getDataReaderQos(&updated, input, "T"), 1) << log_.text();
    EXPECT_EQ(updated.resource_limits.max_samples, 77);
    // base_name was removed above, so finding it again would mean that the read had left a
    // reference to its generated profile on the element.
    EXPECT_EQ(QELXMLUTILSObject_getAttribute(qosElement, "base_name"), nullptr);
    // The record is detached from the element before live is finalized, so the element isn't left
    // referring to a finalized record.
    QELXMLUTILSObject_clearUserData(qosElement);
    DDS_DataReaderQos_finalize(&updated);
    DDS_DataReaderQos_finalize(&live);
    DDS_XMLObject *library =
        DDS_XMLObject_get_child(parser->_xmlDdsQosRoot, ROUTER_XML_ENTITIES_QOS_LIBRARY_NAME);
    EXPECT_EQ(DDS_XMLObject_get_first_child(library), nullptr);

    // Types are looked up by their name including modules, and the type code bears that full name.
    // A module alone is no type and gives null, as do an unknown name and a type from the second
    // types block.
    const DDS_TypeCode *type = ROUTERCfgFileParser_lookUpTypeCode(parser, "M::S");
    ASSERT_NE(type, nullptr);
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    EXPECT_STREQ(DDS_TypeCode_name(type, &ex), "M::S");
    EXPECT_EQ(ROUTERCfgFileParser_lookUpTypeCode(parser, "M"), nullptr);
    EXPECT_EQ(ROUTERCfgFileParser_lookUpTypeCode(parser, "Second"), nullptr);
    EXPECT_EQ(ROUTERCfgFileParser_lookUpTypeCode(parser, "None"), nullptr);
}

TEST_F(CfgFileParserTest, TheDomGuardTakesTheMutexOncePerScope) {
    ROUTERCfgFileParser *parser = newParser();
    {
        // The constructor already takes the mutex, so the calls below cover each repeat: take
        // while held and leave while not held both succeed without changing anything. The scope
        // ends with the mutex held, which leaves it to the destructor to give it back.
        ROUTERXmlDomGuard dom(parser, ROUTER_SUBMODULE_MASK_PARSER);
        ASSERT_TRUE(dom.held());
        EXPECT_TRUE(dom.take());
        EXPECT_TRUE(dom.leave());
        EXPECT_TRUE(dom.leave());
        EXPECT_TRUE(dom.take());
    }
    // Given back once: another thread can take it now.
    std::thread([&] {
        // Checked from another thread because, with a recursive mutex, the original thread could
        // succeed even if a hold had been left over. The join keeps parser alive for the lambda,
        // which captures it by reference.
        ROUTERXmlDomGuard dom(parser, ROUTER_SUBMODULE_MASK_PARSER);
        EXPECT_TRUE(dom.held());
    }).join();
    // Without a parser there is no DOM to hold.
    ROUTERXmlDomGuard none(nullptr, ROUTER_SUBMODULE_MASK_PARSER);
    // Construction doesn't fail outright; the outcome shows in held() and in the log, so code
    // using the guard has to test held() before it touches the tree.
    EXPECT_FALSE(none.held());
    EXPECT_TRUE(log_.contains("lock XML DOM")) << log_.text();
}

TEST_F(CfgFileParserTest, UpdateTargetAttributeIsNeverTrusted) {
    ROUTERCfgFileParser *parser = newParser();
    registerRecorder(parser, kEntityTags);
    // Switched off so that schema validation can't refuse the attribute first and the parser's own
    // handling of it is what gets tested.
    property_.enforce_xsd_validation = DDS_BOOLEAN_FALSE;
    ASSERT_TRUE(loadString(parser, "<dds><routing_service name=\"S\"><domain_route name=\"D\">"
                                   "<session name=\"A\" qel_xml_object_update=\"0xdeadbeef\"/>"
                                   "</domain_route></routing_service></dds>"))
        << log_.text();
    QELXMLUTILSObject *live = find(parser, "S::D::A");
    ASSERT_NE(live, nullptr);
    // The attribute must be gone after loading and must not have set a target, since an address
    // written in a document says nothing about a real element.
    EXPECT_EQ(QELXMLUTILSObject_getAttribute(live, ROUTER_XML_SUPPORT_UPDATE_TARGET_ATTR_NAME),
              nullptr);
    EXPECT_EQ(ROUTERXmlObject_getUpdateTarget(live), nullptr);
    // Gives the session its extension object, which the comparison with the copy's target further
    // down needs. It also shows that a service whose text contained such an address can be built.
    ASSERT_NE(ROUTERCfgFileParser_loadService(parser, "S"), nullptr);

    // An entity of the same name is a duplicate; an update copy stands beside its target.
    QELXMLUTILSObject *parent = QELXMLUTILSObject_getParent(live);
    log_.clear();
    // An ordinary load under the same parent is bound by the rule of unique names, and the refused
    // element must not remain as a sibling of the first.
    EXPECT_EQ(ROUTERCfgFileParser_loadEntity(parser, parent, "<session name=\"A\"/>"), nullptr);
    EXPECT_TRUE(log_.contains("an entity named \"A\" already exists")) << log_.text();
    EXPECT_EQ(QELXMLUTILSObject_getNextSibling(live), nullptr);

    // The copy updates the element it was built for, whatever address a snippet names.
    char forged[64];
    // Uses the address of a real element, the parent, instead of an arbitrary number. If the text
    // were followed, the copy's target would come out as parent and the comparison with live would
    // fail.
    std::snprintf(forged, sizeof forged, "%p", static_cast<void *>(parent));
    QELXMLUTILSObject *copy = ROUTERCfgFileParser_parseUpdate(
        parser, live, (std::string("<session qel_xml_object_update=\"") + forged + "\"/>").c_str());
    ASSERT_NE(copy, nullptr) << log_.text();
    EXPECT_EQ(ROUTERXmlObject_getUpdateTarget(copy), live);
    EXPECT_EQ(QELXMLUTILSObject_getAttribute(copy, ROUTER_XML_SUPPORT_UPDATE_TARGET_ATTR_NAME),
              nullptr);
    // The snippet has no name, so the copy takes over "A" from its target. Both then stand under
    // one parent with the same name, which is allowed for an update copy alone.
    EXPECT_STREQ(QELXMLUTILSObject_getName(copy), "A");
    EXPECT_EQ(ROUTERXmlObject_getUpdateTargetExtensionObject(copy),
              QELXMLUTILSObject_getUserData(live));
    // Deleting the copy must affect neither the target nor its place in the tree: live stays, has
    // no sibling again and isn't itself marked as an update.
    ROUTERCfgFileParser_deleteEntity(parser, copy);
    EXPECT_EQ(ROUTERXmlObject_getUpdateTarget(live), nullptr);
    EXPECT_EQ(QELXMLUTILSObject_getNextSibling(live), nullptr);
}

TEST(CfgFileParserValidationRootTest, RootTagsByEntityAndParent) {
    struct Case {
        const char *tag;
        const char *parent;
        int update;
        const char *expected;
    };
    // An input or output takes its parent's tag as a prefix, so the same tag has several schema
    // roots. A dds_ tag selects the topic variant of the parent: dds_output in auto_route gives
    // auto_topic_route_output. The update flag appends "_update", a session ignores its parent,
    // and a tag without a root, such as processor, gives null.
    const Case cases[] = {
        {"session", "domain_route", 1, "session_update"},
        {"routing_service", "dds", 0, "routing_service"},
        {"dds_output", "auto_route", 0, "auto_topic_route_output"},
        {"output", "auto_route", 0, "auto_route_output"},
        {"input", "topic_route", 0, "topic_route_input"},
        {"input", "route", 1, "route_input_update"},
        {"dds_input", "route", 0, "topic_route_input"},
        {"input", "auto_topic_route", 1, "auto_topic_route_input_update"},
        {"processor", "route", 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " in " + c.parent);
        const char *result = ROUTERCfgFileParser_findValidationRootTag(c.tag, c.parent, c.update);
        if (c.expected == nullptr) {
            EXPECT_EQ(result, nullptr);
        } else {
            EXPECT_STREQ(result, c.expected);
        }
    }
}

// A refused first document leaves nothing behind, also when a stylesheet transformed it first.
TEST_F(CfgFileParserTest, RefusedFirstDocumentLeavesNoRootBehindAfterAStylesheet) {
    // This stylesheet changes nothing, so the refusal below is due to the duplicate S alone. Its
    // purpose is to have the document pass through a transformation, whose result also has to be
    // discarded on failure.
    const std::string xslt = writeFile("identity.xsl", R"xml(<xsl:stylesheet version="1.0"
        xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
      <xsl:template match="@*|node()"><xsl:copy><xsl:apply-templates select="@*|node()"/></xsl:copy></xsl:template>
    </xsl:stylesheet>)xml");
    setUserVariable("preprocess.xslt.path", xslt.c_str());
    ROUTERCfgFileParser *parser = newParser();
    ASSERT_NE(parser, nullptr) << log_.text();
    EXPECT_FALSE(loadString(
        parser, "<dds><routing_service name=\"S\"/><routing_service name=\"S\"/></dds>"));
    EXPECT_EQ(parser->_xmlRoot, nullptr);
    // The next load has to start from an empty state: T is found, and no S from the refused
    // document turns up beside it.
    ASSERT_TRUE(loadString(parser, "<dds><routing_service name=\"T\"/></dds>")) << log_.text();
    EXPECT_EQ(find(parser, "S"), nullptr);
    EXPECT_NE(find(parser, "T"), nullptr);
}

} // namespace
} // namespace qel::router::testing
