/*
 * Implements a processor plug-in as static callbacks reached through a C function table. The
 * constructor stores the object's own address as plug-in data and as processor data, and the
 * callbacks that record something cast it back to reach the script and the records. Route events
 * are recorded under a mutex, so a test can copy or clear them while a session thread adds more.
 * Scripted failures go into the environment argument after the call has been recorded.
 */
#include "TestProcessor.hpp"

namespace qel::router::testing {

struct TestProcessorCalls {
    static TestProcessorPlugin *plugin(void *data) { return static_cast<TestProcessorPlugin *>(data); }

    static void deletePlugin(QEL_RoutingServiceProcessorPlugin *, QEL_RoutingServiceEnvironment *) {
        // The test owns the plug-in object.
    }

    static QEL_RoutingServiceProcessor *create(void *data, QEL_RoutingServiceRoute *route,
                                               const QEL_RoutingServiceProperties *,
                                               QEL_RoutingServiceEnvironment *env) {
        TestProcessorPlugin *self = plugin(data);
        ++self->createCount;
        self->createRoute = route;
        // The same processor_ is handed out by every create, so its update pointer is set again
        // each time to follow the script's current value.
        self->processor_.update = self->script.withoutUpdate ? nullptr : update;
        // Tested before the error flag: with both set, the result is null and no error is
        // reported.
        if (self->script.createReturnsNull) {
            return nullptr;
        }
        if (self->script.createFailsButReturns) {
            QEL_RoutingServiceEnvironment_set_error(env, "scripted create failure");
        }
        return &self->processor_;
    }

    static void remove(void *data, QEL_RoutingServiceProcessor *, QEL_RoutingServiceRoute *route,
                       QEL_RoutingServiceEnvironment *env) {
        TestProcessorPlugin *self = plugin(data);
        ++self->deleteCount;
        // deleteRoute starts as the non-null value 1, so a null route stored here can be told from
        // no call at all.
        self->deleteRoute = route;
        if (self->script.deleteFails) {
            QEL_RoutingServiceEnvironment_set_error(env, "scripted delete failure");
        }
    }

    static void onRouteEvent(void *data, QEL_RoutingServiceRouteEvent *event,
                             QEL_RoutingServiceEnvironment *env) {
        TestProcessorPlugin *self = plugin(data);
        const QEL_RoutingServiceRouteEventKind kind = QEL_RoutingServiceRouteEvent_get_kind(event);
        // Relies on the port kinds being contiguous in the enum. Outside this range the event data
        // is not read and -1 is stored as the index.
        const bool portEvent = kind >= QEL_ROUTING_SERVICE_ROUTE_EVENT_INPUT_ENABLED &&
                               kind <= QEL_ROUTING_SERVICE_ROUTE_EVENT_OUTPUT_DISABLED;
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->events_.push_back(
                {kind, QEL_RoutingServiceRouteEvent_get_affected_entity(event),
                 portEvent ? *static_cast<int *>(QEL_RoutingServiceRouteEvent_get_event_data(event))
                           : -1});
        }
        // Bit n stands for kind n, so a mask of 8 picks kind 3. A kind in both masks gets only the
        // fatal error.
        if (self->script.fatalOnKindMask & (1 << kind)) {
            QEL_RoutingServiceEnvironment_fatal_error(env, "scripted fatal failure");
        } else if (self->script.failOnKindMask & (1 << kind)) {
            QEL_RoutingServiceEnvironment_set_error(env, "scripted failure");
        }
        // The lock is already released here, so the callback may call events() or clearEvents()
        // without deadlocking.
        if (self->onEvent != nullptr) {
            self->onEvent(self->onEventData, event, env);
        }
    }

    static void update(void *data, const QEL_RoutingServiceProperties *properties,
                       QEL_RoutingServiceEnvironment *env) {
        TestProcessorPlugin *self = plugin(data);
        std::string text;
        // Null properties give an empty string, so updates still grows by one per call.
        for (DDS_Long i = 0; properties != nullptr && i < properties->count; ++i) {
            text += std::string(properties->properties[i].name) + "=" +
                    static_cast<const char *>(properties->properties[i].value) + ";";
        }
        self->updates.push_back(text);
        if (self->script.updateFails) {
            QEL_RoutingServiceEnvironment_set_error(env, "scripted update failure");
        }
    }
};

TestProcessorPlugin::TestProcessorPlugin() {
    QEL_RoutingServiceProcessor_initialize(&table_);
    table_.plugin_version = {1, 0, 0, 0};
    table_.plugin_delete = TestProcessorCalls::deletePlugin;
    table_.create_processor = TestProcessorCalls::create;
    table_.delete_processor = TestProcessorCalls::remove;
    table_.processor_plugin_data = this;
    processor_.on_route_event = TestProcessorCalls::onRouteEvent;
    processor_.update = TestProcessorCalls::update;
    processor_.processor_data = this;
}

std::vector<TestProcessorEvent> TestProcessorPlugin::events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

void TestProcessorPlugin::clearEvents() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
}

} // namespace qel::router::testing
