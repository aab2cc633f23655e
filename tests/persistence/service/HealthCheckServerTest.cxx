// The health check on real sockets: every connection gets the fixed response and is closed, a
// port in use fails the start cleanly, and a stopped server frees its port for a restart.
#include "persistence/service/HealthCheckServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

// A socket that listens on *port (0: any free port, written back), as a server would: the
// connections a closed server left in TIME_WAIT do not hold the port.
int listeningSocket(unsigned int *port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int reuse = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(*port));
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 ||
        listen(fd, 1) != 0) {
        close(fd);
        return -1;
    }
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    *port = ntohs(address.sin_port);
    return fd;
}

unsigned int freePort() {
    unsigned int port = 0;
    close(listeningSocket(&port));
    return port;
}

// Connects to the port on loopback, sends `request` (may be empty) and reads until the server
// closes the connection.
std::string askHealth(unsigned int port, const std::string &request) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    std::string received;
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0) {
        if (!request.empty()) {
            (void)send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        }
        timeval timeout = {30, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        char buffer[256];
        ssize_t n;
        while ((n = recv(fd, buffer, sizeof(buffer), 0)) > 0) {
            received.append(buffer, static_cast<size_t>(n));
        }
        // A request the server never read makes its close a reset: the connection ended all
        // the same. Only a time-out means it was left open.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            received += "<no close>";
        }
    }
    close(fd);
    return received;
}

const std::string kResponse = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK";

TEST(HealthCheckServer, AnswersEveryConnectionAndCloses) {
    PERSISTENCEHealthCheckServerProperty property = PERSISTENCEHealthCheckServerProperty_INITIALIZER;
    property.port = freePort();
    PERSISTENCEHealthCheckServer *server = PERSISTENCEHealthCheckServer_new(&property);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(PERSISTENCEHealthCheckServer_stop(server), 1); // never started: nothing to do
    ASSERT_EQ(PERSISTENCEHealthCheckServer_start(server), 1);
    EXPECT_EQ(PERSISTENCEHealthCheckServer_start(server), 0); // already running, keeps running

    EXPECT_EQ(askHealth(property.port, ""), kResponse);
    EXPECT_EQ(askHealth(property.port, "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n"), kResponse);
    EXPECT_EQ(askHealth(property.port, std::string(10000, 'x')), kResponse);

    PERSISTENCEHealthCheckServer_delete(server);
}

TEST(HealthCheckServer, APortInUseFailsTheStartAndLeavesNothingBehind) {
    unsigned int port = 0;
    const int holder = listeningSocket(&port);
    ASSERT_GE(holder, 0);
    PERSISTENCEHealthCheckServerProperty property = PERSISTENCEHealthCheckServerProperty_INITIALIZER;
    property.port = port;
    PERSISTENCEHealthCheckServer *server = PERSISTENCEHealthCheckServer_new(&property);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(PERSISTENCEHealthCheckServer_start(server), 0);
    EXPECT_EQ(server->_status, PERSISTENCE_HEALTH_CHECK_SERVER_STATUS_STOPPED);
    EXPECT_EQ(server->_threadId, nullptr);
    EXPECT_EQ(server->_serverSocket, -1);
    EXPECT_EQ(server->_wakePipeRead, -1);
    EXPECT_EQ(server->_wakePipeWrite, -1);
    close(holder);
    // Once the port is free the same server starts.
    ASSERT_EQ(PERSISTENCEHealthCheckServer_start(server), 1);
    EXPECT_EQ(askHealth(port, ""), kResponse);
    PERSISTENCEHealthCheckServer_delete(server);
}

TEST(HealthCheckServer, StopFreesThePortAndARestartAnswersAgain) {
    PERSISTENCEHealthCheckServerProperty property = PERSISTENCEHealthCheckServerProperty_INITIALIZER;
    property.port = freePort();
    property.response = "custom";
    PERSISTENCEHealthCheckServer *server = PERSISTENCEHealthCheckServer_new(&property);
    ASSERT_NE(server, nullptr);
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(PERSISTENCEHealthCheckServer_start(server), 1) << "run " << run;
        EXPECT_EQ(askHealth(property.port, ""), "custom");
        ASSERT_EQ(PERSISTENCEHealthCheckServer_stop(server), 1);
        EXPECT_EQ(askHealth(property.port, ""), ""); // refused
        unsigned int port = property.port;
        const int fd = listeningSocket(&port);
        EXPECT_GE(fd, 0) << "the port is still held";
        close(fd);
    }
    PERSISTENCEHealthCheckServer_delete(server);
}

} // namespace
