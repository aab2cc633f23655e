// The plug-in tables of the recording side's processors.
#include "apputils/EngineBoundary.hpp"
#include "apputils/ServiceException.hpp"
#include "log/Messages.h"
#include "qel/routing/PluginClass.h"
#include "recorder/processors/AbstractProcessor.hpp"
#include "recorder/processors/PeriodicProcessor.hpp"
#include "recorder/processors/ReplayProcessor.hpp"

namespace qel::recording::processors {

namespace {

void delete_clock(QELClock *clock) {
    if (clock != nullptr) {
        QELMonotonicClock_delete(clock);
    }
}

} // namespace

// The clock is made in the initializer list but tested last. A throw from here destroys the
// members already built, without running the class's own destructor.
template <class T>
AbstractProcessorPlugin<T>::AbstractProcessorPlugin(const AbstractProcessorProperty &property)
    : _network_performance_(), property_(property), clock_(QELMonotonicClock_new(), &delete_clock) {
    // Receives the address of _rs_version, which plugin_version copies below, so this call has to
    // come before that assignment.
    QEL_RoutingServicePlugin_initialize_class(&native_plugin_._init, &native_plugin_._rs_version,
                                              QEL_ROUTING_SERVICE_PROCESSOR_PLUGIN_CLASS_ID);
    // The processors are versioned with the engine they ship in.
    native_plugin_.plugin_version = native_plugin_._rs_version;
    native_plugin_.plugin_delete = &AbstractProcessorPlugin::plugin_delete;
    native_plugin_.create_processor = &AbstractProcessorPlugin::create_processor;
    native_plugin_.delete_processor = &AbstractProcessorPlugin::delete_processor;
    // The static callbacks get their object back from this pointer, so the object must stay at
    // this address for as long as the engine uses the table.
    native_plugin_.processor_plugin_data = this;
    if (clock_ == nullptr) {
        throw apputils::ServiceException("AbstractProcessorPlugin", &QEL_LOG_CREATION_FAILURE_s,
                                         "high resolution clock");
    }
}

// Deletes the whole plug-in object, not just the table, so the object must have been made with new
// and have no other owner.
template <class T>
void AbstractProcessorPlugin<T>::plugin_delete(QEL_RoutingServiceProcessorPlugin *plugin,
                                               QEL_RoutingServiceEnvironment *) {
    if (plugin != nullptr) {
        delete static_cast<AbstractProcessorPlugin *>(plugin->processor_plugin_data);
    }
}

template <class T>
QEL_RoutingServiceProcessor *
AbstractProcessorPlugin<T>::create_processor(void *plugin_data, QEL_RoutingServiceRoute *route,
                                             const QEL_RoutingServiceProperties *,
                                             QEL_RoutingServiceEnvironment *env) {
    auto *self = static_cast<AbstractProcessorPlugin *>(plugin_data);
    T *processor = nullptr;
    // All processors of this plug-in get the same clock as a raw pointer; clock_ goes on owning
    // it.
    const bool created = apputils::run_at_engine_boundary({"create_processor", env}, [&] {
        processor = new T(self->property_, self->clock_.get(), route);
    });
    // The pointer is still null if the constructor threw, so native() is called only after
    // success; otherwise the engine gets null.
    return created ? processor->native() : nullptr;
}

template <class T>
void AbstractProcessorPlugin<T>::delete_processor(void *, QEL_RoutingServiceProcessor *processor,
                                                  QEL_RoutingServiceRoute *,
                                                  QEL_RoutingServiceEnvironment *) {
    if (processor != nullptr) {
        // The cast names the base and not T, so processor_data must have been stored as an
        // AbstractProcessor pointer.
        delete static_cast<AbstractProcessor *>(processor->processor_data);
    }
}

// The member templates are defined in this source, so a further processor type needs its own
// instantiation here to link.
template class AbstractProcessorPlugin<PeriodicProcessor>;
template class AbstractProcessorPlugin<ReplayProcessor>;

} // namespace qel::recording::processors
