// The public interface through which a program runs one record, replay or converter service.
#pragma once

#include "qel/recording/ServiceProperty.hpp"
#include "qel/routing/RoutingService.hpp"

#include <qel/service/ServiceAdmin.hpp>

#include <string>

namespace qel::recording {

namespace service {
class Service;
}

typedef QEL::Service::Admin::CommandRequest CommandRequest;
typedef QEL::Service::Admin::CommandReply CommandReply;

class RecordingServiceImpl {
public:
    // Builds the service, stopped, from the property's configuration. Throws on any failure.
    explicit RecordingServiceImpl(const ServiceProperty &property);
    // The same, and the service calls `shutdown_forwarder` when a remote shutdown is requested
    // (or the engine meets a fatal error); this object owns the forwarder once construction
    // succeeds.
    //
    // The forwarder runs on the engine's administration thread, inside the engine: it must not
    // stop or delete this object itself. Have it signal the thread that owns the object, which
    // then stops and deletes it.
    RecordingServiceImpl(const ServiceProperty &property,
                         routing::detail::AbstractShutdownHookForwarder *shutdown_forwarder);
    // Stops and deletes the service, then the forwarder.
    ~RecordingServiceImpl();
    RecordingServiceImpl(const RecordingServiceImpl &) = delete;
    RecordingServiceImpl &operator=(const RecordingServiceImpl &) = delete;

    void start();
    void stop();
    // What the service could not do or lost, in one line, empty when it did all its work: a
    // storage it could not open, a conversion that could not complete its output, samples it
    // could not store, publish or convert, recorded rows it could not read. A host exits with an
    // error status then. Complete once the service is stopped.
    std::string termination_failure() const;
    CommandReply &execute_command(CommandReply &reply, const CommandRequest &request);
    CommandReply execute_command(const CommandRequest &request);

private:
    service::Service *impl_;
    routing::detail::AbstractShutdownHookForwarder *shutdown_forwarder_fwd_ = nullptr;
};

} // namespace qel::recording
