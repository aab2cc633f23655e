// libFuzzer target for the generated decoders: any bytes are refused or decoded, never trusted;
// whatever decodes encodes again to bytes that decode to the same. Configure with clang and -DQEL_FUZZ=ON.
#include "RoutingServiceMonitoring.h"
#include "ServiceAdmin.h"
#include "log/Log.h"
#include "qel/service/RoutingServiceMonitoring.hpp"
#include "qel/service/ServiceAdmin.hpp"

#include <cstdlib>
#include <stdexcept>

namespace {

// Passes each input to the class decoders and then to the C plugin decoders of the command and
// monitoring types. classMapping accepts std::invalid_argument as a refusal; otherwise it encodes
// the value, decodes and encodes it again, and aborts if the bytes differ. That second decode is
// outside the try block, so refusing its own output ends the run too. QEL_FUZZ_C does less: it
// checks that an accepted sample can be measured for encoding.
template <class T> void classMapping(const uint8_t *data, size_t size) {
    T value;
    try {
        from_cdr(value, data, size);
    } catch (const std::invalid_argument &) {
        return;
    }
    // Compared as bytes: a decoded float may be NaN, which equals nothing.
    std::vector<uint8_t> bytes = to_cdr(value);
    T again;
    from_cdr(again, bytes);
    if (to_cdr(again) != bytes)
        std::abort();
}

// The null buffer makes the serializer compute only a length. Finalize runs after a refusal too,
// so a partly filled sample must still be releasable. The do-while makes the macro a single
// statement.
#define QEL_FUZZ_C(C, data, size)                                                                  \
    do {                                                                                           \
        C sample;                                                                                  \
        if (!C##_initialize(&sample))                                                              \
            std::abort();                                                                          \
        if (C##Plugin_deserialize_from_cdr_buffer(&sample, reinterpret_cast<const char *>(data),   \
                                                  static_cast<DDS_UnsignedLong>(size)) ==          \
            DDS_RETCODE_OK) {                                                                      \
            DDS_UnsignedLong length = 0;                                                           \
            if (C##Plugin_serialize_to_cdr_buffer(nullptr, &length, &sample) != DDS_RETCODE_OK)    \
                std::abort();                                                                      \
        }                                                                                          \
        C##_finalize(&sample);                                                                     \
    } while (0)

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A static initializer runs once, so the verbosity is set on the first input and not again for
    // later ones.
    static const bool quiet = [] {
        QELLog_setVerbosity(QELLog_getModuleFacility(QEL_LOG_MODULE_XTYPES), 0);
        return true;
    }();
    (void)quiet;
    classMapping<QEL::Service::Admin::CommandRequest>(data, size);
    classMapping<QEL::RoutingService::Monitoring::Config>(data, size);
    classMapping<QEL::RoutingService::Monitoring::Event>(data, size);
    classMapping<QEL::RoutingService::Monitoring::Periodic>(data, size);
    QEL_FUZZ_C(QEL_Service_Admin_CommandRequest, data, size);
    QEL_FUZZ_C(QEL_RoutingService_Monitoring_Config, data, size);
    QEL_FUZZ_C(QEL_RoutingService_Monitoring_Periodic, data, size);
    // Zero is returned for refused and decoded inputs alike; failures show as an abort or an
    // escaping exception.
    return 0;
}
