// A participant's TCP server port: laid over the domain it joins first when that domain runs on
// TCP, and said when it cannot be (Cyclone has one TCP listener per domain and process).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "LogCapture.hpp"
#include "TestDomain.hpp"
#include "dds/DomainParticipant.h"
#include "dds/DomainParticipantFactory.h"
#include "dds/Qos.h"

// What Cyclone's TCP transport leaves at exit, allocated on a thread of its own: not ours to free.
extern "C" const char *__lsan_default_suppressions() { return "leak:libddsc.so"; }

namespace {

// A TCP port no one listens on now: the system's choice for a socket bound to 127.0.0.1.
int freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// Whether the process has a TCP socket listening on `port` (any address, IPv4).
bool listeningOn(int port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    while (std::getline(table, line)) {
        // "sl local_address rem_address st ...": state 0A is LISTEN.
        char local[64], remote[64], state[8];
        if (std::sscanf(line.c_str(), "%*s %63s %63s %7s", local, remote, state) == 3 &&
            std::string(local).find(wanted) != std::string::npos && std::string(state) == "0A")
            return true;
    }
    return false;
}

// The process's Cyclone configuration on TCP over loopback, while in scope.
class OnTcp {
public:
    OnTcp() {
        const char *uri = std::getenv("CYCLONEDDS_URI");
        saved_ = uri != nullptr ? uri : "";
        setenv("CYCLONEDDS_URI",
               (saved_ + (saved_.empty() ? "" : ",") +
                "<General><Transport>tcp</Transport></General>")
                   .c_str(),
               1);
    }
    ~OnTcp() { setenv("CYCLONEDDS_URI", saved_.c_str(), 1); }
    OnTcp(const OnTcp &) = delete;
    OnTcp &operator=(const OnTcp &) = delete;

private:
    std::string saved_;
};

DDS_DomainParticipant *participantWithTcpPort(int domain, int port) {
    DDS_DomainParticipantQos qos;
    DDS_DomainParticipantQos_initialize(&qos);
    DDS_DomainParticipantFactory_get_default_participant_qos(DDS_TheParticipantFactory, &qos);
    DDS_PropertyQosPolicyHelper_add_property(&qos.property, "dds.transport.tcp.server_bind_port",
                                             std::to_string(port).c_str(), DDS_BOOLEAN_FALSE);
    DDS_DomainParticipant *participant = DDS_DomainParticipantFactory_create_participant(
        DDS_TheParticipantFactory, domain, &qos, nullptr, DDS_STATUS_MASK_NONE);
    DDS_DomainParticipantQos_finalize(&qos);
    return participant;
}

TEST(DdsTcpPort, TheFirstParticipantOfADomainOnTcpListensOnItsPortAndALaterOneIsToldItCannot) {
    const int domain = qel::testing::reserveDomainId();
    const int first = freePort(), second = freePort();
    ASSERT_GT(first, 0);
    qel::testing::LogCapture log(0x07);
    {
        OnTcp tcp;
        DDS_DomainParticipant *a = participantWithTcpPort(domain, first);
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(listeningOn(first));
        DDS_DomainParticipant *b = participantWithTcpPort(domain, second);
        ASSERT_NE(b, nullptr);
        EXPECT_FALSE(listeningOn(second));
        EXPECT_TRUE(log.contains("dds.transport.tcp.server_bind_port " + std::to_string(second) +
                                 " not used: the process joined domain " + std::to_string(domain) +
                                 " before, and it listens on TCP port " + std::to_string(first)))
            << log.text();
        DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, b);
        DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, a);
    }
    // On UDP the port means nothing, and the participant says so.
    DDS_DomainParticipant *c = participantWithTcpPort(domain, first);
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(listeningOn(first));
    EXPECT_TRUE(log.contains("dds.transport.tcp.server_bind_port " + std::to_string(first) +
                             " not used: domain " + std::to_string(domain) +
                             " does not run on TCP"))
        << log.text();
    DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, c);
}

} // namespace
