// The C++ interface of the routing engine, in headers only: value types of stream and type
// information, base classes of the entity listener and the administration request interceptor,
// the forwarders that turn them into the C records, and an owning wrapper of the service.
//
// No exception ever crosses into the engine: every forwarder catches everything its object
// throws and logs it. Failures of the C calls become exceptions on this side: routing::Error
// (the DDS C++ API's error) with the failed call's text, and std::bad_alloc when memory runs
// out. The value types are not synchronised; the listener and interceptor objects are called on
// the engine's threads.
#ifndef qel_routing_RoutingService_hpp
#define qel_routing_RoutingService_hpp

#include "dds/core/Exception.hpp"
#include "qel/routing/EntityKind.hpp"
#include "qel/routing/RoutingService.h"
#include "qel/routing/RoutingServiceAdmin.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace qel::routing {

// What the engine's C calls report as failures: the DDS C++ API's error.
using Error = dds::core::Error;

enum class EntityStateKind {
    INVALID = 0,
    ENABLED = 1,
    DISABLED = 2,
    STARTED = 3,
    STOPPED = 4,
    RUNNING = 5,
    PAUSED = 6
};

// Any value outside the seven states is "INVALID".
inline const char *to_string(EntityStateKind kind) {
    static const char *const names[] = {"INVALID", "ENABLED", "DISABLED", "STARTED",
                                        "STOPPED", "RUNNING", "PAUSED"};
    const int index = static_cast<int>(kind);
    return index >= 0 && index < 7 ? names[index] : names[0];
}

// How a stream's type is represented to the adapters.
enum class TypeRepresentationKind { DYNAMIC_TYPE = 0, XML = 1, JAVA_OBJECT = 2, CUSTOM = 100 };

namespace log {

// The process-wide logging configuration: every message of the code built on this interface
// tests its level's bit in this mask first.
class LogConfig {
public:
    // The one configuration of the process; its mask is the engine logger's verbosity
    // (QEL_RoutingServiceLogger_get_verbosity), read at each call, from any thread.
    static LogConfig &instance() {
        static LogConfig config;
        return config;
    }
    uint32_t instrumentation_mask() const { return QEL_RoutingServiceLogger_get_verbosity(); }

private:
    LogConfig() = default;
};

} // namespace log

namespace detail {

// The strings of the records this interface owns come from the C library's allocator.
inline char *duplicate(const char *text) {
    if (text == nullptr) {
        return nullptr;
    }
    char *copy = static_cast<char *>(std::malloc(std::strlen(text) + 1));
    if (copy == nullptr) {
        throw std::bad_alloc();
    }
    return std::strcpy(copy, text);
}

// Logs the exception being handled, under `forwarder`'s name and the recording side's module,
// when LogConfig's mask holds the error bit: a qel::apputils::ServiceException as such, another
// standard exception by its text when `standard` allows it, anything else as an unexpected
// exception. Call it from a catch handler only. Defined in the library, beside the recording
// side's exception type and log.
void log_current_exception(const char *forwarder, bool standard) noexcept;

// Throws a qel::apputils::ServiceException "<function>:<failure> failure" (a std::exception).
[[noreturn]] void throw_service_failure(const char *function, const char *failure);

// Runs a user callback for the engine, which never sees what the callback throws.
template <class Call>
void forward(const char *forwarder, Call call, bool standard = true) noexcept {
    try {
        call();
    } catch (...) {
        log_current_exception(forwarder, standard);
    }
}

} // namespace detail

// A type name and its representation (not owned): a value, copied deeply (the name).
class TypeInfo {
public:
    // Empty (no name, kind 0, no representation), named, or a deep copy; copying throws
    // std::bad_alloc when memory runs out, and the target is then unchanged.
    TypeInfo() : native_() {}
    explicit TypeInfo(const std::string &type_name) : native_() { this->type_name(type_name); }
    TypeInfo(const TypeInfo &other) : native_() { copy(other.native_); }
    TypeInfo(TypeInfo &&other) noexcept : native_(other.native_) {
        other.native_.type_name = nullptr;
    }
    TypeInfo &operator=(const TypeInfo &other) {
        if (this != &other) {
            copy(other.native_);
        }
        return *this;
    }
    TypeInfo &operator=(TypeInfo &&other) noexcept {
        std::swap(native_, other.native_);
        return *this;
    }
    ~TypeInfo() { std::free(native_.type_name); }

    // A getter and a setter of each field: the name ("" when none; the setter copies it), the
    // representation's kind and the representation (not owned); the C record, valid while this
    // value lives and is not changed.
    std::string type_name() const { return native_.type_name != nullptr ? native_.type_name : ""; }
    void type_name(const std::string &name) {
        char *copy = detail::duplicate(name.c_str());
        std::free(native_.type_name);
        native_.type_name = copy;
    }
    void type_representation_kind(int kind) { native_.type_representation_kind = kind; }
    void type_representation_kind(TypeRepresentationKind kind) {
        native_.type_representation_kind = static_cast<int>(kind);
    }
    int type_representation_kind() const { return native_.type_representation_kind; }
    void *type_representation() const { return native_.type_representation; }
    void type_representation(void *representation) { native_.type_representation = representation; }
    const QEL_RoutingServiceTypeInfo &native() const { return native_; }

    // Takes the C record's values, its name copied (throws std::bad_alloc, this value unchanged).
    void copy(const QEL_RoutingServiceTypeInfo &source) {
        char *name = detail::duplicate(source.type_name);
        std::free(native_.type_name);
        native_ = source;
        native_.type_name = name;
    }

private:
    QEL_RoutingServiceTypeInfo native_;
};

// A stream's name, type and disposed flag: a value, copied deeply. The partitions of a native
// record are not carried.
class StreamInfo {
public:
    // From names (not disposed), from the C record (its partitions left out), or a copy; each
    // copy of a name throws std::bad_alloc when memory runs out.
    StreamInfo(const std::string &stream_name, const std::string &type_name)
        : stream_name_(stream_name), type_info_(type_name) {}
    explicit StreamInfo(const QEL_RoutingServiceStreamInfo &native)
        : stream_name_(native.stream_name != nullptr ? native.stream_name : ""),
          disposed_(native.disposed != 0) {
        type_info_.copy(native.type_info);
    }

    // The stream's name ("" when none; the setter copies it, this value unchanged when it
    // throws), whether the stream was disposed, and its type information.
    std::string stream_name() const { return stream_name_; }
    void stream_name(const std::string &name) { stream_name_ = name; }
    bool disposed() const { return disposed_; }
    const TypeInfo &type_info() const { return type_info_; }
    TypeInfo &type_info() { return type_info_; }

private:
    std::string stream_name_;
    bool disposed_ = false;
    TypeInfo type_info_;
};

// Told around the creation, state changes and deletion of every engine entity and its stream
// events, on the engine's threads; each does nothing unless overridden. What one throws is
// logged by the forwarder.
class EntityListener {
public:
    struct Context {
        EntityKind entity_kind_ = EntityKind::COUNT;
        std::string entity_name_;
        EntityStateKind entity_state_kind_ = EntityStateKind::INVALID;
        bool ok_ = false;
        // The native activity-context entries and their parameters (not copies).
        const void *const *logging_context_entries_ = nullptr;
        const void *const *logging_context_params_ = nullptr;
    };

    // The entity of the context is about to be, or has been, created, moved to the context's
    // state, deleted, or told of a stream (its information); in an "after" call `ok_` says
    // whether the step succeeded.
    virtual void on_before_create(Context &) {}
    virtual void on_after_create(Context &) {}
    virtual void on_before_state_change(Context &) {}
    virtual void on_after_state_change(Context &) {}
    virtual void on_before_delete(Context &) {}
    virtual void on_after_delete(Context &) {}
    virtual void on_before_stream_event(Context &, const StreamInfo &) {}
    virtual void on_after_stream_event(Context &, const StreamInfo &) {}
    virtual ~EntityListener() = default;
};

// The listener's context of the engine's record; the entries are the record's, not copies.
// Throws std::bad_alloc when the name cannot be copied.
inline EntityListener::Context from_native(const QEL_RoutingServiceEntityListenerContext &native) {
    EntityListener::Context context;
    context.entity_kind_ = static_cast<EntityKind>(native.entity_kind);
    context.entity_name_ = native.entity_name != nullptr ? native.entity_name : "";
    context.entity_state_kind_ = static_cast<EntityStateKind>(native.entity_state_kind);
    context.ok_ = native.ok != 0;
    context.logging_context_entries_ = native.logging_context_entries;
    context.logging_context_params_ = native.logging_context_params;
    return context;
}

// The C table of a listener (not owned: it must outlive the service given the table).
class EntityListenerForwarder {
public:
    // The table of `listener` (not null); never fails.
    static QEL_RoutingServiceEntityListener create(EntityListener *listener) {
        QEL_RoutingServiceEntityListener native;
        std::memset(&native, 0, sizeof(native));
        native.listener_data = listener;
        native.on_before_create = &entity<&EntityListener::on_before_create, BEFORE_CREATE>;
        native.on_after_create = &entity<&EntityListener::on_after_create, AFTER_CREATE>;
        native.on_before_state_change =
            &entity<&EntityListener::on_before_state_change, BEFORE_STATE_CHANGE>;
        native.on_after_state_change =
            &entity<&EntityListener::on_after_state_change, AFTER_STATE_CHANGE>;
        native.on_before_delete = &entity<&EntityListener::on_before_delete, BEFORE_DELETE>;
        native.on_after_delete = &entity<&EntityListener::on_after_delete, AFTER_DELETE>;
        native.on_before_stream_event =
            &stream<&EntityListener::on_before_stream_event, BEFORE_STREAM_EVENT>;
        native.on_after_stream_event =
            &stream<&EntityListener::on_after_stream_event, AFTER_STREAM_EVENT>;
        return native;
    }

private:
    enum Name {
        BEFORE_CREATE,
        AFTER_CREATE,
        BEFORE_STATE_CHANGE,
        AFTER_STATE_CHANGE,
        BEFORE_DELETE,
        AFTER_DELETE,
        BEFORE_STREAM_EVENT,
        AFTER_STREAM_EVENT
    };
    static const char *name(Name n) {
        static const char *const names[] = {
            "on_before_create_forwarder",       "on_after_create_forwarder",
            "on_before_state_change_forwarder", "on_after_state_change_forwarder",
            "on_before_delete_forwarder",       "on_after_delete_forwarder",
            "on_before_stream_event_forwarder", "on_after_stream_event_forwarder"};
        return names[n];
    }

    template <void (EntityListener::*Operation)(EntityListener::Context &), Name N>
    static void entity(void *data, const QEL_RoutingServiceEntityListenerContext *native) {
        detail::forward(name(N), [&] {
            EntityListener::Context context = from_native(*native);
            (static_cast<EntityListener *>(data)->*Operation)(context);
        });
    }

    template <void (EntityListener::*Operation)(EntityListener::Context &, const StreamInfo &),
              Name N>
    static void stream(void *data, const QEL_RoutingServiceEntityListenerContext *native,
                       const QEL_RoutingServiceStreamInfo *info) {
        detail::forward(name(N), [&] {
            EntityListener::Context context = from_native(*native);
            const StreamInfo stream_info(*info);
            (static_cast<EntityListener *>(data)->*Operation)(context, stream_info);
        });
    }
};

namespace detail {

// Keeps the object a shutdown hook calls; the concrete forwarder is the user's.
class AbstractShutdownHookForwarder {
public:
    virtual ~AbstractShutdownHookForwarder() = default;
    // The C hook to hand the engine, valid while the forwarder lives.
    const QEL_RoutingServiceRemoteShutdownHook &native() const { return native_; }

protected:
    QEL_RoutingServiceRemoteShutdownHook native_ = {nullptr, nullptr};
};

// A shutdown hook that calls a function object; what it throws is logged.
template <class Function> class ShutdownHookForwarder : public AbstractShutdownHookForwarder {
public:
    // Keeps `function`, called on the engine's administration thread at a remote shutdown.
    explicit ShutdownHookForwarder(Function function) : function_(std::move(function)) {
        native_.shutdown_hook_data = this;
        native_.on_shutdown = &ShutdownHookForwarder::on_shutdown;
    }

private:
    static void on_shutdown(void *data) {
        forward("on_shutdown_forwarder",
                [&] { static_cast<ShutdownHookForwarder *>(data)->function_(); });
    }
    Function function_;
};

} // namespace detail

// Owns the native service: deleting it deletes the engine, then the shutdown-hook forwarder.
class RoutingServiceImpl {
public:
    // Takes the service QEL_RoutingService_new made; a null one throws Error.
    explicit RoutingServiceImpl(QEL_RoutingService *native) : native_(native) {
        if (native_ == nullptr) {
            throw Error("failed to create entity: RoutingService");
        }
    }
    RoutingServiceImpl(const RoutingServiceImpl &) = delete;
    RoutingServiceImpl &operator=(const RoutingServiceImpl &) = delete;
    ~RoutingServiceImpl() { QEL_RoutingService_delete(native_); }

    // QEL_RoutingService_start and _stop; Error when they fail.
    void start() {
        if (!QEL_RoutingService_start(native_)) {
            throw Error("failed to start RoutingService");
        }
    }
    void stop() {
        if (!QEL_RoutingService_stop(native_)) {
            throw Error("failed to stop RoutingService");
        }
    }
    // The native service, owned by this object.
    QEL_RoutingService *native() const { return native_; }

    // Installs the hook (only while stopped) and keeps its forwarder; Error when the engine
    // refuses it (the forwarder is deleted then).
    void shutdown_hook(std::unique_ptr<detail::AbstractShutdownHookForwarder> forwarder) {
        if (!QEL_RoutingService_set_remote_shutdown_hook(native_, &forwarder->native())) {
            throw Error("failed to set the remote shutdown hook");
        }
        shutdown_hook_fwd_ = std::move(forwarder);
    }

private:
    QEL_RoutingService *native_;
    // Outlives the engine: the destructor's body deletes the engine before members go.
    std::unique_ptr<detail::AbstractShutdownHookForwarder> shutdown_hook_fwd_;
};

// A shared handle of the engine; the last copy deletes it. May be nil: then every call but
// is_nil throws Error. Copies may be used from several threads; the engine serialises calls.
class Service {
public:
    // Nil, or the first owner of `impl` (made with new).
    Service() = default;
    explicit Service(RoutingServiceImpl *impl) : impl_(impl) {}
    // The owned service's start, stop and the service itself.
    void start() { checked().start(); }
    void stop() { checked().stop(); }
    bool is_nil() const { return impl_ == nullptr; }
    RoutingServiceImpl *operator->() const { return &checked(); }

private:
    RoutingServiceImpl &checked() const {
        if (impl_ == nullptr) {
            throw Error("nil RoutingService");
        }
        return *impl_;
    }
    std::shared_ptr<RoutingServiceImpl> impl_;
};

// Between the engine's property lists and the C++ string maps.
struct PropertyAdapter {
    // The list becomes the map's entries in key order; Error when an entry cannot be added (the
    // list then holds those before it).
    static void add_properties_to_native(QEL_RoutingServiceProperties &native,
                                         const std::map<std::string, std::string> &properties) {
        QEL_RoutingServiceProperties_finalize(&native);
        QEL_RoutingServiceProperties_initialize(&native);
        for (const auto &entry : properties) {
            if (!QEL_RoutingServiceProperties_add(&native, entry.first.c_str(),
                                                  entry.second.c_str())) {
                throw Error("failed to add native property");
            }
        }
    }
    // A later entry of a name replaces an earlier one.
    static void add_properties_from_native(std::map<std::string, std::string> &properties,
                                           const QEL_RoutingServiceProperties &native) {
        for (DDS_Long i = 0; i < native.count; ++i) {
            const QEL_RoutingServiceNameValue &entry = native.properties[i];
            properties[entry.name != nullptr ? entry.name : ""] =
                entry.value != nullptr ? static_cast<const char *>(entry.value) : "";
        }
    }
};

} // namespace qel::routing

namespace qel::service::admin {

// Receives every administration request instead of the engine's command handler, on the
// engine's administration thread; it answers through the replier
// (QEL_RoutingServiceAdminReplier_send_reply) and may run the request with
// QEL_RoutingService_execute_command. What it throws is logged (a service exception as such,
// anything else as unexpected) and the request goes unanswered.
class RequestInterceptor {
public:
    // The request, its sample information and the replier are the engine's, valid during the
    // call.
    virtual void on_command(const QEL_Service_Admin_CommandRequest &request,
                            const DDS_SampleInfo &info,
                            QEL_RoutingServiceAdminReplier &replier) = 0;
    virtual ~RequestInterceptor() = default;
};

// The C record of an interceptor (not owned: it must outlive the service).
class RequestInterceptorForwarder {
public:
    // The record of `interceptor` (not null); never fails.
    static QEL_RoutingServiceConfigInterceptor create(RequestInterceptor *interceptor) {
        QEL_RoutingServiceConfigInterceptor native;
        native.interceptor_data = interceptor;
        native.on_command_request = &on_request;
        return native;
    }

private:
    static void on_request(void *data, const QEL_Service_Admin_CommandRequest *request,
                           const DDS_SampleInfo *info, QEL_RoutingServiceAdminReplier *replier) {
        // Only a service exception is expected here: any other is logged as unexpected.
        routing::detail::forward(
            "on_request_forwarder",
            [&] { static_cast<RequestInterceptor *>(data)->on_command(*request, *info, *replier); },
            false);
    }
};

// "CREATE", "GET", "UPDATE", "DELETE", else the number.
inline std::string to_string(int action) {
    static const char *const names[] = {"CREATE", "GET", "UPDATE", "DELETE"};
    return action >= 0 && action < 4 ? names[action] : std::to_string(action);
}

} // namespace qel::service::admin

#endif /* qel_routing_RoutingService_hpp */
