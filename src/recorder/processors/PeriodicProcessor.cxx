/*
 * Turns the engine's route events into takes from the DDS reader and writes to the storage output.
 * on_route_event chooses the action from the event kind and the configured mode, and route(int)
 * does one bounded take, write and loan return. A buffered flush is spread over several wake-ups:
 * on_update asks for the first, and flush_step asks for each further one while keeping its
 * progress in state_ and num_samples_read_. The limits it works with are read when the input is
 * enabled, so that event has to come before the first flush.
 */
#include "recorder/processors/PeriodicProcessor.hpp"

#include "apputils/ServiceException.hpp"
#include "dds/DataReader.h"
#include "dds/Qos.h"
#include "dds/core/Exception.hpp"
#include "log/Log.h"
#include "log/Messages.h"
#include "recorder/log/RecorderLog.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace qel::recording::processors {

namespace {

const char *const KEEP_ALL_WARNING =
    "history kind set to KEEP_ALL and buffering mode enabled is not recommended, because of "
    "possible infinite memory growths. It is recommended to use KEEP_LAST and define a value for "
    "the depth. This value will define the number of samples stored to permanent storage with "
    "each flush() remote operation";

// Every sample of every instance, at most `max_count`.
QEL_RoutingServiceSelectorState selector_for(int max_count) {
    QEL_RoutingServiceSelectorState selector;
    // Gives the fields that are not assigned below a defined value of zero.
    std::memset(&selector, 0, sizeof(selector));
    selector.sample_state = DDS_ANY_SAMPLE_STATE;
    selector.view_state = DDS_ANY_VIEW_STATE;
    selector.instance_state = DDS_ANY_INSTANCE_STATE;
    selector.instance_selection = QEL_ROUTING_SERVICE_INSTANCE_SELECTION_NONE;
    selector.sample_count_max = max_count;
    return selector;
}

// Ties finalize to the scope, so the QoS is released on early returns and throws as well. Copying
// is deleted because two copies would finalize the same contents twice.
struct ReaderQos {
    DDS_DataReaderQos qos;
    ReaderQos() { DDS_DataReaderQos_initialize(&qos); }
    ~ReaderQos() { DDS_DataReaderQos_finalize(&qos); }
    ReaderQos(const ReaderQos &) = delete;
    ReaderQos &operator=(const ReaderQos &) = delete;
};

} // namespace

const std::string &registered_plugin_name<PeriodicProcessor>::get() {
    static const std::string name("qel.recording.processors.periodic_processor");
    return name;
}

PeriodicProcessor::PeriodicProcessor(const AbstractProcessorProperty &property, QELClock *clock,
                                     QEL_RoutingServiceRoute *route)
    : AbstractProcessor(property, clock, route) {}

NetworkPerformanceCounters PeriodicProcessor::performance_metrics() {
    QEL_DDSCPP_EXPECTS(input_ != NULL);
    return counters();
}

QEL::Service::Monitoring::CountStatus &PeriodicProcessor::matched_status() {
    QEL_DDSCPP_EXPECTS(input_ != NULL);
    DDS_DataReader *reader = QEL_RoutingServiceInput_get_dds_reader(input_);
    DDS_SubscriptionMatchedStatus status;
    std::memset(&status, 0, sizeof(status));
    // A missing reader and a failed status call end in the same exception, so the counts below
    // come only from a successful call.
    if (reader == nullptr ||
        DDS_DataReader_get_subscription_matched_status(reader, &status) != DDS_RETCODE_OK) {
        throw apputils::ServiceException("matched_status", &QEL_LOG_GET_FAILURE_s,
                                         "SubscriptionMatchedStatus");
    }
    return update_matched_status(status.total_count, status.current_count);
}

// Stores nothing itself: the samples move later, when the WAKEUP event reaches on_route_event. The
// properties are ignored.
void PeriodicProcessor::on_update(const QEL_RoutingServiceProperties *) {
    QEL_RoutingServiceRoute_wakeup_route(route_);
}

void PeriodicProcessor::read_buffering_limits() {
    DDS_DataReader *reader = QEL_RoutingServiceInput_get_dds_reader(input_);
    ReaderQos reader_qos;
    if (reader == nullptr || DDS_DataReader_get_qos(reader, &reader_qos.qos) != DDS_RETCODE_OK) {
        throw apputils::ServiceException("on_route_event", &QEL_LOG_ANY_FAILURE_s,
                                         "get Data Reader QoS for stream input");
    }
    // Kept as the reader gives it; flush_step takes zero or a negative value as no bound per read.
    max_samples_per_read_ = reader_qos.qos.reader_resource_limits.max_samples_per_read;
    if (reader_qos.qos.history.kind == DDS_KEEP_ALL_HISTORY_QOS) {
        RECORDERLog_logFrom("on_route_event", RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_BIT_WARN,
                            QEL_LOG_ANY_s, KEEP_ALL_WARNING);
        // KEEP_ALL has no depth to limit a flush, so the largest int32_t stands in and a flush
        // normally ends when a take comes back short.
        max_samples_ = std::numeric_limits<int32_t>::max();
    } else {
        max_samples_ = reader_qos.qos.history.depth;
    }
}

void PeriodicProcessor::drop_available_samples() {
    QEL_RoutingServiceLoanedSamples loan{nullptr, nullptr, 0};
    // The samples are taken and handed straight back without a write, which removes them from the
    // reader. A failed take is passed over without an exception.
    if (QEL_RoutingServiceInput_take(input_, &loan)) {
        QEL_RoutingServiceInput_return_loan(input_, &loan);
    }
}

// A take gives at most the reader's max_samples_per_read: as many takes as what the reader holds
// needs, but no more than it can hold at once, so that a writer going on writing does not hold
// the pause up.
void PeriodicProcessor::store_held_samples() {
    DDS_DataReader *reader = QEL_RoutingServiceInput_get_dds_reader(input_);
    ReaderQos reader_qos;
    if (reader == nullptr || DDS_DataReader_get_qos(reader, &reader_qos.qos) != DDS_RETCODE_OK ||
        reader_qos.qos.reader_resource_limits.max_samples_per_read <= 0) {
        // Without a usable bound per read a short take can't be recognised, so one plain route()
        // replaces the loop.
        route();
        return;
    }
    const int32_t per_read = reader_qos.qos.reader_resource_limits.max_samples_per_read;
    const int32_t held = reader_qos.qos.resource_limits.max_samples;
    // A limit that is not positive counts as unlimited. With 256 per read and a limit of 1000,
    // four full takes bring left to 744, 488, 232 and -24, which ends the loop; with only 300
    // samples held, the second take gives 44 and returns early.
    int64_t left = held > 0 ? held : std::numeric_limits<int32_t>::max();
    while (left > 0) {
        const int taken = route();
        left -= taken;
        if (taken < per_read) {
            return; // the reader ran dry
        }
    }
}

int PeriodicProcessor::route(int max_count) {
    QEL_DDSCPP_EXPECTS(input_ != NULL);
    QEL_DDSCPP_EXPECTS(output_ != NULL);
    const QEL_RoutingServiceSelectorState selector = selector_for(max_count);
    QEL_RoutingServiceLoanedSamples loan{nullptr, nullptr, 0};
    if (!QEL_RoutingServiceInput_take_w_selector(input_, &loan, &selector)) {
        throw apputils::ServiceException("route", &QEL_LOG_ANY_FAILURE_s, "read data from input");
    }
    const int taken = loan.length;
    // An empty take writes nothing, but its loan still goes back below.
    if (taken > 0) {
        write_to_output(loan);
    }
    if (!QEL_RoutingServiceInput_return_loan(input_, &loan)) {
        throw apputils::ServiceException("route", &QEL_LOG_ANY_FAILURE_s,
                                         "return loaned samples to input");
    }
    return taken;
}

// Does one step of a flush per wake-up. With 100 samples per read and a limit of 250, the steps
// take 100, 100 and 50, and a fourth finds nothing left and returns to STANDBY. A wake-up does not
// tell who asked for it, so one from a new flush during READING just continues the flush under
// way.
void PeriodicProcessor::flush_step() {
    // A reader without a bound per read, or one that reads a whole flush at once.
    if (max_samples_per_read_ <= 0 || max_samples_per_read_ >= max_samples_) {
        route();
        return;
    }
    if (state_ == BufferingModeState::STANDBY) {
        state_ = BufferingModeState::READING;
        // Assigned, not added, so the count left by the previous flush is dropped. This chunk is
        // below max_samples_, as the test above has ruled out the other case.
        num_samples_read_ = route(max_samples_per_read_);
        QEL_RoutingServiceRoute_wakeup_route(route_);
        return;
    }
    // Never negative, because each later chunk asks for no more than what is left; testing for
    // zero is therefore enough.
    const int32_t left = max_samples_ - num_samples_read_;
    if (left == 0) {
        state_ = BufferingModeState::STANDBY;
        return;
    }
    // Cuts the last chunk down, so that the flush does not go past max_samples_.
    const int32_t asked = std::min(left, max_samples_per_read_);
    const int taken = route(asked);
    if (taken < asked) {
        state_ = BufferingModeState::STANDBY; // the reader ran dry
        return;
    }
    num_samples_read_ += taken;
    // Without this wake-up the flush would stay in READING until some other wake-up arrived.
    QEL_RoutingServiceRoute_wakeup_route(route_);
}

void PeriodicProcessor::on_route_event(QEL_RoutingServiceRouteEvent *event) {
    const bool buffering = property_.buffering_mode_enabled();
    switch (QEL_RoutingServiceRouteEvent_get_kind(event)) {
    case QEL_ROUTING_SERVICE_ROUTE_EVENT_INPUT_ENABLED:
        if (buffering) {
            read_buffering_limits();
        }
        break;
    case QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_RUNNING:
        // What arrived while paused is not recorded.
        if (was_paused_) {
            drop_available_samples();
        }
        was_paused_ = false;
        break;
    case QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_PAUSED:
        // A route pauses before it stops (its publication gone, the service stopping): what its
        // reader received until now is stored, not left for a period or an arrival event that
        // will not come. In buffering mode only a flush stores.
        if (!buffering && input_ != nullptr && output_ != nullptr) {
            store_held_samples();
        }
        was_paused_ = true;
        break;
    case QEL_ROUTING_SERVICE_ROUTE_EVENT_DATA_ON_INPUTS:
        // With a period configured, arrivals are left in the reader until the periodic action; in
        // buffering mode they wait for a flush.
        if (!property_.process_on_periodic() && !buffering) {
            route();
        }
        break;
    case QEL_ROUTING_SERVICE_ROUTE_EVENT_PERIODIC_ACTION:
        route();
        break;
    case QEL_ROUTING_SERVICE_ROUTE_EVENT_WAKEUP:
        if (buffering) {
            flush_step();
        } else {
            // Outside buffering mode a flush stores at once, without waiting for the next period.
            route();
        }
        break;
    default:
        break;
    }
}

} // namespace qel::recording::processors
