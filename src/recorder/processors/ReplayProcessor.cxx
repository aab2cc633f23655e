#include "recorder/processors/ReplayProcessor.hpp"

#include "apputils/ServiceException.hpp"
#include "dds/DataWriter.h"
#include "dds/core/Exception.hpp"
#include "log/Messages.h"
#include "recorder/adapters/StorageAdapterReader.hpp"
#include "recorder/log/RecorderLog.hpp"
#include "router/config/CfgFileRouteStreamPort.h"
#include "router/service/StreamWriter.h"

#include <algorithm>
#include <cstring>

namespace qel::recording::processors {

namespace {

// The DDS writer of `output`; null for an output of another adapter.
DDS_DataWriter *dds_writer_of(QEL_RoutingServiceOutput *output) {
    const ROUTERCfgFileRouteStreamPort *configuration =
        output != nullptr ? ROUTERStreamPort_getConfiguration(&output->_impl->parent) : nullptr;
    if (configuration == nullptr || !ROUTERCfgFileStreamPort_isDds(&configuration->_parent)) {
        return nullptr;
    }
    return QEL_RoutingServiceOutput_get_dds_writer(output);
}

// How long a route that stops waits at most for its subscribers' acknowledgments: by then a
// subscriber that went away unannounced has left (the default lease), and one still there has
// had the time to take what it was sent.
constexpr DDS_Duration_t ACKNOWLEDGMENT_WAIT = {10, 0};

} // namespace

const std::string &registered_plugin_name<ReplayProcessor>::get() {
    static const std::string name("qel.replay.processors.playback_processor");
    return name;
}

ReplayProcessor::ReplayProcessor(const AbstractProcessorProperty &property, QELClock *clock,
                                 QEL_RoutingServiceRoute *route)
    : AbstractProcessor(property, clock, route) {}

adapters::StorageAdapterReader &ReplayProcessor::stream_reader_impl() {
    QEL_DDSCPP_EXPECTS(input_ != NULL);
    QEL_DDSCPP_EXPECTS(route_ != NULL);
    QEL_RoutingServiceStreamReaderExt *reader = QEL_RoutingServiceInput_get_stream_reader(input_);
    QEL_DDSCPP_EXPECTS(reader != NULL);
    return *static_cast<adapters::StorageAdapterReader *>(reader->stream_reader_data);
}

storage::ReplayTimer &ReplayProcessor::timer() {
    const std::shared_ptr<storage::ReplayTimer> &timer = stream_reader_impl().timer();
    QEL_DDSCPP_EXPECTS(timer != nullptr);
    return *timer;
}

NetworkPerformanceCounters ReplayProcessor::performance_metrics() {
    QEL_DDSCPP_EXPECTS(output_ != NULL);
    return counters();
}

QEL::Service::Monitoring::CountStatus &ReplayProcessor::matched_status() {
    QEL_DDSCPP_EXPECTS(output_ != NULL);
    DDS_DataWriter *writer = QEL_RoutingServiceOutput_get_dds_writer(output_);
    DDS_PublicationMatchedStatus status;
    std::memset(&status, 0, sizeof(status));
    if (writer == nullptr ||
        DDS_DataWriter_get_publication_matched_status(writer, &status) != DDS_RETCODE_OK) {
        throw apputils::ServiceException("matched_status", &QEL_LOG_GET_FAILURE_s,
                                         "PublicationMatchedStatus");
    }
    return update_matched_status(status.total_count, status.current_count);
}

void ReplayProcessor::on_update(const QEL_RoutingServiceProperties *) {}

// A DDS output whose configuration sets no data representation offers the one the recorded
// samples carry, so that subscribers of the recorded application, which may take no other (Fast
// DDS 2.x takes XCDR only), get what it got. A DataWriter offers one representation for its whole
// life: the route makes its outputs after this event, when the input's reader has read its first
// sample ahead, so the output's configuration is given it now.
void ReplayProcessor::offer_recorded_representation() {
    if (route_ == nullptr) {
        return;
    }
    const std::optional<DDS_DataRepresentationId_t> recorded =
        stream_reader_impl().first_sample_representation();
    if (!recorded) {
        return;
    }
    for (int i = 0; i < route_->_outputArrayLength; ++i) {
        ROUTERStreamWriter *output = route_->_outputArray[i];
        ROUTERCfgFileStreamPort *configuration = &output->parent.cfgFileRouteStreamPort->_parent;
        DDS_DataRepresentationIdSeq &offered = configuration->writerQos.representation.value;
        if (!configuration->isDdsPort || ROUTERStreamWriter_isEnabled(output) ||
            offered._length != 0) {
            continue;
        }
        if (!DDS_DataRepresentationIdSeq_ensure_length(&offered, 1, 1)) {
            throw apputils::ServiceException("offer_recorded_representation",
                                             &QEL_LOG_ANY_FAILURE_s, "data representation QoS");
        }
        offered._contiguous_buffer[0] = *recorded;
    }
}

void ReplayProcessor::wait_for_acknowledgments() {
    DDS_DataWriter *writer = dds_writer_of(output_);
    if (writer == nullptr) {
        return;
    }
    if (DDS_DataWriter_wait_for_acknowledgments(writer, &ACKNOWLEDGMENT_WAIT) != DDS_RETCODE_OK) {
        RECORDERLog_warn(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_ss,
                         "a subscriber has not acknowledged every sample replayed of stream ",
                         stream_reader_impl().stream_name().c_str());
    }
}

void ReplayProcessor::on_route_event(QEL_RoutingServiceRouteEvent *event) {
    switch (QEL_RoutingServiceRouteEvent_get_kind(event)) {
    case QEL_ROUTING_SERVICE_ROUTE_EVENT_INPUT_ENABLED:
        offer_recorded_representation();
        break;
    case QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_STARTED:
        timer().start();
        break;
    case QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_STOPPED:
        timer().stop();
        wait_for_acknowledgments();
        break;
    case QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_RUNNING:
        // The clock is the whole replay's: pausing any route pauses it, once.
        timer().parent().resume();
        break;
    case QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_PAUSED:
        timer().parent().pause();
        break;
    case QEL_ROUTING_SERVICE_ROUTE_EVENT_DATA_ON_INPUTS:
        if (!property_.process_on_periodic()) {
            route();
        }
        break;
    case QEL_ROUTING_SERVICE_ROUTE_EVENT_PERIODIC_ACTION:
        route();
        break;
    default:
        break;
    }
}

} // namespace qel::recording::processors
