// A host program that knows the engine only through its installed headers: it runs a service
// through the C++ interface, listens to its entities, has its own monitorables sampled and
// published, and checks what the interface promises.
#include "WaitFor.hpp"
#include "qel/routing/Monitoring.hpp"
#include "qel/routing/RoutingService.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

int failures = 0;

// A failed check is counted and the run goes on, so one run can report several failures; main()
// turns the count into the exit status. The counter is a plain int because checks are made on the
// main thread.
void check(bool condition, const char *what) {
    if (!condition) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

// Keeps what it hears as text, such as "STARTED Cxx::DR", with " failed" added when the context is
// not ok. Since saw() compares whole strings, a failed start does not pass for a successful one.
// The mutex covers calls arriving on another thread while main() searches.
class Listener : public qel::routing::EntityListener {
public:
    void on_after_create(Context &context) override {
        // Recorded before the throw, so that main() can still find the event.
        record("created " + context.entity_name_);
        // Thrown into the engine's call: the forwarder must keep it on this side.
        throw std::runtime_error("listener failure on purpose");
    }
    void on_after_state_change(Context &context) override {
        record(std::string(qel::routing::to_string(context.entity_state_kind_)) + " " +
               context.entity_name_ + (context.ok_ ? "" : " failed"));
    }
    bool saw(const std::string &event) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string &seen : events_) {
            if (seen == event) {
                return true;
            }
        }
        return false;
    }

private:
    void record(const std::string &event) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
    }
    std::mutex mutex_;
    std::vector<std::string> events_;
};

// Counts the engine's calls and keeps the last time it was given.
class Counter : public qel::routing::monitoring::Monitorable {
public:
    void sample_status(const dds::core::Duration &now) override {
        // The time is stored before the count goes up, so a reader that sees a count also sees a
        // time that was given.
        last_sec = now.sec();
        ++samples;
    }
    void publish_status(const dds::core::Duration &now) override {
        last_sec = now.sec();
        last_nanosec = now.nanosec();
        ++publications;
    }
    std::atomic<int> samples{0};
    std::atomic<int> publications{0};
    std::atomic<int32_t> last_sec{0};
    std::atomic<uint32_t> last_nanosec{0};
};

// Thrown into the engine's monitoring thread: the forwarder must keep it on this side.
class Thrower : public qel::routing::monitoring::Monitorable {
public:
    void sample_status(const dds::core::Duration &) override {
        ++calls;
        // An int is no std::exception, so the forwarder has to catch more than that type.
        throw 42;
    }
    void publish_status(const dds::core::Duration &) override {
        ++calls;
        throw std::runtime_error("monitorable failure on purpose");
    }
    std::atomic<int> calls{0};
};

// The monitorables are locals registered by address, so each has to be unregistered before this
// function returns. It needs a started service with monitoring enabled, as main() configures it.
void checkMonitorables(qel::routing::Service &service) {
    namespace monitoring = qel::routing::monitoring;
    Counter counter;
    Thrower thrower;
    const dds::core::Duration period(0, 50000000);
    monitoring::register_monitorable(service, &counter, period, period);
    monitoring::register_monitorable(service, &thrower, period, period);
    check(qel::testing::waitFor([&] { return counter.samples > 1 && counter.publications > 1; }),
          "monitorable sampled and published");
    check(counter.last_sec > 0, "monitorable told the engine's clock");
    // Both callbacks share the counter, so the fourth call shows that at least one of them was
    // called again after throwing.
    check(qel::testing::waitFor([&] { return thrower.calls > 3; }),
          "throwing monitorable called again");
    monitoring::unregister_monitorable(service, &counter);
    const int samples = counter.samples;
    const int publications = counter.publications;
    const int throws = thrower.calls;
    // The throwing monitorable serves as the clock: four more calls to it show that the engine had
    // time to call the removed one, whose counts must not have moved.
    check(qel::testing::waitFor([&] { return thrower.calls > throws + 3; }), "monitoring goes on");
    check(counter.samples == samples && counter.publications == publications,
          "unregistered monitorable no longer called");
    monitoring::unregister_monitorable(service, &thrower);

    // The monitorable lock is left once however often the guard ends.
    {
        monitoring::MonitorableAccessGuard guard(service);
        guard.end();
        guard.end();
    }
    { monitoring::MonitorableAccessGuard again(service); }

    // A native record seen through the wrapper reaches its callbacks with the same time.
    Counter wrapped;
    // The call goes from the wrapper through the native record to the forwarder's callback and on
    // to `wrapped`. The nanoseconds include both ends of the range, 0 and 999999999, to show
    // losses in the conversion.
    QEL_RoutingServiceMonitorable native = monitoring::MonitorableForwarder::create(&wrapped);
    monitoring::MonitorableWrapper wrapper(&native);
    for (uint32_t nanosec : {0u, 1u, 123456789u, 999999999u}) {
        wrapper.publish_status(dds::core::Duration(5, nanosec));
        check(wrapped.last_sec == 5 && wrapped.last_nanosec == nanosec,
              "time passes the wrapper unchanged");
    }
    // The loop above publishes and does not sample, so the sample count is still zero unless this
    // call gets through.
    wrapper.native(nullptr);
    wrapper.sample_status(dds::core::Duration(1, 0));
    check(wrapped.samples == 0, "a wrapper without record calls nothing");
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <domain id>\n", argv[0]);
        return 2;
    }
    const std::string domain = argv[1];
    // Monitoring and the participant use the same domain, taken from the argument unchanged. The
    // session has no routes; it is there for its start event and the configuration read.
    const std::string xml = "<dds><routing_service name=\"Cxx\"><monitoring><enabled>true"
                            "</enabled><domain_id>" +
                            domain +
                            "</domain_id></monitoring><domain_route name=\"DR\">"
                            "<participant name=\"p\"><domain_id>" +
                            domain +
                            "</domain_id></participant><session name=\"S\"/></domain_route>"
                            "</routing_service></dds>";
    // The property is given pointers to `strings`, `xml` and `serviceName`; they outlive the
    // service, which ends with the try block below, as do the listener and its native record.
    const char *strings[1] = {xml.c_str()};
    QEL_RoutingServiceProperty property;
    QEL_RoutingServiceProperty_initialize(&property);
    property.cfg_strings = strings;
    property.cfg_strings_count = 1;
    char serviceName[] = "Cxx";
    property.service_name = serviceName;

    Listener listener;
    const QEL_RoutingServiceEntityListener native =
        qel::routing::EntityListenerForwarder::create(&listener);
    QEL_RoutingServiceDescription description = {};
    description.property = &property;
    description.entity_listener = &native;
    description.service_kind = QEL_ROUTING_SERVICE_KIND_ROUTING;
    try {
        // The service takes over the new implementation object, whose constructor throws on a null
        // handle, as checked further down.
        qel::routing::Service service(new qel::routing::RoutingServiceImpl(
            QEL_RoutingService_new_from_description(&description)));
        int shutdowns = 0;
        auto hook = [&shutdowns] { ++shutdowns; };
        service->shutdown_hook(
            std::make_unique<qel::routing::detail::ShutdownHookForwarder<decltype(hook)>>(hook));
        service.start();
        check(listener.saw("created Cxx"), "service creation heard");
        check(listener.saw("STARTED Cxx::DR"), "domain route start heard");
        check(listener.saw("STARTED Cxx::DR::S"), "session start heard");
        // The engine runs the same commands for the host as for remote administration.
        char *document = QEL_RoutingService_get_configuration(service->native());
        // The null test comes first because a std::string cannot be built from null.
        check(document != nullptr &&
                  std::string(document).find("<session name=\"S\"") != std::string::npos,
              "configuration read");
        QEL_RoutingService_free_string(document);
        checkMonitorables(service);
        check(QEL_RoutingService_delete_entity(service->native(), "/routing_services/Cxx"),
              "remote shutdown accepted");
        // The hook must have run by the time the call returns. It just counts, so stopping is left
        // to the host, which does so next.
        check(shutdowns == 1, "shutdown hook called");
        service.stop();
        check(listener.saw("STOPPED Cxx"), "service stop heard");
        // A copy shares the engine; the last one deletes it.
        qel::routing::Service copy = service;
        check(!copy.is_nil(), "copy shares the service");
    } catch (const std::exception &error) {
        std::fprintf(stderr, "FAILED: %s\n", error.what());
        ++failures;
    }
    try {
        qel::routing::RoutingServiceImpl nothing(nullptr);
        check(false, "a null handle throws");
    } catch (const qel::routing::Error &) {
    }
    check(qel::service::admin::to_string(7) == "7", "unknown action as its number");
    check(qel::service::admin::to_string(2) == "UPDATE", "action name");
    check(std::string(qel::routing::to_string(static_cast<qel::routing::EntityStateKind>(9))) ==
              "INVALID",
          "state outside the table");

    QEL_RoutingServiceProperties list;
    QEL_RoutingServiceProperties_initialize(&list);
    QEL_RoutingServiceProperties_add(&list, "a", "1");
    QEL_RoutingServiceProperties_add(&list, "a", "2");
    std::map<std::string, std::string> map;
    // The native list keeps both entries named "a"; the map takes them in order, so "2" overwrites
    // "1".
    qel::routing::PropertyAdapter::add_properties_from_native(map, list);
    check(map["a"] == "2", "later property wins");
    qel::routing::PropertyAdapter::add_properties_to_native(list, {{"x", "1"}, {"b", "2"}});
    // A count of 2, not 4, shows that the two old entries were replaced, and "b" comes first
    // although "x" was written first.
    check(list.count == 2 && std::string(list.properties[0].name) == "b",
          "properties in key order");
    QEL_RoutingServiceProperties_finalize(&list);

    // The texts are the host's own.
    property.cfg_strings = nullptr;
    property.cfg_strings_count = 0;
    property.service_name = nullptr;
    QEL_RoutingServiceProperty_finalize(&property);
    // 1 means failed checks or a caught exception; a wrong argument count has already returned 2.
    return failures == 0 ? 0 : 1;
}
