/*
 * Connects a processor object to the engine's C callbacks, moves samples from a route's input to
 * its output and keeps the totals that monitoring reads. The engine enters through the two
 * trampolines, which recover the object from processor_data; the event one updates the ports and
 * then runs the derived class's handler, timing it when statistics are on. Derived classes move
 * data with route(), which takes a loan, writes it, counts it and gives it back. The totals are
 * relaxed atomics, so they can be read while the route adds to them.
 */
#include "recorder/processors/AbstractProcessor.hpp"

#include "apputils/EngineBoundary.hpp"
#include "apputils/ServiceException.hpp"
#include "dds/core/Exception.hpp"
#include "log/Log.h"
#include "log/Messages.h"
#include "recorder/log/RecorderLog.hpp"
#include "router/ddsAdapter/DdsSerializedSample.h"
#include "xtypes/DynamicDataCdr.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace qel::recording::processors {

namespace {

constexpr int64_t SECONDS_BOUND = 4294967295LL; // 2^32 - 1
constexpr int64_t NANOS_PER_SEC = 1000000000;
constexpr int64_t NANOS_PER_MILLI = 1000000;

// Sizes already a multiple of 8 stay as they are: 16 gives 16, 17 gives 24.
int64_t round_up_8(int64_t size) {
    return (size + 7) & ~int64_t(7);
}

// The bytes a sample takes on the wire, header included.
int64_t serialized_size(const void *sample) {
    // A sample already in serialized form carries its length, which is used as it stands; only the
    // dynamic data branch computes a size and adds the header.
    if (ROUTERDdsSerializedSample_is(sample)) {
        return static_cast<const ROUTERDdsSerializedSample *>(sample)->sample.length;
    }
    const DDS_Long serializedSize = DDS_DynamicData_get_serialized_size(
        static_cast<const DDS_DynamicData *>(sample), DDS_BOOLEAN_TRUE);
    QEL_DDSCPP_EXPECTS(serializedSize >= 0);
    // Subtracting from the maximum tests the coming addition without overflowing in the test
    // itself.
    QEL_DDSCPP_EXPECTS((std::numeric_limits<int32_t>::max)() - serializedSize >=
                       DDS_ENCAPSULATION_HEADER_SIZE);
    return serializedSize + DDS_ENCAPSULATION_HEADER_SIZE;
}

} // namespace

int64_t elapsed_nanoseconds(const QELNtpTime &start, const QELNtpTime &end) {
    int64_t seconds = std::clamp<int64_t>(end.sec - start.sec, -SECONDS_BOUND, SECONDS_BOUND);
    uint32_t fraction = end.frac - start.frac; // wraps modulo 2^32
    if (end.frac < start.frac) {
        // At the lower bound there is no second left to borrow, so the fraction is dropped and the
        // result stays at the bound.
        if (seconds < -(SECONDS_BOUND - 1)) {
            fraction = 0;
        } else {
            seconds -= 1;
        }
    }
    // fraction * 10^9 / 2^32 to the nearest nanosecond; fits in 64 bits.
    const int64_t nanoseconds =
        static_cast<int64_t>((static_cast<uint64_t>(fraction) * NANOS_PER_SEC + (1u << 31)) >> 32);
    return seconds * NANOS_PER_SEC + nanoseconds;
}

AbstractProcessor::AbstractProcessor(const AbstractProcessorProperty &property, QELClock *clock,
                                     QEL_RoutingServiceRoute *route)
    : property_(property), matched_status_(0, 0, 0), route_(route), clock_(clock) {
    native_processor_.on_route_event = &AbstractProcessor::on_route_event_trampoline;
    native_processor_.update = &AbstractProcessor::update_trampoline;
    // The engine hands this pointer back on every call, so the object must stay at its address
    // while the table is in use.
    native_processor_.processor_data = this;
}

void AbstractProcessor::track_ports(const QEL_RoutingServiceRouteEvent *event) {
    switch (event->eventKind) {
    case QEL_ROUTING_SERVICE_ROUTE_EVENT_INPUT_ENABLED:
        input_ = static_cast<QEL_RoutingServiceInput *>(event->affectedEntity);
        break;
    case QEL_ROUTING_SERVICE_ROUTE_EVENT_INPUT_DISABLED:
        input_ = nullptr;
        break;
    case QEL_ROUTING_SERVICE_ROUTE_EVENT_OUTPUT_ENABLED:
        output_ = static_cast<QEL_RoutingServiceOutput *>(event->affectedEntity);
        break;
    case QEL_ROUTING_SERVICE_ROUTE_EVENT_OUTPUT_DISABLED:
        output_ = nullptr;
        break;
    default:
        break;
    }
}

void AbstractProcessor::on_route_event_trampoline(void *processor_data,
                                                  QEL_RoutingServiceRouteEvent *event,
                                                  QEL_RoutingServiceEnvironment *env) {
    auto *self = static_cast<AbstractProcessor *>(processor_data);
    QELNtpTime start{0, 0};
    // An event whose start could not be read adds no latency.
    const bool timed = self->property_.enable_statistics_collection() &&
                       self->clock_->getTime(self->clock_, &start);
    if (event != nullptr) {
        // Ports are updated before the handler runs, so it already sees an input or output that
        // this event enabled, and null for one it disabled. A null event skips this step but still
        // reaches the handler.
        self->track_ports(event);
    }
    apputils::run_at_engine_boundary({.env = env}, [self, event] { self->on_route_event(event); });
    QELNtpTime end{0, 0};
    if (timed && self->clock_->getTime(self->clock_, &end)) {
        self->latency_ns_.fetch_add(elapsed_nanoseconds(start, end), std::memory_order_relaxed);
    }
}

void AbstractProcessor::update_trampoline(void *processor_data,
                                          const QEL_RoutingServiceProperties *properties,
                                          QEL_RoutingServiceEnvironment *env) {
    auto *self = static_cast<AbstractProcessor *>(processor_data);
    apputils::run_at_engine_boundary({.env = env},
                                     [self, properties] { self->on_update(properties); });
}

QEL::Service::Monitoring::CountStatus &
AbstractProcessor::update_matched_status(int64_t total_count, int64_t current_count) {
    matched_status_.total_count(total_count);
    matched_status_.current_count(current_count);
    // The middleware keeps no peak: the highest count seen here stands for it.
    matched_status_.current_count_peak(
        std::max(matched_status_.current_count_peak(), current_count));
    return matched_status_;
}

// The bytes are summed locally and added once, so a size check that throws leaves both totals
// unchanged. Samples of 20 and 9 bytes add 24 + 16 = 40 bytes.
void AbstractProcessor::count_samples(const QEL_RoutingServiceLoanedSamples &loan) {
    int64_t bytes = 0;
    for (int i = 0; i < loan.length; ++i) {
        bytes += round_up_8(serialized_size(loan.data_array[i]));
    }
    received_bytes_.fetch_add(bytes, std::memory_order_relaxed);
    received_samples_.fetch_add(loan.length, std::memory_order_relaxed);
}

NetworkPerformanceCounters AbstractProcessor::counters() const {
    NetworkPerformanceCounters counters;
    counters.received_samples = received_samples_.load(std::memory_order_relaxed);
    counters.received_bytes = received_bytes_.load(std::memory_order_relaxed);
    const int64_t latency = latency_ns_.load(std::memory_order_relaxed);
    // Half a millisecond is added away from zero before the truncating division: 1500000 ns gives
    // 2, 1499999 gives 1 and -1500000 gives -2.
    counters.latency_ms =
        (latency + (latency < 0 ? -1 : 1) * NANOS_PER_MILLI / 2) / NANOS_PER_MILLI;
    return counters;
}

void AbstractProcessor::write_to_output(const QEL_RoutingServiceLoanedSamples &loan) {
    // Goes in as the number offered and is read back as the number taken: 10 offered and 7 taken
    // leave 3 lost. A negative result counts the whole loan as lost.
    int written = loan.length;
    QEL_RoutingServiceOutput_write(output_, loan.data_array, loan.info_array, &written);
    if (written >= loan.length) {
        return;
    }
    if (property_.losses() == nullptr) {
        RECORDERLog_logFrom("route", RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_BIT_WARN, QEL_LOG_ANY_s,
                            "write failure caused some samples to drop");
        return;
    }
    const QEL_RoutingServiceStreamInfo *stream = QEL_RoutingServiceOutput_get_stream_info(output_);
    const std::string name =
        stream != nullptr && stream->stream_name != nullptr ? stream->stream_name : "";
    property_.losses()->add("samples of stream " + name,
                            static_cast<uint64_t>(loan.length - std::max(written, 0)),
                            property_.unwritten_outcome());
}

int AbstractProcessor::route() {
    QEL_DDSCPP_EXPECTS(input_ != NULL);
    // Taken samples with nowhere to go would be lost: they stay in the input instead.
    QEL_DDSCPP_EXPECTS(output_ != NULL);
    QEL_RoutingServiceLoanedSamples loan{nullptr, nullptr, 0};
    if (!QEL_RoutingServiceInput_take(input_, &loan)) {
        throw apputils::ServiceException("route", &QEL_LOG_ANY_FAILURE_s, "read data from input");
    }
    // The loan goes back on every path, also when counting fails.
    struct LoanReturn {
        QEL_RoutingServiceInput *input;
        QEL_RoutingServiceLoanedSamples &loan;
        bool returned = false;
        ~LoanReturn() {
            if (!returned) {
                QEL_RoutingServiceInput_return_loan(input, &loan);
            }
        }
    } loan_return{input_, loan};
    // An empty take writes and counts nothing, but its loan is still returned. Counting covers
    // what was taken, including samples the output refused.
    if (loan.length > 0) {
        write_to_output(loan);
        if (property_.enable_statistics_collection()) {
            count_samples(loan);
        }
    }
    const int taken = loan.length;
    // Set before the call so that the destructor does not return the loan a second time when the
    // throw below unwinds. The explicit return is needed because the destructor ignores a failure,
    // while this path reports it.
    loan_return.returned = true;
    if (!QEL_RoutingServiceInput_return_loan(input_, &loan)) {
        throw apputils::ServiceException("route", &QEL_LOG_ANY_FAILURE_s,
                                         "return loaned samples to input");
    }
    return taken;
}

} // namespace qel::recording::processors
