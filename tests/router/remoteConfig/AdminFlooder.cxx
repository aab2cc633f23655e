// A foreign requester for the burst tests: sends GET requests to the service "RS" on a domain as
// fast as they are taken and reads no reply.
// Usage: AdminFlooder <domain> <count> <file>; the file is created once 100 requests are out.
#include "router/remoteConfig/RemoteService.h"

#include "qel/routing/RemoteConfigClient.h"
#include "qel/routing/RoutingServiceAdmin.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <domain> <count> <file>\n", argv[0]);
        return 2;
    }
    // Started by hand, it must not fall back to Cyclone's default configuration either.
    setenv("CYCLONEDDS_URI", "file://" QEL_LOOPBACK_CONFIG, 0);
    const int domain = std::atoi(argv[1]);
    const int count = std::atoi(argv[2]);
    ROUTERRemoteConfigClient *client = ROUTERRemoteConfigClient_new(domain, 20);
    if (client == nullptr) {
        return 1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ROUTERRemoteConfigClient_hasMatchingServer(client)) {
        if (std::chrono::steady_clock::now() > deadline) {
            ROUTERRemoteConfigClient_delete(client);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ROUTERRemoteConfigClient_setIgnoreReply(client, 1);
    QEL_Service_Admin_CommandRequest request;
    QEL_Service_Admin_CommandReply ignored;
    QEL_Service_Admin_CommandRequest_initialize(&request);
    QEL_Service_Admin_CommandReply_initialize(&ignored);
    QEL_RoutingServiceAdminSupport_setAction(&request, QEL_Service_Admin_GET_ACTION);
    DDS_String_replace(&request.resource_identifier, "");
    int status = 0;
    for (int sent = 0; sent < count; ++sent) {
        if (!ROUTERRemoteConfigClient_sendCommandRequest(client, &ignored, "RS", &request, 0)) {
            std::fprintf(stderr, "request %d not sent\n", sent);
            status = 1;
            break;
        }
        if (sent == 100) {
            if (FILE *file = std::fopen(argv[3], "w")) {
                std::fclose(file);
            }
        }
    }
    QEL_Service_Admin_CommandReply_finalize(&ignored);
    QEL_Service_Admin_CommandRequest_finalize(&request);
    ROUTERRemoteConfigClient_delete(client);
    return status;
}
