// The generated types come before the engine's public headers.
#include "ServiceCommon.h"

#include "recorder/monitoring/EntityListener.hpp"

#include "advlog/Entries.hpp"
#include "log/Log.h"
#include "log/Messages.h"
#include "recorder/config/XmlRouterAdapter.hpp"
#include "recorder/log/RecorderLog.hpp"
#include "recorder/monitoring/MonitoringService.hpp"
#include "recorder/service/Service.hpp"

#include <memory>
#include <vector>

namespace qel::recording::service {

namespace {

using config::EntityId;
using config::EntityKind;

// Indexed by the numeric entity state, so the order of the names matters: state 3 gives "START"
// and state 6 "PAUSE". Slot 0 has no name, and on_before_state_change skips it together with
// anything above 6.
const char *const ACTIVITY_CONTEXT_ACTION[] = {nullptr, "ENABLE", "DISABLE", "START",
                                               "STOP",  "RUN",    "PAUSE"};
// The %s takes the stream name, which on_before_stream_event hands to enter as the parameter.
const char *const ACTIVITY_STREAM_DISCOVERED = "STREAM_DISCOVERED name=%s";
const char *const ACTIVITY_STREAM_DISPOSED = "STREAM_DISPOSED name=%s";

// What one before-callback entered: the entries, their parameters and the texts they point to
// stay here until the matching after-callback, on the thread that entered them.
struct ActivityFrame {
    // Frames of several listeners can share one thread's stack, so leave compares this pointer
    // before it pops a frame.
    const EntityListener *listener = nullptr;
    std::string entity;
    std::string resource;
    std::string param;
    QELOsapiActivityContextStackEntry entries[2] = {};
    const void *params[2] = {};
    // False when the entries were not accepted. The frame is stacked all the same, so that the
    // after-callback finds its partner, but leave then takes nothing off the activity context.
    bool entered = false;
};

// A stack, because callbacks can nest on one thread. Each frame is allocated on its own so that
// its address stays put when the vector grows: the activity context refers to arrays and texts
// inside it.
thread_local std::vector<std::unique_ptr<ActivityFrame>> frames;

EntityId recorder_entity(const routing::EntityListener::Context &context) {
    return config::XmlRouterAdapter::instance().to_recorder_entity(
        static_cast<routing::EntityKind>(context.entity_kind_), context.entity_name_);
}

// The recorder entity below the service a report is about; nil for the service itself too.
EntityId member_entity(const routing::EntityListener::Context &context) {
    const EntityId id = recorder_entity(context);
    // With nil for the service, the create and delete callbacks pass it over, and its map entry
    // from the constructor stays for the listener's lifetime.
    return id.kind() == EntityKind::SERVICE ? EntityId::nil() : id;
}

} // namespace

EntityListener::EntityListener(Service &service)
    : service_(service), monitoring_service_(service.monitoring_service()) {
    // The root of the map: on_before_create needs a parent's identifier to build a child's, and
    // the first level below the service finds it here.
    entity_to_resource_id_.emplace(service.property().service_name(), service.resource_id());
}

void EntityListener::enter(const std::string &full_name,
                           const apputils::ResourceIdentifier &resource, const char *activity,
                           const std::string &param) {
    auto frame = std::make_unique<ActivityFrame>();
    frame->listener = this;
    frame->entity = full_name;
    frame->resource = apputils::to_string(resource);
    frame->param = param;
    advlog::Entries entries = advlog::Entries::from_native(frame->entries, frame->params);
    // The texts passed are the frame's own copies, not the arguments, since they must outlive this
    // call. An empty parameter becomes null, for activities without a %s.
    frame->entered = entries.enter(frame->resource.c_str(), activity,
                                   param.empty() ? nullptr : frame->param.c_str());
    frames.push_back(std::move(frame));
    log::print_activity();
}

void EntityListener::leave(const std::string &full_name) {
    // Only the newest frame is compared. A before-callback that entered nothing, such as a
    // creation with an unknown parent, therefore normally leaves its after-callback with nothing
    // to undo.
    if (frames.empty() || frames.back()->listener != this || frames.back()->entity != full_name) {
        return;
    }
    if (frames.back()->entered) {
        // Two entries, the resource and the activity, as enter added them. They come off before
        // the frame is popped, because they point into it.
        advlog::Entries().leave(2);
    }
    frames.pop_back();
}

template <typename Action> void EntityListener::with_entry(const EntityId &id, Action action) {
    if (id.is_nil()) {
        return;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    // The action runs with the mutex held, and std::mutex is not recursive, so an action must not
    // call anything that locks it again. An unknown entity is skipped without an error.
    const Entry found = entity_to_resource_id_.find(id.full_name());
    if (found != entity_to_resource_id_.end()) {
        action(found);
    }
}

void EntityListener::on_before_create(Context &context) {
    const EntityId id = member_entity(context);
    if (id.is_nil()) {
        return;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    // The reference to the parent's identifier stays valid through the emplace below, since
    // inserting into a std::map moves no existing element.
    const auto parent = entity_to_resource_id_.find(id.parent_name());
    if (parent == entity_to_resource_id_.end()) {
        // The engine reports parents first: a missing one is ignored.
        return;
    }
    // A second report of one name keeps the first identifier.
    const auto entry = entity_to_resource_id_
                           .emplace(id.full_name(),
                                    monitoring::to_resource_id(
                                        id, service_.property().application_role(), parent->second))
                           .first;
    // Entered before the observable is added, so that its creation and first publications run
    // inside the CREATE activity.
    enter(id.full_name(), entry->second, QEL_ADVLOG_CONTEXT_TEMPLATE_CREATE);
    monitoring_service_.add_observable(id);
}

void EntityListener::on_after_create(Context &context) {
    const EntityId id = member_entity(context);
    if (id.is_nil()) {
        return;
    }
    // No lock is needed here: leave touches only this thread's frames, not the map.
    leave(id.full_name());
}

void EntityListener::on_before_state_change(Context &context) {
    const EntityId id = recorder_entity(context);
    with_entry(id, [&](Entry found) {
        const int state = static_cast<int>(context.entity_state_kind_);
        // The range check guards the index into ACTIVITY_CONTEXT_ACTION. The service gets no
        // activity entry of its own, but its state still goes to the monitoring below.
        if (id.kind() != EntityKind::SERVICE && state > 0 && state <= 6) {
            enter(id.full_name(), found->second, ACTIVITY_CONTEXT_ACTION[state]);
        }
        monitoring_service_.on_before_observable_state_change(id, context.entity_state_kind_);
    });
}

void EntityListener::on_after_state_change(Context &context) {
    const EntityId id = recorder_entity(context);
    with_entry(id, [&](Entry) {
        if (id.kind() != EntityKind::SERVICE) {
            leave(id.full_name());
        }
        monitoring_service_.on_after_observable_state_change(id, context.entity_state_kind_);
    });
}

void EntityListener::on_before_delete(Context &context) {
    const EntityId id = member_entity(context);
    with_entry(id, [&](Entry found) {
        // The map entry is only read here; on_after_delete still needs it and erases it.
        enter(id.full_name(), found->second, QEL_ADVLOG_CONTEXT_TEMPLATE_DELETE);
    });
}

void EntityListener::on_after_delete(Context &context) {
    const EntityId id = member_entity(context);
    with_entry(id, [&](Entry found) {
        leave(id.full_name());
        // The entry goes even when the monitoring fails.
        struct Erase {
            std::map<std::string, apputils::ResourceIdentifier> &map;
            Entry entry;
            // Runs on leaving the action, also when remove_observable throws, and still under the
            // mutex of with_entry. The iterator is dead afterwards, so nothing may use it after
            // the action.
            ~Erase() { map.erase(entry); }
        } erase{entity_to_resource_id_, found};
        monitoring_service_.remove_observable(id);
    });
}

void EntityListener::on_before_stream_event(Context &context, const routing::StreamInfo &info) {
    const EntityId id = recorder_entity(context);
    with_entry(id, [&](Entry found) {
        enter(id.full_name(), found->second,
              info.disposed() ? ACTIVITY_STREAM_DISPOSED : ACTIVITY_STREAM_DISCOVERED,
              info.stream_name());
        if (log_enabled(QEL_LOG_BIT_LOCAL)) {
            log::print_plain(QEL_LOG_BIT_LOCAL, QEL_LOG_ANY_ss,
                             "type_name=", info.type_info().type_name().c_str());
        }
    });
}

void EntityListener::on_after_stream_event(Context &context, const routing::StreamInfo &) {
    const EntityId id = recorder_entity(context);
    if (id.is_nil()) {
        return;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    leave(id.full_name());
}

} // namespace qel::recording::service
