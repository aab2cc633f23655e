// The generated types come before the engine's public headers.
#include "ServiceCommon.h"

#include "recorder/monitoring/NativeStatistics.hpp"

#include "apputils/ServiceException.hpp"
#include "log/Messages.h"

namespace qel::recording::monitoring {

NativeVariable new_native_variable() {
    const DDS_TypeAllocationParams_t params = {DDS_BOOLEAN_TRUE, DDS_BOOLEAN_TRUE, DDS_BOOLEAN_TRUE};
    // Owned from the moment it is created, so the deleter releases it on every way out.
    NativeVariable variable(
        QEL_Service_Monitoring_StatisticVariablePluginSupport_create_data_w_params(&params));
    if (variable == nullptr) {
        // Thrown instead of returning null, so callers can dereference the result without a check.
        throw apputils::ServiceException("new_native_variable", &QEL_LOG_CREATION_FAILURE_s,
                                         "QEL_Service_Monitoring_StatisticVariable");
    }
    return variable;
}

NativeVariables new_native_variables() {
    NativeVariables variables;
    for (NativeVariable &variable : variables) {
        // If a later allocation throws, the array releases the variables already created.
        variable = new_native_variable();
    }
    return variables;
}

void scale_by_1000(QEL_Service_Monitoring_StatisticVariable &variable) {
    // Changes the variable in place, so call it once per computed result: a mean of 0.25 per
    // millisecond becomes 250 per second, and a second call would make it 250000.
    QEL_Service_Monitoring_StatisticMetrics &metrics = variable.publication_period_metrics;
    metrics.mean *= 1000.0f;
    metrics.minimum *= 1000.0f;
    metrics.maximum *= 1000.0f;
}

void from_native(QEL::Service::Monitoring::StatisticVariable &variable,
                 const QEL_Service_Monitoring_StatisticVariable &native) {
    const QEL_Service_Monitoring_StatisticMetrics &in = native.publication_period_metrics;
    // A reference into the target, so the setters below write straight to it. Values are copied
    // unscaled; scale_by_1000 has to run before.
    QEL::Service::Monitoring::StatisticMetrics &out = variable.publication_period_metrics();
    out.period_ms(in.period_ms);
    out.count(in.count);
    out.mean(in.mean);
    out.minimum(in.minimum);
    out.maximum(in.maximum);
    out.std_dev(in.std_dev);
}

void from_native(QEL::Service::Monitoring::NetworkPerformance &performance,
                 const NativeVariables &variables) {
    QEL::Service::Monitoring::StatisticVariable samples;
    QEL::Service::Monitoring::StatisticVariable bytes;
    QEL::Service::Monitoring::StatisticVariable latency;
    // The indexes follow the calculator kinds: 0 samples, 1 bytes, 2 latency. All three pointers
    // are dereferenced and must be set, as new_native_variables leaves them.
    from_native(samples, *variables[0]);
    from_native(bytes, *variables[1]);
    from_native(latency, *variables[2]);
    performance.samples_per_sec(samples);
    performance.bytes_per_sec(bytes);
    performance.latency_millisec(latency);
}

} // namespace qel::recording::monitoring
