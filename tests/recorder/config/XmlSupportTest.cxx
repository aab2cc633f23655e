/*
 * Loads configurations through XmlSupport and follows them through variable expansion, validation,
 * merging and the transformation into a document the engine can load. ROLES holds a sample service
 * for each of three roles, and service(), document() and variables() build the files that the
 * tests write through the fixture. Loaders are built from the fixture's property_, so settings
 * have to be made before a loader is created. Those settings stay in force for later loads in the
 * same test unless they are changed or property_ is replaced. Failures are checked through the
 * exception and, where the detail is reported there, through log_.
 */
#include "LoaderFixture.hpp"
#include "apputils/ServiceException.hpp"
#include "recorder/config/XmlService.hpp"
#include "recorder/config/XmlStorage.hpp"

#include <cstdlib>

using namespace qel::recording::config;
using qel::apputils::ServiceException;
using qel::recording::ApplicationRoleKind;
using qel::recording::testing::LoaderFixture;

namespace {

// Ties an application role to the user default file written for it, the tag of its service element
// and a sample service text.
struct Role {
    ApplicationRoleKind kind;
    const char *user_file;
    const char *service_tag;
    // A service of the role; "%s" is its name, "$(TOPIC)" and "$(DOMAIN)" are expanded.
    const char *service;
};

// Other tests pick rows by position, ROLES[0] for recording and ROLES[2] for the converter, so
// reordering the rows changes what they test.
const Role ROLES[] = {
    {ApplicationRoleKind::RECORD_APPLICATION, "USER_RECORDING_SERVICE.xml", "recording_service",
     "<recording_service name='%s'><domain_participant name='P'><domain_id>$(DOMAIN)</domain_id>"
     "</domain_participant><session name='S' default_participant_ref='P'><topic name='$(TOPIC)'>"
     "<registered_type_name>T</registered_type_name></topic></session></recording_service>"},
    {ApplicationRoleKind::REPLAY_APPLICATION, "USER_REPLAY_SERVICE.xml", "replay_service",
     "<replay_service name='%s'><storage><sqlite><database_dir>rec</database_dir></sqlite>"
     "</storage><domain_participant name='P'><domain_id>$(DOMAIN)</domain_id>"
     "</domain_participant><session name='S' default_participant_ref='P'><topic name='$(TOPIC)'>"
     "<registered_type_name>T</registered_type_name></topic></session></replay_service>"},
    {ApplicationRoleKind::CONVERTER_APPLICATION, "USER_CONVERTER.xml", "converter",
     "<converter name='%s'><input_storage><sqlite><database_dir>rec</database_dir></sqlite>"
     "</input_storage><output_storage><sqlite><fileset><workspace_dir>out</workspace_dir>"
     "</fileset></sqlite></output_storage><domain_participant name='P'><domain_id>$(DOMAIN)"
     "</domain_id></domain_participant><session name='S' default_participant_ref='P'>"
     "<topic name='$(TOPIC)'><registered_type_name>T</registered_type_name></topic></session>"
     "</converter>"},
};

std::string service(const Role &role, const std::string &name) {
    std::string text = role.service;
    // The 2 is the length of "%s". Only the first marker is replaced, and a text without one makes
    // replace throw std::out_of_range.
    return text.replace(text.find("%s"), 2, name);
}

std::string document(const std::string &body) {
    return "<?xml version='1.0'?>\n<dds>\n" + body + "\n</dds>\n";
}

std::string variables(const std::string &name, const std::string &value) {
    // Name and value are inserted as they are, so they must not contain characters that XML would
    // need escaped.
    return "<configuration_variables><element><name>" + name + "</name><value>" + value +
           "</value></element></configuration_variables>";
}

} // namespace

class XmlSupportTest : public LoaderFixture {};

// Each role: the shipped default file, the user default file and a ';'-separated list whose
// second file uses variables defined in the user file and in the list's first file; every
// document validated, then transformed into a configuration the engine loads.
TEST_F(XmlSupportTest, LoadsDefaultUserAndListedFilesOfEveryRole) {
    for (const Role &role : ROLES) {
        // The tag is added to failure messages, since the same assertions run for each role.
        SCOPED_TRACE(role.service_tag);
        std::string from_user = service(role, "FromUser");
        // The user file gets a literal topic because TOPIC is defined only in first.xml, which
        // comes later; the 8 is the length of "$(TOPIC)".
        from_user.replace(from_user.find("$(TOPIC)"), 8, "UserTopic");
        // DOMAIN is defined ahead of the service that uses it in this file, and is used again by
        // second.xml.
        write_file(role.user_file, document(variables("DOMAIN", "7") + from_user));
        // This file contributes a variable and no service, so Listed can only get its topic name
        // if definitions carry over between files.
        write_file("first.xml", document(variables("TOPIC", "Squares")));
        write_file("second.xml", document(service(role, "Listed")));
        // A fresh property keeps the settings of the previous role out of this pass.
        property_ = qel::recording::ServiceProperty();
        // The list mixes a bare file name with the result of path(), so both forms have to be
        // resolved.
        property_.application_role(role.kind).cfg_file("first.xml;" + path("second.xml"));
        XmlSupport support(property_);
        ASSERT_NO_THROW(support.parse_and_process_config_files(property_));
        ASSERT_NE(support.xml_root(), nullptr);

        QELXMLUTILSObject *shipped = XmlSupport::look_up_service(support.xml_root(), "default");
        ASSERT_NE(shipped, nullptr) << "the shipped default file was not loaded";
        EXPECT_EQ(XmlSupport::application_role(shipped), role.kind);
        QELXMLUTILSObject *listed = XmlSupport::look_up_service(support.xml_root(), "Listed");
        // The later lookups start from this element, so a missing service must end the test here.
        ASSERT_NE(listed, nullptr);
        EXPECT_NE(XmlSupport::look_up_service(support.xml_root(), "FromUser"), nullptr);
        // Both variables reached the later file.
        EXPECT_NE(QELXMLUTILSObject_lookUp(listed, "S::Squares"), nullptr);
        const QELXMLUTILSObject *participant = XmlService::get_participant_by_name(listed, "P");
        // The 7 comes from the user default file, through $(DOMAIN) in second.xml.
        EXPECT_EQ(XmlParticipantEntities::get_domain_id(participant), 7u);

        const std::string text = router_text(support);
        // Whatever the role, the service becomes a routing_service element that keeps its name.
        EXPECT_NE(text.find("<routing_service name=\"Listed\""), std::string::npos);
        // The one transformed text holds both services, and the engine is asked for each by name.
        EXPECT_TRUE(engine_loads(text, "Listed")) << text;
        EXPECT_TRUE(engine_loads(text, "default")) << text;
    }
}

TEST_F(XmlSupportTest, ExpansionFailureNamesTheVariable) {
    // The recording sample uses both $(DOMAIN) and $(TOPIC), and nothing has defined them yet.
    write_file("uses.xml", document(service(ROLES[0], "R")));
    try {
        load(ApplicationRoleKind::RECORD_APPLICATION, "uses.xml");
        // Reached only if the load did not throw; without it a load that succeeds would go
        // unnoticed until the log check.
        FAIL();
    } catch (const ServiceException &e) {
        // The exception tells only which stage failed; the name of the variable has to be looked
        // for in the log.
        EXPECT_STREQ(e.what(), "process_loaded_xml_files:parse user environment failure");
    }
    EXPECT_TRUE(log_.contains("DOMAIN")) << log_.text();
    // The user environment defines them too.
    property_.user_environment()["DOMAIN"] = "3";
    property_.user_environment()["TOPIC"] = "Env";
    // The file is unchanged, so the user environment alone makes this second load succeed.
    const auto support = load(ApplicationRoleKind::RECORD_APPLICATION, "uses.xml");
    EXPECT_NE(QELXMLUTILSObject_lookUp(support->xml_root(), "R::S::Env"), nullptr);
}

TEST_F(XmlSupportTest, ValidationErrorsNameTheFileAndLine) {
    const std::string file = write_file(
        "bad.xml", "<dds>\n<recording_service name='R'>\n<session name='S'>\n"
                   "<topic name='T'><registered_type_name>X</registered_type_name>"
                   "<unknown_child/></topic>\n</session>\n</recording_service>\n</dds>\n");
    try {
        load(ApplicationRoleKind::RECORD_APPLICATION, file);
        FAIL();
    } catch (const ServiceException &e) {
        EXPECT_NE(std::string(e.what()).find("validation of file \"" + file + "\" failure"),
                  std::string::npos)
            << e.what();
    }
    // The exception names the file, while the position inside it appears in the log as file, line
    // and a colon.
    EXPECT_TRUE(log_.contains(file + ":4:")) << log_.text();

    // Without validation the same document is merged.
    property_.enforce_xsd_validation(false);
    EXPECT_NE(load(ApplicationRoleKind::RECORD_APPLICATION, file)->xml_root(), nullptr);
}

TEST_F(XmlSupportTest, ParseAndMergeFailures) {
    // The service element is never closed, so this is not well-formed XML and fails whether or not
    // validation is on.
    write_file("broken.xml", "<dds><recording_service name='R'></dds>");
    EXPECT_THROW(load(ApplicationRoleKind::RECORD_APPLICATION, "broken.xml"), ServiceException);
    EXPECT_THROW(load(ApplicationRoleKind::RECORD_APPLICATION, "missing.xml"), ServiceException);

    // A loader keeps what it merged before a failure.
    write_file("good.xml", document(variables("A", "1")));
    // With default files ignored, good.xml is the only document that can account for the tree
    // found after the failure.
    property_.application_role(ApplicationRoleKind::RECORD_APPLICATION).ignore_default_files(true);
    XmlSupport support(property_);
    support.parse_file("good.xml");
    EXPECT_THROW(support.parse_file("broken.xml"), ServiceException);
    EXPECT_NE(support.xml_root(), nullptr);

    const std::string text = document(service(ROLES[0], "Str"));
    // The array points into the buffer of text, which therefore has to stay alive and unchanged
    // until the strings are parsed.
    const char *pieces[] = {text.c_str()};
    // The sample service needs both variables, so they are set before the loader is built from
    // property_.
    property_.user_environment()["DOMAIN"] = "1";
    property_.user_environment()["TOPIC"] = "T";
    XmlSupport strings(property_);
    strings.parse_string_array(pieces, 1);
    EXPECT_NE(XmlSupport::look_up_service(strings.xml_root(), "Str"), nullptr);
}

TEST_F(XmlSupportTest, RolesLookUpsAndTables) {
    property_.application_role(ApplicationRoleKind::INDEX_APPLICATION);
    // The constructor itself refuses the index role; no file has to be parsed first.
    EXPECT_THROW(XmlSupport support(property_), ServiceException);

    property_.application_role(ApplicationRoleKind::RECORD_APPLICATION).ignore_default_files(true);
    XmlSupport empty(property_);
    // With no file listed and the defaults ignored, parsing succeeds and leaves a null root. The
    // failure comes only when a transformation is asked for.
    empty.parse_and_process_config_files(property_);
    EXPECT_EQ(empty.xml_root(), nullptr);
    EXPECT_THROW(empty.transform_to_router_xml(), ServiceException);

    property_.user_environment()["DOMAIN"] = "1";
    property_.user_environment()["TOPIC"] = "T";
    write_file("two.xml", document(service(ROLES[0], "R") + service(ROLES[2], "C")));
    // Validation is off for this document, which places a converter beside a recording service.
    property_.enforce_xsd_validation(false);
    const auto support = load(ApplicationRoleKind::RECORD_APPLICATION, "two.xml");
    // The role comes from the element's tag, not from the loader.
    QELXMLUTILSObject *converter = XmlSupport::look_up_service(support->xml_root(), "C");
    ASSERT_NE(converter, nullptr);
    EXPECT_EQ(XmlSupport::application_role(converter), ApplicationRoleKind::CONVERTER_APPLICATION);
    // The session R::S exists, but the lookup returns services only, so it gives null just as an
    // unknown name does.
    EXPECT_EQ(XmlSupport::look_up_service(support->xml_root(), "R::S"), nullptr);
    EXPECT_EQ(XmlSupport::look_up_service(support->xml_root(), "Nothing"), nullptr);

    // An empty tag and resource mean that the role has no such entity. A converter, for example,
    // has a storage entry but none for participants.
    const struct {
        ApplicationRoleKind role;
        EntityKind kind;
        const char *tag;
        const char *resource;
    } table[] = {
        {ApplicationRoleKind::RECORD_APPLICATION, EntityKind::SERVICE, "recording_service",
         "recording_services"},
        {ApplicationRoleKind::REPLAY_APPLICATION, EntityKind::SERVICE, "replay_service",
         "replay_services"},
        {ApplicationRoleKind::CONVERTER_APPLICATION, EntityKind::SERVICE, "converter",
         "converters"},
        {ApplicationRoleKind::RECORD_APPLICATION, EntityKind::PARTICIPANT, "domain_participant",
         "domain_participants"},
        {ApplicationRoleKind::CONVERTER_APPLICATION, EntityKind::PARTICIPANT, "", ""},
        {ApplicationRoleKind::REPLAY_APPLICATION, EntityKind::TOPIC_GROUP, "topic_group",
         "topic_groups"},
        {ApplicationRoleKind::CONVERTER_APPLICATION, EntityKind::STORAGE, "storage", "storage"},
        {ApplicationRoleKind::INDEX_APPLICATION, EntityKind::TOPIC, "", ""},
    };
    for (const auto &row : table) {
        EXPECT_EQ(XmlSupport::entity_tag_name(row.kind, row.role), row.tag);
        const auto &resources = XmlSupport::entity_kind_to_resource_map(row.role);
        const auto found = resources.find(row.kind);
        // A kind missing from the map is compared as an empty string, so one check serves rows
        // with and without a resource.
        EXPECT_EQ(found != resources.end() ? found->second : std::string(), row.resource);
        // The reverse map is checked only for rows that have a resource; at() throws if the name
        // is missing, which also fails the test.
        if (*row.resource != '\0') {
            EXPECT_EQ(XmlSupport::resource_kind_to_entity_map(row.role).at(row.resource), row.kind);
        }
    }
}
