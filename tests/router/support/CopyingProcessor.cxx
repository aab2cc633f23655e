/*
 * Fills a C table of callbacks through which the routing engine drives a C++ object. The plug-in
 * table carries a pointer to the plug-in, each processor made from it keeps that pointer, and the
 * event callback follows it to the counters. A data event runs take, copy and return in a loop for
 * each enabled input. A failed call does not stop the route but adds to the failure count, which
 * the processors of one plug-in share.
 */
#include "CopyingProcessor.hpp"

#include "qel/routing/Route.h"

#include <new>

namespace qel::router::testing {

// The callbacks are static members of this struct because the plug-in class names it a friend,
// which lets them change the private counters.
struct CopyingProcessorCalls {
    struct Processor {
        QEL_RoutingServiceProcessor table{};
        CopyingProcessorPlugin *plugin = nullptr;
    };

    static void deletePlugin(QEL_RoutingServiceProcessorPlugin *table,
                             QEL_RoutingServiceEnvironment *) {
        auto *self = static_cast<CopyingProcessorPlugin *>(table->processor_plugin_data);
        // An object built directly belongs to its builder, so this call leaves it alone.
        if (self->owned_) {
            delete self;
        }
    }

    static QEL_RoutingServiceProcessor *create(void *data, QEL_RoutingServiceRoute *,
                                               const QEL_RoutingServiceProperties *,
                                               QEL_RoutingServiceEnvironment *) {
        auto *processor = new (std::nothrow) Processor();
        if (processor == nullptr) {
            return nullptr;
        }
        processor->plugin = static_cast<CopyingProcessorPlugin *>(data);
        processor->table.on_route_event = onRouteEvent;
        // The table sits inside the processor; this pointer back to the whole object is what
        // remove deletes and onRouteEvent reads.
        processor->table.processor_data = processor;
        return &processor->table;
    }

    static void remove(void *, QEL_RoutingServiceProcessor *processor, QEL_RoutingServiceRoute *,
                       QEL_RoutingServiceEnvironment *) {
        delete static_cast<Processor *>(processor->processor_data);
    }

    // Writes one batch to every enabled output.
    static void copy(CopyingProcessorPlugin *plugin, QEL_RoutingServiceRoute *route,
                     const QEL_RoutingServiceLoanedSamples &loan) {
        const int outputs = QEL_RoutingServiceRoute_get_output_count(route);
        for (int j = 0; j < outputs; ++j) {
            if (!QEL_RoutingServiceRoute_is_output_enabled(route, j)) {
                continue;
            }
            // A fresh copy for each output, because the write takes the length by pointer and a
            // change made for one output must not reach the next.
            int length = loan.length;
            if (!QEL_RoutingServiceOutput_write(QEL_RoutingServiceRoute_get_output_at(route, j),
                                                loan.data_array, loan.info_array, &length)) {
                ++plugin->failures_;
            }
            // Counts per output: a batch of 3 written in full to 2 outputs adds 6 here but only 3
            // to taken_.
            plugin->written_ += length;
        }
    }

    static void onRouteEvent(void *data, QEL_RoutingServiceRouteEvent *event,
                             QEL_RoutingServiceEnvironment *) {
        if (QEL_RoutingServiceRouteEvent_get_kind(event) !=
            QEL_ROUTING_SERVICE_ROUTE_EVENT_DATA_ON_INPUTS) {
            return;
        }
        CopyingProcessorPlugin *plugin = static_cast<Processor *>(data)->plugin;
        QEL_RoutingServiceRoute *route = QEL_RoutingServiceRouteEvent_get_route(event);
        const int inputs = QEL_RoutingServiceRoute_get_input_count(route);
        for (int i = 0; i < inputs; ++i) {
            if (!QEL_RoutingServiceRoute_is_input_enabled(route, i)) {
                continue;
            }
            QEL_RoutingServiceInput *input = QEL_RoutingServiceRoute_get_input_at(route, i);
            // If takes yield 4, 3 and then 0 samples, the loop runs three times, adds 7 to taken_
            // and ends on the empty one.
            for (;;) {
                QEL_RoutingServiceLoanedSamples loan{};
                // A failed take ends this input with no loan to return; the next input is still
                // served.
                if (!QEL_RoutingServiceInput_take(input, &loan)) {
                    ++plugin->failures_;
                    break;
                }
                const int length = loan.length;
                if (length > 0) {
                    plugin->taken_ += length;
                    copy(plugin, route, loan);
                }
                // The loan goes back even when it is empty, and only after copy has finished with
                // its arrays.
                if (!QEL_RoutingServiceInput_return_loan(input, &loan)) {
                    ++plugin->failures_;
                }
                if (length == 0) {
                    break;
                }
            }
        }
    }
};

CopyingProcessorPlugin::CopyingProcessorPlugin() {
    QEL_RoutingServiceProcessor_initialize(&table_);
    table_.plugin_version = {1, 0, 0, 0};
    table_.plugin_delete = CopyingProcessorCalls::deletePlugin;
    table_.create_processor = CopyingProcessorCalls::create;
    table_.delete_processor = CopyingProcessorCalls::remove;
    table_.processor_plugin_data = this;
}

} // namespace qel::router::testing

extern "C" QEL_RoutingServiceProcessorPlugin *
QEL_TestCopyingProcessor_create(const struct QEL_RoutingServiceProperties *,
                                struct QEL_RoutingServiceEnvironment *) {
    auto *plugin = new (std::nothrow) qel::router::testing::CopyingProcessorPlugin();
    if (plugin == nullptr) {
        return nullptr;
    }
    plugin->owned_ = true;
    return plugin->table();
}
