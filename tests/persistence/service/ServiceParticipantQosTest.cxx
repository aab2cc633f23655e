// The values the service gives the QoS of its DDS participants: the domain, the marks, and the
// transport ports that step from one DDS participant of a configured participant to the next.
#include "persistence/service/ServiceParticipantQos.h"

#include "persistence/cfgManager/CfgFileApplication.h"
#include "persistence/cfgManager/CfgFileManager.h"
#include "persistence/cfgManager/CfgFileParticipant.h"

#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Parses a configuration of one service, "svc", around the given participant XML. Only the manager
// is deleted here; app and participant are reached through it and must not be used after this
// object is gone. All three stay null when no manager could be made, so tests check participant
// before going on.
struct Configured {
    PERSISTENCECfgFileManager *manager = nullptr;
    PERSISTENCECfgFileApplication *app = nullptr;
    PERSISTENCECfgFileParticipant *participant = nullptr;
    explicit Configured(const std::string &participantXml) {
        const std::string xml = "<dds><persistence_service name=\"svc\">" + participantXml +
                                "</persistence_service></dds>";
        const char *strings[] = {xml.c_str()};
        manager = PERSISTENCECfgFileManager_new("svc", nullptr, nullptr, strings, 1);
        if (manager != nullptr) {
            app = manager->serviceApp;
            participant = PERSISTENCECfgFileApplication_getFirstParticipant(app);
        }
    }
    ~Configured() { PERSISTENCECfgFileManager_delete(manager); }
    // A copy would delete the same manager a second time.
    Configured(const Configured &) = delete;
    Configured &operator=(const Configured &) = delete;
};

std::string property(const DDS_DomainParticipantQos &qos, const char *name) {
    const DDS_Property_t *p = DDS_PropertyQosPolicyHelper_lookup_property(&qos.property, name);
    return p != nullptr ? p->value : "<none>";
}

// Runs the service's QoS step for `count` DDS participants; the QoS of each, or fewer on a
// refusal.
std::vector<DDS_DomainParticipantQos>
configure(Configured &cfg, const std::vector<std::pair<const char *, const char *>> &props,
          int count, PERSISTENCEServiceParticipantPorts &ports) {
    std::vector<DDS_DomainParticipantQos> result;
    // Every round starts from a fresh QoS with the same configured properties. Only ports lives on
    // between rounds, so any difference between the results comes from what it carries.
    for (int i = 0; i < count; ++i) {
        DDS_DomainParticipantQos qos;
        DDS_DomainParticipantQos_initialize(&qos);
        for (const auto &[name, value] : props) {
            DDS_PropertyQosPolicyHelper_assert_property(&qos.property, name, value,
                                                        DDS_BOOLEAN_FALSE);
        }
        if (!PERSISTENCEServiceParticipant_setSpecialQosValues(&ports, &qos, nullptr, cfg.app,
                                                               cfg.participant, "app")) {
            // A refused QoS never reaches the result, so it has to be released here.
            DDS_DomainParticipantQos_finalize(&qos);
            break;
        }
        // The struct is copied and the local one is not finalized: the strings and sequences it
        // holds now belong to the vector's element, which the caller releases with finalize().
        result.push_back(qos);
    }
    return result;
}

// Call once per vector: the elements stay in it after their contents are released.
void finalize(std::vector<DDS_DomainParticipantQos> &all) {
    for (auto &qos : all) {
        DDS_DomainParticipantQos_finalize(&qos);
    }
}

TEST(ServiceParticipantQos, ThreeParticipantsStepEveryPortFromTheConfiguredOnes) {
    Configured cfg("<participant name=\"p\"><domain_id>7</domain_id></participant>");
    ASSERT_NE(cfg.participant, nullptr);
    PERSISTENCEServiceParticipantPorts ports;
    // The -1 names no service domain, so the participant's domain_id of 7 is taken, as the
    // defaultDomainId check below shows.
    PERSISTENCEServiceParticipantPorts_initialize(&ports, -1);
    qel::testing::LogCapture log;
    auto all = configure(cfg,
                         {{PERSISTENCE_TCP_SERVER_BIND_PORT_PROPERTY, "7400"},
                          {PERSISTENCE_TCP_PUBLIC_ADDRESS_PROPERTY, "10.0.0.1:8000"},
                          {PERSISTENCE_WAN_COMM_PORTS_PROPERTY,
                           "{\"default\": {\"host\": 7500, \"public\": 7600}}"}},
                         3, ports);
    // A refusal makes the vector shorter, and the loop below would then index past its end.
    ASSERT_EQ(all.size(), 3u) << log.text();
    // Row i is the configured port plus i: 7400, 7401, 7402. In the address only the number after
    // the colon moves. The JSON loses its spaces even in the first row, since it is written out
    // anew and not passed through.
    const char *expected[3][3] = {
        {"7400", "10.0.0.1:8000", "{\"default\":{\"host\":7500,\"public\":7600}}"},
        {"7401", "10.0.0.1:8001", "{\"default\":{\"host\":7501,\"public\":7601}}"},
        {"7402", "10.0.0.1:8002", "{\"default\":{\"host\":7502,\"public\":7602}}"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(property(all[i], PERSISTENCE_TCP_SERVER_BIND_PORT_PROPERTY), expected[i][0]);
        EXPECT_EQ(property(all[i], PERSISTENCE_TCP_PUBLIC_ADDRESS_PROPERTY), expected[i][1]);
        EXPECT_EQ(property(all[i], PERSISTENCE_WAN_COMM_PORTS_PROPERTY), expected[i][2]);
        // The test never sets this property; the QoS step adds it to each participant.
        EXPECT_EQ(property(all[i], "dds.builtin_type.auto_register"), "0");
        EXPECT_EQ(all[i].service.kind, DDS_PERSISTENCE_SERVICE_QOS);
    }
    EXPECT_EQ(ports.defaultDomainId, 7);
    // The TCP server port is the DDS layer's to apply; the other two are not, and the user is
    // told why.
    EXPECT_FALSE(log.contains(std::string(PERSISTENCE_TCP_SERVER_BIND_PORT_PROPERTY) +
                              ": not applied"))
        << log.text();
    EXPECT_TRUE(log.contains(std::string(PERSISTENCE_TCP_PUBLIC_ADDRESS_PROPERTY) +
                             ": not applied, the value is kept only: Cyclone's TCP transport "
                             "announces the address and port it listens on"))
        << log.text();
    EXPECT_TRUE(log.contains(std::string(PERSISTENCE_WAN_COMM_PORTS_PROPERTY) +
                             ": not applied, the value is kept only: Cyclone has no WAN "
                             "transport"))
        << log.text();
    finalize(all);
}

// Only the members a port description has are written back and stepped; bad ports refuse the
// DDS participant instead of stepping from 0.
TEST(ServiceParticipantQos, PortDescriptionsAreRewrittenOnlyWhereGivenAndBadOnesRefused) {
    // No domain_id here, and none is needed for the port checks.
    Configured cfg("<participant name=\"p\"/>");
    ASSERT_NE(cfg.participant, nullptr);
    {
        PERSISTENCEServiceParticipantPorts ports;
        PERSISTENCEServiceParticipantPorts_initialize(&ports, 3);
        // Two rounds, because the first keeps the configured port and only the second shows a
        // step: 7500 becomes 7501, and no "public" member appears beside it.
        auto all =
            configure(cfg, {{PERSISTENCE_WAN_COMM_PORTS_PROPERTY, "{\"default\":{\"host\":7500}}"}},
                      2, ports);
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(property(all[1], PERSISTENCE_WAN_COMM_PORTS_PROPERTY),
                  "{\"default\":{\"host\":7501}}");
        EXPECT_EQ(ports.defaultDomainId, 3); // the service's domain wins
        finalize(all);
    }
    // In order: a port that is not a number, an address whose port is not a number, an address
    // without a port, a port above 65535, a JSON port given as text, and a description without
    // "default".
    struct Case {
        const char *name;
        const char *value;
    } refused[] = {
        {PERSISTENCE_TCP_SERVER_BIND_PORT_PROPERTY, "http"},
        {PERSISTENCE_TCP_PUBLIC_ADDRESS_PROPERTY, "10.0.0.1:port"},
        {PERSISTENCE_TCP_PUBLIC_ADDRESS_PROPERTY, "10.0.0.1"},
        {PERSISTENCE_TCP_PUBLIC_ADDRESS_PROPERTY, "10.0.0.1:99999"},
        {PERSISTENCE_WAN_COMM_PORTS_PROPERTY, "{\"default\":{\"host\":\"x\"}}"},
        {PERSISTENCE_WAN_COMM_PORTS_PROPERTY, "{\"mappings\":[]}"},
    };
    for (const Case &c : refused) {
        // Fresh ports for each case, so that no case sees values left by the one before.
        PERSISTENCEServiceParticipantPorts ports;
        PERSISTENCEServiceParticipantPorts_initialize(&ports, -1);
        qel::testing::LogCapture log;
        // One round is enough: the configured value itself must be refused, before any stepping.
        auto all = configure(cfg, {{c.name, c.value}}, 1, ports);
        EXPECT_TRUE(all.empty()) << c.value;
        // Does nothing when the case is refused as expected; if one is accepted, the test goes on
        // after the failed check and this releases its QoS.
        finalize(all);
    }
}

} // namespace
