// The public interface through which a program runs one record, replay or converter service.
//
// Contract: failures are exceptions: qel::apputils::ServiceException (a std::exception) with the
// failed step's text, dds::core::Error from the engine, std::bad_alloc. A command's own failure
// is no exception: its reply says it. The object is driven from the host's thread; stop may come
// from another thread to end a replay's wait for its playback time.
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
    // Builds the service, stopped, from the property's configuration (the property is copied).
    // Throws on any failure: no configuration loaded, no service of the property's name, an
    // engine that cannot be made.
    explicit RecordingServiceImpl(const ServiceProperty &property);
    // The same, and the service calls `shutdown_forwarder` when a remote shutdown is requested
    // (or the engine meets a fatal error); this object owns the forwarder once construction
    // succeeds; a constructor that throws leaves it with the caller.
    //
    // The forwarder runs on the engine's administration thread, inside the engine: it must not
    // stop or delete this object itself. Have it signal the thread that owns the object, which
    // then stops and deletes it.
    RecordingServiceImpl(const ServiceProperty &property,
                         routing::detail::AbstractShutdownHookForwarder *shutdown_forwarder);
    // Stops and deletes the service, then the forwarder. Not from the engine's threads (the
    // shutdown forwarder's included).
    ~RecordingServiceImpl();
    RecordingServiceImpl(const RecordingServiceImpl &) = delete;
    RecordingServiceImpl &operator=(const RecordingServiceImpl &) = delete;

    // Starts recording, replaying or converting; a started service stays as it is. A replay
    // first waits for its configured playback time (a stop ends the wait and the start).
    // Throws when the engine or its plug-ins cannot start; the service is stopped then.
    void start();
    // Stops the service (a stopped one stays stopped). Throws dds::core::Error when the engine
    // cannot stop.
    void stop();
    // What the service could not do or lost, in one line, empty when it did all its work: a
    // storage it could not open, a conversion that could not complete its output, samples it
    // could not store, publish or convert, recorded rows it could not read. A host exits with an
    // error status then. Complete once the service is stopped.
    std::string termination_failure() const;
    // Runs an administration request as if it had come on the administration topic,
    // synchronously; the outcome (retcode, message, bodies) is in the reply, which is returned.
    // Throws only std::bad_alloc, when the request cannot be copied for the engine.
    CommandReply &execute_command(CommandReply &reply, const CommandRequest &request);
    CommandReply execute_command(const CommandRequest &request);

private:
    service::Service *impl_;
    routing::detail::AbstractShutdownHookForwarder *shutdown_forwarder_fwd_ = nullptr;
};

} // namespace qel::recording
