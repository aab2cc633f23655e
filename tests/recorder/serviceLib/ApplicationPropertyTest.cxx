/*
 * Checks how words on the recording service's command line become settings or an error. Each test
 * builds an ApplicationProperty from a list of words and reads its getters, so parsing happens
 * wholly in the constructor and no state passes from one command line to the next. Accepted lines
 * are a table pairing the words with a function that inspects the result; refused lines pair them
 * with a piece of the expected message, which error_of takes from the exception. Two further tests
 * cover how long a stored directory name stays valid and what the help texts contain.
 */
#include "recorder/serviceLib/ApplicationProperty.hpp"
#include "apputils/ServiceException.hpp"
#include "dds/core/Exception.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using qel::recording::ApplicationRoleKind;
using qel::recording::IndexerModeKind;
using qel::recording::XmlConverterRoleKind;
using qel::recording::service::ApplicationProperty;
using qel::recording::service::LogFormatKind;

namespace {

// Takes the words by value so that the program name can go in front as argv[0]. Both the strings
// and the pointer array die on return, so whatever a test reads from the result must be held by
// the ApplicationProperty itself.
std::unique_ptr<ApplicationProperty> parse(std::vector<std::string> words) {
    // This has to come before the pointers are collected: inserting at the front moves the
    // strings, which would leave earlier c_str() pointers dangling.
    words.insert(words.begin(), "qelrecordingservice");
    std::vector<const char *> argv;
    for (const std::string &word : words) {
        argv.push_back(word.c_str());
    }
    // The array has no null pointer after the last word, unlike the argv of main, so the count
    // alone bounds what the constructor may read.
    return std::make_unique<ApplicationProperty>(static_cast<int>(argv.size()), argv.data());
}

// The text of the error the words raise, or "" when they parse.
std::string error_of(const std::vector<std::string> &words) {
    try {
        parse(words);
    } catch (const std::exception &error) {
        // Catching the common base lets one table hold both service exceptions and the
        // middleware's errors; the tests that care about the exact type use EXPECT_THROW instead.
        return error.what();
    }
    return "";
}

} // namespace

TEST(ApplicationProperty, AcceptedCommandLines) {
    struct Case {
        std::vector<std::string> words;
        std::function<void(const ApplicationProperty &)> check;
    };
    const std::vector<Case> cases = {
        {{"record"},
         [](const ApplicationProperty &p) {
             // With nothing but a role, these are the defaults that later cases are measured
             // against, notably the mask of 3 for both verbosities.
             EXPECT_TRUE(p.was_role_provided());
             EXPECT_EQ(p.service_property().service_name(), "default");
             EXPECT_EQ(p.service_verbosity().mask(), 3u);
             EXPECT_EQ(p.dds_verbosity().mask(), 3u);
             EXPECT_EQ(p.log_format(), LogFormatKind::DEFAULT);
             // The directory is a C string, so STREQ compares the characters where EXPECT_EQ would
             // compare two addresses.
             EXPECT_STREQ(p.heap_monitor_property().output_dir, ".");
         }},
        {{"convert"},
         [](const ApplicationProperty &p) {
             EXPECT_EQ(p.service_property().service_name(), "default");
             EXPECT_EQ(p.service_property().application_role(),
                       ApplicationRoleKind::CONVERTER_APPLICATION);
         }},
        // Help in second position stops the parse: anything may follow.
        {{"-h", "nonsense", ""},
         [](const ApplicationProperty &p) {
             EXPECT_TRUE(p.was_help_requested());
             EXPECT_FALSE(p.was_role_provided());
         }},
        // The long spellings of help and version, in any position.
        {{"--help"}, [](const ApplicationProperty &p) { EXPECT_TRUE(p.was_help_requested()); }},
        {{"--version"},
         [](const ApplicationProperty &p) { EXPECT_TRUE(p.was_version_requested()); }},
        {{"replay", "--help"},
         [](const ApplicationProperty &p) { EXPECT_TRUE(p.was_help_requested()); }},
        {{"index", "--version"},
         [](const ApplicationProperty &p) { EXPECT_TRUE(p.was_version_requested()); }},
        {{"record", "-d", "7"},
         [](const ApplicationProperty &p) { EXPECT_EQ(p.service_property().domain_id_base(), 7); }},
        {{"record", "-v"},
         [](const ApplicationProperty &p) { EXPECT_TRUE(p.was_version_requested()); }},
        {{"record", "-ve"},
         [](const ApplicationProperty &p) { EXPECT_TRUE(p.was_version_requested()); }},
        {{"record", "-verb", "LOCAL"},
         [](const ApplicationProperty &p) {
             // -v and -ve ask for the version, but -verb is already the verbosity option. A single
             // level name changes the service mask only (3 to 15) and leaves the dds mask at its
             // default.
             EXPECT_FALSE(p.was_version_requested());
             EXPECT_EQ(p.service_verbosity().mask(), 15u);
             EXPECT_EQ(p.dds_verbosity().mask(), 3u);
         }},
        {{"record", "-verbosity", "9"},
         [](const ApplicationProperty &p) {
             // A single number, unlike a single name, sets both masks, and each has its own
             // mapping: 9 gives 191 (128 + 63, so bit 64 stays clear) for the service and 31 for
             // dds.
             EXPECT_EQ(p.service_verbosity().mask(), 191u);
             EXPECT_EQ(p.dds_verbosity().mask(), 31u);
         }},
        {{"record", "-verbosity", "warn:all"},
         [](const ApplicationProperty &p) {
             // With a colon, the name before it sets the service mask and the one after it the dds
             // mask. Lower case is accepted here just as upper case is above.
             EXPECT_EQ(p.service_verbosity().mask(), 7u);
             EXPECT_EQ(p.dds_verbosity().mask(), 63u);
         }},
        {{"record", "-re", "4"},
         [](const ApplicationProperty &p) {
             // -re also begins -remoteM and -reverseM, yet the short form settles on the
             // administration domain. Giving the domain id is what turns administration on.
             EXPECT_TRUE(p.service_property().enable_administration());
             EXPECT_EQ(p.service_property().administration_domain_id(), 4);
         }},
        {{"record", "-remoteM", "5"},
         [](const ApplicationProperty &p) {
             // The M is what tells monitoring from administration, and the last check makes sure
             // that only the one asked for is enabled.
             EXPECT_TRUE(p.service_property().enable_monitoring());
             EXPECT_EQ(p.service_property().monitoring_domain_id(), 5);
             EXPECT_FALSE(p.service_property().enable_administration());
         }},
        {{"replay", "-reverseM", "-debugM"},
         [](const ApplicationProperty &p) {
             EXPECT_TRUE(p.service_property().reverse_mode());
             EXPECT_TRUE(p.service_property().debug_mode());
         }},
        {{"record", "-cfgName", "a", "-cfgName", "b", "-cfgFile", "x.xml;y.xml"},
         [](const ApplicationProperty &p) {
             // A repeated -cfgName is allowed and the last one wins, whereas a repeated -appName
             // or domain id is refused in the test below. The file list stays one string,
             // semicolon included.
             EXPECT_EQ(p.service_property().service_name(), "b");
             EXPECT_EQ(p.service_property().cfg_file(), "x.xml;y.xml");
         }},
        {{"record", "-ignoreXsdValidation", "-cfgName", "n"},
         [](const ApplicationProperty &p) {
             // The option takes no value: were the next word swallowed as its argument, the name
             // "n" would not be set.
             EXPECT_FALSE(p.service_property().enforce_xsd_validation());
             EXPECT_EQ(p.service_property().service_name(), "n");
         }},
        {{"record", "-DA=1", "-DA=2", "-D=empty", "-DB=x=y"},
         [](const ApplicationProperty &p) {
             // The name ends at the first '=' and the rest is the value, so -DB=x=y gives B the
             // value "x=y". Defining A twice keeps the later value.
             const auto &env = p.service_property().user_environment();
             EXPECT_EQ(env.at("A"), "1");
             EXPECT_EQ(env.at(""), "empty");
             EXPECT_EQ(env.at("B"), "x=y");
         }},
        {{"record", "-logFormat", "V"},
         [](const ApplicationProperty &p) { EXPECT_EQ(p.log_format(), LogFormatKind::VERBOSE); }},
        {{"record", "-logFormat", "verbose"},
         [](const ApplicationProperty &p) { EXPECT_EQ(p.log_format(), LogFormatKind::DEFAULT); }},
        {{"record", "-logFormat", ""},
         [](const ApplicationProperty &p) {
             EXPECT_EQ(p.log_format(), LogFormatKind::TIMESTAMPED);
         }},
        {{"record", "-logFormat", "M"},
         [](const ApplicationProperty &p) { EXPECT_EQ(p.log_format(), LogFormatKind::MINIMAL); }},
        {{"record", "-heapSnapshotPeriod", "3"},
         [](const ApplicationProperty &p) {
             // The option is given in seconds and stored in milliseconds: 3 becomes 3000.
             EXPECT_EQ(p.heap_monitor_property().snapshot_period_millis, 3000);
         }},
        // Seconds whose milliseconds overflow 32 bits are clamped, not wrapped.
        {{"record", "-heapSnapshotPeriod", "4294968"},
         [](const ApplicationProperty &p) {
             // 4294968 s is 4294968000 ms, which wrapped to 32 bits would be 704. The bound lies
             // just under the largest signed 32-bit value, 2147483647.
             EXPECT_GT(p.heap_monitor_property().snapshot_period_millis, 2147000000);
         }},
        {{"record", "-heapSnapshotPeriod", "-5"},
         [](const ApplicationProperty &p) {
             // A negative period becomes 0 instead of an error, unlike the negative domain ids
             // refused below.
             EXPECT_EQ(p.heap_monitor_property().snapshot_period_millis, 0);
         }},
        {{"record", "-maxObjectsPerThread", "12", "-appName", "app"},
         [](const ApplicationProperty &p) {
             EXPECT_EQ(p.max_objects_per_thread(), 12);
             EXPECT_EQ(p.service_property().application_name(), "app");
         }},
        {{"xmlconvert", "re", "-cfgFile", "in.xml", "-cfgFileOut", "out.xml"},
         [](const ApplicationProperty &p) {
             // "re" is enough to choose the record conversion. Without a -cfgName, this role also
             // replaces the usual service name "default" by its own.
             EXPECT_EQ(p.service_property().xml_converter_role(),
                       XmlConverterRoleKind::RECORD_CONVERT);
             EXPECT_EQ(p.service_property().cfg_file(), "in.xml");
             EXPECT_EQ(p.service_property().output_cfg_file(), "out.xml");
             EXPECT_EQ(p.service_property().service_name(), "XML Converter");
         }},
        {{"xmlconvert", "-help"},
         [](const ApplicationProperty &p) {
             EXPECT_TRUE(p.was_help_requested());
             // rfind with position 0 can match only at the very start, so a result of 0 means
             // "begins with". Asking for help also lifts the demand for further parameters that a
             // bare xmlconvert meets.
             EXPECT_EQ(p.help_message().rfind("qelrecordingservice xmlconvert usage:\n", 0), 0u);
         }},
        {{"index", "in", "-dbDirectory", "/tmp/rec"},
         [](const ApplicationProperty &p) {
             // "in" is accepted as a short form of the indexing mode, as "re" is for the
             // conversion above.
             EXPECT_EQ(p.service_property().indexer_mode(), IndexerModeKind::INSTANCE_INDEXING);
             EXPECT_EQ(p.service_property().db_directory(), "/tmp/rec");
         }},
    };
    for (const Case &c : cases) {
        // The words are quoted one by one so that a failure message shows where each begins and
        // ends.
        std::string line;
        for (const std::string &word : c.words) {
            line += "'" + word + "' ";
        }
        SCOPED_TRACE(line);
        std::unique_ptr<ApplicationProperty> property;
        // An assertion, not an expectation: if parsing throws, property stays null and the check
        // below would dereference it.
        ASSERT_NO_THROW(property = parse(c.words));
        c.check(*property);
    }
}

TEST(ApplicationProperty, RefusedCommandLines) {
    struct Case {
        std::vector<std::string> words;
        std::string message;
    };
    // Some rows fix which complaint comes first: xmlconvert lacks parameters, then the kind of
    // conversion, then -cfgFile. Others fix the spelling: -d followed by -domainIdBase is one
    // option given twice, reported under its long name, and -heapSnapshot is too short to choose
    // between its Period and Dir forms.
    const std::vector<Case> cases = {
        {{}, "role must be specified in the invocation. Try -help"},
        {{"recorder"},
         "expected role name (record, replay, convert, xmlconvert, index) but got "
         "'recorder' instead"},
        {{"xmlconvert"}, "role requires additional parameters"},
        {{"xmlconvert", "-cfgFile", "in.xml"}, "must specify conversion of record or replay xml"},
        {{"xmlconvert", "record"}, "missing argument: -cfgFile"},
        {{"index", "tables"}, "missing argument: -dbDirectory"},
        {{"record", "-d", "1", "-domainIdBase", "2"}, "-domainIdBase already initialized"},
        {{"record", "-remoteAdministrationDomainId", "-1"},
         "argument for '-remoteAdministrationDomainId' cannot be negative"},
        {{"record", "-remoteMonitoringDomainId", "-3"},
         "argument for '-remoteMonitoringDomainId' cannot be negative"},
        {{"record", "-remoteAdministrationDomainId", "abc"}, "numeric conversion failure"},
        {{"record", "-appName", "a", "-appName", "b"}, "-appName already initialized"},
        {{"record", "-verbosity", "-1"}, "value out of range: -verbosity"},
        {{"record", "-verbosity", "WARN:"}, "Unrecognized dds verbosity value"},
        {{"record", "-verbosity", "LOUD"}, "Unrecognized service verbosity value"},
        {{"record", "-maxObjectsPerThread", "0"}, "must be positive"},
        {{"record", "-Dname"}, "invalid syntax for variable; expected '='"},
        {{"record", "-cfgName"}, "missing argument for -cfgName"},
        {{"record", "-heapSnapshot", "1"}, "unrecognized argument: -heapSnapshot"},
        {{"record", ""}, "invalid argument"},
        // The playback modes are a replay's: a recorder refuses them rather than ignore them.
        {{"record", "-debugMode"}, "unrecognized argument: -debugMode is an option of replay only"},
        {{"record", "-reverseM"},
         "unrecognized argument: -reverseMode is an option of replay only"},
        {{"record", "-domainIdBase", "99999999999"}, "value out of range: -domainIdBase"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        const std::string error = error_of(c.words);
        // Only a piece of the text has to match, so wording around it may change. A line that is
        // wrongly accepted fails here too, as there is no message to find the piece in.
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    // A bad verbosity name is the middleware's unsupported error, not a service exception.
    EXPECT_THROW(parse({"record", "-verbosity", "WARN:"}), dds::core::UnsupportedError);
    // Within the same option, a number out of range is reported by the service's own exception
    // type.
    EXPECT_THROW(parse({"record", "-verbosity", "-1"}), qel::apputils::ServiceException);
}

TEST(ApplicationProperty, HeapSnapshotDirectoryOutlivesTheArguments) {
    // The words are kept here instead of going through parse, because the test has to change them
    // while the property is still alive.
    std::vector<std::string> words = {"qelrecordingservice", "record", "-heapSnapshotDir",
                                      "/tmp/snapshots"};
    std::vector<const char *> argv;
    for (const std::string &word : words) {
        argv.push_back(word.c_str());
    }
    const ApplicationProperty property(static_cast<int>(argv.size()), argv.data());
    // The new text has the same length, so the string reuses its buffer. Had the property kept the
    // argv pointer, it would now read a row of x's.
    words[3].assign(words[3].size(), 'x');
    EXPECT_STREQ(property.heap_monitor_property().output_dir, "/tmp/snapshots");
}

TEST(ApplicationProperty, HelpTexts) {
    EXPECT_EQ(parse({"-help"})->help_message().rfind("Usage:\nqelrecordingservice [-help]\n", 0),
              0u);
    const std::string record = parse({"record", "-help"})->help_message();
    EXPECT_EQ(record.rfind("qelrecordingservice record usage:\n", 0), 0u);
    // The help agrees with the parser, which refuses -debugMode for a recorder.
    EXPECT_EQ(record.find("-debugMode"), std::string::npos) << record;
    EXPECT_NE(record.find("QEL_heap_qelrecordingservice_<processId>_<index>.log"),
              std::string::npos)
        << record;
    // Descriptions start at column 31.
    EXPECT_NE(record.find("\n    -appName <string>          Application name\n"), std::string::npos)
        << record;
    // Options kept for existing command lines say that they do nothing.
    for (const char *option : {"-logFormat <format>", "-maxObjectsPerThread <int>"}) {
        const std::size_t at = record.find(option);
        ASSERT_NE(at, std::string::npos) << option;
        // The text searched runs from the option to the next line that starts with an option, so
        // the remark must be in this option's own description. For the last option the second find
        // gives npos, and substr then stops at the end of the text.
        EXPECT_NE(record.substr(at, record.find("\n    -", at + 1) - at).find("has no effect"),
                  std::string::npos)
            << record;
    }
    // Every role's help names the host and the role, as a user types them.
    for (const char *role : {"record", "replay", "convert", "xmlconvert", "index"}) {
        EXPECT_EQ(parse({role, "-help"})
                      ->help_message()
                      .rfind(std::string("qelrecordingservice ") + role + " usage:\n", 0),
                  0u)
            << role;
    }
    // The option kept out of the record help must be listed for the role that accepts it.
    const std::string replay = parse({"replay", "-help"})->help_message();
    EXPECT_NE(replay.find("<replay_service>"), std::string::npos);
    EXPECT_NE(replay.find("-debugMode"), std::string::npos);
}
