// Entities added, updated, deleted and saved through the parser, as remote administration does:
// snippets, update copies, the four save modes, saving into files and listing services.
#include "CfgTestSupport.hpp"

#include "router/config/CfgFileDomainRoute.h"
#include "router/config/CfgFilePluginLibrary.h"
#include "router/config/CfgFileService.h"
#include "router/config/CfgFileSession.h"
#include "xml/SaveContext.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qel::router::testing {
namespace {

using CfgFileParserEntityTest = CfgTest;

// Service "S" with domain route "D" (participants "1" and "2", session "Sess" holding topic
// route "T"), a second service "Other", a service named "default" and a plug-in library.
const char *const kServices = R"xml(<dds>
  <plugin_library name="First"/>
  <plugin_library name="Second"/>
  <routing_service name="S">
    <annotation><documentation>the service</documentation></annotation>
    <domain_route name="D">
      <participant name="1"><domain_id>0</domain_id></participant>
      <participant name="2"><domain_id>1</domain_id></participant>
      <session name="Sess">
        <topic_route name="T">
          <input name="in" participant="1"><topic_name>Square</topic_name>
            <registered_type_name>Shape</registered_type_name></input>
          <output name="out" participant="2"><topic_name>Square</topic_name>
            <registered_type_name>Shape</registered_type_name></output>
        </topic_route>
      </session>
    </domain_route>
  </routing_service>
  <routing_service name="Other"/>
  <routing_service name="default"/>
</dds>
)xml";

// Saves an element into memory and returns the text. With document true the output is a whole
// document, XML declaration included; with false it is the element alone. EXPECT is used because
// gtest's fatal assertions need a function that returns void.
std::string saved(const QELXMLUTILSObject *element, ROUTERCfgFileParserSaveMode mode,
                  bool document = true) {
    struct QELXMLSaveContext context;
    EXPECT_EQ(QELXMLSaveContext_initializeString(&context), 1);
    if (document) {
        ROUTERCfgFileParser_saveDocument(element, &context, mode);
    } else {
        ROUTERCfgFileParser_saveObject(element, &context, mode);
    }
    EXPECT_EQ(context.error, 0);
    // Copied into a string before the context is finalized, so the result does not depend on the
    // context's buffer. A null buffer becomes an empty text.
    std::string text = context.sout != nullptr ? context.sout : "";
    QELXMLSaveContext_finalize(&context);
    return text;
}

bool has(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// Reads the file in one go; a file that cannot be opened gives an empty string, not an error.
std::string fileText(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts each test from the loaded document with the objects of service S built. Two kinds of path
// are in use: element() takes the full path, such as S::D::Sess, while look-ups through service_
// start below the service, as in D::Sess.
class CfgFileParserEntities : public CfgFileParserEntityTest {
protected:
    void SetUp() override {
        CfgFileParserEntityTest::SetUp();
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use service_
        // without checking it for null.
        ASSERT_TRUE(load(kServices)) << log_.text();
        service_ = static_cast<ROUTERCfgFileService *>(loadService());
        ASSERT_NE(service_, nullptr) << log_.text();
    }
    // The document as it stands, with no service filtered out; tests compare or search it to see
    // what a call did to the elements.
    std::string all() {
        return saved(parser()->_xmlRoot, ROUTER_XML_SUPPORT_ALL_SERVICES_SAVE_MODE);
    }

    ROUTERCfgFileService *service_ = nullptr;
};

// Adds one entity at three depths: a domain route under the service, a session under D and a topic
// route under that new session. Finding them through service_ without another loadService shows
// that loadEntity builds the objects along with the elements.
TEST_F(CfgFileParserEntities, EntitiesAddedFromSnippetsGetTheirObjectsAndAreSaved) {
    QELXMLUTILSObject *domainRoute = ROUTERCfgFileParser_loadEntity(
        parser(), element("S"),
        "<domain_route name=\"D2\"><participant name=\"p\"><domain_id>7</domain_id>"
        "</participant></domain_route>");
    ASSERT_NE(domainRoute, nullptr) << log_.text();
    ROUTERCfgFileDomainRoute *added = ROUTERCfgFileService_findDomainRoute(service_, "D2");
    ASSERT_NE(added, nullptr);
    // Element and object belong together: the user data of the returned element is the very object
    // the service finds by name.
    EXPECT_EQ(QELXMLUTILSObject_getUserData(domainRoute), added);

    QELXMLUTILSObject *session =
        ROUTERCfgFileParser_loadEntity(parser(), element("S::D"), "<session name=\"S2\"/>");
    ASSERT_NE(session, nullptr) << log_.text();
    EXPECT_NE(ROUTERCfgFileService_findSession(service_, "D::S2"), nullptr);

    // The parent is the element returned by the previous call, so an entity added at run time can
    // take children at once. Participants 1 and 2 are those of the enclosing route D.
    QELXMLUTILSObject *route = ROUTERCfgFileParser_loadEntity(
        parser(), session,
        "<topic_route name=\"R\"><input name=\"i\" participant=\"1\"><topic_name>Circle"
        "</topic_name><registered_type_name>Shape</registered_type_name></input>"
        "<output name=\"o\" participant=\"2\"><topic_name>Circle</topic_name>"
        "<registered_type_name>Shape</registered_type_name></output></topic_route>");
    ASSERT_NE(route, nullptr) << log_.text();
    ROUTERCfgFileTopicRoute *routeObject =
        ROUTERCfgFileService_findTopicRoute(service_, "D::S2::R");
    ASSERT_NE(routeObject, nullptr);
    // The topic_name of the input becomes the stream name of the port object.
    EXPECT_STREQ(ROUTERCfgFileTopicRoute_getFirstInputStreamPort(routeObject)->streamName,
                 "Circle");

    const std::string text = all();
    EXPECT_TRUE(has(text, "<domain_route name=\"D2\">")) << text;
    EXPECT_TRUE(has(text, "<session name=\"S2\">")) << text;
    EXPECT_TRUE(has(text, "<topic_name>Circle</topic_name>")) << text;
}

// Follows an update through its steps: parseUpdate builds a copy from the live route and the
// snippet, the update function merges it into the live route, and the copy is deleted. Object and
// saved text are then checked separately.
TEST_F(CfgFileParserEntities, TopicRouteUpdateThroughTheParserReachesObjectAndDocument) {
    ROUTERCfgFileTopicRoute *live = route("T");
    ASSERT_NE(live, nullptr);
    QELXMLUTILSObject *copy = ROUTERCfgFileParser_parseUpdate(
        parser(), element("S::D::Sess::T"),
        "<topic_route><periodic_action><sec>4</sec><nanosec>0</nanosec></periodic_action>"
        "</topic_route>");
    ASSERT_NE(copy, nullptr) << log_.text();
    auto *update = static_cast<ROUTERCfgFileTopicRoute *>(QELXMLUTILSObject_getUserData(copy));
    // The copy starts from the live settings.
    EXPECT_STREQ(ROUTERCfgFileTopicRoute_getFirstInputStreamPort(update)->streamName, "Square");
    DDS_Long updated = 0;
    // The return value reports success, while the first argument tells whether the live object
    // took new settings. Here that is 1, since the period of 4 seconds is new to the route.
    ASSERT_EQ(ROUTERCfgFileTopicRoute_update(&updated, live, update), 1) << log_.text();
    EXPECT_EQ(updated, 1);
    // Deleted before the checks, so the live route has to hold the new period on its own.
    ROUTERCfgFileParser_deleteEntity(parser(), copy);

    EXPECT_EQ(live->_parent.periodicActionPeriod.sec, 4);
    // T is the last child of its session, so a copy left behind after it would show up as a next
    // sibling.
    EXPECT_EQ(QELXMLUTILSObject_getNextSibling(element("S::D::Sess::T")), nullptr);
    const std::string text = all();
    EXPECT_TRUE(has(text, "<sec>4</sec>")) << text;
    // The snippet did not mention the input, so finding its topic shows that the merge keeps what
    // an update leaves out.
    EXPECT_TRUE(has(text, "<topic_name>Square</topic_name>")) << text;
    EXPECT_EQ(text.find("qel_xml_object_update"), std::string::npos);
}

// Deleting the element must also remove the objects of the session and of the route inside it,
// which is why the look-ups through service_ are repeated afterwards. The enclosing domain route
// and its participants stay.
TEST_F(CfgFileParserEntities, DeletedSessionTakesItsSubtreeAlong) {
    ASSERT_NE(ROUTERCfgFileService_findTopicRoute(service_, "D::Sess::T"), nullptr);
    ROUTERCfgFileParser_deleteEntity(parser(), element("S::D::Sess"));
    EXPECT_EQ(ROUTERCfgFileService_findSession(service_, "D::Sess"), nullptr);
    EXPECT_EQ(ROUTERCfgFileService_findTopicRoute(service_, "D::Sess::T"), nullptr);
    EXPECT_NE(ROUTERCfgFileService_findDomainRoute(service_, "D"), nullptr);
    const std::string text = all();
    // The search is case-sensitive, so "Sess" matches the session's name and not a session tag.
    // "Square" occurs nowhere but in the deleted topic route.
    EXPECT_FALSE(has(text, "Sess")) << text;
    EXPECT_FALSE(has(text, "Square")) << text;
    EXPECT_TRUE(has(text, "<participant name=\"2\">")) << text;
}

// The modes differ in which services they keep: S and Other without "default", S alone as the one
// that was loaded, or all three. Each result then goes through a new parser to show that a
// filtered document is still complete enough to load.
TEST_F(CfgFileParserEntities, SaveModesFilterTheSavedElementsChildrenAndReloadToTheSameObjects) {
    QELXMLUTILSObject *root = parser()->_xmlRoot;
    const std::string exceptDefault =
        saved(root, ROUTER_XML_SUPPORT_ALL_SERVICE_EXCEPT_DEFAULT_SAVE_MODE);
    const std::string loadedOnly = saved(root, ROUTER_XML_SUPPORT_LOADED_SERVICE_ONLY_SAVE_MODE);
    const std::string everything = saved(root, ROUTER_XML_SUPPORT_ALL_SERVICES_SAVE_MODE);
    // Searching backwards from position 0 and expecting 0 tests that the text starts with the XML
    // declaration.
    EXPECT_EQ(exceptDefault.rfind("<?xml version=\"1.0\"?>\n", 0), 0u);
    EXPECT_TRUE(has(exceptDefault, "name=\"Other\"") && !has(exceptDefault, "name=\"default\""))
        << exceptDefault;
    EXPECT_TRUE(!has(loadedOnly, "name=\"Other\"") && !has(loadedOnly, "name=\"default\""))
        << loadedOnly;
    EXPECT_TRUE(has(everything, "name=\"Other\"") && has(everything, "name=\"default\""))
        << everything;
    for (const std::string *text : {&exceptDefault, &loadedOnly, &everything}) {
        // The filter concerns services; plug-in libraries are kept in these three modes.
        EXPECT_TRUE(has(*text, "<plugin_library name=\"Second\"")) << *text;
    }
    // A session's own settings, without its routes.
    const std::string session =
        saved(element("S::D::Sess"), ROUTER_XML_SUPPORT_EXCLUDE_CHILDREN_RESOURCES, false);
    EXPECT_TRUE(has(session, "<session name=\"Sess\">")) << session;
    EXPECT_FALSE(has(session, "topic_route")) << session;

    // Each saved document loads again, with the schema, into the same objects.
    for (const std::string *text : {&exceptDefault, &loadedOnly, &everything}) {
        SCOPED_TRACE(*text);
        // A parser of its own for each text, so nothing found below can come from the document the
        // fixture loaded.
        ROUTERCfgFileParser *again = newParser();
        ASSERT_TRUE(loadString(again, *text)) << log_.text();
        auto *service =
            static_cast<ROUTERCfgFileService *>(ROUTERCfgFileParser_loadService(again, "S"));
        ASSERT_NE(service, nullptr) << log_.text();
        ROUTERCfgFileTopicRoute *reloaded =
            ROUTERCfgFileService_findTopicRoute(service, "D::Sess::T");
        ASSERT_NE(reloaded, nullptr);
        EXPECT_STREQ(ROUTERCfgFileTopicRoute_getFirstOutputStreamPort(reloaded)->streamName,
                     "Square");
        EXPECT_STREQ(
            QELXMLUTILSObject_getDocumentation(QELXMLUTILSObject_lookUp(again->_xmlRoot, "S")),
            "the service");
        // The reloaded document holds just what the first mode let through, so saving it
        // unfiltered must give the same text, character for character.
        EXPECT_EQ(saved(again->_xmlRoot, ROUTER_XML_SUPPORT_ALL_SERVICES_SAVE_MODE), *text);
    }
}

// An auto topic route is configuration and belongs in the file; a topic route generated from it
// for one topic is run-time state and does not. The generated route exists during the three saves,
// so leaving it out is the work of the save itself.
TEST_F(CfgFileParserEntities, GeneratedRoutesAreNeverSaved) {
    ASSERT_NE(
        ROUTERCfgFileParser_loadEntity(parser(), element("S::D::Sess"),
                                       "<auto_topic_route name=\"AR\"><input participant=\"1\"/>"
                                       "<output participant=\"2\"/></auto_topic_route>"),
        nullptr)
        << log_.text();
    ROUTERCfgFileTopicRoute *generated = ROUTERCfgFileAutoTopicRoute_createTopicRouteConfiguration(
        autoRoute("AR"), "Circle", "Shape");
    ASSERT_NE(generated, nullptr) << log_.text();
    for (ROUTERCfgFileParserSaveMode mode :
         {ROUTER_XML_SUPPORT_ALL_SERVICE_EXCEPT_DEFAULT_SAVE_MODE,
          ROUTER_XML_SUPPORT_LOADED_SERVICE_ONLY_SAVE_MODE,
          ROUTER_XML_SUPPORT_ALL_SERVICES_SAVE_MODE}) {
        const std::string text = saved(parser()->_xmlRoot, mode);
        EXPECT_TRUE(has(text, "name=\"AR\"")) << text;
        // The generated route would show by its name, formed from the auto route's name and the
        // topic: AR and Circle.
        EXPECT_FALSE(has(text, "AR@Circle")) << text;
    }
    // Deleted after the loop; earlier, the saves would have had no generated route to leave out.
    EXPECT_EQ(ROUTERCfgFileAutoTopicRoute_deleteTopicRouteConfiguration(generated), 1);
}

// Puts the same escaped text in three places: an attribute value, a documentation text and a
// property value. Loading must turn it into the raw form and saving must escape it again. For a<b,
// a save that wrote the sign as it is would produce a document the second parser could not load.
TEST_F(CfgFileParserEntityTest, MarkupInNamesAndTextsSurvivesSaveAndReload) {
    const struct {
        const char *label;
        const char *raw;     // as it stands in the value
        const char *escaped; // as written in the document
    } cases[] = {
        {"quote", "say \"hi\"", "say &quot;hi&quot;"},
        {"less-than", "a<b", "a&lt;b"},
        {"ampersand", "x&y", "x&amp;y"},
        {"all", "<&\">", "&lt;&amp;&quot;&gt;"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        freshParser();
        ASSERT_TRUE(load(std::string("<dds><routing_service name=\"") + c.escaped +
                         "\"><annotation><documentation>" + c.escaped +
                         "</documentation></annotation><domain_route name=\"D\"><participant "
                         "name=\"1\"><domain_id>0</domain_id><participant_qos><property><value>"
                         "<element><name>k</name><value>" +
                         c.escaped +
                         "</value></element></value></property></participant_qos></participant>"
                         "</domain_route></routing_service></dds>"))
            << log_.text();
        const std::string text =
            saved(parser()->_xmlRoot, ROUTER_XML_SUPPORT_ALL_SERVICES_SAVE_MODE);
        ROUTERCfgFileParser *again = newParser();
        ASSERT_TRUE(loadString(again, text)) << text << log_.text();
        QELXMLUTILSObject *service =
            QELXMLUTILSObject_getFirstChildWithTag(again->_xmlRoot, "routing_service");
        ASSERT_NE(service, nullptr);
        EXPECT_STREQ(QELXMLUTILSObject_getName(service), c.raw);
        EXPECT_STREQ(QELXMLUTILSObject_getDocumentation(service), c.raw);
        // The service is asked for by its raw name, so names are compared after unescaping and not
        // as written in the file.
        ASSERT_NE(ROUTERCfgFileParser_loadService(again, c.raw), nullptr) << log_.text();
        // A second save must match the first. If saving escaped an ampersand that was already
        // escaped, the text would grow with each round. This comparison also covers the property
        // value, which is not read back directly.
        EXPECT_EQ(saved(again->_xmlRoot, ROUTER_XML_SUPPORT_ALL_SERVICES_SAVE_MODE), text);
    }
}

// Covers a save that succeeds and two that fail, and afterwards checks the directory for leftovers
// and the first result for damage.
TEST_F(CfgFileParserEntities, SavingIntoAFileReplacesItWhole) {
    // The target already exists with another service, so the save has to replace a file and not
    // just create one.
    const std::string target =
        writeFile("saved/cfg.xml", "<dds><routing_service name=\"Old\"/></dds>");
    ASSERT_EQ(
        ROUTERCfgFileParser_saveDocumentToFile(parser()->_xmlRoot, target.c_str(),
                                               ROUTER_XML_SUPPORT_LOADED_SERVICE_ONLY_SAVE_MODE),
        1)
        << log_.text();
    const std::string text = fileText(target);
    // Equality with the text saved in memory rules out remains of the old content, such as the
    // service named Old.
    EXPECT_EQ(text, saved(parser()->_xmlRoot, ROUTER_XML_SUPPORT_LOADED_SERVICE_ONLY_SAVE_MODE));
    ROUTERCfgFileParser *again = newParser();
    ASSERT_EQ(ROUTERCfgFileParser_loadUrlGroup(again, target.c_str()), 1) << log_.text();
    EXPECT_NE(ROUTERCfgFileParser_loadService(again, "S"), nullptr) << log_.text();

    // A save that cannot complete leaves what was there and no temporary file behind.
    std::filesystem::create_directories(path("saved/dir.xml"));
    log_.clear();
    EXPECT_EQ(ROUTERCfgFileParser_saveDocumentToFile(parser()->_xmlRoot,
                                                     path("saved/dir.xml").c_str(),
                                                     ROUTER_XML_SUPPORT_ALL_SERVICES_SAVE_MODE),
              0);
    EXPECT_TRUE(log_.contains("replace configuration file")) << log_.text();
    // Here the enclosing directory does not exist, so there is nowhere to write the file.
    EXPECT_EQ(ROUTERCfgFileParser_saveDocumentToFile(parser()->_xmlRoot,
                                                     path("missing/cfg.xml").c_str(),
                                                     ROUTER_XML_SUPPORT_ALL_SERVICES_SAVE_MODE),
              0);
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(path("saved"))) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    // Any temporary file still there would add an entry to the list.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"cfg.xml", "dir.xml"}));
    EXPECT_EQ(fileText(target), text);
}

// The rows fail at different stages: parsing the text, matching the tag, finding the entity in a
// whole document, schema validation, the name check, and building the objects. The outcome is the
// same for each: a null result, a telling message and an unchanged document.
TEST_F(CfgFileParserEntities, RefusedSnippetsLeaveTheConfigurationAsItWas) {
    // Taken once before the loop, so a change left by any row also fails the comparison in the
    // rows after it.
    const std::string before = all();
    const struct {
        const char *label;
        bool update;
        const char *path; // the target of an update, the parent of a new entity
        const char *snippet;
        const char *message;
    } cases[] = {
        {"not XML", true, "S::D::Sess::T", "<topic_route>", "parse XML snippet string"},
        {"update of another tag", true, "S::D::Sess::T", "<route/>",
         "target update element has different tag"},
        {"update of an entity the document lacks", true, "S::D::Sess::T",
         "<dds><routing_service name=\"S\"/></dds>", "entity \"::S::D::Sess::T\" not found"},
        {"update naming itself", true, "S::D::Sess", "<session name=\"Sess\"/>",
         "validation of <session_update> failure"},
        {"update of what updates cannot carry", true, "S::D",
         "<domain_route><session name=\"X\"/></domain_route>",
         "validation of <domain_route_update> failure"},
        {"unknown entity", false, "S::D", "<bogus name=\"B\"/>", "unexpected tag <bogus>"},
        {"invalid entity", false, "S::D", "<session name=\"X\"><no_such_setting/></session>",
         "validation of <session> failure"},
        {"duplicate name", false, "S::D", "<session name=\"Sess\"/>",
         "an entity named \"Sess\" already exists"},
        {"entity whose objects refuse it", false, "S::D::Sess",
         "<topic_route name=\"R\"><input name=\"i\" participant=\"nobody\"/></topic_route>",
         "nobody"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        log_.clear();
        // Looked up anew for each row, which also shows that the target or parent has survived the
        // refusals before it.
        QELXMLUTILSObject *at = element(c.path);
        ASSERT_NE(at, nullptr);
        QELXMLUTILSObject *result = c.update
                                        ? ROUTERCfgFileParser_parseUpdate(parser(), at, c.snippet)
                                        : ROUTERCfgFileParser_loadEntity(parser(), at, c.snippet);
        EXPECT_EQ(result, nullptr);
        EXPECT_TRUE(log_.contains(c.message)) << log_.text();
        // The last row matters most here: its snippet is refused for naming an unknown
        // participant, which is a matter for the objects, so the new element must not stay in the
        // document.
        EXPECT_EQ(all(), before);
    }
    // The saved text speaks for the elements; this look-up shows that the objects have survived
    // too.
    EXPECT_NE(ROUTERCfgFileService_findTopicRoute(service_, "D::Sess::T"), nullptr);
}

// An update may arrive as a whole document. The parser then takes from it the element at the live
// element's own path, here S, D, Sess, and makes the copy from that element alone.
TEST_F(CfgFileParserEntities, WholeDocumentUpdatePicksTheLiveElementsNamesake) {
    QELXMLUTILSObject *copy = ROUTERCfgFileParser_parseUpdate(
        parser(), element("S::D::Sess"),
        "<dds><routing_service name=\"S\"><domain_route name=\"D\"><session name=\"Sess\">"
        "<property><value><element><name>k</name><value>v</value></element></value></property>"
        "</session></domain_route></routing_service></dds>");
    ASSERT_NE(copy, nullptr) << log_.text();
    // The copy remembers which live element it is meant for.
    EXPECT_EQ(ROUTERXmlObject_getUpdateTarget(copy), element("S::D::Sess"));
    // The live session has no property element, so this one must come from the snippet.
    EXPECT_NE(QELXMLUTILSObject_getFirstChildWithTag(copy, "property"), nullptr);
    // The copy was never merged; deleting it drops the update.
    ROUTERCfgFileParser_deleteEntity(parser(), copy);
}

// Uses the plain fixture, as it needs one parser with nothing loaded and one loaded from a file
// whose path appears in the listing. No service is loaded as an object beforehand, so the listing
// works from the document alone.
TEST_F(CfgFileParserEntityTest, AvailableConfigurationsAreListed) {
    const std::string file = writeFile("services.xml", kServices);
    ROUTERCfgFileParser *empty = newParser();
    ::testing::internal::CaptureStdout();
    ROUTERCfgFileParser_printAvailableConfig(empty);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Available configurations:\nNo configurations found\n");

    ROUTERCfgFileParser *loaded = newParser();
    ASSERT_EQ(ROUTERCfgFileParser_loadUrlGroup(loaded, file.c_str()), 1) << log_.text();
    ::testing::internal::CaptureStdout();
    ROUTERCfgFileParser_printAvailableConfig(loaded);
    // A service with documentation is printed with a colon and its text on an indented line of its
    // own, as for S. The other two have none and get a space before the path.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Available configurations:\n- S:(" + file +
                                                            ")\n\tthe service\n- Other (" + file +
                                                            ")\n- default (" + file + ")\n");
}

// Walks from First to Second and then to null, although routing services follow in the document,
// so the walk does not run on into other elements. Asking for a tag the document lacks gives null
// from the start.
TEST_F(CfgFileParserEntities, PluginLibrariesAreWalkedInDocumentOrder) {
    ROUTERCfgFilePluginLibrary *first =
        ROUTERCfgFileParser_getFirstPluginLibrary(parser(), "plugin_library");
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->name, "First");
    ROUTERCfgFilePluginLibrary *second = ROUTERCfgFileParser_getNextPluginLibrary(parser(), first);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->name, "Second");
    EXPECT_EQ(ROUTERCfgFileParser_getNextPluginLibrary(parser(), second), nullptr);
    EXPECT_EQ(ROUTERCfgFileParser_getFirstPluginLibrary(parser(), "adapter_library"), nullptr);
}

} // namespace
} // namespace qel::router::testing
