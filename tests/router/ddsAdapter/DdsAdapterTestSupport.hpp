// Fixture of the DDS adapter tests: a real configuration (service "S", domain route "D" with
// participants "A" and "B" on two reserved domains, session "Sess"), the adapter created as the
// engine creates it, connections, sessions and ports through its tables, and plain DDS peers.
#pragma once

#include "DdsTestSupport.hpp"
#include "LogCapture.hpp"
#include "TestDomain.hpp"
#include "WaitFor.hpp"
#include "dds/DataReader.h"
#include "dds/DataWriter.h"
#include "dds/DomainParticipant.h"
#include "dds/DomainParticipantFactory.h"
#include "dds/Publisher.h"
#include "dds/Subscriber.h"
#include "dds/Topic.h"
#include "qel/routing/AdapterPlugin.h"
#include "qel/routing/Property.h"
#include "router/common/Concurrency.h"
#include "router/common/ServiceParticipantFactory.h"
#include "router/config/CfgFileParser.h"
#include "router/config/CfgFileParticipant.h"
#include "router/config/CfgFileRouteStreamPort.h"
#include "router/config/CfgFileSession.h"
#include "router/ddsAdapter/DdsAdapter.h"
#include "xtypes/DynamicDataCdr.h"
#include "xtypes/TypeCodeFactory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace qel::router::testing {

using qel::testing::waitFor;

// struct <name> { @key string<32> color; long x; long y; } with the given extensibility; with
// `reordered`, the members come as y, x, color (same member ids when mutable).
DDS_TypeCode *makeShapeType(const char *name, DDS_ExtensibilityKind extensibility,
                            bool reordered = false);
void deleteType(DDS_TypeCode *type);

using Shape = qel::dds::testing::ShapeSample;

// A plain participant on a domain with one topic of a shape type.
struct Peer {
    Peer(int domain, const char *topicName, const DDS_TypeCode *type,
         const char *partition = nullptr);
    ~Peer();
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;

    // Reliable and keep-all; the writer's unregistering does not dispose.
    DDS_DataWriter *
    writer(DDS_DataRepresentationId_t representation = DDS_XCDR2_DATA_REPRESENTATION,
           DDS_DurabilityQosPolicyKind durability = DDS_VOLATILE_DURABILITY_QOS);
    DDS_DataReader *reader(DDS_DurabilityQosPolicyKind durability = DDS_VOLATILE_DURABILITY_QOS);
    // A reliable reader of a content-filtered topic of that name over the peer's topic.
    DDS_DataReader *filteredReader(const char *name, const char *expression,
                                   std::vector<const char *> parameters);
    DDS_DynamicData *sample(const std::string &color, int x, int y) const;
    void write(DDS_DataWriter *writer, const std::string &color, int x, int y,
               const DDS_Time_t *timestamp = nullptr);
    void dispose(DDS_DataWriter *writer, const std::string &color);
    void unregister(DDS_DataWriter *writer, const std::string &color);
    // Takes everything; decodes each sample's members.
    void takeAll(DDS_DataReader *reader, std::vector<Shape> &out);

    DDS_DomainParticipant *participant = nullptr;
    DDS_Topic *topic = nullptr;
    DDS_Publisher *publisher = nullptr;
    DDS_Subscriber *subscriber = nullptr;
    const DDS_TypeCode *type;
};

using qel::dds::testing::matched;

struct ListenerCount {
    std::atomic<int> calls{0};
    QEL_RoutingServiceStreamReaderListenerExt listener();
};

class DdsAdapterTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Loads the configuration with `routes` in session "Sess"; participant "A" on domainA_ and
    // "B" on domainB_, each with `participantExtra`.
    bool load(const std::string &routes, const std::string &participantExtra = "",
              const std::string &sessionExtra = "");
    ROUTERCfgFileParticipant *participantCfg(const std::string &name) const;
    ROUTERCfgFileRouteStreamPort *port(const std::string &route, const std::string &port) const;

    QEL_RoutingServiceConnectionExt *connect(const std::string &participant,
                                             const std::string &group = "G");
    QEL_RoutingServiceSessionExt *session(QEL_RoutingServiceConnectionExt *connection);
    QEL_RoutingServiceStreamInfo streamInfo(const char *stream, const DDS_TypeCode *type);
    QEL_RoutingServiceStreamReaderExt *reader(QEL_RoutingServiceConnectionExt *connection,
                                              QEL_RoutingServiceSessionExt *session,
                                              const std::string &route, const std::string &port,
                                              const char *stream, const DDS_TypeCode *type);
    QEL_RoutingServiceStreamWriterExt *writer(QEL_RoutingServiceConnectionExt *connection,
                                              QEL_RoutingServiceSessionExt *session,
                                              const std::string &route, const std::string &port,
                                              const char *stream, const DDS_TypeCode *type);
    // Deletes every stream reader, writer, session and connection opened, as a service stop does.
    void closeConnections();
    // Takes from the reader and writes what it got to the writer; returns the number taken.
    int forward(QEL_RoutingServiceStreamReaderExt *reader,
                QEL_RoutingServiceStreamWriterExt *writer);
    // Takes the discovery reader's stream infos as "name:type:[partitions][:disposed]" texts.
    // (Endpoints of this process carry no type information: their streams have no type.)
    std::vector<std::string> discovered(QEL_RoutingServiceStreamReaderExt *discoveryReader);
    // Takes from the discovery reader until the stream is announced with a type; that type
    // (owned by the connection), or nullptr.
    const DDS_TypeCode *discoveredType(QEL_RoutingServiceStreamReaderExt *discoveryReader,
                                       const std::string &stream);

    qel::testing::LogCapture log_{0xFF};
    int domainA_ = 0;
    int domainB_ = 0;
    QEL_RoutingServiceProperty property_{};
    ROUTERCfgFileParser *parser_ = nullptr;
    QELXMLUTILSObject *service_ = nullptr;
    ROUTERConcurrency *concurrency_ = nullptr;
    ROUTERServiceParticipantFactory participantFactory_{};
    QEL_RoutingServiceAdapterPluginExt *adapter_ = nullptr;
    QEL_RoutingServiceEnvironment env_{};
    ListenerCount pubDiscovery_, subDiscovery_, data_;
    struct Opened {
        QEL_RoutingServiceConnectionExt *connection;
        std::vector<QEL_RoutingServiceSessionExt *> sessions;
        std::vector<QEL_RoutingServiceStreamReaderExt *> readers;
        std::vector<QEL_RoutingServiceStreamWriterExt *> writers;
    };
    std::vector<Opened> opened_;
};

} // namespace qel::router::testing
