// A process that publishes its log through the distributed logger: it prints, every 50 ms, one
// service warning, one service message below the filter and one middleware warning, until it is
// killed. Arguments: domain id, queue size.
#include "dds/DomainParticipantFactory.h"
#include "distlog/DistLogger.h"
#include "log/DistLogOptions.h"
#include "log/Messages.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char **argv) {
    if (argc < 2) {
        return 2;
    }
    QELLog_setVerbosity(QEL_LOG_FACILITY_ROUTING_SERVICE, QEL_LOG_VERBOSITY_DEBUG);
    QELLog_setVerbosity(QEL_LOG_FACILITY_MIDDLEWARE, QEL_LOG_VERBOSITY_WARNING);
    DDS_DomainParticipant *participant = DDS_DomainParticipantFactory_create_participant(
        DDS_TheParticipantFactory, std::atoi(argv[1]), DDS_PARTICIPANT_QOS_DEFAULT, nullptr,
        DDS_STATUS_MASK_NONE);
    QEL_DL_Options *options = QEL_DL_Options_createDefault();
    if (participant == nullptr || options == nullptr) {
        return 3;
    }
    options->enabled = 1;
    options->filterLevel = strdup("warning");
    options->logInfrastructureMessages = 0;
    if (!QEL_DL_DistLogger_start(participant, options, "RoutingService")) {
        return 4;
    }
    std::printf("started\n");
    std::fflush(stdout);
    for (int i = 0;; ++i) {
        QELLog_warn(QEL_LOG_MODULE_ROUTER, 0xFFFFFFFFu, QEL_LOG_ANY_s, "service warning");
        QELLog_local(QEL_LOG_MODULE_ROUTER, 0xFFFFFFFFu, QEL_LOG_ANY_s, "service information");
        QELLog_warn(QEL_LOG_MODULE_DDS, 0xFFFFFFFFu, QEL_LOG_ANY_s, "middleware warning");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
