/*
 * Rethrows the exception in flight to learn its type and logs it accordingly; guard_callback calls
 * this before it passes the exception on.
 */
#include "recorder/adapters/StorageAdapterLog.hpp"

#include "apputils/ServiceException.hpp"
#include "apputils/log/ServiceLog.hpp"

#include <exception>

namespace qel::recording::adapters {

void log_current_exception(const char *callback) {
    const uint32_t mask = QELLog_getVerbosity(QELLog_getModuleFacility(QEL_LOG_MODULE_RECORDER));
    try {
        // With no exception being handled, this would end the process through std::terminate.
        throw;
    } catch (const apputils::ServiceException &error) {
        apputils::log::log_service_exception(mask, error, callback);
    } catch (const std::exception &error) {
        RECORDERLog_exception(RECORDER_SUBMODULE_MASK_STORAGE_ADAPTER, QEL_LOG_ANY_FAILURE_s,
                              error.what());
    } catch (...) {
        RECORDERLog_exception(RECORDER_SUBMODULE_MASK_STORAGE_ADAPTER, QEL_LOG_ANY_FAILURE_s,
                              "unknown exception");
    }
}

} // namespace qel::recording::adapters
