/*
 * Builds XML configurations around a test plug-in module, starts services from them and records
 * what their entities report. The XML helpers nest: the library text goes into the whole document,
 * which the fixture hands to the engine as one configuration string. Engine callbacks enter
 * through plain functions that cast the listener data back to the recorder, which stores entity
 * events and stream events under separate mutexes so that test threads can read copies. Services
 * created through the fixture are kept in a list and deleted at tear-down, before the property
 * they were built from is finalized.
 */
#include "ServiceTestSupport.hpp"

#include "router/service/TopicRoute.h"

#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace qel::router::testing {

// The plug-in elements made by the lambda share one library path and differ in tag, name and
// create function; the Java entry is written out by hand because it takes a class name instead.
std::string pluginLibraryXml() {
    const std::string dll = std::string(QEL_TEST_PLUGIN_DIR) + "/qeltestplugin";
    auto plugin = [&dll](const char *tag, const char *name, const char *function,
                         const std::string &extra = "") {
        return std::string("<") + tag + " name=\"" + name + "\"><dll>" + dll +
               "</dll><create_function>" + function + "</create_function>" + extra + "</" + tag +
               ">";
    };
    return "<plugin_library name=\"Lib\">" +
           plugin("adapter_plugin", "Adapter", "TestPlugin_createAdapter",
                  "<property><value><element><name>own.setting</name><value>42</value></element>"
                  "</value></property>") +
           plugin("adapter_plugin", "Legacy", "TestPlugin_createLegacyAdapter") +
           plugin("adapter_plugin", "IncompleteLegacy",
                  "TestPlugin_createIncompleteLegacyAdapter") +
           plugin("adapter_plugin", "Bad", "TestPlugin_createBadClass") +
           plugin("adapter_plugin", "OtherMinor", "TestPlugin_createOtherMinor") +
           plugin("processor_plugin", "Processor", "TestPlugin_createProcessor") +
           plugin("adapter_plugin", "Failing", "TestPlugin_createFailing") +
           plugin("adapter_plugin", "Missing", "TestPlugin_noSuchFunction") +
           "<java_adapter_plugin name=\"Java\"><class_name>a.b.JavaAdapter</class_name>"
           "</java_adapter_plugin></plugin_library>";
}

std::string configXml(const std::string &services) {
    return "<dds>" + pluginLibraryXml() + services + "</dds>";
}

// The name is used twice, as the port's own name and as its stream name, so a port called Square
// reads or writes stream Square. Text is inserted without XML escaping, so arguments must not
// contain markup characters.
std::string portXml(const char *tag, const char *name, const char *type) {
    return std::string("<") + tag + " name=\"" + name + "\" connection=\"C\"><stream_name>" + name +
           "</stream_name><registered_type_name>" + type + "</registered_type_name></" + tag + ">";
}

namespace {

// The static local opens the module once, on first use, and the handle is never closed, so
// pointers obtained from the module stay usable for the rest of the process.
void *testModule() {
    // Shares the engine's handle when it has the module open already.
    static void *handle = dlopen(QEL_TEST_PLUGIN_PATH, RTLD_NOW | RTLD_GLOBAL);
    return handle;
}

} // namespace

TestPluginState *pluginState() {
    auto fn = reinterpret_cast<TestPlugin_StateFnc>(dlsym(testModule(), "TestPlugin_state"));
    return fn != nullptr ? fn() : nullptr;
}

TestPluginTable *newPluginTable(int classValue) {
    auto fn = reinterpret_cast<TestPlugin_NewTableFnc>(dlsym(testModule(), "TestPlugin_newTable"));
    return fn != nullptr ? fn(classValue) : nullptr;
}

namespace {

// The order must match the indices given to record in the EventRecorder constructor. The index is
// not range checked; only 0 to 5 are valid.
const char *callName(int index) {
    static const char *const names[] = {"before_create",       "after_create",
                                        "before_state_change", "after_state_change",
                                        "before_delete",       "after_delete"};
    return names[index];
}

// One instance exists per callback slot, because the index compiled into it is what tells the
// recorder which callback fired. A null entity name is stored as an empty string.
template <int Index>
void record(void *data, const QEL_RoutingServiceEntityListenerContext *context) {
    static_cast<EventRecorder *>(data)->recordEvent(
        {callName(Index), static_cast<int>(context->entity_kind),
         context->entity_name != nullptr ? context->entity_name : "",
         static_cast<int>(context->entity_state_kind), context->ok});
}

void recordStream(void *data, const QEL_RoutingServiceEntityListenerContext *,
                  const QEL_RoutingServiceStreamInfo *info) {
    static_cast<EventRecorder *>(data)->recordStreamEvent(info);
}

} // namespace

void EventRecorder::recordEvent(ListenerEvent event) {
    std::lock_guard<std::mutex> lock(eventMutex_);
    events_.push_back(std::move(event));
}

// The copy is made while the lock is held, so callers can iterate over it while other threads go
// on recording.
std::vector<ListenerEvent> EventRecorder::events() const {
    std::lock_guard<std::mutex> lock(eventMutex_);
    return events_;
}

// Stream events are left alone, so counts passed to waitForStreamEvents keep growing across a
// clear.
void EventRecorder::clear() {
    std::lock_guard<std::mutex> lock(eventMutex_);
    events_.clear();
}

// The inner scope releases the mutex before the hook runs, so the hook may call streamEvents()
// without deadlocking. The event is already stored by then, so a waiting test can wake before the
// hook has finished. The hook is read without a lock and should be set before events can arrive.
void EventRecorder::recordStreamEvent(const QEL_RoutingServiceStreamInfo *info) {
    {
        std::lock_guard<std::mutex> lock(streamMutex_);
        streamEvents_.push_back(std::string(info->disposed ? "disposed " : "discovered ") +
                                info->stream_name);
    }
    if (afterStreamEvent) {
        afterStreamEvent(info);
    }
}

std::vector<std::string> EventRecorder::streamEvents() const {
    std::lock_guard<std::mutex> lock(streamMutex_);
    return streamEvents_;
}

// The count is a total since construction, not a number of new events: after waiting for 2, the
// next event is awaited with 3.
bool EventRecorder::waitForStreamEvents(size_t count) const {
    return waitFor([&] { return streamEvents().size() >= count; });
}

// The listener holds this object's address, so the recorder must outlive any service that uses it.
EventRecorder::EventRecorder() {
    listener_.listener_data = this;
    listener_.on_before_create = record<0>;
    listener_.on_after_create = record<1>;
    listener_.on_before_state_change = record<2>;
    listener_.on_after_state_change = record<3>;
    listener_.on_before_delete = record<4>;
    listener_.on_after_delete = record<5>;
    listener_.on_after_stream_event = recordStream;
}

// The state is added only for state changes and the ok flag only for after calls. With state 2 and
// ok 1 the results are before_create, after_create:1, before_state_change:2 and
// after_state_change:2:1.
std::vector<std::string> EventRecorder::serviceCalls() const {
    std::vector<std::string> calls;
    for (const ListenerEvent &event : events()) {
        if (event.kind != QEL_ROUTING_SERVICE_ENTITY_KIND_SERVICE) {
            continue;
        }
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        const bool before = event.call.rfind("before_", 0) == 0;
        const bool state = event.call.find("state") != std::string::npos;
        calls.push_back(event.call + (state ? ":" + std::to_string(event.state) : "") +
                        (before ? "" : ":" + std::to_string(event.ok)));
    }
    return calls;
}

void ServiceTest::TearDown() {
    for (ROUTERService *service : services_) {
        ROUTERService_delete(service);
    }
    services_.clear();
    if (propertyInitialized_) {
        QEL_RoutingServiceProperty_finalize(&property_);
    }
}

// Initialization happens on first use, and the flag makes TearDown finalize only a property that
// was initialized. Tests can adjust the property here before calling create.
QEL_RoutingServiceProperty &ServiceTest::property() {
    if (!propertyInitialized_) {
        QEL_RoutingServiceProperty_initialize(&property_);
        // Keeps the verbosities of the log capture.
        property_.service_verbosity = -1;
        property_.dds_verbosity = -1;
        propertyInitialized_ = true;
    }
    return property_;
}

// On failure the service stays in the list, so TearDown still deletes it.
ROUTERTopicRoute *ServiceTest::startRoute(void *adapter,
                                          const std::vector<std::string> &registeredTypes,
                                          const std::string &route, bool running) {
    std::string types;
    for (const std::string &name : registeredTypes) {
        types += "<register_type name=\"" + name + "\" type_ref=\"T\"/>";
    }
    ROUTERService *service =
        create(configXml("<types><struct name=\"T\"><member name=\"x\" type=\"int32\"/></struct>"
                         "</types><routing_service name=\"S\"><domain_route name=\"D\">"
                         "<connection name=\"C\" plugin_name=\"test.adapter\">" +
                         types + "</connection><session name=\"S1\"><route name=\"R\">" + route +
                         "</route></session></domain_route></routing_service>"),
               "S");
    // The adapter is attached before the start, under the same name that connection C gives as its
    // plug-in.
    if (service == nullptr ||
        !ROUTERService_attachAdapterPlugin(service, static_cast<ROUTERPluginInstance *>(adapter),
                                           "test.adapter") ||
        !ROUTERService_start(service)) {
        ADD_FAILURE() << log_.text();
        return nullptr;
    }
    ROUTERTopicRoute *found = ROUTERService_findTopicRoute(service, "D", "S1", "R");
    // With running false the route is returned as soon as it is found, whether or not it runs yet.
    if (found == nullptr ||
        (running && !waitFor([found] { return ROUTERTopicRoute_isRunning(found); }))) {
        ADD_FAILURE() << "route R does not run: " << log_.text();
        return nullptr;
    }
    return found;
}

ROUTERService *ServiceTest::create(const std::string &xml, const char *serviceName,
                                   bool withListener) {
    QEL_RoutingServiceProperty &property_ = property();
    // The property stores only a pointer to the text, so the text is copied into a member that
    // outlives this call.
    xml_ = xml;
    strings_[0] = xml_.c_str();
    property_.cfg_strings = strings_;
    property_.cfg_strings_count = 1;
    property_.skip_default_files = 1;
    DDS_String_replace(&property_.service_name, serviceName);
    QEL_RoutingServiceDescription description{};
    description.property = &property_;
    description.entity_listener = withListener ? recorder_.listener() : nullptr;
    description.enable_entity_advlog_context = 1;
    description.service_kind = QEL_ROUTING_SERVICE_KIND_ROUTING;
    ROUTERService *service = ROUTERService_newWithDescription(&description);
    if (service != nullptr) {
        services_.push_back(service);
    }
    return service;
}

} // namespace qel::router::testing
