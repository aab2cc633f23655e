// The monitoring part of the engine's C++ interface, in headers only: monitorables the engine's
// monitoring threads sample and publish, their forwarders to the C records, their registration
// and the scope guard of the monitorable lock.
//
// As everywhere in this interface, what a monitorable throws stays on this side: the forwarder
// logs it and returns to the engine.
#ifndef qel_routing_Monitoring_hpp
#define qel_routing_Monitoring_hpp

#include "dds/core/Duration.hpp"
#include "qel/routing/Monitoring.h"
#include "qel/routing/RoutingService.hpp"

#include <cstdint>

namespace qel::routing::monitoring {

namespace detail {

// An NTP fraction is 2^-32 s. Seconds to fractions round up and fractions to nanoseconds round
// down, so that a duration taken there and back is the same duration.
inline dds::core::Duration from_ntp(const QEL_RoutingServiceNtpTime &time) {
    const uint64_t nanosec = (static_cast<uint64_t>(time.frac) * 1000000000u) >> 32;
    return dds::core::Duration(static_cast<int32_t>(time.sec), static_cast<uint32_t>(nanosec));
}

// A duration as an NTP time (the fraction rounded up).
inline QEL_RoutingServiceNtpTime to_ntp(const dds::core::Duration &duration) {
    QEL_RoutingServiceNtpTime time;
    time.sec = duration.sec();
    time.frac = static_cast<DDS_UnsignedLong>(
        ((static_cast<uint64_t>(duration.nanosec()) << 32) + 999999999u) / 1000000000u);
    return time;
}

// A duration as the C record.
inline DDS_Duration_t to_native(const dds::core::Duration &duration) {
    DDS_Duration_t native;
    native.sec = duration.sec();
    native.nanosec = duration.nanosec();
    return native;
}

} // namespace detail

// Called on the engine's monitoring threads with the engine's clock; both do nothing unless
// overridden.
class Monitorable {
public:
    // `now` is the engine's clock at the publication or the sampling; what they throw is logged
    // by the forwarder.
    virtual void publish_status(const dds::core::Duration &) {}
    virtual void sample_status(const dds::core::Duration &) {}
    virtual ~Monitorable() = default;
};

// A native monitorable seen as a C++ one; the record is not owned and may be replaced. Its
// callbacks are called directly (what they do is theirs).
class MonitorableWrapper : public Monitorable {
public:
    // Calls the callbacks of `native` (none while it is null), which stays the caller's.
    explicit MonitorableWrapper(QEL_RoutingServiceMonitorable *native = nullptr)
        : native_monitorable_(native) {}
    // The record it calls, replaced by the setter (not owned).
    void native(QEL_RoutingServiceMonitorable *native) { native_monitorable_ = native; }
    QEL_RoutingServiceMonitorable *native() const { return native_monitorable_; }

    void publish_status(const dds::core::Duration &now) override {
        call(native_monitorable_ != nullptr ? native_monitorable_->publish_status : nullptr, now);
    }
    void sample_status(const dds::core::Duration &now) override {
        call(native_monitorable_ != nullptr ? native_monitorable_->sample_status : nullptr, now);
    }

private:
    void call(QEL_RoutingServiceMonitorable_StatusFnc function, const dds::core::Duration &now) {
        if (function != nullptr) {
            const QEL_RoutingServiceNtpTime time = detail::to_ntp(now);
            function(native_monitorable_->monitorable_data, &time);
        }
    }
    QEL_RoutingServiceMonitorable *native_monitorable_;
};

// The C record of a monitorable: its callbacks call the monitorable (not owned) and log what it
// throws. Equal records are made for the same monitorable, so the engine finds it again.
class MonitorableForwarder {
public:
    // The record of `monitorable` (not null, not owned); never fails.
    static QEL_RoutingServiceMonitorable create(Monitorable *monitorable) {
        QEL_RoutingServiceMonitorable native;
        native.sample_status = &sample_status;
        native.publish_status = &publish_status;
        native.monitorable_data = monitorable;
        return native;
    }

private:
    static void sample_status(void *data, const QEL_RoutingServiceNtpTime *now) {
        forward("sample_status", &Monitorable::sample_status, data, now);
    }
    static void publish_status(void *data, const QEL_RoutingServiceNtpTime *now) {
        forward("publish_status", &Monitorable::publish_status, data, now);
    }
    static void forward(const char *name,
                        void (Monitorable::*operation)(const dds::core::Duration &), void *data,
                        const QEL_RoutingServiceNtpTime *now) {
        routing::detail::forward(
            name, [&] { (static_cast<Monitorable *>(data)->*operation)(detail::from_ntp(*now)); });
    }
};

// The engine keeps a copy of the forwarder record; the monitorable itself must stay until it is
// unregistered. Needs the engine's monitoring to run; a refused registration throws a
// qel::apputils::ServiceException.
inline void register_monitorable(Service &service, Monitorable *monitorable,
                                 const dds::core::Duration &sampling_period,
                                 const dds::core::Duration &publication_period) {
    const QEL_RoutingServiceMonitorable native = MonitorableForwarder::create(monitorable);
    const DDS_Duration_t sampling = detail::to_native(sampling_period);
    const DDS_Duration_t publication = detail::to_native(publication_period);
    if (QEL_RoutingService_register_monitorable(service->native(), &native, &sampling,
                                                &publication) == -1) {
        routing::detail::throw_service_failure("register_monitorable",
                                               "register native monitorable");
    }
}

// The engine finds the registration by the forwarder record's values; once this returns, the
// monitorable is no longer called. Not from the monitorable's own callbacks; a failure is only
// logged. A nil service throws routing::Error.
inline void unregister_monitorable(Service &service, Monitorable *monitorable) {
    const QEL_RoutingServiceMonitorable native = MonitorableForwarder::create(monitorable);
    QEL_RoutingService_unregister_monitorable(service->native(), &native);
}

// Holds the service's monitorable lock from construction until end() or destruction; a nil
// service throws routing::Error. Nothing of a lower lock level may be taken while it is held.
class MonitorableAccessGuard {
public:
    // Takes the lock (re-entrant for this thread); `service` must outlive the guard.
    explicit MonitorableAccessGuard(Service &service) : service_(service) {
        QEL_RoutingService_begin_monitorable_access(service_->native());
        is_taken_ = true;
    }
    MonitorableAccessGuard(const MonitorableAccessGuard &) = delete;
    MonitorableAccessGuard &operator=(const MonitorableAccessGuard &) = delete;
    ~MonitorableAccessGuard() { end(); }

    // Leaves the lock early; once left, a second end does nothing.
    void end() {
        if (is_taken_) {
            QEL_RoutingService_end_monitorable_access(service_->native());
            is_taken_ = false;
        }
    }

private:
    Service &service_;
    bool is_taken_ = false;
};

} // namespace qel::routing::monitoring

#endif // qel_routing_Monitoring_hpp
