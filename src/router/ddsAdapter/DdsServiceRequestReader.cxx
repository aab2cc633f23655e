/*
 * Provides one shared stream reader whose reads and takes give null lists and a count of zero, so
 * returning a loan has nothing to release.
 */
#include "router/ddsAdapter/DdsServiceRequestReader.h"

namespace {

void lendNothing(void *, QEL_RoutingServiceSample **samples, QEL_RoutingServiceSampleInfo **infos,
                 int *count, const QEL_RoutingServiceSelectorState *,
                 struct QEL_RoutingServiceEnvironment *) {
    *samples = nullptr;
    *infos = nullptr;
    *count = 0;
}

void returnNothing(void *, QEL_RoutingServiceSample *, QEL_RoutingServiceSampleInfo *, int,
                   struct QEL_RoutingServiceEnvironment *) {}

struct ServiceRequestReader {
    // Value-initialized, so callbacks not set in the constructor stay null.
    QEL_RoutingServiceStreamReaderExt table{};

    ServiceRequestReader() {
        table.take_w_selector = lendNothing;
        table.read_w_selector = lendNothing;
        table.return_loan = returnNothing;
        table.stream_reader_data = this;
    }
};

} // namespace

QEL_RoutingServiceStreamReaderExt *ROUTERDdsServiceRequestReader_get(void) {
    // Built on the first call and kept until the program ends; callers must not free the table.
    static ServiceRequestReader reader;
    return &reader.table;
}
