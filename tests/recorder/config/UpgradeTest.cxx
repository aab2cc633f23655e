/*
 * Converts legacy recorder and replay documents and checks the result by loading it again as an
 * ordinary configuration. upgrade() runs the whole path: it writes the legacy text, transforms it,
 * writes the new document to a second file and returns a loader for that file. The assertions
 * therefore see what a service would read, not the converter's own tree. Some checks also search
 * log_ for the warnings expected along the way. The last test covers a legacy document that must
 * be refused.
 */
#include "LoaderFixture.hpp"
#include "apputils/ServiceException.hpp"
#include "recorder/config/XmlService.hpp"
#include "recorder/config/XmlStorage.hpp"
#include "xml/Parser.h"

using namespace qel::recording::config;
using qel::apputils::ServiceException;
using qel::recording::ApplicationRoleKind;
using qel::recording::XmlConverterRoleKind;
using qel::recording::testing::LoaderFixture;

class UpgradeTest : public LoaderFixture {
protected:
    // The upgraded document, loaded again as a configuration of `role` with validation on.
    std::unique_ptr<XmlSupport> upgrade(XmlConverterRoleKind kind, ApplicationRoleKind role,
                                        const std::string &legacy) {
        write_file("legacy.xml", legacy);
        // Default files are ignored so that the legacy document is the only input of the
        // conversion.
        property_.application_role(ApplicationRoleKind::XML_CONVERTER_APPLICATION)
            .xml_converter_role(kind)
            .ignore_default_files(true)
            .cfg_file("legacy.xml");
        // The order matters here: property_ is completed before the loader is built from it, and
        // the document is parsed before it is transformed.
        XmlSupport converter(property_);
        converter.parse_and_process_config_files(property_);
        const std::shared_ptr<QELXMLUTILSObject> upgraded = converter.transform_to_recorder_xml();
        // The string holder returned by the conversion is a temporary that lives until the end of
        // this statement, long enough for write_file to read its text.
        write_file("upgraded.xml", XmlSupport::convert_xml_to_string(upgraded.get()).get());
        // Only the text on disk passes from the converter to the second loader; the converter and
        // its tree are gone once this returns.
        return load(role, "upgraded.xml");
    }
};

TEST_F(UpgradeTest, RecorderConfigurationsBecomeRecordingServices) {
    const auto support = upgrade(
        XmlConverterRoleKind::RECORD_CONVERT, ApplicationRoleKind::RECORD_APPLICATION,
        "<dds><recorder name='Old'><verbosity>3</verbosity><auto_start>0</auto_start>"
        "<remote_access><remote_access_domain>9</remote_access_domain></remote_access>"
        "<recorder_database><database_name>old.dat</database_name>"
        "<max_file_size>1000</max_file_size><overwrite>true</overwrite>"
        "<sqlite_pragmas>x</sqlite_pragmas></recorder_database>"
        "<domain name='D0'><domain_id>4</domain_id>"
        "<deserialize_mode>QELDDS_DESERIALIZEMODE_ALWAYS</deserialize_mode></domain>"
        "<domain name='D1'/>"
        "<domain_group name='DG'><domains>D0</domains><topic_type>Shape</topic_type></domain_group>"
        "<domain_group name='Any'><domains>D*</domains></domain_group>"
        "<record_group name='RG'><domain_ref>D0</domain_ref><topic_expr>Sq*</topic_expr>"
        "<topic_expr>Ci*</topic_expr></record_group></recorder></dds>");
    QELXMLUTILSObject *service = XmlSupport::look_up_service(support->xml_root(), "Old");
    ASSERT_NE(service, nullptr);
    // The legacy auto_start of 0 comes out as a disabled service.
    EXPECT_EQ(attribute(service, "enabled"), "false");
    const StorageProperty storage = XmlService::get_storage(service);
    ASSERT_TRUE(storage.has_fileset_storage());
    // The legacy text names no storage format; JSON_SQLITE is expected with D0 set to always
    // deserialize and D1 giving no mode.
    EXPECT_EQ(storage.sqlite_fileset_storage().storage_format(),
              qel::recording::storage::EStorageFormat::JSON_SQLITE());
    // The old file name is kept as a prefix and an automatic number is appended to it.
    EXPECT_EQ(storage.sqlite_fileset_storage().filename_expression(), "old.dat_%auto:0%");
    EXPECT_EQ(storage.sqlite_fileset_storage().rollover_property().file_size_limit().size_in_bytes(),
              1000);
    EXPECT_EQ(XmlParticipantEntities::get_domain_id(XmlService::get_participant_by_name(service, "D0")),
              4u);
    // Group DG lists D0 by its exact name, so its topic type is found inside that participant.
    EXPECT_NE(QELXMLUTILSObject_lookUp(service, "D0::Shape"), nullptr);
    // No session appears in the legacy text; the record group is expected inside one named
    // "Session".
    QELXMLUTILSObject *group = QELXMLUTILSObject_lookUp(service, "Session::RG");
    ASSERT_NE(group, nullptr);
    // The two topic_expr elements are joined with a comma in document order.
    EXPECT_EQ(child_text(group, ALLOW_TOPIC_FILTER_TAG), "Sq*,Ci*");
    // "D*" is the pattern used by group Any, which is expected to be reported, unlike DG with its
    // exact name.
    for (const char *warning : {"\"verbosity\"", "'sqlite_pragmas'", "D*", "deserialize"}) {
        EXPECT_TRUE(log_.contains(warning)) << warning << "\n" << log_.text();
    }
}

TEST_F(UpgradeTest, ReplayConfigurationsKeepTheirFirstDatabase) {
    const auto support = upgrade(
        XmlConverterRoleKind::REPLAY_CONVERT, ApplicationRoleKind::REPLAY_APPLICATION,
        "<dds><replay_service name='OldReplay'><auto_exit>true</auto_exit>"
        "<time_control><start_mode>MANUAL</start_mode><rate>2</rate>"
        "<begin_time><sec>5</sec></begin_time></time_control>"
        "<replay_database name='First'><filename>rec/old.dat</filename>"
        "<domain name='D'><domain_id>2</domain_id></domain>"
        "<replay_topic name='RT'><input><topic_name>In</topic_name><type_name>T</type_name>"
        "<domain_ref>D</domain_ref></input><output><topic_name>Out</topic_name>"
        "<domain_ref>D</domain_ref></output></replay_topic></replay_database>"
        "<replay_database name='Second'><filename>b</filename></replay_database>"
        "</replay_service></dds>");
    QELXMLUTILSObject *service = XmlSupport::look_up_service(support->xml_root(), "OldReplay");
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(attribute(service, "enabled"), "false");
    const StorageProperty storage = XmlService::get_storage(service);
    ASSERT_TRUE(storage.has_legacy_storage());
    // The path is that of the first database; the second one, with file name "b", is only reported
    // in the log.
    EXPECT_EQ(storage.legacy_storage().file_path(), "rec/old.dat");
    // This has to be an ASSERT because the next line indexes element 0.
    ASSERT_EQ(storage.legacy_storage().domain_mapping().size(), 1u);
    EXPECT_EQ(storage.legacy_storage().domain_mapping()[0].participant_domain_id(), 2u);
    EXPECT_EQ(XmlService::get_playback_property(service).rate(), 2.0);
    // Five seconds become 5 * 1,000,000,000 nanoseconds, a value too large for 32 bits.
    EXPECT_EQ(XmlService::get_time_range_property(service).begin_timestamp(), 5000000000LL);
    QELXMLUTILSObject *group = QELXMLUTILSObject_lookUp(service, "Session::RT");
    ASSERT_NE(group, nullptr);
    // Input and output topics differ, and the filter takes the input name "In", not "Out".
    EXPECT_EQ(child_text(group, ALLOW_TOPIC_FILTER_TAG), "In");
    for (const char *warning : {"Second is left out", "'auto_exit'", "the input names are used"}) {
        EXPECT_TRUE(log_.contains(warning)) << warning << "\n" << log_.text();
    }
}

TEST_F(UpgradeTest, LegacyDocumentsAreValidatedAndLoadNoDefaultFiles) {
    // ignore_default_files is not set in this test, so a user file is put in place to show that
    // the converter role does not mention it in the log.
    write_file("USER_RECORDING_SERVICE.xml", "<dds/>");
    write_file("bad.xml", "<dds><recorder name='R'><unknown/></recorder></dds>");
    property_.application_role(ApplicationRoleKind::XML_CONVERTER_APPLICATION).cfg_file("bad.xml");
    XmlSupport converter(property_);
    EXPECT_THROW(converter.parse_and_process_config_files(property_), ServiceException);
    EXPECT_FALSE(log_.contains("USER_RECORDING_SERVICE.xml"));
    // After the failed parse the loader also refuses the transformation to a router document.
    EXPECT_THROW(converter.transform_to_router_xml(), ServiceException);
}
