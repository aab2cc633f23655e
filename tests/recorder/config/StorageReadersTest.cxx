/*
 * Checks how storage settings are read from XML into a StorageProperty for the recording, replay
 * and converter services. Small helpers wrap a storage fragment in a complete document, XmlSnippet
 * parses it, and XmlService turns the service element into a property whose flags tell the storage
 * kind and direction. The tests go from the defaults through the accepted forms to the refused
 * ones. Refusals are compared by message where there is one, because the message names the reader,
 * and often the line, that a user needs to find the mistake.
 */
#include "XmlSnippet.hpp"
#include "apputils/ServiceException.hpp"
#include "dds/core/Exception.hpp"
#include "recorder/config/XmlService.hpp"
#include "recorder/config/XmlStorage.hpp"

#include <gtest/gtest.h>

using namespace qel::recording::config;
using qel::apputils::ServiceException;
using qel::recording::ApplicationRoleKind;
using qel::recording::storage::EStorageFormat;
using qel::recording::testing::XmlSnippet;

namespace {
std::string in_dds(const std::string &body) {
    return "<dds>" + body + "</dds>";
}
std::string record(const std::string &storage) {
    return in_dds("<recording_service name='R'>" + storage + "</recording_service>");
}
// Declares participant A in domain 3 and participant B without a domain. The legacy domain mapping
// test relies on both: A must resolve to 3, and B to the default 0.
std::string replay(const std::string &storage) {
    return in_dds("<replay_service name='P'><domain_participant name='A'><domain_id>3</domain_id>"
               "</domain_participant><domain_participant name='B'/>" +
               storage + "</replay_service>");
}
// The property is returned by value, so it can outlive the call but not be referenced past the
// statement unless the caller stores it.
StorageProperty storage_of(const XmlSnippet &xml, const char *service_tag) {
    return XmlService::get_storage(xml.find(service_tag));
}
} // namespace

// A property built without any XML must select no storage kind at all, while its nested values are
// already usable. The readers' results for empty elements are compared with these same defaults
// further down.
TEST(StorageProperty, Defaults) {
    const StorageProperty property;
    EXPECT_FALSE(property.has_plugin_storage() || property.has_fileset_storage() ||
                 property.has_legacy_storage() || property.has_flush_period() ||
                 property.buffering_mode_enabled() || property.is_output_storage());
    EXPECT_EQ(property.max_samples_per_read(), 1024);
    EXPECT_FALSE(property.instance_indexing().enabled());
    EXPECT_EQ(property.instance_indexing().timestamp_kinds(), InstanceIndexingTimestamps::RECEPTION);
    const SqliteOutputFileSetProperty &output = property.sqlite_fileset_storage();
    EXPECT_EQ(output.exec_dir_expression(), "%ts%");
    EXPECT_EQ(output.filename_expression(), "qel_recorder_default_%auto:0%.db");
    EXPECT_FALSE(output.rollover_property().enabled());
    EXPECT_EQ(output.rollover_property().file_size_limit().size(), 0u);
    // The unit matters even while the size is 0: a limit given without a unit is counted in
    // megabytes, as the rollover test shows with a plain 10.
    EXPECT_EQ(output.rollover_property().file_size_limit().size_unit(), SizeUnit::MEGABYTES);
    // An absent time limit is told apart from a limit of zero by is_present.
    EXPECT_FALSE(output.rollover_property().time_limit().is_present());
    EXPECT_EQ(output.overwrite_policy(), OverwritePolicyKind::OVERWRITE);
    EXPECT_EQ(output.storage_format(), EStorageFormat::XCDR_AUTO());
    EXPECT_EQ(output.sqlite_init_string(), "PRAGMA SYNCHRONOUS = OFF; PRAGMA JOURNAL_MODE = DELETE;");
    EXPECT_EQ(property.sqlite_input_storage().database_dir(), "");

    // Kind setters leave exactly one kind flag.
    StorageProperty switched;
    // Goes through three kinds on one object, since a stale flag only shows when a setter follows
    // another. The property still reads as output after the plug-in storage has replaced the file
    // set.
    switched.sqlite_fileset_storage(SqliteOutputFileSetProperty());
    switched.plugin_storage(PluginStorageProperty());
    EXPECT_TRUE(switched.is_output_storage());
    EXPECT_TRUE(switched.has_plugin_storage());
    EXPECT_FALSE(switched.has_fileset_storage());
    switched.legacy_storage(LegacyStorageProperty());
    EXPECT_TRUE(switched.has_legacy_storage());
    EXPECT_FALSE(switched.has_plugin_storage());
}

// A single file is expressed as a file set: the directory part becomes the workspace, the
// execution directory is empty and the last component is the file name. With "data/run/rec.db" and
// the suffix "dat" this gives "data/run" and "rec.dat", so the suffix replaces an extension. With
// "archive" and "db" it is appended. An empty fileset keeps the default expressions, but an empty
// execution_dir_expression element overrides "%ts%" with nothing.
TEST(StorageReaders, SingleFileAndFileSetForms) {
    const struct {
        const char *sqlite;
        const char *workspace;
        const char *exec_dir;
        const char *file_name;
    } cases[] = {
        {"<file>data/run/rec.db</file><file_suffix>dat</file_suffix>", "data/run", "", "rec.dat"},
        // Without a suffix the name stays as the user wrote it.
        {"<file>rec.db</file>", "", "", "rec.db"},
        {"<file>archive</file><file_suffix>db</file_suffix>", "", "", "archive.db"},
        {"<file>/abs/x.db</file>", "/abs", "", "x.db"},
        {"<file>archive</file>", "", "", "archive"},
        {"<fileset/>", "", "%ts%", "qel_recorder_default_%auto:0%.db"},
        {"<fileset><workspace_dir>w</workspace_dir><execution_dir_expression/>"
         "<filename_expression>f_%auto:2%.db</filename_expression></fileset>",
         "w", "", "f_%auto:2%.db"},
    };
    for (const auto &c : cases) {
        XmlSnippet xml(record(std::string("<storage><sqlite>") + c.sqlite + "</sqlite></storage>"));
        const StorageProperty property = storage_of(xml, "recording_service");
        EXPECT_TRUE(property.has_fileset_storage()) << c.sqlite;
        EXPECT_TRUE(property.is_output_storage()) << c.sqlite;
        // Binding a reference is fine here because the property it comes from is a named object
        // that lives to the end of the loop body.
        const SqliteOutputFileSetProperty &output = property.sqlite_fileset_storage();
        EXPECT_EQ(output.workspace_dir(), c.workspace) << c.sqlite;
        EXPECT_EQ(output.exec_dir_expression(), c.exec_dir) << c.sqlite;
        EXPECT_EQ(output.filename_expression(), c.file_name) << c.sqlite;
    }
    // A file name without any component is refused by name.
    XmlSnippet empty(record("<storage><sqlite><file>//</file></sqlite></storage>"));
    // Splitting "//" leaves no file name to record into, so the reader throws instead of falling
    // back to the default name.
    EXPECT_THROW(storage_of(empty, "recording_service"), ServiceException);
}

// Reads every rollover setting at once, with the format in lower case and the policy in upper
// case.
TEST(StorageReaders, RolloverFormatsAndPolicies) {
    XmlSnippet xml(record(
        "<storage><sqlite><storage_format>json_sqlite</storage_format>"
        "<overwrite_policy_kind>DO_NOT_TOUCH</overwrite_policy_kind>"
        "<fileset><rollover><enabled>true</enabled>"
        "<file_size_limit unit='kilobytes'>10</file_size_limit>"
        "<time_limit start_time='23:05:07.5+01:00'><hours>2</hours></time_limit>"
        "</rollover></fileset></sqlite></storage>"));
    // Takes a copy, because the property returned by storage_of is a temporary that is gone at the
    // end of this statement.
    const SqliteOutputFileSetProperty output =
        storage_of(xml, "recording_service").sqlite_fileset_storage();
    EXPECT_EQ(output.storage_format(), EStorageFormat::JSON_SQLITE());
    EXPECT_EQ(output.overwrite_policy(), OverwritePolicyKind::DO_NOT_TOUCH);
    const SqliteRolloverProperty &rollover = output.rollover_property();
    EXPECT_TRUE(rollover.enabled());
    // Units are decimal: 10 kilobytes are 10 * 1000 = 10000 bytes, not 10240.
    EXPECT_EQ(rollover.file_size_limit().size_in_bytes(), 10000);
    EXPECT_TRUE(rollover.time_limit().is_present());
    EXPECT_EQ(rollover.time_limit().hours(), 2);
    // The time limit gives only hours, so days stay 0 while the limit as a whole counts as
    // present.
    EXPECT_EQ(rollover.time_limit().days(), 0u);
    EXPECT_TRUE(rollover.first_time().is_present());
    // The hour is taken as written. The "+01:00" offset does not shift 23 to 22, and the seconds
    // "07.5" give 7.
    EXPECT_EQ(rollover.first_time().hour(), 23);
    EXPECT_EQ(rollover.first_time().second(), 7);

    // The same elements with their details left out: an empty format means the automatic one, and
    // a size without a unit is in megabytes, so 10 becomes 10 * 1000000 bytes.
    XmlSnippet plain(record("<storage><sqlite><storage_format/><fileset><rollover>"
                            "<file_size_limit>10</file_size_limit></rollover></fileset>"
                            "</sqlite></storage>"));
    const SqliteOutputFileSetProperty defaults =
        storage_of(plain, "recording_service").sqlite_fileset_storage();
    EXPECT_EQ(defaults.storage_format(), EStorageFormat::XCDR_AUTO());
    EXPECT_EQ(defaults.rollover_property().file_size_limit().size_in_bytes(), 10000000);
}

TEST(StorageReaders, Refusals) {
    const struct {
        const char *storage;
        const char *error; // "" for an UnsupportedError
    } cases[] = {
        {"<storage><sqlite><fileset><rollover>\n<file_size_limit>-3</file_size_limit>"
         "</rollover></fileset></sqlite></storage>",
         "get_file_size_limit:line 2: illegal value for <file_size_limit>"},
        {"<storage><sqlite><fileset><rollover>\n<enabled>maybe</enabled>"
         "</rollover></fileset></sqlite></storage>",
         "get_enabled:line 2: illegal value for <enabled>"},
        // A read of no samples would leave the converter reading nothing forever.
        {"<storage>\n<max_samples_per_read>0</max_samples_per_read></storage>",
         "max_samples_per_read:line 2: illegal value for <max_samples_per_read>"},
        {"<storage>\n<max_samples_per_read>-5</max_samples_per_read></storage>",
         "max_samples_per_read:line 2: illegal value for <max_samples_per_read>"},
        {"<storage><max_samples_per_read>many</max_samples_per_read></storage>",
         "max_samples_per_read:get max_samples_per_read as integer from string failure"},
        {"<storage><enable_buffering_mode>often</enable_buffering_mode></storage>",
         "buffering_mode_enabled:get <enable_buffering_mode> as boolean from string failure"},
        // Short or out-of-range first rollover times name the line and the attribute.
        {"<storage><sqlite><fileset><rollover>\n<time_limit start_time='12:00'/>"
         "</rollover></fileset></sqlite></storage>",
         "get_first_time:line 2: illegal value for <start_time>"},
        {"<storage><sqlite><fileset><rollover>\n<time_limit start_time='25:00:00'/>"
         "</rollover></fileset></sqlite></storage>",
         "get_first_time:line 2: illegal value for <start_time>"},
        {"<storage><sqlite><storage_format>DESERIALIZED</storage_format></sqlite></storage>", ""},
        {"<storage><instance_indexing><timestamps>ALL</timestamps></instance_indexing></storage>",
         ""},
    };
    for (const auto &c : cases) {
        XmlSnippet xml(record(c.storage));
        // The rows with an empty message hold known words that the readers do not support. They
        // raise a different exception type, for which only the type is checked.
        if (*c.error == '\0') {
            EXPECT_THROW(storage_of(xml, "recording_service"), dds::core::UnsupportedError)
                << c.storage;
            continue;
        }
        // Uses try and catch instead of EXPECT_THROW because the text of the exception is compared
        // as well. Reaching ADD_FAILURE means that the value was accepted.
        try {
            storage_of(xml, "recording_service");
            ADD_FAILURE() << c.storage;
        } catch (const ServiceException &e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

// Booleans accept "yes" as well as "true", and the timestamp kind is matched in lower case too.
// None of these settings selects a storage kind, so the file set flag must stay off even though a
// storage element is there.
TEST(StorageReaders, SwitchesAndInstanceIndexing) {
    XmlSnippet xml(record("<storage><flush_period><sec>1</sec></flush_period>"
                          "<enable_buffering_mode>true</enable_buffering_mode>"
                          "<max_samples_per_read>64</max_samples_per_read>"
                          "<instance_indexing><enabled>yes</enabled><timestamps>source"
                          "</timestamps></instance_indexing></storage>"));
    const StorageProperty property = storage_of(xml, "recording_service");
    EXPECT_TRUE(property.has_flush_period());
    EXPECT_TRUE(property.buffering_mode_enabled());
    EXPECT_EQ(property.max_samples_per_read(), 64);
    EXPECT_TRUE(property.instance_indexing().enabled());
    EXPECT_EQ(property.instance_indexing().timestamp_kinds(), InstanceIndexingTimestamps::SOURCE);
    EXPECT_FALSE(property.has_fileset_storage());

    // A service with no storage element at all still yields a property and does not throw, unlike
    // a converter without its input storage.
    XmlSnippet none(record(""));
    EXPECT_FALSE(storage_of(none, "recording_service").has_fileset_storage());
}

// Covers the storages that are read from, then those provided by a plug-in library.
TEST(StorageReaders, ReplayInputLegacyAndPlugins) {
    XmlSnippet input(replay("<storage><sqlite><database_dir>rec/x</database_dir></sqlite></storage>"));
    const StorageProperty read = storage_of(input, "replay_service");
    // The file set flag is set for SQLite input as well as output. Only is_output_storage tells
    // the two apart, so code that picks between the input and output settings has to look at both.
    EXPECT_TRUE(read.has_fileset_storage());
    EXPECT_FALSE(read.is_output_storage());
    EXPECT_EQ(read.sqlite_input_storage().database_dir(), "rec/x");
    EXPECT_EQ(read.sqlite_input_storage().storage_format(), EStorageFormat::XCDR_AUTO());

    XmlSnippet legacy(replay("<storage><legacy><file_path>old/a.dat</file_path><domain_mapping>"
                             "<domain_map legacy_domain_name='d1' participant_ref='A'/>"
                             "<domain_map legacy_domain_name='d2' participant_ref='B'/>"
                             "<domain_map legacy_domain_name='d3' domain_id='7'/>"
                             "</domain_mapping></legacy></storage>"));
    const StorageProperty old = storage_of(legacy, "replay_service");
    // Fatal on failure, as is the size check below, because the lines after them read the legacy
    // settings and index the mapping.
    ASSERT_TRUE(old.has_legacy_storage());
    EXPECT_EQ(old.legacy_storage().file_path(), "old/a.dat");
    ASSERT_EQ(old.legacy_storage().domain_mapping().size(), 3u);
    // Each entry ends up with a domain number, however it was given: d1 takes 3 from participant
    // A, d2 takes 0 from B, which sets no domain, and d3 uses its own domain_id of 7.
    EXPECT_EQ(old.legacy_storage().domain_mapping()[0].participant_domain_id(), 3u);
    EXPECT_EQ(old.legacy_storage().domain_mapping()[1].participant_domain_id(), 0u);
    EXPECT_EQ(old.legacy_storage().domain_mapping()[2].participant_domain_id(), 7u);
    EXPECT_EQ(old.legacy_storage().domain_mapping()[2].legacy_domain_name(), "d3");

    // A domain_id that is not a number is a configuration error and raises ServiceException. A
    // reference to a participant that does not exist, in the next snippet, raises
    // PreconditionNotMetError instead.
    XmlSnippet bad_id(replay("<storage><legacy><domain_mapping>\n<domain_map domain_id='x'/>"
                             "</domain_mapping></legacy></storage>"));
    EXPECT_THROW(storage_of(bad_id, "replay_service"), ServiceException);
    XmlSnippet missing(replay("<storage><legacy><domain_mapping><domain_map participant_ref='Z'/>"
                              "</domain_mapping></legacy></storage>"));
    EXPECT_THROW(storage_of(missing, "replay_service"), dds::core::PreconditionNotMetError);

    // Holds one usable storage plug-in and two that must be refused: T is in the library but is a
    // transformation plug-in, and NoDll is a storage plug-in without a library to load.
    const std::string library = "<plugin_library name='Lib'><storage_plugin name='Csv'>"
                                "<dll>csvstore</dll><create_function>csv_create</create_function>"
                                "</storage_plugin><transformation_plugin name='T'><dll>t</dll>"
                                "<create_function>t</create_function></transformation_plugin>"
                                "<storage_plugin name='NoDll'><create_function>c"
                                "</create_function></storage_plugin></plugin_library>";
    // Builds a converter whose output refers to a plug-in by its library and plug-in name, such as
    // "Lib::Csv". Only that name changes between the cases.
    const auto plugin = [&library](const std::string &name) {
        return in_dds(library + "<converter name='C'><input_storage><sqlite/></input_storage>"
                             "<output_storage><plugin plugin_name='" +
                   name + "'/></output_storage></converter>");
    };
    XmlSnippet found(plugin("Lib::Csv"));
    const StorageProperty output = XmlService::get_output_storage(found.find("converter"));
    EXPECT_TRUE(output.has_plugin_storage());
    // The property holds what the referenced plug-in declares, so nothing has to look up the
    // library again later.
    EXPECT_EQ(output.plugin_storage().dynamic_library(), "csvstore");
    EXPECT_EQ(output.plugin_storage().create_function(), "csv_create");
    EXPECT_FALSE(XmlService::get_input_storage(found.find("converter")).is_output_storage());

    // Three different messages keep the causes apart: no such plug-in, a plug-in of another type,
    // and a storage plug-in that is incomplete.
    const struct {
        const char *name;
        const char *error;
    } refused[] = {
        {"Lib::None", "get_storage_library_property:get storage_plugin named Lib::None failure"},
        {"Lib::T", "get_storage_library_property:get plugin storage failure"},
        {"Lib::NoDll", "get_library_path:get <dll> of <storage_plugin> failure"},
    };
    for (const auto &c : refused) {
        XmlSnippet xml(plugin(c.name));
        try {
            XmlService::get_output_storage(xml.find("converter"));
            ADD_FAILURE() << c.name;
        } catch (const ServiceException &e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
    // A converter has nothing to read without an input storage, so there is no default to fall
    // back on.
    XmlSnippet no_input(in_dds("<converter name='C'/>"));
    EXPECT_THROW(XmlService::get_input_storage(no_input.find("converter")), ServiceException);
}

// The configuration asks for "%ts%" explicitly, yet the converter's output gets an empty execution
// directory, so the files go straight into "out". A recording service keeps the expression, as its
// fileset cases show.
TEST(StorageReaders, ConverterOutputWritesIntoItsWorkspace) {
    XmlSnippet xml(in_dds("<converter name='C'><output_storage><sqlite><fileset>"
                       "<workspace_dir>out</workspace_dir>"
                       "<execution_dir_expression>%ts%</execution_dir_expression>"
                       "</fileset></sqlite></output_storage></converter>"));
    const StorageProperty output = XmlService::get_output_storage(xml.find("converter"));
    EXPECT_TRUE(output.is_output_storage());
    EXPECT_EQ(output.sqlite_fileset_storage().exec_dir_expression(), "");
    EXPECT_EQ(output.sqlite_fileset_storage().workspace_dir(), "out");
}
