/* The services' reaction to a fatal error: the logging library reports every fatal-level message
 * (a failed precondition) to one hook, which hands it to each service of the process. */
#include "persistence/service/Service.h"

#include "log/Log.h"
#include "persistence/common/PersistenceLog.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

/* Recursive: an embedder's shutdown callback may log a fatal error again, or delete its
 * service, on the thread that holds it. */
std::recursive_mutex g_servicesMutex;
std::vector<PERSISTENCEService *> g_services;

bool registered(PERSISTENCEService *service) {
    return std::find(g_services.begin(), g_services.end(), service) != g_services.end();
}

void onFatalReport(const char *, int, const char *) try {
    std::lock_guard<std::recursive_mutex> lock(g_servicesMutex);
    /* A callback may remove its own service, or another, from the list while it runs. */
    const std::vector<PERSISTENCEService *> services = g_services;
    for (PERSISTENCEService *service : services) {
        if (registered(service)) {
            PersistenceService_onFatalError(service);
        }
    }
}
PERSISTENCE_C_BOUNDARY()

} // namespace

extern "C" {

void PersistenceService_onFatalError(void *listenerData) {
    auto *self = static_cast<PERSISTENCEService *>(listenerData);
    if (self == nullptr || self->_onShutdown == nullptr) {
        return;
    }
    /* The process-id file stays as the mark of an end that was not clean, and the embedder is
     * told once. */
    if (__atomic_exchange_n(&self->_deletePidFile, 0, __ATOMIC_ACQ_REL) == 0) {
        return;
    }
    PERSISTENCERemoteConfigResult result = {};
    self->_onShutdown(nullptr, &result);
}

void PERSISTENCEService_addFatalErrorListener(PERSISTENCEService *self) {
    std::lock_guard<std::recursive_mutex> lock(g_servicesMutex);
    if (registered(self)) {
        return;
    }
    g_services.push_back(self);
    QELLog_setAssertHook(onFatalReport);
}

void PERSISTENCEService_removeFatalErrorListener(PERSISTENCEService *self) {
    std::lock_guard<std::recursive_mutex> lock(g_servicesMutex);
    g_services.erase(std::remove(g_services.begin(), g_services.end(), self), g_services.end());
    if (g_services.empty()) {
        QELLog_setAssertHook(nullptr);
    }
}

} // extern "C"
