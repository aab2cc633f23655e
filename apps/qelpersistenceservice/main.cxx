// The persistence service's host: checks the command line, creates the service from it, starts
// it, runs until SIGINT, SIGTERM, SIGHUP, a remote SHUTDOWN, a fatal error or the service's
// terminate flag, then stops and deletes it.
#include "HeapSnapshots.hpp"
#include "StopSignals.hpp"
#include "osapi/HeapSnapshot.h"
#include "persistence/common/PersistenceLog.h"
#include "qel/persistence/ParameterManager.h"
#include "qel/persistence/PersistenceService.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

constexpr const char *PROGRAM = "qelpersistenceservice";

// Set when the service reported a fatal error: the run then ends as a failure.
volatile sig_atomic_t g_fatalError = 0;

// A remote SHUTDOWN (on the administration thread, with the service as listener data) or a fatal
// error of the service (on the thread that reported it, without listener data). It only wakes
// main, which stops and deletes the service on its own thread (the administration thread cannot
// delete the server it runs on).
void onShutdown(void *listenerData, PERSISTENCERemoteConfigResult *) {
    if (listenerData == nullptr) {
        g_fatalError = 1;
    }
    kill(getpid(), SIGTERM);
}

// Exit statuses: a failure of the service, and a command line it cannot run.
constexpr int FAILURE = 1;
constexpr int USAGE = 2;

int fail(const char *what, int status = FAILURE) {
    std::fprintf(stderr, "%s: %s\n", PROGRAM, what);
    return status;
}

// `count` samples of what the service took went as `what` says.
int fail(long long count, const char *what) {
    std::fprintf(stderr, "%s: %lld %s (see the messages above)\n", PROGRAM, count, what);
    return FAILURE;
}

bool given(PERSISTENCEParameterManager *parameters, int id) {
    int exists = 0;
    return PERSISTENCEParameterManager_getParameter(parameters, nullptr, &exists, id,
                                                    PERSISTENCE_PARAMETER_TYPE_VOID) &&
           exists;
}

// A day at most, as the help says; 0 or less takes none.
constexpr int MAX_HEAP_SNAPSHOT_PERIOD_SEC = 86400;

// -heapSnapshotPeriod and -heapSnapshotDir, which the library parses for the host, into `heap`
// (snapshots named after the host, as the other hosts' are); what is wrong with them, or "".
std::string heapSnapshotsOf(PERSISTENCEParameterManager *parameters,
                            QELOsapiHeapSnapshotProperty &heap) {
    int seconds = 0;
    const char *dir = "."; // or the text of argv, which outlives the snapshots
    if (!PERSISTENCEParameterManager_getParameter(parameters, &seconds, nullptr,
                                                  PERSISTENCE_PARAMETER_HEAP_SNAPSHOT_PERIOD,
                                                  PERSISTENCE_PARAMETER_TYPE_INT) ||
        !PERSISTENCEParameterManager_getParameter(parameters, &dir, nullptr,
                                                  PERSISTENCE_PARAMETER_HEAP_SNAPSHOT_DIR,
                                                  PERSISTENCE_PARAMETER_TYPE_STRING)) {
        return "bad -heapSnapshotPeriod (see the message above)";
    }
    if (seconds > MAX_HEAP_SNAPSHOT_PERIOD_SEC) {
        return "-heapSnapshotPeriod " + std::to_string(seconds) + " is above " +
               std::to_string(MAX_HEAP_SNAPSHOT_PERIOD_SEC) + " seconds";
    }
    heap = {dir, PROGRAM, seconds > 0 ? seconds * 1000 : 0};
    return qel::apps::heapSnapshotDirProblem(heap.periodMillis, dir);
}

} // namespace

int main(int argc, char **argv) {
    qel::host::StopSignals signals(PROGRAM);

    PERSISTENCEParameterManager *parameters = PERSISTENCEParameterManager_new(argc, argv);
    if (parameters == nullptr) {
        return fail("bad command line (see the message above). Try -help", USAGE);
    }
    const bool help = given(parameters, PERSISTENCE_PARAMETER_HELP);
    const bool version = given(parameters, PERSISTENCE_PARAMETER_VERSION);
    const bool autoStart = !given(parameters, PERSISTENCE_PARAMETER_NO_AUTO_START);
    QELOsapiHeapSnapshotProperty heap{};
    const std::string heapProblem = help || version ? "" : heapSnapshotsOf(parameters, heap);
    PERSISTENCEParameterManager_delete(parameters);
    if (help) {
        PERSISTENCEParameterManager_printHelp(PROGRAM);
        std::printf("Exit status: 0 when stopped by a signal or a remote SHUTDOWN, 1 when the\n"
                    "service fails, lost samples it took, could not store samples or\n"
                    "could not read its sample log whole, "
                    "2 for a bad command line.\n");
        return 0;
    }
    if (version) {
        PERSISTENCEParameterManager_printVersion();
        return 0;
    }
    if (!heapProblem.empty()) {
        return fail((heapProblem + ". Try -help").c_str(), USAGE);
    }
    const qel::apps::HeapSnapshots snapshots(
        heap.periodMillis > 0, [heap](const volatile unsigned char *exitFlag) {
            const QELLogPath log = PERSISTENCELog_path(PERSISTENCE_SUBMODULE_MASK_SERVICE);
            QELOsapiHeapSnapshot_executeLoop(&heap, 0, exitFlag, &log);
        });

    PERSISTENCEService *service = PERSISTENCEService_new(argc, argv, nullptr, onShutdown, 1);
    if (service == nullptr) {
        return fail("cannot create the persistence service (see the messages above)");
    }
    if (autoStart && !PERSISTENCEService_start(service)) {
        PERSISTENCEService_delete(service);
        return fail("cannot start the persistence service (see the messages above)");
    }
    signals.running();
    std::printf("%s: running; stop it with Ctrl-C\n", PROGRAM);
    std::fflush(stdout);

    // The terminate flag is polled between waits for a signal.
    while (!signals.waitFor(std::chrono::seconds(1)) && !PERSISTENCEMain_g_terminate) {
    }
    const bool stopped = PERSISTENCEService_stop(service) != 0;
    const long long lost = PERSISTENCEService_getLostSampleCount(service);
    const long long unstored = PERSISTENCEService_getUnstoredSampleCount(service);
    const long long damaged = PERSISTENCEService_getDamagedLogFileCount(service);
    if (!PERSISTENCEService_delete(service)) {
        return fail("the persistence service could not be deleted (see the messages above)");
    }
    if (!stopped) {
        return fail("the persistence service did not stop cleanly");
    }
    if (lost > 0) {
        return fail(lost, "samples taken from applications' writers were lost");
    }
    if (unstored > 0) {
        return fail(unstored,
                    "samples could not be stored, so a restart restores only what was stored");
    }
    if (damaged > 0) {
        return fail(damaged, "sample log files were damaged: the samples in what could not be "
                             "read of them were not re-published");
    }
    if (g_fatalError) {
        return fail("stopped after a fatal error (see the messages above); \"ps.pid\" is kept");
    }
    std::printf("%s: stopped\n", PROGRAM);
    return 0;
}
