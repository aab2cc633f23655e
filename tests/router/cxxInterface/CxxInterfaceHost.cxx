// A host program that knows the engine only through its installed headers: it runs a service
// through the C++ interface, listens to its entities and checks what the interface promises.
#include "qel/routing/RoutingService.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

int failures = 0;

void check(bool condition, const char *what) {
    if (!condition) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

class Listener : public qel::routing::EntityListener {
public:
    void on_after_create(Context &context) override {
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

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <domain id>\n", argv[0]);
        return 2;
    }
    const std::string domain = argv[1];
    const std::string xml = "<dds><routing_service name=\"Cxx\"><domain_route name=\"DR\">"
                            "<participant name=\"p\"><domain_id>" +
                            domain +
                            "</domain_id></participant><session name=\"S\"/></domain_route>"
                            "</routing_service></dds>";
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
        check(document != nullptr &&
                  std::string(document).find("<session name=\"S\"") != std::string::npos,
              "configuration read");
        QEL_RoutingService_free_string(document);
        check(QEL_RoutingService_delete_entity(service->native(), "/routing_services/Cxx"),
              "remote shutdown accepted");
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
    qel::routing::PropertyAdapter::add_properties_from_native(map, list);
    check(map["a"] == "2", "later property wins");
    qel::routing::PropertyAdapter::add_properties_to_native(list, {{"x", "1"}, {"b", "2"}});
    check(list.count == 2 && std::string(list.properties[0].name) == "b",
          "properties in key order");
    QEL_RoutingServiceProperties_finalize(&list);

    // The texts are the host's own.
    property.cfg_strings = nullptr;
    property.cfg_strings_count = 0;
    property.service_name = nullptr;
    QEL_RoutingServiceProperty_finalize(&property);
    return failures == 0 ? 0 : 1;
}
