#include "recorder/processors/ReplayProcessor.hpp"

#include "apputils/ServiceException.hpp"
#include "dds/DataWriter.h"
#include "dds/core/Exception.hpp"
#include "log/Messages.h"
#include "recorder/adapters/StorageAdapterReader.hpp"
#include "router/ddsAdapter/DdsConnection.h"
#include "router/ddsAdapter/DdsStreamWriter.h"

#include <algorithm>
#include <cstring>

namespace qel::recording::processors {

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

namespace {

// Whether an output writes through the DDS adapter (asked without the error the route's DDS
// look-ups log for other outputs).
bool writes_dds(QEL_RoutingServiceOutput *output) {
    const QEL_RoutingServiceConnectionExt *connection =
        QEL_RoutingServiceOutput_get_connection(output);
    return connection != nullptr &&
           connection->create_stream_writer == &ROUTERDdsConnection_createStreamWriter;
}

} // namespace

// A DDS output whose configuration sets no representation offers the one the recorded samples
// carry, before it publishes any: a subscriber of the recorded application, which may take no
// other, gets what that application got.
void ReplayProcessor::offer_recorded_representation() {
    // A started route has its ports.
    if (representation_offered_ || !writes_dds(output_)) {
        return;
    }
    representation_offered_ = true;
    const std::optional<DDS_DataRepresentationId_t> recorded =
        stream_reader_impl().recorded_representation();
    if (!recorded) {
        return;
    }
    // On failure (logged) the writer keeps its representation, which the samples are then
    // encoded in.
    ROUTERDdsStreamWriter_offerRepresentation(
        static_cast<ROUTERDdsStreamWriter *>(
            QEL_RoutingServiceOutput_get_stream_writer(output_)->stream_writer_data),
        *recorded);
}

void ReplayProcessor::on_route_event(QEL_RoutingServiceRouteEvent *event) {
    switch (QEL_RoutingServiceRouteEvent_get_kind(event)) {
    case QEL_ROUTING_SERVICE_ROUTE_EVENT_OUTPUT_ENABLED:
        representation_offered_ = false;
        break;
    case QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_STARTED:
        offer_recorded_representation();
        timer().start();
        break;
    case QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_STOPPED:
        timer().stop();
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
