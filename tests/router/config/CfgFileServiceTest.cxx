// The routing_service element: a full example, defaults, administration and monitoring
// settings, inheritance of entity monitoring, and updates of the service.
#include "CfgTestSupport.hpp"

#include "log/DistLogOptions.h"
#include "osapi/Host.h"
#include "router/config/CfgFileConnection.h"
#include "router/config/CfgFileDomainRoute.h"
#include "router/config/CfgFileParticipant.h"
#include "router/config/CfgFilePlugin.h"
#include "router/config/CfgFilePluginLibrary.h"
#include "router/config/CfgFileService.h"
#include "router/config/CfgFileSession.h"
#include "xml/Parser.h"

#include <cstring>
#include <string>

namespace qel::router::testing {
namespace {

using CfgFileServiceTest = CfgTest;

// This document sets both given and left-out values side by side. D1 is enabled and its session
// has a thread pool and a periodic action, while D2 is switched off, P3 has no domain id and Sb
// has no periodic action. Administration uses domain 7, monitoring 9 and the participants 1 and 2,
// so a value stored in the wrong object shows up as a wrong number.
const char *kFullExample = R"xml(<dds>
  <plugin_library name="Lib">
    <adapter_plugin name="File">
      <dll>fileadapter</dll>
      <create_function>FileAdapter_create</create_function>
      <property><value><element><name>mode</name><value>append</value></element></value></property>
    </adapter_plugin>
  </plugin_library>
  <routing_service name="S" group_name="G">
    <administration>
      <domain_id>7</domain_id>
      <memory_management><sample_buffer_min_size>8192</sample_buffer_min_size></memory_management>
      <save_path>/tmp/saved.xml</save_path>
      <save_on_update>true</save_on_update>
    </administration>
    <monitoring>
      <domain_id>9</domain_id>
      <status_publication_period><sec>3</sec></status_publication_period>
    </monitoring>
    <internal_clock>monotonic, realtime</internal_clock>
    <entity_monitoring><statistics_sampling_period><sec>2</sec></statistics_sampling_period></entity_monitoring>
    <jvm>
      <class_path><element>a.jar</element><element>b.jar</element><element>c.jar</element></class_path>
    </jvm>
    <domain_route name="D1">
      <participant name="P1"><domain_id>1</domain_id></participant>
      <connection name="C1" plugin_name="Lib::File">
        <property><value><element><name>path</name><value>/tmp/out</value></element></value></property>
      </connection>
      <session name="Sa">
        <thread_pool><size>3</size><mask>STDIO | FLOATING_POINT</mask></thread_pool>
        <periodic_action><sec>2</sec></periodic_action>
      </session>
    </domain_route>
    <domain_route name="D2" enabled="false">
      <entity_monitoring><enabled>false</enabled></entity_monitoring>
      <participant name="P2"><domain_id>2</domain_id></participant>
      <participant name="P3"/>
      <session name="Sb"><thread_pool><size>1</size></thread_pool></session>
    </domain_route>
  </routing_service>
</dds>)xml";

// Loads the whole example once and then walks from the service down to routes, participants,
// connections and sessions. Each pointer is asserted before it is used, because the later checks
// read through it and a null would end the whole test program instead of this one test.
TEST_F(CfgFileServiceTest, FullExampleYieldsTheConfiguredObjects) {
    // With a base of 10 the effective domain of a participant is its configured id plus 10. The
    // base is set before the document is loaded, and the numbers 11 and 10 expected further down
    // depend on it.
    property_.domain_id_base = 10;
    ASSERT_TRUE(load(kFullExample)) << log_.text();
    // The service comes back as an untyped pointer, so the cast has to name the type that was
    // really built for the routing_service element.
    auto *service = static_cast<ROUTERCfgFileService *>(loadService());
    ASSERT_NE(service, nullptr) << log_.text();
    EXPECT_STREQ(service->groupName, "G");
    EXPECT_TRUE(service->enabled);
    EXPECT_STREQ(service->internalClock, "monotonic, realtime");
    EXPECT_TRUE(service->administration.enabled);
    // The stored field keeps the number from the document: it is 7 here, not 17, although the base
    // is 10.
    EXPECT_EQ(service->administration.domainId, 7);
    EXPECT_EQ(service->administration.sampleBufferMinSize, 8192);
    EXPECT_STREQ(service->administration.savePath, "/tmp/saved.xml");
    EXPECT_TRUE(service->administration.autosaveOnUpdate);
    EXPECT_TRUE(service->monitoring.enabled);
    EXPECT_EQ(service->monitoring.domainId, 9);
    EXPECT_EQ(service->monitoring.publishStatusPeriod.sec, 3);
    // The service's own monitoring: its sampling period, the monitoring's publication period.
    EXPECT_EQ(service->entityMonitoring.statsSamplingPeriod.sec, 2);
    EXPECT_EQ(service->entityMonitoring.publishStatusPeriod.sec, 3);
    // The service's entity_monitoring element gives a sampling period but no enabled child, so the
    // switch is true because monitoring itself is on.
    EXPECT_TRUE(service->entityMonitoring.enabled);
    // The length is asserted first because the next two lines index the buffer directly. With
    // three class path elements the valid indexes are 0 to 2.
    ASSERT_EQ(service->jvm.classPath._length, 3);
    EXPECT_STREQ(service->jvm.classPath._contiguous_buffer[0], "a.jar");
    EXPECT_STREQ(service->jvm.classPath._contiguous_buffer[2], "c.jar");
    // The jvm element has no options, which yields an empty sequence and no error.
    EXPECT_EQ(service->jvm.options._length, 0);

    // Domain routes in configuration order.
    ROUTERCfgFileDomainRoute *d1 = ROUTERCfgFileService_getFirstDomainRoute(service);
    ASSERT_NE(d1, nullptr);
    EXPECT_STREQ(d1->name, "D1");
    EXPECT_STREQ(d1->fullName, "D1");
    EXPECT_TRUE(d1->enabled);
    EXPECT_TRUE(d1->entityMonitoring.enabled);
    ROUTERCfgFileDomainRoute *d2 = ROUTERCfgFileService_getNextDomainRoute(service, d1);
    ASSERT_NE(d2, nullptr);
    EXPECT_FALSE(d2->enabled);
    EXPECT_FALSE(d2->entityMonitoring.enabled);
    // D2 turns its monitoring off but still receives the 3 second publication period. Inheritance
    // works field by field, so giving one child does not cut the route off from the other values.
    EXPECT_EQ(d2->entityMonitoring.publishStatusPeriod.sec, 3);
    // A null result marks the end of the iteration, so D2 is the last route and the document holds
    // exactly two.
    EXPECT_EQ(ROUTERCfgFileService_getNextDomainRoute(service, d2), nullptr);
    EXPECT_EQ(ROUTERCfgFileService_findDomainRoute(service, "D2"), d2);

    // Participants: biased domain ids, names, the reserved property.
    auto *p1 = ROUTERCfgFileDomainRoute_lookUpParticipant(d1, "P1");
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(p1->domainId, 1);
    // The configured id stays 1 in the field and the base is added when the id is asked for: 1 +
    // 10 = 11. Code that reads the field directly gets the unbiased number.
    EXPECT_EQ(ROUTERCfgFileParticipant_getDomainId(p1), 11);
    EXPECT_STREQ(p1->parent.pluginName, "qel.routingservice.adapters.dds");
    ASSERT_NE(p1->participantQos.participant_name.name, nullptr);
    // The name ends up containing the route and the participant as ".D1#P1". The text in front of
    // it is left open here, which is why the check searches for the part instead of comparing the
    // whole name.
    EXPECT_NE(std::strstr(p1->participantQos.participant_name.name, ".D1#P1"), nullptr)
        << p1->participantQos.participant_name.name;
    // The reserved property is the sole entry of a participant without properties of its own. Its
    // value is the address of the configuration object itself and not a text, so string_values has
    // to be false, and anyone reading the value must treat it as a pointer.
    ASSERT_EQ(p1->parent.properties.count, 1);
    EXPECT_STREQ(p1->parent.properties.properties[0].name, "qeldds.domain_route.participant");
    EXPECT_EQ(p1->parent.properties.properties[0].value, p1);
    EXPECT_FALSE(p1->parent.properties.string_values);
    // P3 gives no domain_id, so the id counts as 0 and the result is the base alone: 0 + 10 = 10.
    EXPECT_EQ(
        ROUTERCfgFileParticipant_getDomainId(ROUTERCfgFileDomainRoute_lookUpParticipant(d2, "P3")),
        10);
    auto *p1Found = ROUTERCfgFileService_findAbstractConnection(service, "D1::P1");
    EXPECT_EQ(p1Found, &p1->parent);

    // The connection to the declared plug-in.
    auto *c1 = reinterpret_cast<ROUTERCfgFileConnection *>(
        ROUTERCfgFileDomainRoute_lookUpAbstractConnection(d1, "C1"));
    // The cast above holds because the abstract connection is the parent member at the start of
    // the connection, and because the entry called C1 is a connection element. The same cast on
    // the entry for P1 would read a participant as a connection.
    ASSERT_NE(c1, nullptr);
    EXPECT_STREQ(c1->parent.pluginName, "Lib::File");
    EXPECT_STREQ(QEL_RoutingServiceProperties_lookup_property(&c1->parent.properties, "path"),
                 "/tmp/out");
    // The plugin_name "Lib::File" is the library's name and the plug-in's name joined by "::". The
    // library is looked up on its own here, and its first plug-in is the File adapter that C1
    // refers to.
    auto *library = static_cast<ROUTERCfgFilePluginLibrary *>(object("Lib"));
    ASSERT_NE(library, nullptr);
    ROUTERCfgFilePlugin *plugin = ROUTERCfgFilePluginLibrary_getFirstPlugin(library);
    ASSERT_NE(plugin, nullptr);
    EXPECT_STREQ(plugin->dll, "fileadapter");
    EXPECT_STREQ(plugin->createFunction, "FileAdapter_create");
    EXPECT_STREQ(QEL_RoutingServiceProperties_lookup_property(&plugin->properties, "mode"),
                 "append");

    // Sessions: thread pools as wait-set properties, periodic actions, adapter records.
    ROUTERCfgFileSession *sa = ROUTERCfgFileDomainRoute_getFirstSession(d1);
    ASSERT_NE(sa, nullptr);
    EXPECT_EQ(ROUTERCfgFileService_findSession(service, "D1::Sa"), sa);
    EXPECT_EQ(sa->asyncWaitSetProperty.thread_pool_size, 3);
    // The two names separated by "|" are combined into one mask with the two lowest bits set,
    // giving 0x03.
    EXPECT_EQ(sa->asyncWaitSetProperty.thread_settings.mask, 0x03);
    // No prefix and no level are given in the document: the prefix is derived from the session's
    // name and the level is a default.
    EXPECT_STREQ(sa->asyncWaitSetProperty.thread_name_prefix, "Sa");
    EXPECT_EQ(sa->asyncWaitSetProperty.level, 30);
    EXPECT_TRUE(sa->periodicActionEnabled);
    EXPECT_EQ(sa->periodicActionPeriod.sec, 2);
    // As with the participant, the session hands itself on through a property whose value is its
    // own address. The property is therefore valid only as long as the session object exists.
    ASSERT_EQ(sa->dds_properties.count, 1);
    EXPECT_STREQ(sa->dds_properties.properties[0].name, "qeldds.session_cfg");
    EXPECT_EQ(sa->dds_properties.properties[0].value, sa);
    ROUTERCfgFileSessionAdapterInfo *forP1 =
        ROUTERCfgFileSession_findSessionAdapterInfo(sa, &p1->parent);
    ASSERT_NE(forP1, nullptr);
    // Comparing addresses shows that the record points to the session's own property set and holds
    // no copy. The participant P1 gets the set with the session pointer, while the connection C1
    // below gets the adapter properties of the same session.
    EXPECT_EQ(forP1->properties, &sa->dds_properties);
    ROUTERCfgFileSessionAdapterInfo *forC1 =
        ROUTERCfgFileSession_findSessionAdapterInfo(sa, &c1->parent);
    ASSERT_NE(forC1, nullptr);
    EXPECT_EQ(forC1->properties, &sa->adapter_properties);
    ROUTERCfgFileSession *sb = ROUTERCfgFileDomainRoute_getFirstSession(d2);
    ASSERT_NE(sb, nullptr);
    EXPECT_FALSE(sb->periodicActionEnabled);
    // Sb lies in D2, whose own monitoring is off. A session that took its switch from the route
    // would be false here, so this line tells the two sources of inheritance apart.
    EXPECT_TRUE(sb->entityMonitoring.enabled) << "inherits the service's switch";
    EXPECT_EQ(ROUTERCfgFileSession_getParentXmlService(sb), service);

    // Selecting again returns the same objects.
    EXPECT_EQ(loadService(), service);
}

// The service element is empty, so each value checked here is a built-in default or is derived
// from the process and the service itself.
TEST_F(CfgFileServiceTest, ServiceWithoutSettingsGetsTheDefaults) {
    ASSERT_TRUE(load("<dds><routing_service name=\"S\"/></dds>")) << log_.text();
    auto *service = static_cast<ROUTERCfgFileService *>(loadService());
    ASSERT_NE(service, nullptr) << log_.text();
    const std::string pid = std::to_string(QELOsapiProcess_getId());
    const std::string group = service->groupName;
    // Searching backwards from position 0 can match only at the start of the text, so this is a
    // test for the prefix.
    EXPECT_EQ(group.rfind("QEL_RoutingService_", 0), 0u) << group;
    // The tail is the process id with an underscore before it. For process id 4711 the last 4 + 1
    // = 5 characters must be "_4711". The host part in the middle is left to the test of the
    // default name.
    EXPECT_EQ(group.substr(group.size() - pid.size() - 1), "_" + pid) << group;
    // A clock that is not configured is a null pointer and not an empty text, so readers have to
    // test for null before they compare it.
    EXPECT_EQ(service->internalClock, nullptr);
    EXPECT_FALSE(service->administration.enabled);
    EXPECT_FALSE(service->monitoring.enabled);
    EXPECT_TRUE(service->monitoring.ignoreInitializationFailure);
    EXPECT_STREQ(service->monitoring.sharedParticipantRef,
                 "qel.routingservice.monitoring.participant");
    EXPECT_EQ(service->monitoring.participantQos.resource_limits.type_code_max_serialized_length,
              4096);
    // The periods have their defaults of 5 and 1 seconds although monitoring is off, so an entity
    // that turns monitoring on by itself finds usable values.
    EXPECT_EQ(service->entityMonitoring.publishStatusPeriod.sec, 5);
    EXPECT_EQ(service->entityMonitoring.statsSamplingPeriod.sec, 1);
    EXPECT_TRUE(service->entityMonitoring.ignoreInitializationFailure);
    EXPECT_EQ(service->administration.sampleBufferMinSize, 32768);

    // History is keep-all but the writer holds at most 32 samples. When they are all still
    // unacknowledged, a reliable write waits for up to 60 seconds instead of dropping an old
    // sample. The send window has the same size of 32 as the sample limit.
    const DDS_DataWriterQos &writer = service->administration.dataWriterQos;
    EXPECT_EQ(writer.history.kind, DDS_KEEP_ALL_HISTORY_QOS);
    EXPECT_EQ(writer.resource_limits.max_samples, 32);
    EXPECT_EQ(writer.reliability.max_blocking_time.sec, 60);
    // The period is 100000000 nanoseconds, which is a tenth of a second, so a reader that missed a
    // sample is asked about it soon compared with the 60 seconds a write may block.
    EXPECT_EQ(writer.protocol.rtps_reliable_writer.heartbeat_period.nanosec, 100000000u);
    EXPECT_EQ(writer.protocol.rtps_reliable_writer.max_heartbeat_retries, DDS_LENGTH_UNLIMITED);
    EXPECT_EQ(writer.protocol.rtps_reliable_writer.max_send_window_size, 32);
    EXPECT_EQ(service->administration.dataReaderQos.history.kind, DDS_KEEP_ALL_HISTORY_QOS);

    // The list holds pointers, so the loop inspects the QoS of the service itself without copying
    // these large structures. Administration and monitoring have separate participants, and both
    // need the group name.
    for (const DDS_DomainParticipantQos *qos :
         {&service->administration.participantQos, &service->monitoring.participantQos}) {
        const DDS_Property_t *group = DDS_PropertyQosPolicyHelper_lookup_property(
            &qos->property, "qel.routing_service.group_name");
        ASSERT_NE(group, nullptr);
        EXPECT_STREQ(group->value, service->groupName);
        // A propagated property is sent along with discovery, which lets remote participants see
        // the group name. Without the flag it would stay local to the process.
        EXPECT_TRUE(group->propagate);
    }
}

// The expected name is built from the same host name, host id and process id that the tested
// function can see, so the test does not depend on the machine it runs on.
TEST_F(CfgFileServiceTest, DefaultServiceNameFitsItsBuffer) {
    char name[256];
    // The length passed is one less than the array, which leaves room for the terminating null.
    // The small buffer below follows the same pattern with 7 for 8 characters.
    ROUTERCfgFileService_getDefaultServiceName(name, 255);
    const std::string pid = std::to_string(QELOsapiProcess_getId());
    const std::string text = name;
    char host[QEL_OSAPI_HOST_NAME_MAX];
    ASSERT_TRUE(QELOsapiHost_getHostName(host, sizeof host));
    // A loopback name says nothing about the machine, so the host id takes its place after a
    // double underscore. With host id 42 and process id 7 the name is "QEL_RoutingService__42_7",
    // while a host called alpha gives "QEL_RoutingService_alpha_7".
    if (std::strcmp(host, "localhost") == 0 || std::strcmp(host, "127.0.0.1") == 0) {
        EXPECT_EQ(text, "QEL_RoutingService__" + std::to_string(QELOsapiHost_getId()) + "_" + pid);
    } else {
        EXPECT_EQ(text, "QEL_RoutingService_" + std::string(host) + "_" + pid);
    }
    // Too small for the base name and the process id: refused, buffer untouched.
    char small[8] = "keep";
    ROUTERCfgFileService_getDefaultServiceName(small, 7);
    EXPECT_STREQ(small, "keep");
}

TEST_F(CfgFileServiceTest, ServiceOutsideADdsDocumentIsRefused) {
    ASSERT_TRUE(load("<dds><routing_service name=\"S\"/></dds>"));
    // This tree is parsed by itself and does not go through load(), so its root can be something
    // other than dds. The constructor is then called directly on the routing_service child, and
    // its parent is the only thing wrong with it.
    QELXMLUTILSObject *document =
        QELXMLUTILSParser_parseString("<other><routing_service/></other>");
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(ROUTERCfgFileService_new(parser(), QELXMLUTILSObject_getFirstChild(document)),
              nullptr);
    EXPECT_TRUE(log_.contains("invalid parent")) << log_.text();
    // The test parsed this tree itself and so has to free it. The child passed to the constructor
    // belongs to the tree and is gone after this call.
    QELXMLUTILSParser_freeDom(document);
}

// One setting of sample_buffer_min_size with the value that must come out of it and whether the
// log must mention the minimum.
struct BufferCase {
    const char *text;
    DDS_Long expected;
    bool warned;
};

TEST_F(CfgFileServiceTest, SampleBufferMinSizeIsClamped) {
    // With schema validation off, the texts are judged by the service's own code, which is what
    // corrects values that are too small.
    property_.enforce_xsd_validation = DDS_BOOLEAN_FALSE;
    // Values below 4096 are raised to it with a warning, so both 100 and -5 become 4096. Exactly
    // 4096 is accepted silently, which fixes the comparison as strictly less than.
    // LENGTH_UNLIMITED becomes the largest 32-bit signed number and must not be taken for a small
    // or negative one.
    const BufferCase cases[] = {{"100", 4096, true},
                                {"-5", 4096, true},
                                {"LENGTH_UNLIMITED", 0x7FFFFFFF, false},
                                {"4096", 4096, false},
                                {"65536", 65536, false}};
    std::string document = "<dds>";
    // The cases become services S0 to S4 in a single document, and the index in the name links
    // each service back to its case in the second loop.
    for (size_t i = 0; i < std::size(cases); ++i) {
        document += "<routing_service name=\"S" + std::to_string(i) +
                    "\"><administration><memory_management><sample_buffer_min_size>" +
                    cases[i].text +
                    "</sample_buffer_min_size></memory_management></administration>"
                    "</routing_service>";
    }
    ASSERT_TRUE(load(document + "</dds>")) << log_.text();
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The warning is written while a service is being loaded, so the log is emptied before
        // each one. Otherwise the warning for S0 would still be there when S3 is checked, and its
        // expected silence could not be shown.
        log_.clear();
        const std::string name = "S" + std::to_string(i);
        auto *service = static_cast<ROUTERCfgFileService *>(loadService(name.c_str()));
        ASSERT_NE(service, nullptr) << log_.text();
        EXPECT_EQ(service->administration.sampleBufferMinSize, cases[i].expected) << cases[i].text;
        EXPECT_EQ(log_.contains("value is too small; minimum allowed value=4096"), cases[i].warned)
            << cases[i].text;
    }
}

// Service A asks for sharing and names no participant, so it gets the same reference that
// monitoring has by default. Service B asks for sharing too but names "Mine", and the explicit
// reference wins.
TEST_F(CfgFileServiceTest, AdministrationSharesTheMonitoringParticipantOnRequest) {
    property_.enforce_xsd_validation = DDS_BOOLEAN_FALSE;
    ASSERT_TRUE(load(R"xml(<dds>
      <routing_service name="A"><administration>
        <reuse_monitoring_participant>true</reuse_monitoring_participant>
      </administration></routing_service>
      <routing_service name="B"><administration shared_participant_ref="Mine">
        <reuse_monitoring_participant>true</reuse_monitoring_participant>
      </administration></routing_service>
    </dds>)xml"));
    auto *a = static_cast<ROUTERCfgFileService *>(loadService("A"));
    auto *b = static_cast<ROUTERCfgFileService *>(loadService("B"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(a->administration.sharedParticipantRef,
                 "qel.routingservice.monitoring.participant");
    EXPECT_STREQ(b->administration.sharedParticipantRef, "Mine");
}

// Three services cover the cases of a full distributed_logger element, one with just the switch,
// and none at all.
TEST_F(CfgFileServiceTest, DistributedLoggerOptionsComeFromTheAdministration) {
    ASSERT_TRUE(load("<dds><routing_service name=\"S\"><administration><domain_id>3</domain_id>"
                     "<distributed_logger><filter_level>WARNING</filter_level>"
                     "<enabled>true</enabled><queue_size>20</queue_size>"
                     "<echo_to_stdout>true</echo_to_stdout>"
                     "<log_infrastructure_messages>false</log_infrastructure_messages>"
                     "</distributed_logger></administration></routing_service>"
                     "<routing_service name=\"Plain\"><administration><domain_id>3</domain_id>"
                     "<distributed_logger><enabled>true</enabled></distributed_logger>"
                     "</administration></routing_service>"
                     "<routing_service name=\"None\"/></dds>"))
        << log_.text();
    auto *service = static_cast<ROUTERCfgFileService *>(loadService("S"));
    ASSERT_NE(service, nullptr) << log_.text();
    const QEL_DL_Options *options = service->administration.distLogOptions;
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->enabled, 1);
    EXPECT_STREQ(options->filterLevel, "WARNING");
    EXPECT_EQ(options->queueSize, 20);
    EXPECT_EQ(options->echoToStdout, 1);
    // False is the telling value here, since Plain shows below that the default is 1. A setting
    // that was ignored would therefore fail this check.
    EXPECT_EQ(options->logInfrastructureMessages, 0);
    // What the element leaves out keeps the logger's defaults; without the element, no options.
    auto *plain = static_cast<ROUTERCfgFileService *>(loadService("Plain"));
    ASSERT_NE(plain, nullptr) << log_.text();
    ASSERT_NE(plain->administration.distLogOptions, nullptr);
    EXPECT_EQ(plain->administration.distLogOptions->queueSize, QEL_DL_OPTIONS_QUEUE_SIZE_DEFAULT);
    EXPECT_EQ(plain->administration.distLogOptions->logInfrastructureMessages, 1);
    // The filter level has no default text: it stays null until the element gives one, so its
    // users must expect a null pointer.
    EXPECT_EQ(plain->administration.distLogOptions->filterLevel, nullptr);
    auto *none = static_cast<ROUTERCfgFileService *>(loadService("None"));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->administration.distLogOptions, nullptr);

    // Each entry pairs the content of the logger element with the message it must cause. Zero is
    // refused as a queue size, so the smallest accepted value is 1, and a child that is not
    // supported leads to a refusal and is not skipped.
    const struct {
        const char *settings;
        const char *message;
    } refused[] = {
        {"<enabled>maybe</enabled>", "<enabled>: enabled: not a boolean"},
        {"<enabled>true</enabled><queue_size>0</queue_size>", "queue_size: not a positive integer"},
        {"<enabled>true</enabled><thread><priority>1</priority></thread>",
         "<thread>: unsupported element"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.settings);
        // Each case defines a service with the same name S, so each one starts with a parser that
        // has not seen the previous document.
        freshParser();
        ASSERT_TRUE(load(std::string("<dds><routing_service name=\"S\"><administration>"
                                     "<distributed_logger>") +
                         c.settings +
                         "</distributed_logger></administration></routing_service></dds>"))
            << log_.text();
        // The document itself loads, and the error appears when the service is built. A bad logger
        // option is enough to refuse the whole service.
        EXPECT_EQ(loadService(), nullptr);
        EXPECT_TRUE(logged(c.message)) << log_.text();
        // Besides the precise reason, the log names the enclosing element, which helps to locate
        // the fault in a long configuration.
        EXPECT_TRUE(logged("element <distributed_logger>")) << log_.text();
    }
}

// Giving a QoS element discards the service's own tuning for that QoS, including settings the
// element does not mention. Whoever configures just the history therefore also loses the adjusted
// limits and blocking time.
TEST_F(CfgFileServiceTest, QosChildReplacesTheDefaultsAsAWhole) {
    ASSERT_TRUE(load(R"xml(<dds><routing_service name="S">
      <administration>
        <datawriter_qos><history><kind>KEEP_LAST_HISTORY_QOS</kind><depth>5</depth></history></datawriter_qos>
      </administration>
      <monitoring>
        <participant_qos><participant_name><name>Mon</name></participant_name></participant_qos>
        <historical_statistics><one_hour>true</one_hour></historical_statistics>
      </monitoring>
    </routing_service></dds>)xml"))
        << log_.text();
    auto *service = static_cast<ROUTERCfgFileService *>(loadService());
    ASSERT_NE(service, nullptr) << log_.text();
    // The comparison values come from the DDS library, so no numbers are repeated here. Only
    // EXPECT checks stand between initialize and finalize, and since these do not leave the test,
    // the structure is released even after a failed check.
    DDS_DataWriterQos defaults;
    DDS_DataWriterQos_initialize(&defaults);
    const DDS_DataWriterQos &writer = service->administration.dataWriterQos;
    EXPECT_EQ(writer.history.kind, DDS_KEEP_LAST_HISTORY_QOS);
    EXPECT_EQ(writer.history.depth, 5);
    // Without a datawriter_qos element this limit is 32 and the blocking time 60 seconds. Here
    // both have to be the library's values, although the element sets nothing but the history.
    EXPECT_EQ(writer.resource_limits.max_samples, defaults.resource_limits.max_samples);
    EXPECT_EQ(writer.reliability.max_blocking_time.sec, defaults.reliability.max_blocking_time.sec);
    DDS_DataWriterQos_finalize(&defaults);

    DDS_DomainParticipantQos participantDefaults;
    DDS_DomainParticipantQos_initialize(&participantDefaults);
    EXPECT_STREQ(service->monitoring.participantQos.participant_name.name, "Mon");
    // The participant QoS follows the same rule: setting a name alone brings the type code length
    // back from the service's 4096 to the library's default.
    EXPECT_EQ(service->monitoring.participantQos.resource_limits.type_code_max_serialized_length,
              participantDefaults.resource_limits.type_code_max_serialized_length);
    DDS_DomainParticipantQos_finalize(&participantDefaults);

    // Two flags are kept per statistic: present says that the configuration gave it, enabled holds
    // its value. The one minute statistic was left out and is therefore not present, which differs
    // from being given as false.
    const ROUTERCfgFileMonitoringStatistics &statistics = service->monitoring.statistics;
    EXPECT_TRUE(statistics.present);
    EXPECT_TRUE(statistics.oneHour.present);
    EXPECT_TRUE(statistics.oneHour.enabled);
    EXPECT_FALSE(statistics.oneMinute.present);
    // The service's own statistics follow the monitoring's without counting as given.
    EXPECT_TRUE(service->entityMonitoring.statistics.oneHour.enabled);
    EXPECT_FALSE(service->entityMonitoring.statistics.present);

    // Monitoring writers read the monitoring element's QoS; without one they keep theirs.
    DDS_DataWriterQos qos;
    DDS_DataWriterQos_initialize(&qos);
    // The depth of 77 serves as a marker. The call below reports success with 1, and finding 77
    // afterwards shows that it left the caller's QoS alone.
    qos.history.depth = 77;
    EXPECT_EQ(ROUTERCfgFileMonitoring_getDataWriterQos(&service->monitoring, &qos, "topic"), 1);
    EXPECT_EQ(qos.history.depth, 77);
    DDS_DataWriterQos_finalize(&qos);
}

// One combination of XML settings and property switches with the monitoring state it must lead to.
struct MonitoringCase {
    const char *name;
    const char *settings;
    bool enableMonitoring;
    bool enableAdministration;
    bool expectedEnabled;
    // Compared only when monitoring is expected to be on. The 0 in the disabled cases is a filler
    // and says nothing about the domain of a disabled monitoring.
    DDS_Long expectedDomain;
};

TEST_F(CfgFileServiceTest, MonitoringFollowsTheConfigurationAndTheProperty) {
    // Administration alone turns monitoring on in its own domain, 4, unless the monitoring element
    // switches it off. The property is stronger than that switch and brings its own domain, 21.
    // Administration turned on by the property pulls monitoring along into domain 22, and with
    // neither source monitoring stays off.
    const MonitoringCase cases[] = {
        {"administration alone", "<administration><domain_id>4</domain_id></administration>", false,
         false, true, 4},
        {"monitoring switched off",
         "<administration><domain_id>4</domain_id></administration>"
         "<monitoring><enabled>false</enabled></monitoring>",
         false, false, false, 0},
        {"property overrides the switch",
         "<administration/><monitoring><enabled>false</enabled></monitoring>", true, false, true,
         21},
        {"property administration", "", false, true, true, 22},
        {"nothing", "", false, false, false, 0},
    };
    for (const MonitoringCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The fresh parser comes first, then the property, then the document, so each service is
        // built under the settings of its own case. Both domain ids are set in each round, so a
        // domain taken from the wrong source shows up as 21 or 22.
        freshParser();
        property_.enable_monitoring = c.enableMonitoring;
        property_.monitoring_domain_id = 21;
        property_.enable_administration = c.enableAdministration;
        property_.administration_domain_id = 22;
        ASSERT_TRUE(load(std::string("<dds><routing_service name=\"S\">") + c.settings +
                         "</routing_service></dds>"))
            << log_.text();
        auto *service = static_cast<ROUTERCfgFileService *>(loadService());
        ASSERT_NE(service, nullptr) << log_.text();
        // The comparison with 0 turns the DDS boolean, which is an integer type, into a bool that
        // matches the expected value.
        EXPECT_EQ(service->monitoring.enabled != 0, c.expectedEnabled);
        if (c.expectedEnabled) {
            EXPECT_EQ(service->monitoring.domainId, c.expectedDomain);
        }
    }
}

// The monitoring element differs from the defaults in its switch, its failure handling and its
// sampling period, so a value that was inherited can be told from one that was merely defaulted.
TEST_F(CfgFileServiceTest, EntitiesInheritWhatTheyLeaveOut) {
    ASSERT_TRUE(load(R"xml(<dds><routing_service name="S">
      <monitoring>
        <enabled>false</enabled>
        <ignore_initialization_failure>false</ignore_initialization_failure>
        <statistics_sampling_period><sec>4</sec></statistics_sampling_period>
      </monitoring>
      <domain_route name="Off"/>
      <domain_route name="On">
        <entity_monitoring><enabled>true</enabled></entity_monitoring>
        <participant name="P"/>
        <session name="T">
          <entity_monitoring>
            <status_publication_period><sec>8</sec></status_publication_period>
            <historical_statistics><five_second>true</five_second></historical_statistics>
          </entity_monitoring>
        </session>
      </domain_route>
    </routing_service></dds>)xml"))
        << log_.text();
    auto *service = static_cast<ROUTERCfgFileService *>(loadService());
    ASSERT_NE(service, nullptr) << log_.text();
    auto *off = ROUTERCfgFileService_findDomainRoute(service, "Off");
    auto *on = ROUTERCfgFileService_findDomainRoute(service, "On");
    ASSERT_NE(off, nullptr);
    ASSERT_NE(on, nullptr);
    EXPECT_FALSE(off->entityMonitoring.enabled);
    // The built-in default is true, so false can only have come down from the monitoring element.
    EXPECT_FALSE(off->entityMonitoring.ignoreInitializationFailure);
    EXPECT_TRUE(on->entityMonitoring.enabled);
    ROUTERCfgFileSession *session = ROUTERCfgFileDomainRoute_getFirstSession(on);
    ASSERT_NE(session, nullptr);
    // The session gives its own publication period of 8 seconds but no sampling period, so 4
    // seconds come from the monitoring element. One element can thus mix its own values with
    // inherited ones.
    EXPECT_EQ(session->entityMonitoring.publishStatusPeriod.sec, 8);
    EXPECT_EQ(session->entityMonitoring.statsSamplingPeriod.sec, 4);
    EXPECT_TRUE(session->entityMonitoring.statistics.fiveSecond.enabled);
    // Its entity_monitoring gave no enabled child: the service's switch applies.
    EXPECT_FALSE(session->entityMonitoring.enabled);
}

// Applies two updates to one live service, the first without effect and the second with real
// changes. The return value reports success, while the flag separately tells whether the running
// service has something to do.
TEST_F(CfgFileServiceTest, UpdateRaisesTheFlagOnlyForRealChanges) {
    ASSERT_TRUE(load(R"xml(<dds><routing_service name="S">
      <administration><save_path>/a</save_path></administration>
    </routing_service></dds>)xml"));
    auto *service = static_cast<ROUTERCfgFileService *>(loadService());
    ASSERT_NE(service, nullptr) << log_.text();
    // The property is changed after the service was loaded, so the live service was built without
    // it. An update that consulted the property again would bring in domain 99.
    property_.enforce_xsd_validation = DDS_BOOLEAN_FALSE;
    property_.enable_monitoring = DDS_BOOLEAN_TRUE;
    property_.monitoring_domain_id = 99;

    // The same path and switch: nothing for the running service to do.
    QELXMLUTILSObject *copy =
        updateCopy("S", "<routing_service><administration><save_path>/a</save_path>"
                        "</administration></routing_service>");
    ASSERT_NE(copy, nullptr) << log_.text();
    // The copy is an XML element, and the service object built from it hangs on it as user data.
    // Deleting the copy later makes this pointer unusable.
    auto *same = static_cast<ROUTERCfgFileService *>(QELXMLUTILSObject_getUserData(copy));
    // An update copy starts from the live service; the property never changes its monitoring.
    EXPECT_EQ(same->monitoring.enabled, service->monitoring.enabled);
    // Domain 99 would appear here if the copy had been set up from the property and not from the
    // live service.
    EXPECT_EQ(same->monitoring.domainId, service->monitoring.domainId);
    DDS_Long updated = 0;
    // Applying an update without changes still succeeds with 1. Callers must look at the flag, not
    // at the return value, to learn whether something changed.
    ASSERT_EQ(ROUTERCfgFileService_update(&updated, service, same), 1) << log_.text();
    EXPECT_EQ(updated, 0);
    // The copy is released after the update has finished with it, and before the variable is used
    // for the next one.
    deleteCopy(copy);

    copy = updateCopy("S", "<routing_service><administration><save_path>/b</save_path>"
                           "<save_on_update>true</save_on_update></administration>"
                           "<monitoring><domain_id>3</domain_id></monitoring>"
                           "</routing_service>");
    ASSERT_NE(copy, nullptr) << log_.text();
    auto *changed = static_cast<ROUTERCfgFileService *>(QELXMLUTILSObject_getUserData(copy));
    EXPECT_EQ(changed->monitoring.domainId, 3);
    ASSERT_EQ(ROUTERCfgFileService_update(&updated, service, changed), 1) << log_.text();
    EXPECT_EQ(updated, 1);
    // The live object is changed in place, so pointers to the service that were taken before the
    // update see the new path.
    EXPECT_STREQ(service->administration.savePath, "/b");
    EXPECT_TRUE(service->administration.autosaveOnUpdate);
    // The live element took the new XML, its children in schema order.
    QELXMLUTILSObject *live = element("S");
    QELXMLUTILSObject *first = QELXMLUTILSObject_getFirstChild(live);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(QELXMLUTILSObject_getTagName(first), "administration");
    // The original document had no monitoring element, so finding one here shows that the merge
    // adds new children as well as replacing existing ones.
    EXPECT_NE(QELXMLUTILSObject_getFirstChildWithTag(live, "monitoring"), nullptr);
    deleteCopy(copy);
}

// Texts merged from an update replace the live ones: nothing may keep pointing at the old ones.
// The service comes from a second document, whose texts are the merge's own copies.
TEST_F(CfgFileServiceTest, UpdatesLeaveNoPointerIntoReplacedTexts) {
    // This empty document makes the next one the second, so that its elements are merged into a
    // tree that already exists.
    ASSERT_TRUE(load("<dds/>"));
    ASSERT_TRUE(load(R"xml(<dds><routing_service name="S">
      <internal_clock>realtime</internal_clock>
      <domain_route name="D"><participant name="P"/><session name="T"/></domain_route>
    </routing_service></dds>)xml"));
    auto *service = static_cast<ROUTERCfgFileService *>(loadService());
    ASSERT_NE(service, nullptr) << log_.text();
    // The route is looked up once, before the updates, and the same pointer is read after each of
    // them. That covers a route whose element is named again by the update.
    ROUTERCfgFileDomainRoute *route = ROUTERCfgFileService_findDomainRoute(service, "D");
    ASSERT_NE(route, nullptr);
    // Without validation an update may name the clock and the service's children.
    property_.enforce_xsd_validation = DDS_BOOLEAN_FALSE;
    // The first round replaces the text from the loaded document, and the second replaces the text
    // that the first update put there. Both kinds of old text have to be let go correctly.
    for (const char *clock : {"monotonic", "system"}) {
        SCOPED_TRACE(clock);
        QELXMLUTILSObject *copy =
            updateCopy("S", std::string("<routing_service><internal_clock>") + clock +
                                "</internal_clock><domain_route name=\"D\"/></routing_service>");
        ASSERT_NE(copy, nullptr) << log_.text();
        DDS_Long updated = 0;
        ASSERT_EQ(ROUTERCfgFileService_update(
                      &updated, service,
                      static_cast<ROUTERCfgFileService *>(QELXMLUTILSObject_getUserData(copy))),
                  1)
            << log_.text();
        // The copy is deleted before the checks. If the clock or the route name still pointed into
        // it, or into a text the merge had replaced, the comparisons below would read freed
        // memory.
        deleteCopy(copy);
        EXPECT_STREQ(service->internalClock, clock);
        EXPECT_STREQ(route->name, "D");
    }
}

// A service refused once is refused again: its half-built objects are not taken for a loaded
// service.
TEST_F(CfgFileServiceTest, RefusedServiceStaysRefused) {
    // With schema validation off, the thread pool size of -3 gets past loading and is met when the
    // session is built, deep inside the service, after other objects already exist.
    property_.enforce_xsd_validation = DDS_BOOLEAN_FALSE;
    ASSERT_TRUE(load(R"xml(<dds><routing_service name="S"><domain_route name="D">
      <participant name="P"/><session name="T"><thread_pool><size>-3</size></thread_pool></session>
    </domain_route></routing_service></dds>)xml"));
    // A fault in one session refuses the whole service. The second call is the important one: it
    // must not find the remains of the first attempt and return them.
    EXPECT_EQ(loadService(), nullptr);
    EXPECT_EQ(loadService(), nullptr);
    // Neither the service nor its route can be found by name after the refusal, so other code
    // cannot pick up a partly built object through a lookup.
    EXPECT_EQ(object("S"), nullptr);
    EXPECT_EQ(object("S::D"), nullptr);
}

} // namespace
} // namespace qel::router::testing
