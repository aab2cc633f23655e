// The engine's statistics objects as the observables hold them: native statistic variables and
// calculators, each released with its own function.
#pragma once

#include "ServiceCommon.h"

#include "qel/routing/Monitoring.hpp"
#include "qel/service/ServiceCommon.hpp"

#include <array>
#include <memory>

namespace qel::recording::monitoring {

struct NativeVariableDeleter {
    void operator()(QEL_Service_Monitoring_StatisticVariable *variable) const {
        QEL_Service_Monitoring_StatisticVariablePluginSupport_destroy_data(variable);
    }
};
using NativeVariable =
    std::unique_ptr<QEL_Service_Monitoring_StatisticVariable, NativeVariableDeleter>;

struct CalculatorDeleter {
    void operator()(QEL_RoutingServiceStatsCalculator *calculator) const {
        QEL_RoutingServiceStatsCalculator_delete(calculator);
    }
};
using Calculator = std::unique_ptr<QEL_RoutingServiceStatsCalculator, CalculatorDeleter>;

// Throws when it cannot be allocated.
NativeVariable new_native_variable();

// One variable per calculator kind: samples per second, bytes per second, latency.
constexpr std::size_t CALCULATOR_KIND_COUNT = 3;
using NativeVariables = std::array<NativeVariable, CALCULATOR_KIND_COUNT>;
NativeVariables new_native_variables();

// With units in milliseconds, the throughput means become per-second rates; the latency, like
// them, is published multiplied by 1000.
void scale_by_1000(QEL_Service_Monitoring_StatisticVariable &variable);

void from_native(QEL::Service::Monitoring::StatisticVariable &variable,
                 const QEL_Service_Monitoring_StatisticVariable &native);
// The three variables, indexed by calculator kind, as published.
void from_native(QEL::Service::Monitoring::NetworkPerformance &performance,
                 const NativeVariables &variables);

} // namespace qel::recording::monitoring
