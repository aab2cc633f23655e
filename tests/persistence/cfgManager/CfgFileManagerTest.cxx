// The configuration manager: what it loads and in which order, how it selects the service, what
// it tells the user when it cannot, and the configuration mutex.
#include "CfgTestSupport.hpp"

#include "ddsxml/QosProvider.h"
#include "osapi/Sync.h"
#include "persistence/cfgManager/CfgFileApplication.h"
#include "persistence/cfgManager/CfgFileParticipant.h"
#include "persistence/common/Holders.h"
#include "persistence/common/PersistenceLog.h"
#include "qel/Version.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace qel::persistence::testing {
namespace {

// Writes configuration files below the test's directory or passes XML as strings, loads them
// through the fixture, and checks which service was selected, which source it came from, and what
// was printed and logged. load() takes the configuration name, the host's file, the strings and
// the executable's path, and returns null on failure. User files are found by their bare names in
// the working directory, so the test that changes it also sets it back. The last test covers the
// configuration mutex, which a thread may take again while holding it.
std::string serviceXml(const std::string &name, const std::string &content = "") {
    return "<dds><persistence_service name=\"" + name + "\">" + content +
           "</persistence_service></dds>\n";
}

// Gives null both for a service without participants and for a participant without a name, so a
// comparison with an expected name fails instead of crashing.
const char *participantName(PERSISTENCECfgFileManager *manager) {
    PERSISTENCECfgFileParticipant *participant =
        PERSISTENCECfgFileApplication_getFirstParticipant(manager->serviceApp);
    return participant != nullptr ? PERSISTENCECfgFileParticipant_getName(participant) : nullptr;
}

using ManagerTest = CfgTest;

TEST_F(ManagerTest, AFileWinsOverStringsAndStringsComeFromString) {
    const std::string file = writeFile("mine.xml", serviceXml("A"));
    // Neither string is a document by itself: the load works only if they are joined in order
    // before parsing.
    const std::vector<std::string> strings = {"<dds><persistence_service name=\"B\">",
                                              "</persistence_service></dds>"};
    // B exists in the strings alone. Once a file is given they are not consulted, not even when
    // the name is missing from the file.
    EXPECT_EQ(load("B", file.c_str(), strings), nullptr);
    PERSISTENCECfgFileManager *manager = load("A", file.c_str(), strings);
    ASSERT_NE(manager, nullptr) << log_.text();
    EXPECT_STREQ(PERSISTENCECfgFileApplication_getName(manager->serviceApp), "A");
    EXPECT_EQ(std::string(manager->serviceApp->sourceFile), file);

    manager = load("B", nullptr, strings);
    ASSERT_NE(manager, nullptr) << log_.text();
    // There is no path to report for strings, so the source is this fixed word.
    EXPECT_STREQ(manager->serviceApp->sourceFile, "string");
}

TEST_F(ManagerTest, WithoutANameTheConfigurationsAreListedAndLaterFailuresStayQuiet) {
    // The documentation has a blank at each end, and the listing below prints it trimmed and
    // indented under the service.
    writeFile("USER_PERSISTENCE_SERVICE.xml",
              serviceXml("Mine", "<annotation><documentation> Keeps it all. </documentation>"
                                 "</annotation>"));
    // Read before the load, to be compared afterwards: a load that lowers the verbosity to keep
    // quiet must not leave it lowered.
    const unsigned int verbosity = QELLog_getVerbosity(QEL_LOG_FACILITY_PERSISTENCE_SERVICE);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(load(nullptr, nullptr), nullptr);
    // Reading the captured text also ends the capture. The hint about -cfgFile is expected here
    // because no file was given.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "QEL Persistence Service v" QEL_VERSION_FULL_TEXT "\n"
              "The following configurations are available:\n"
              " - Mine (USER_PERSISTENCE_SERVICE.xml)\n"
              "    Keeps it all.\n"
              "Use -cfgFile to specify your own configuration file\n"
              "\n");
    EXPECT_TRUE(log_.contains("The configuration name is required. Use -cfgName <name>"))
        << log_.text();
    // The failures on the way up are not printed...
    EXPECT_FALSE(log_.contains("load configuration file")) << log_.text();
    EXPECT_FALSE(log_.contains("configuration file manager initialization failure"));
    // ...but nothing else was silenced: not the service's later messages, not its verbosity.
    EXPECT_EQ(QELLog_getVerbosity(QEL_LOG_FACILITY_PERSISTENCE_SERVICE), verbosity);
    // Uses the configuration submodule itself, the one whose follow-up failures were held back, to
    // show that its messages get through again.
    PERSISTENCELog_exception(PERSISTENCE_SUBMODULE_MASK_CONFIG, QEL_LOG_ANY_s, "still heard");
    EXPECT_TRUE(log_.contains("still heard"));
}

TEST_F(ManagerTest, ListingNamesTheSourceOfEachServiceAndNoHintWhenAFileWasGiven) {
    // The detour through sub/.. is there to be removed: the listing must show the path as
    // dir()/two.xml.
    const std::string file =
        writeFile("sub/../two.xml", "<dds><persistence_service name=\"One\"/>"
                                    "<persistence_service name=\"Two\"/></dds>");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(load("Three", file.c_str()), nullptr);
    const std::string normalized = dir() + "/two.xml";
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "QEL Persistence Service v" QEL_VERSION_FULL_TEXT "\n"
              "The following configurations are available:\n"
              " - One (" +
                  normalized +
                  ")\n"
                  " - Two (" +
                  normalized +
                  ")\n"
                  "\n");
    // An unknown name has a message that quotes it, distinct from the one for a name that was not
    // given at all.
    EXPECT_TRUE(log_.contains("The configuration name 'Three' was not found")) << log_.text();
}

TEST_F(ManagerTest, ANameNotFoundAmongNoServicesPrintsNoList) {
    // The built-in profiles alone make a document: the name is not found, nothing is listed.
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(load("Nowhere", nullptr), nullptr);
    // The banner alone: with no service to list, the heading and the hint are left out as well.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "QEL Persistence Service v" QEL_VERSION_FULL_TEXT "\n");
    EXPECT_TRUE(log_.contains("The configuration name 'Nowhere' was not found")) << log_.text();
    EXPECT_FALSE(log_.contains("No configuration file found"));
}

TEST_F(ManagerTest, ALaterDocumentReplacesAServiceOfTheSameName) {
    writeFile("USER_PERSISTENCE_SERVICE.xml",
              serviceXml("X", "<participant name=\"fromUserFile\"/>"));
    // The same service name as in the user file, with another participant to tell them apart. The
    // host's file is read after the user file, so its version must be the one that stays.
    const std::string file =
        writeFile("mine.xml", serviceXml("X", "<participant name=\"fromMyFile\"/>"));
    PERSISTENCECfgFileManager *manager = load("X", file.c_str());
    ASSERT_NE(manager, nullptr) << log_.text();
    EXPECT_STREQ(participantName(manager), "fromMyFile");
    ::testing::internal::CaptureStdout();
    // Asks for the listing by leaving out the name. X must appear once, with the file that
    // replaced it as its source.
    EXPECT_EQ(load(nullptr, file.c_str()), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "QEL Persistence Service v" QEL_VERSION_FULL_TEXT "\n"
              "The following configurations are available:\n"
              " - X (" +
                  file +
                  ")\n"
                  "\n");
}

TEST_F(ManagerTest, ABrokenUserFileIsSkippedWithWarnings) {
    writeFile("USER_PERSISTENCE_SERVICE.xml", "<dds><persistence_service name=\"U\"><bogus/>"
                                              "</persistence_service></dds>");
    const std::string file = writeFile("mine.xml", serviceXml("A"));
    PERSISTENCECfgFileManager *manager = load("A", file.c_str());
    ASSERT_NE(manager, nullptr) << log_.text();
    EXPECT_TRUE(log_.contains("Error parsing USER_PERSISTENCE_SERVICE.xml failure")) << log_.text();
    EXPECT_TRUE(log_.contains("Skipping user persistence profiles"));
    EXPECT_TRUE(log_.contains("bogus")) << log_.text(); // the document type's own error
    // Nothing of a skipped file remains, so the service it declared cannot be selected.
    EXPECT_EQ(load("U", file.c_str()), nullptr);
}

TEST_F(ManagerTest, ABrokenFileOfTheHostIsFatalEvenWhenTheUserFileHoldsTheService) {
    writeFile("USER_PERSISTENCE_SERVICE.xml", serviceXml("U"));
    // The elements are never closed. The file names the same service as the valid user file, which
    // must not step in for it.
    const std::string broken = writeFile("broken.xml", "<dds><persistence_service name=\"U\">");
    EXPECT_EQ(load("U", broken.c_str()), nullptr);
    EXPECT_TRUE(log_.contains("error parsing XML file failure")) << log_.text();
    EXPECT_TRUE(log_.contains("load configuration file failure")) << log_.text();
    // A file that was asked for and does not exist is as fatal as a broken one.
    EXPECT_EQ(load("U", (dir() + "/missing.xml").c_str()), nullptr);
    // The control: without the host's file the same name loads from the user file, so the failures
    // above are due to the file alone.
    EXPECT_NE(load("U", nullptr), nullptr);
}

TEST_F(ManagerTest, TheRootsSchemaAttributesAreAccepted) {
    const std::string file =
        writeFile("mine.xml", "<dds xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                              "xsi:noNamespaceSchemaLocation=\"persistence.xsd\" version=\"7.7.0\">"
                              "<persistence_service name=\"A\"/></dds>");
    EXPECT_NE(load("A", file.c_str()), nullptr) << log_.text();
}

TEST_F(ManagerTest, InvalidDocumentsAreRefusedWithTheirLineAndElement) {
    // An unknown element, a known element in a place where it is not allowed, and an unknown
    // attribute.
    struct Case {
        std::string content;
        const char *message;
    } cases[] = {
        {"\n<participant><unknown_setting/></participant>\n", "unknown_setting"},
        {"\n\n<persistence_group/>\n", "persistence_group"},
        {"<participant name=\"p\" bad=\"1\"/>", "bad"},
    };
    for (const Case &c : cases) {
        log_.clear();
        EXPECT_EQ(service(c.content), nullptr) << c.content;
        // Errors in XML strings carry this in place of a file name.
        EXPECT_TRUE(log_.contains("(string)")) << log_.text();
        EXPECT_TRUE(log_.contains(c.message)) << log_.text();
        EXPECT_TRUE(log_.contains("error parsing XML string failure")) << log_.text();
    }
    log_.clear();
    EXPECT_EQ(service("\n<participant><domain_id>x</domain_id></participant>"), nullptr);
    EXPECT_TRUE(log_.contains(":4: element <domain_id>")) << log_.text();
}

TEST_F(ManagerTest, TheDefaultFileIsFoundBesideTheExecutableOrTheWorkingDirectory) {
    writeFile("install/resource/xml/qelpersistenceservice/QEL_PERSISTENCE_SERVICE.xml",
              serviceXml("FromResource"));
    writeFile("install/bin/host/qelpersistenceservice", "");
    // The path is the executable's directory with its closing slash. From install/bin/host/ the
    // resource directory is two levels up, under install.
    const std::string exePath = dir() + "/install/bin/host/";
    PERSISTENCECfgFileManager *manager = load("FromResource", nullptr, {}, exePath.c_str());
    ASSERT_NE(manager, nullptr) << log_.text();
    EXPECT_EQ(std::string(manager->serviceApp->sourceFile),
              dir() + "/install/resource/xml/qelpersistenceservice/QEL_PERSISTENCE_SERVICE.xml");
    // A null path turns the search for a default file off, which is not the same as the empty path
    // used below.
    EXPECT_EQ(load("FromResource", nullptr), nullptr); // no prefix, no default file

    // A service made from a property record looks relative to the working directory.
    writeFile("a/b/c/.keep", "");
    // The working directory belongs to the whole process. From a/b/c the xml directory is three
    // levels up, and the empty path makes the search start here.
    std::filesystem::current_path(dir() + "/a/b/c");
    writeFile("xml/QEL_PERSISTENCE_SERVICE.xml", serviceXml("FromXml"));
    EXPECT_NE(load("FromXml", nullptr, {}, ""), nullptr) << log_.text();
    // Set back before the next step, which needs USER_PERSISTENCE_SERVICE.xml to be found by its
    // bare name.
    std::filesystem::current_path(dir());

    // A broken default file is skipped with an error and a warning.
    writeFile("install/xml/QEL_PERSISTENCE_SERVICE.xml", "<dds><nonsense/></dds>");
    // Three levels below install, so that the search reaches the broken file in install/xml.
    writeFile("install/deep/x/y/qelpersistenceservice", "");
    writeFile("USER_PERSISTENCE_SERVICE.xml", serviceXml("User"));
    log_.clear();
    // The broken default file does not stop the load: the service comes from the user file. A
    // broken file named by the host would have been fatal.
    EXPECT_NE(load("User", nullptr, {}, (dir() + "/install/deep/x/y/").c_str()), nullptr);
    EXPECT_TRUE(log_.contains("Error parsing default configuration file failure")) << log_.text();
    EXPECT_TRUE(log_.contains("Skipping default configuration file"));
}

TEST_F(ManagerTest, QosProfileFilesAndVariablesAreLoadedBeforeTheService) {
    writeFile("home/resource/xml/VOXA_QOS_PROFILES.xml",
              "<dds><qos_library name=\"Home\"><qos_profile name=\"P\">"
              "<participant_qos><participant_name><name>home</name></participant_name>"
              "</participant_qos></qos_profile></qos_library></dds>");
    const std::string listed =
        writeFile("listed.xml", "<dds><qos_library name=\"Listed\"><qos_profile name=\"P\">"
                                "<publisher_qos/></qos_profile></qos_library></dds>");
    // Links the sources together: User::P inherits from Home::P in another file, and the variable
    // defined here is used in the service's XML. Both have to be known by the time the service is
    // read.
    writeFile("USER_QOS_PROFILES.xml",
              "<dds><configuration_variables><element><name>PARTICIPANT</name>"
              "<value>fromVariable</value></element></configuration_variables>"
              "<qos_library name=\"User\"><qos_profile name=\"P\" base_name=\"Home::P\"/>"
              "</qos_library></dds>");
    setenv("VOXAHOME", (dir() + "/home").c_str(), 1);
    setenv("VOXA_QOS_PROFILES", listed.c_str(), 1);
    PERSISTENCECfgFileApplication *app =
        service("<participant name=\"$(PARTICIPANT)\"><participant_qos base_name=\"User::P\"/>"
                "</participant>");
    // Removed before the first assertion: a failed ASSERT leaves the test at once, and the
    // variables would then reach the tests after it.
    unsetenv("VOXAHOME");
    unsetenv("VOXA_QOS_PROFILES");
    ASSERT_NE(app, nullptr) << log_.text();
    PERSISTENCECfgFileParticipant *participant =
        PERSISTENCECfgFileApplication_getFirstParticipant(app);
    ASSERT_NE(participant, nullptr);
    EXPECT_STREQ(PERSISTENCECfgFileParticipant_getName(participant), "fromVariable");
    DDS_DomainParticipantQos qos;
    // The structure must be initialised before getQos writes into it, and finalised afterwards to
    // release the strings it holds.
    DDS_DomainParticipantQos_initialize(&qos);
    ASSERT_EQ(PERSISTENCECfgFileParticipant_getQos(participant, &qos), 1);
    // Reached in two steps, from the participant's base User::P to Home::P, which sets the name.
    EXPECT_STREQ(qos.participant_name.name, "home");
    DDS_DomainParticipantQos_finalize(&qos);
    // The service never refers to this profile, so the look-up from the document's root is what
    // shows that the listed file was loaded.
    EXPECT_NE(DDS_QosProvider_lookup_profile(DDS_XMLObject_get_root(app->_xmlObject), "Listed::P"),
              nullptr)
        << log_.text();
}

TEST_F(ManagerTest, BrokenQosProfileFilesAreSkipped) {
    writeFile("USER_QOS_PROFILES.xml", "<dds><qos_library/></dds>");
    // Names a file that does not exist; the user's file exists but has an invalid library. Each is
    // skipped with a warning of its own, and the service still loads.
    setenv("VOXA_QOS_PROFILES", (dir() + "/none.xml").c_str(), 1);
    PERSISTENCECfgFileApplication *app = service("");
    unsetenv("VOXA_QOS_PROFILES");
    ASSERT_NE(app, nullptr) << log_.text();
    EXPECT_TRUE(log_.contains("Skipping user QoS profiles")) << log_.text();
    EXPECT_TRUE(log_.contains("Skipping environment QoS profiles")) << log_.text();
}

// The list named by VOXA_QOS_PROFILES is not checked against the document type, but an element
// no QoS reader knows is refused there as anywhere, naming the file, the line and the element.
TEST_F(ManagerTest, AnUnknownElementInAListedQosProfileFileSkipsIt) {
    const std::string listed =
        writeFile("listed.xml", "<dds><qos_library name=\"Listed\"><qos_profile name=\"P\">"
                                "<publisher_qos/></qos_profile><not_in_the_dtd/>"
                                "</qos_library></dds>");
    setenv("VOXA_QOS_PROFILES", listed.c_str(), 1);
    PERSISTENCECfgFileApplication *app = service("");
    // Removed before anything is asserted, so that a failure here cannot affect other tests.
    unsetenv("VOXA_QOS_PROFILES");
    ASSERT_NE(app, nullptr) << log_.text();
    EXPECT_TRUE(log_.contains("listed.xml:1: element <not_in_the_dtd> is unknown in <qos_library>"))
        << log_.text();
    EXPECT_TRUE(log_.contains("Skipping environment QoS profiles")) << log_.text();
}

TEST_F(ManagerTest, TheShippedConfigurationsLoad) {
    // Taken from the source tree, so the test covers the very file that is shipped.
    const std::string shipped =
        std::string(QEL_SOURCE_DIR) + "/resource/xml/QEL_PERSISTENCE_SERVICE.xml";
    for (const char *name : {"defaultInMemory", "defaultOnDisk"}) {
        PERSISTENCECfgFileManager *manager = load(name, shipped.c_str());
        ASSERT_NE(manager, nullptr) << name << "\n" << log_.text();
        EXPECT_STREQ(participantName(manager), "defaultParticipant");
        EXPECT_NE(manager->serviceApp->documentation, nullptr);
    }
    PERSISTENCECfgFileManager *onDisk = load("defaultOnDisk", shipped.c_str());
    ASSERT_NE(onDisk, nullptr);
    // The on-disk configuration must bring its own storage settings, as the test sets none from
    // outside.
    EXPECT_NE(PERSISTENCECfgFileApplication_getDbCx(onDisk->serviceApp), nullptr);
}

TEST_F(ManagerTest, TheConfigurationMutexIsGivenBackByEveryGuard) {
    PERSISTENCECfgFileManager *manager = load("S", nullptr, {serviceXml("S")});
    ASSERT_NE(manager, nullptr);
    {
        PERSISTENCECfgMutexGuard outer(manager);
        ASSERT_TRUE(outer.held());
        // A call made under the mutex takes it again on the same thread.
        PERSISTENCECfgMutexGuard nested(manager);
        ASSERT_TRUE(nested.held());
        // Gives the mutex back before the end of the scope. The guard's destructor must then not
        // give it back a second time, or the outer guard would lose its hold.
        EXPECT_TRUE(nested.leave());
        // The result is that of the function passed in. It is tried with true and with false,
        // since the mutex has to be given back in both cases.
        EXPECT_TRUE(PERSISTENCECfgMutex_run(manager, [] { return true; }));
        EXPECT_FALSE(PERSISTENCECfgMutex_run(manager, [] { return false; }));
    }
    // Given back as often as taken: another thread takes it now, and nobody holds it after.
    std::thread other([manager] {
        // Has to be another thread: the first one could take the mutex again even if it still held
        // it.
        PERSISTENCECfgMutexGuard guard(manager);
        EXPECT_TRUE(guard.held());
    });
    // Joined before the log is read and before the last check, so that the other thread's guard is
    // certainly gone.
    other.join();
    EXPECT_FALSE(log_.contains("mutex")) << log_.text();
    // Giving back a mutex that this thread does not hold must fail. Had one of the guards above
    // kept its hold, this call would succeed and reveal it.
    EXPECT_NE(QELOsapiSemaphore_give(manager->mutex), QEL_OSAPI_SEMAPHORE_STATUS_OK);
}

} // namespace
} // namespace qel::persistence::testing
