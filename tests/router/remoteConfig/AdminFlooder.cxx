// A foreign requester for the burst tests: sends GET requests to the service "RS" on a domain as
// fast as they are taken and reads no reply.
// Usage: AdminFlooder <domain> <count> <file>; the file is created once 100 requests are out.
// It exits with 0 only once the service's request reader has acknowledged every request: a
// writer deleted earlier drops what it has not delivered yet, and a slow service would then see
// fewer requests than the test counts on.
#include "router/remoteConfig/AdminSupport.h"
#include "router/remoteConfig/RemoteService.h"

#include "dds/DataWriter.h"
#include "qel/routing/RemoteConfigClient.h"
#include "qel/routing/RoutingServiceAdmin.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// The requests of a burst are out; the service takes them one by one, slowly when loaded.
constexpr DDS_Duration_t kAcknowledgedWithin = {60, 0};

int flood(QEL_RoutingServiceAdminRequester *requester, int count, const char *startedFile) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ROUTERRemoteConfigClient_hasMatchingServerI(requester, 1)) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "no service matched\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    QEL_Service_Admin_CommandRequest request;
    QEL_Service_Admin_CommandRequest_initialize(&request);
    QEL_RoutingServiceAdminSupport_setAction(&request, QEL_Service_Admin_GET_ACTION);
    DDS_String_replace(&request.application_name, "RS");
    DDS_String_replace(&request.resource_identifier, "");
    int status = 0;
    for (int sent = 0; sent < count; ++sent) {
        DDS_SampleIdentity_t identity;
        if (ROUTERAdminRequester_send_request(requester->_requester, &request, &identity) !=
            DDS_RETCODE_OK) {
            std::fprintf(stderr, "request %d not sent\n", sent);
            status = 1;
            break;
        }
        if (sent == 100) {
            if (FILE *file = std::fopen(startedFile, "w")) {
                std::fclose(file);
            }
        }
    }
    QEL_Service_Admin_CommandRequest_finalize(&request);
    if (status == 0 && DDS_DataWriter_wait_for_acknowledgments(
                           DDS_Requester_get_request_datawriter(requester->_requester),
                           &kAcknowledgedWithin) != DDS_RETCODE_OK) {
        std::fprintf(stderr, "the requests were not all acknowledged\n");
        status = 1;
    }
    return status;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <domain> <count> <file>\n", argv[0]);
        return 2;
    }
    // Started by hand, it must not fall back to Cyclone's default configuration either.
    setenv("CYCLONEDDS_URI", "file://" QEL_LOOPBACK_CONFIG, 0);
    QEL_RoutingServiceAdminRequester *requester =
        ROUTERRemoteConfigClient_createRequester(std::atoi(argv[1]), 20);
    if (requester == nullptr) {
        return 1;
    }
    const int status = flood(requester, std::atoi(argv[2]), argv[3]);
    ROUTERRemoteConfigClient_deleteRequester(requester);
    return status;
}
