// What makes a recording-side processor a processor plug-in of the routing engine: the plug-in
// table that creates and deletes processors, the processor table whose entries track the route's
// input and output, stop every exception at the engine boundary and measure each event's time,
// and the statistics the recording service's monitoring reads.
#pragma once

#include "apputils/monitoring/MonitoringSupport.hpp"
#include "osapi/Clock.h"
#include "qel/routing/ProcessorPlugin.h"
#include "qel/service/ServiceCommon.hpp"
#include "recorder/storage/DataLosses.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace qel::recording::processors {

class AbstractProcessorProperty {
public:
    // Data moves on periodic actions only, not on arrival (a flush period is configured).
    bool process_on_periodic() const { return process_on_period_; }
    AbstractProcessorProperty &process_on_periodic(bool value) {
        process_on_period_ = value;
        return *this;
    }
    bool enable_statistics_collection() const { return enable_statistics_collection_; }
    AbstractProcessorProperty &enable_statistics_collection(bool value) {
        enable_statistics_collection_ = value;
        return *this;
    }
    // Record processor only: samples wait in the DDS reader until a flush.
    bool buffering_mode_enabled() const { return buffering_mode_enabled_; }
    AbstractProcessorProperty &buffering_mode_enabled(bool value) {
        buffering_mode_enabled_ = value;
        return *this;
    }
    // Where the samples an output does not take are counted (it outlives the processors), and
    // what became of them ("not stored"); none: they are only logged.
    storage::DataLosses *losses() const { return losses_; }
    const std::string &unwritten_outcome() const { return unwritten_outcome_; }
    AbstractProcessorProperty &losses(storage::DataLosses *losses, const std::string &outcome) {
        losses_ = losses;
        unwritten_outcome_ = outcome;
        return *this;
    }

private:
    bool process_on_period_ = false;
    bool enable_statistics_collection_ = false;
    bool buffering_mode_enabled_ = false;
    storage::DataLosses *losses_ = nullptr;
    std::string unwritten_outcome_;
};

typedef apputils::monitoring::NetworkPerformanceCounters NetworkPerformanceCounters;

// One per route. Its input and output are the last ones enabled, learnt from the port events.
class AbstractProcessor {
public:
    AbstractProcessor(const AbstractProcessorProperty &property, QELClock *clock,
                      QEL_RoutingServiceRoute *route);
    virtual ~AbstractProcessor() = default;
    AbstractProcessor(const AbstractProcessor &) = delete;
    AbstractProcessor &operator=(const AbstractProcessor &) = delete;

    // A reading of the running totals, taken while the route goes on adding to them.
    virtual NetworkPerformanceCounters performance_metrics() = 0;
    // Refreshed from the DDS entity of the route's port first.
    virtual QEL::Service::Monitoring::CountStatus &matched_status() = 0;
    virtual void on_route_event(QEL_RoutingServiceRouteEvent *event) = 0;
    virtual void on_update(const QEL_RoutingServiceProperties *properties) = 0;

    QEL_RoutingServiceProcessor *native() { return &native_processor_; }

    // The engine's entries.
    static void on_route_event_trampoline(void *processor_data, QEL_RoutingServiceRouteEvent *event,
                                          QEL_RoutingServiceEnvironment *env);
    static void update_trampoline(void *processor_data,
                                  const QEL_RoutingServiceProperties *properties,
                                  QEL_RoutingServiceEnvironment *env);

protected:
    // Moves what one take of the input gives to the output, counting it when statistics are on;
    // returns how many samples that was.
    int route();
    // Writes a loan's samples to the output; what it does not take is not retried, but counted
    // as lost.
    void write_to_output(const QEL_RoutingServiceLoanedSamples &loan);
    QEL::Service::Monitoring::CountStatus &update_matched_status(int64_t total_count,
                                                                 int64_t current_count);
    // Adds a loan's samples to the counters: their serialized sizes with the encapsulation
    // header, each rounded up to 8 bytes, and their number.
    void count_samples(const QEL_RoutingServiceLoanedSamples &loan);
    // The counters as monitoring reads them: event latency in milliseconds, to the nearest.
    NetworkPerformanceCounters counters() const;

    AbstractProcessorProperty property_;
    QEL::Service::Monitoring::CountStatus matched_status_;
    QEL_RoutingServiceRoute *route_;
    QEL_RoutingServiceInput *input_ = nullptr;
    QEL_RoutingServiceOutput *output_ = nullptr;

private:
    void track_ports(const QEL_RoutingServiceRouteEvent *event);

    QEL_RoutingServiceProcessor native_processor_{};
    QELClock *clock_;
    // Added to by the route's session, read by monitoring's thread. Latency is kept in
    // nanoseconds: most events take well under a millisecond, so rounding each one to whole
    // milliseconds would sum to nothing.
    std::atomic<int64_t> received_samples_{0};
    std::atomic<int64_t> received_bytes_{0};
    std::atomic<int64_t> latency_ns_{0};
};

// Nanoseconds between two clock readings, rounded to the nearest; the seconds apart are held
// within 2^32 - 1 either way.
int64_t elapsed_nanoseconds(const QELNtpTime &start, const QELNtpTime &end);

class PeriodicProcessor;
class ReplayProcessor;

// The name each processor is attached under and the engine configuration refers to.
template <class T> struct registered_plugin_name;
template <> struct registered_plugin_name<PeriodicProcessor> {
    static const std::string &get();
};
template <> struct registered_plugin_name<ReplayProcessor> {
    static const std::string &get();
};

// The plug-in of one processor kind. Once attached, the engine owns it: its plugin_delete
// entry deletes it.
template <class T> class AbstractProcessorPlugin {
public:
    // Throws a ServiceException when the clock cannot be created.
    explicit AbstractProcessorPlugin(const AbstractProcessorProperty &property);
    AbstractProcessorPlugin(const AbstractProcessorPlugin &) = delete;
    AbstractProcessorPlugin &operator=(const AbstractProcessorPlugin &) = delete;

    QEL_RoutingServiceProcessorPlugin *native() { return &native_plugin_; }
    const AbstractProcessorProperty &property() const { return property_; }

private:
    static void plugin_delete(QEL_RoutingServiceProcessorPlugin *plugin,
                              QEL_RoutingServiceEnvironment *env);
    static QEL_RoutingServiceProcessor *
    create_processor(void *plugin_data, QEL_RoutingServiceRoute *route,
                     const QEL_RoutingServiceProperties *properties,
                     QEL_RoutingServiceEnvironment *env);
    static void delete_processor(void *plugin_data, QEL_RoutingServiceProcessor *processor,
                                 QEL_RoutingServiceRoute *route,
                                 QEL_RoutingServiceEnvironment *env);

    NetworkPerformanceCounters _network_performance_;
    QEL_RoutingServiceProcessorPlugin native_plugin_{};
    AbstractProcessorProperty property_;
    std::unique_ptr<QELClock, void (*)(QELClock *)> clock_;
};

} // namespace qel::recording::processors
