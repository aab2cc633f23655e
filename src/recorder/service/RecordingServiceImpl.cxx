/*
 * Gives the host a thin front to service::Service, which it owns through a plain pointer, and
 * passes each call on to it or to its remote administration.
 */
#include "qel/recording/RecordingServiceImpl.hpp"

#include "recorder/service/Service.hpp"

namespace qel::recording {

RecordingServiceImpl::RecordingServiceImpl(const ServiceProperty &property)
    : impl_(new service::Service(property, nullptr)) {}

// The service gets the hook inside the forwarder, so the forwarder must outlive it. This object
// takes the forwarder over once construction succeeds; if Service throws, the destructor does not
// run and the forwarder is not deleted here.
RecordingServiceImpl::RecordingServiceImpl(
    const ServiceProperty &property,
    routing::detail::AbstractShutdownHookForwarder *shutdown_forwarder)
    : impl_(new service::Service(
          property, shutdown_forwarder != nullptr ? &shutdown_forwarder->native() : nullptr)),
      shutdown_forwarder_fwd_(shutdown_forwarder) {}

RecordingServiceImpl::~RecordingServiceImpl() {
    // The engine holds the hook: it goes before the forwarder does.
    delete impl_;
    delete shutdown_forwarder_fwd_;
}

void RecordingServiceImpl::start() {
    impl_->start();
}

void RecordingServiceImpl::stop() {
    impl_->stop();
}

std::string RecordingServiceImpl::termination_failure() const {
    return impl_->termination_failure();
}

CommandReply &RecordingServiceImpl::execute_command(CommandReply &reply,
                                                    const CommandRequest &request) {
    return impl_->remote_service().execute_command(reply, request);
}

CommandReply RecordingServiceImpl::execute_command(const CommandRequest &request) {
    CommandReply reply;
    // Goes through the overload above, so both forms turn failures into replies alike.
    execute_command(reply, request);
    return reply;
}

} // namespace qel::recording
