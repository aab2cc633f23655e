// The administration protocol on loopback DDS: servers answer the commands addressed to them by
// name or pattern through the service's callbacks, and the client hands each command exactly its
// own answer.
#include "persistence/cfgManager/CfgFileAdministration.h"
#include "persistence/remoteConfig/RemoteConfigClient.h"
#include "persistence/remoteConfig/RemoteConfigServer.h"
#include "persistence/remoteConfig/RemoteConfigSupport.h"

#include "dds/DomainParticipantFactory.h"
#include "dds/Publisher.h"
#include "dds/Subscriber.h"
#include "dds/Topic.h"

#include "LogCapture.hpp"
#include "TestDomain.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A service's side of the callbacks: each answers "<name> <command> <call count>", and the
// test may replace what a command does.
struct FakeService {
    explicit FakeService(std::string serviceName) : name(std::move(serviceName)) {}
    std::string name;
    // One counter for all commands, atomic because the test reads it while callbacks may be
    // raising it.
    std::atomic<int> calls{0};
    int retCode = 0;
    std::function<void()> onShutdown;

    void answer(const char *command, PERSISTENCERemoteConfigResult *result) {
        result->retCode = retCode;
        // The count is raised before it is printed, so the first answer of "ps1" to a status
        // command reads "ps1 STATUS 1". Tests use the number to tell a fresh answer from a stale
        // one.
        std::snprintf(result->message, sizeof(result->message), "%s %s %d", name.c_str(), command,
                      ++calls);
    }
    static FakeService *of(void *data) { return static_cast<FakeService *>(data); }
    PERSISTENCERemoteConfigListener listener() {
        PERSISTENCERemoteConfigListener l = {};
        // Ties the callbacks to this object's address, so the service must neither move nor be
        // destroyed while a server uses the listener.
        l.listener_data = this;
        l.onStart = [](void *d, PERSISTENCERemoteConfigResult *r) { of(d)->answer("START", r); };
        l.onStop = [](void *d, PERSISTENCERemoteConfigResult *r) { of(d)->answer("STOP", r); };
        l.onStatus = [](void *d, PERSISTENCERemoteConfigResult *r) { of(d)->answer("STATUS", r); };
        l.onShutdown = [](void *d, PERSISTENCERemoteConfigResult *r) {
            // An empty std::function throws when called, hence the check. The replacement runs
            // before the answer is filled in, so it acts while the command is still being handled.
            if (of(d)->onShutdown) {
                of(d)->onShutdown();
            }
            of(d)->answer("SHUTDOWN", r);
        };
        return l;
    }
};

template <typename Condition> bool eventually(Condition condition) {
    // The steady clock keeps the limit independent of changes to the system time. The condition is
    // tested before the deadline, so one that already holds returns at once without sleeping.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class RemoteConfig : public ::testing::Test {
protected:
    void SetUp() override {
        // A domain reserved for the test keeps its servers and clients from matching those of
        // another test.
        domain_ = qel::testing::reserveDomainId();
        cfg_ = PERSISTENCECfgFileAdministration_new();
        ASSERT_NE(cfg_, nullptr);
        cfg_->domainId = domain_;
    }
    void TearDown() override {
        // The client goes first, then the servers, and the settings they were made from last. A
        // deletion that does not return 1 fails the test.
        if (client_ != nullptr) {
            PERSISTENCERemoteConfigClient_delete(client_);
        }
        for (PERSISTENCERemoteConfigServer *server : servers_) {
            EXPECT_EQ(PERSISTENCERemoteConfigServer_delete(server), 1);
        }
        PERSISTENCECfgFileAdministration_delete(cfg_);
    }
    // A service of that name with its server; both live until the test's end, the server
    // deleted first.
    FakeService &serve(const std::string &name) {
        // The services are kept in a list because its elements stay where they are when more are
        // added. The reference returned here and the address in the listener both depend on that.
        FakeService &service = services_.emplace_back(name);
        const PERSISTENCERemoteConfigListener listener = service.listener();
        PERSISTENCERemoteConfigServer *server =
            PERSISTENCERemoteConfigServer_new(service.name.c_str(), cfg_, &listener);
        EXPECT_NE(server, nullptr);
        if (server != nullptr) {
            // Only servers that were created are kept, so TearDown and connect() never meet a null
            // one.
            servers_.push_back(server);
        }
        return service;
    }
    // A client that every server has matched both ways.
    PERSISTENCERemoteConfigClient *connect(int timeoutSec = 30) {
        client_ = PERSISTENCERemoteConfigClient_new(domain_, timeoutSec);
        EXPECT_NE(client_, nullptr);
        // Counts the servers present now, so each serve() call has to come before connect(). With
        // no servers the wait is over at once.
        const int servers = static_cast<int>(servers_.size());
        EXPECT_TRUE(eventually([&] {
            // Each side discovers the other on its own, so the client's view alone is not enough.
            // A server that has not yet matched the client could miss the request, or its answer
            // could find no reader.
            if (PERSISTENCERemoteConfigClient_getMatchedSubscriptionCount(client_) < servers ||
                PERSISTENCERemoteConfigClient_getMatchedPublicationCount(client_) < servers) {
                return false;
            }
            for (PERSISTENCERemoteConfigServer *server : servers_) {
                if (PERSISTENCERemoteConfigServer_getMatchedSubscriptionCount(server) < 1 ||
                    PERSISTENCERemoteConfigServer_getMatchedPublicationCount(server) < 1) {
                    return false;
                }
            }
            return true;
        }));
        return client_;
    }

    int domain_ = 0;
    PERSISTENCECfgFileAdministration *cfg_ = nullptr;
    std::list<FakeService> services_;
    std::vector<PERSISTENCERemoteConfigServer *> servers_;
    PERSISTENCERemoteConfigClient *client_ = nullptr;
};

TEST_F(RemoteConfig, EachCommandReachesItsCallbackByNameOrPattern) {
    FakeService &service = serve("ps1");
    PERSISTENCERemoteConfigClient *client = connect();
    PERSISTENCERemoteConfigResult result = {};
    ASSERT_EQ(PERSISTENCERemoteConfigClient_sendCommandStatus(client, "ps1", &result), 1);
    EXPECT_EQ(result.retCode, 0);
    // The trailing number rises by one with each command in this test, which shows that every send
    // led to exactly one callback.
    EXPECT_STREQ(result.message, "ps1 STATUS 1");
    ASSERT_EQ(PERSISTENCERemoteConfigClient_sendCommandStart(client, "*", &result), 1);
    EXPECT_STREQ(result.message, "ps1 START 2");
    // The target is a pattern with character classes, not just a name with a star.
    ASSERT_EQ(PERSISTENCERemoteConfigClient_sendCommandStop(client, "ps[0-9]", &result), 1);
    EXPECT_STREQ(result.message, "ps1 STOP 3");
    ASSERT_EQ(PERSISTENCERemoteConfigClient_sendCommandShutdown(client, "ps1", &result), 1);
    EXPECT_STREQ(result.message, "ps1 SHUTDOWN 4");

    // A callback's failure reaches the client as ERROR with the callback's text.
    service.retCode = 5;
    ASSERT_EQ(PERSISTENCERemoteConfigClient_sendCommandStart(client, "ps1", &result), 1);
    // The client reports 1 and not the callback's 5: the number itself does not come through, only
    // that the command failed. The text does.
    EXPECT_EQ(result.retCode, 1);
    EXPECT_STREQ(result.message, "ps1 START 5");
}

// An embedder that keeps requests for a later answer: records made by the server, found by the
// id of the client's request, answered by nobody but the embedder; the server's own loop answers
// each request and keeps none; deleting the server frees the records left in its list.
TEST_F(RemoteConfig, KeptRequestsAreFoundByTheirIdAndFreedWithTheServer) {
    serve("ps1");
    PERSISTENCERemoteConfigServer *server = servers_.at(0);
    PERSISTENCERemoteConfigClient *client = connect();
    PERSISTENCERemoteConfigResult result = {};
    std::vector<QEL_PersistenceService_Administration_CommandId> ids;
    for (int i = 0; i < 3; ++i) {
        // Each send gives the client's command a new id, which supplies three distinct ids for the
        // records.
        ASSERT_EQ(PERSISTENCERemoteConfigClient_sendCommandStatus(client, "ps1", &result), 1);
        // Copied, because the next send changes the command in place.
        ids.push_back(client->command->id);
        PERSISTENCERemoteConfigServerRequest *record =
            PERSISTENCERemoteConfigServer_createRequest(server, client->command);
        ASSERT_NE(record, nullptr);
        // The command is not copied in: the embedder fills what it keeps.
        EXPECT_EQ(record->request.id.invocation, 0);
        record->request.id = client->command->id;
        DDS_String_replace(&record->request.target_ps, client->command->target_ps);
        // The node is part of the record, so the list links the record itself and no separate
        // element is allocated.
        ASSERT_TRUE(REDAInlineList_addNodeToBackEA(&server->_requestList, &record->node));
    }
    EXPECT_EQ(REDAInlineList_getSize(&server->_requestList), 3);
    for (const QEL_PersistenceService_Administration_CommandId &id : ids) {
        PERSISTENCERemoteConfigServerRequest *found =
            PERSISTENCERemoteConfigServer_getPendingRequest(server, &id);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->request.id.invocation, id.invocation);
        EXPECT_STREQ(found->request.target_ps, "ps1");
    }
    QEL_PersistenceService_Administration_CommandId other = ids.back();
    // Invocation 4 has not been kept, so the lookup must find nothing. The next check changes
    // another field and leaves the invocation alone, which shows that the whole id is compared and
    // not the number only.
    ++other.invocation;
    EXPECT_EQ(PERSISTENCERemoteConfigServer_getPendingRequest(server, &other), nullptr);
    other = ids.back();
    ++other.app;
    EXPECT_EQ(PERSISTENCERemoteConfigServer_getPendingRequest(server, &other), nullptr);

    // One taken out and destroyed by the embedder; the others go with the server.
    PERSISTENCERemoteConfigServerRequest *first =
        PERSISTENCERemoteConfigServer_getPendingRequest(server, &ids.front());
    // Unlinking comes before destroying, otherwise the list would still lead to freed memory, both
    // in the next lookup and when the server is deleted.
    REDAInlineList_removeNodeEA(&server->_requestList, &first->node);
    PERSISTENCERemoteConfigServer_destroyRequest(server, first);
    EXPECT_EQ(PERSISTENCERemoteConfigServer_getPendingRequest(server, &ids.front()), nullptr);
    ASSERT_EQ(PERSISTENCERemoteConfigClient_sendCommandStatus(client, "ps1", &result), 1);
    // Three commands came from the loop and this is the fourth. The list still has the two records
    // left of three, so the server's own handling added none.
    EXPECT_STREQ(result.message, "ps1 STATUS 4");
    EXPECT_EQ(REDAInlineList_getSize(&server->_requestList), 2);
}

// Our type system refuses to send a discriminator outside the enumeration, so the request of
// another program is handed to the server directly.
TEST_F(RemoteConfig, AnUnknownCommandIsAnsweredWithAnError) {
    FakeService &service = serve("ps1");
    PERSISTENCERemoteConfigServer *server = servers_.at(0);
    QEL_PersistenceService_Administration_CommandRequest *request =
        QEL_PersistenceService_Administration_CommandRequestPluginSupport_create_data();
    DDS_String_replace(&request->target_ps, "ps1");
    // The values on either side of the valid range 1 to 4.
    for (int kind : {0, 5}) {
        request->command._d = static_cast<QEL_PersistenceService_Administration_CommandKind>(kind);
        // A different id for each request, so that the response checked below is known to belong
        // to this one and not to the round before.
        request->id.invocation = kind;
        // The result 1 says that the request was dealt with. That the command was refused is told
        // by the response alone.
        ASSERT_EQ(PERSISTENCERemoteConfigServer_executeAction(server, request), 1);
        EXPECT_EQ(
            server->response->kind,
            QEL_PersistenceService_Administration_QEL_PERSISTENCE_SERVICE_COMMAND_RESPONSE_ERROR);
        EXPECT_STREQ(server->response->message, "Unknown command");
        EXPECT_EQ(server->response->id.invocation, kind);
    }
    QEL_PersistenceService_Administration_CommandRequestPluginSupport_destroy_data(request);
    // No callback ran for either value.
    EXPECT_EQ(service.calls, 0);
}

TEST_F(RemoteConfig, ARequestForAnotherServiceGetsNoAnswer) {
    FakeService &service = serve("ps1");
    // One second is enough here, as the test has to sit through the whole timeout.
    PERSISTENCERemoteConfigClient *client = connect(1);
    qel::testing::LogCapture capture;
    PERSISTENCERemoteConfigResult result = {};
    EXPECT_EQ(PERSISTENCERemoteConfigClient_sendCommandStatus(client, "other", &result), 0);
    // The result began as all zeros, so the 1 was set by the client. The message stays empty,
    // unlike after an aborted wait.
    EXPECT_EQ(result.retCode, 1);
    EXPECT_STREQ(result.message, "");
    EXPECT_TRUE(capture.contains("No response received")) << capture.text();
    EXPECT_EQ(service.calls, 0);
}

TEST_F(RemoteConfig, TwoServicesAnswerAPatternAndTheClientKeepsTheFirstAnswerOnly) {
    FakeService &first = serve("psA");
    FakeService &second = serve("psB");
    PERSISTENCERemoteConfigClient *client = connect();
    PERSISTENCERemoteConfigResult result = {};
    ASSERT_EQ(PERSISTENCERemoteConfigClient_sendCommandStatus(client, "ps*", &result), 1);
    const std::string answer = result.message;
    // Which service answers first is not fixed, so either text is accepted, but not a mixture.
    EXPECT_TRUE(answer == "psA STATUS 1" || answer == "psB STATUS 1") << answer;
    // Waits until both callbacks have run, so that the second answer exists or is about to be sent
    // when the next command goes out.
    ASSERT_TRUE(eventually([&] { return first.calls == 1 && second.calls == 1; }));
    // The later answer to the first command is never taken for the next one.
    ASSERT_EQ(PERSISTENCERemoteConfigClient_sendCommandStatus(client, "psB", &result), 1);
    // The count 2 is the proof: psB was called once for the pattern and once for this command. The
    // leftover answer would end in 1.
    EXPECT_STREQ(result.message, "psB STATUS 2");
}

TEST_F(RemoteConfig, AnAnswerToAnUnawaitedCommandIsNotTheNextCommandsAnswer) {
    FakeService &service = serve("ps1");
    PERSISTENCERemoteConfigClient *client = connect();
    PERSISTENCERemoteConfigResult result = {};
    // Set directly on the client, so that the send succeeds without waiting and its answer arrives
    // with nobody expecting it.
    client->ignoreResponse = 1;
    ASSERT_EQ(PERSISTENCERemoteConfigClient_sendCommandStatus(client, "ps1", &result), 1);
    // Only once the callback has run can its answer compete with that of the next command.
    ASSERT_TRUE(eventually([&] { return service.calls == 1; }));
    client->ignoreResponse = 0;
    ASSERT_EQ(PERSISTENCERemoteConfigClient_sendCommandStop(client, "ps1", &result), 1);
    // Taking the unawaited answer by mistake would give "ps1 STATUS 1" here.
    EXPECT_STREQ(result.message, "ps1 STOP 2");
}

TEST_F(RemoteConfig, AnAbortedWaitIsAFailureSaidSo) {
    // No server exists, so connect() does not wait for a match and no answer can ever come. Only
    // the abort or the 30 seconds can end the send.
    PERSISTENCERemoteConfigClient *client = connect(30);
    // Aborts until the send returns: an abort before the wait begins has nothing to wake.
    std::atomic<bool> sent{false};
    std::thread aborter([&] {
        while (!sent) {
            PERSISTENCERemoteConfigClient_abortResponseWait(client);
            std::this_thread::sleep_for(10ms);
        }
    });
    PERSISTENCERemoteConfigResult result = {};
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(PERSISTENCERemoteConfigClient_sendCommandStatus(client, "nobody", &result), 0);
    // Must be set before the join, or the thread would go on aborting and the join would never
    // return. The check above is an EXPECT for the same reason: leaving early would destroy a
    // thread that has not been joined.
    sent = true;
    aborter.join();
    EXPECT_NE(result.retCode, 0);
    EXPECT_STREQ(result.message, "Response not received");
    // Well below the client's 30 seconds, so the wait ended through the abort and not by running
    // out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 25s);
}

TEST_F(RemoteConfig, TargetNamesShorterThan255CharactersAreSent) {
    // The longest name the client accepts, and long enough to show that it reaches the server
    // uncut.
    FakeService &service = serve(std::string(254, 'p'));
    PERSISTENCERemoteConfigClient *client = connect();
    PERSISTENCERemoteConfigResult result = {};
    ASSERT_EQ(
        PERSISTENCERemoteConfigClient_sendCommandStatus(client, service.name.c_str(), &result), 1);
    // The first command has invocation 1. The same value after the refused send shows that a name
    // too long is turned down before an id is used up.
    EXPECT_EQ(client->command->id.invocation, 1);
    qel::testing::LogCapture capture;
    const std::string tooLong(255, 'p');
    EXPECT_EQ(PERSISTENCERemoteConfigClient_sendCommandStatus(client, tooLong.c_str(), &result), 0);
    EXPECT_STREQ(result.message, "target persistence service name too long");
    EXPECT_EQ(client->command->id.invocation, 1);
}

TEST_F(RemoteConfig, AStandAloneServerHasReliableKeepAllEndpointsOf32Samples) {
    serve("ps1");
    PERSISTENCERemoteConfigServer *server = servers_.at(0);
    ASSERT_NE(server, nullptr);
    DDS_DataReaderQos readerQos;
    // The QoS owns memory, so it is initialized before it is filled and finalized after the
    // checks.
    DDS_DataReaderQos_initialize(&readerQos);
    ASSERT_EQ(DDS_DataReader_get_qos(server->reader, &readerQos), DDS_RETCODE_OK);
    EXPECT_EQ(readerQos.history.kind, DDS_KEEP_ALL_HISTORY_QOS);
    EXPECT_EQ(readerQos.resource_limits.max_samples, 32);
    EXPECT_EQ(readerQos.reliability.kind, DDS_RELIABLE_RELIABILITY_QOS);
    DDS_DataReaderQos_finalize(&readerQos);
    DDS_DataWriterQos writerQos;
    DDS_DataWriterQos_initialize(&writerQos);
    ASSERT_EQ(DDS_DataWriter_get_qos(server->writer, &writerQos), DDS_RETCODE_OK);
    EXPECT_EQ(writerQos.history.kind, DDS_KEEP_ALL_HISTORY_QOS);
    EXPECT_EQ(writerQos.resource_limits.max_samples, 32);
    // With the smallest and the largest window both at 32 the send window is fixed, and equal to
    // the number of samples the writer can hold.
    EXPECT_EQ(writerQos.protocol.rtps_reliable_writer.min_send_window_size, 32);
    EXPECT_EQ(writerQos.protocol.rtps_reliable_writer.max_send_window_size, 32);
    EXPECT_EQ(writerQos.reliability.kind, DDS_RELIABLE_RELIABILITY_QOS);
    DDS_DataWriterQos_finalize(&writerQos);
}

TEST_F(RemoteConfig, AServerCannotBeDeletedFromItsOwnCommandCallback) {
    FakeService &service = serve("ps1");
    PERSISTENCERemoteConfigServer *server = servers_.at(0);
    // Starts at -1 so that a refused deletion, which returns 0, can be told from a callback that
    // never ran.
    std::atomic<int> deleted{-1};
    // Runs inside the server's own handling of the command. It captures local variables, which is
    // sound because the only shutdown command is sent and answered within this test.
    service.onShutdown = [&] { deleted = PERSISTENCERemoteConfigServer_delete(server); };
    PERSISTENCERemoteConfigClient *client = connect();
    qel::testing::LogCapture capture;
    PERSISTENCERemoteConfigResult result = {};
    ASSERT_EQ(PERSISTENCERemoteConfigClient_sendCommandShutdown(client, "ps1", &result), 1);
    EXPECT_EQ(deleted, 0);
    // The server is whole and still serving; the test's teardown deletes it.
    ASSERT_EQ(PERSISTENCERemoteConfigClient_sendCommandStatus(client, "ps1", &result), 1);
    // The shutdown was the first call and this is the second, answered by the same server after
    // the refused deletion.
    EXPECT_STREQ(result.message, "ps1 STATUS 2");
}

// A client whose endpoints cannot match the server's is named in the server's log, with the
// policy that failed: a best-effort request writer and a TRANSIENT_LOCAL response reader.
TEST_F(RemoteConfig, IncompatibleClientEndpointsAreLoggedWithThePolicy) {
    // Begins before the server exists, so no message about the mismatch can be missed.
    qel::testing::LogCapture log;
    serve("ps1");
    DDS_DomainParticipant *participant = DDS_DomainParticipantFactory_create_participant(
        DDS_TheParticipantFactory, domain_, nullptr, nullptr, 0);
    ASSERT_NE(participant, nullptr);
    DDS_Topic *command = nullptr;
    DDS_Topic *response = nullptr;
    ASSERT_TRUE(PERSISTENCERemoteConfig_createTopics(participant, &command, &response));
    DDS_DataWriterQos writerQos;
    DDS_DataWriterQos_initialize(&writerQos);
    DDS_DomainParticipant_get_default_datawriter_qos(participant, &writerQos);
    // A best-effort writer offers less than the server's reliable reader requests, so the two do
    // not match and the server's reader reports it.
    writerQos.reliability.kind = DDS_BEST_EFFORT_RELIABILITY_QOS;
    DDS_Publisher *publisher =
        DDS_DomainParticipant_create_publisher(participant, nullptr, nullptr, 0);
    EXPECT_NE(DDS_Publisher_create_datawriter(publisher, command, &writerQos, nullptr, 0), nullptr);
    DDS_DataReaderQos readerQos;
    DDS_DataReaderQos_initialize(&readerQos);
    DDS_DomainParticipant_get_default_datareader_qos(participant, &readerQos);
    readerQos.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
    // Reliability is set to agree with the server's writer, which leaves durability as the one
    // policy that fails: the reader requests more than the writer offers.
    readerQos.durability.kind = DDS_TRANSIENT_LOCAL_DURABILITY_QOS;
    DDS_Subscriber *subscriber =
        DDS_DomainParticipant_create_subscriber(participant, nullptr, nullptr, 0);
    EXPECT_NE(DDS_Subscriber_create_datareader(subscriber, DDS_Topic_as_topicdescription(response),
                                               &readerQos, nullptr, 0),
              nullptr);
    // Discovery runs in the background, so the messages are polled for. The writer reports an
    // offered QoS and the reader a requested one, each naming its own policy.
    EXPECT_TRUE(eventually([&] {
        return log.contains("AdministrationDataWriter (Topic: "
                            "qel/persistence_service/administration/command_response) received "
                            "onOfferedIncompatibleQos -> lastPolicyId=2 lastPolicy=DURABILITY") &&
               log.contains("AdministrationDataReader (Topic: "
                            "qel/persistence_service/administration/command_request) received "
                            "onRequestedIncompatibleQos -> lastPolicyId=11 lastPolicy=RELIABILITY");
    })) << log.text();
    DDS_DataReaderQos_finalize(&readerQos);
    DDS_DataWriterQos_finalize(&writerQos);
    // A participant that still contains entities cannot be deleted, so its topics, endpoints and
    // their parents go first.
    DDS_DomainParticipant_delete_contained_entities(participant);
    DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, participant);
}

// The client's participant uses UDPv4 alone. Cyclone has one transport per domain and process:
// a domain this process joined before with another one (here UDP over IPv6 loopback, from the
// configuration) keeps it, and the client is refused there with the reason.
TEST_F(RemoteConfig, AClientIsRefusedInADomainJoinedWithAnotherTransport) {
    const char *uri = std::getenv("CYCLONEDDS_URI");
    // Copied at once, because the pointer from getenv may no longer be valid after setenv changes
    // the variable.
    const std::string saved = uri != nullptr ? uri : "";
    setenv("CYCLONEDDS_URI",
           "<General><Transport>udp6</Transport><Interfaces><NetworkInterface address=\"::1\"/>"
           "</Interfaces><AllowMulticast>false</AllowMulticast></General><Discovery>"
           "<ParticipantIndex>auto</ParticipantIndex><Peers><Peer address=\"::1\"/></Peers>"
           "</Discovery>",
           1);
    // The first participant in this domain, as the fixture has only reserved the number, so it is
    // the one that fixes the transport. Despite the variable's name it uses UDP over IPv6.
    DDS_DomainParticipant *tcp = DDS_DomainParticipantFactory_create_participant(
        DDS_TheParticipantFactory, domain_, nullptr, nullptr, 0);
    // Put back before the assertion, so that a failure here does not leave the setting to later
    // tests.
    setenv("CYCLONEDDS_URI", saved.c_str(), 1);
    ASSERT_NE(tcp, nullptr);
    {
        qel::testing::LogCapture log;
        // The refusal is a null client, which is not stored in the fixture, so TearDown has
        // nothing of it to delete.
        EXPECT_EQ(PERSISTENCERemoteConfigClient_new(domain_, 1), nullptr);
        EXPECT_TRUE(log.contains("transport_builtin mask UDPv4: the process joined the domain "
                                 "before with other transports; domain " +
                                 std::to_string(domain_)))
            << log.text();
    }
    // Has to come before the server below is made, which would otherwise join the domain while it
    // still has the other transport.
    DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, tcp);
    // Left by every participant, the domain is made again for the client, on UDPv4.
    serve("ps1");
    PERSISTENCERemoteConfigResult result = {};
    // connect() is called only now, after serve(), so it waits for that server to match.
    ASSERT_EQ(PERSISTENCERemoteConfigClient_sendCommandStatus(connect(), "ps1", &result), 1);
    EXPECT_STREQ(result.message, "ps1 STATUS 1");
}

} // namespace
