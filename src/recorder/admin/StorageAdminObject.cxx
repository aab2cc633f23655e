// The engine's generated administration types come before its public headers.
#include "ServiceAdmin.h"

#include "recorder/admin/StorageAdminObject.hpp"

#include "qel/recording/RecordingServiceTypes.hpp"
#include "recorder/admin/AdminMessages.hpp"
#include "recorder/admin/BodyManagedReply.hpp"
#include "recorder/service/RemoteService.hpp"
#include "recorder/service/Service.hpp"
#include "router/remoteConfig/AdminSupport.h"

#include <cmath>
#include <string>

namespace qel::recording::service {

const char *const RECORDER_BUILTIN_STORAGE_PLUGIN_NAME = "sqlite";
const char *const RECORDER_ROLLOVER_COMMAND_NAME = "rollover";
const char *const RECORDER_TAG_TIMESTAMP_COMMAND_NAME = "tag_timestamp";

// A base of 1000 ms with an offset of -0.25 s gives 750; with -2 s the sum is -1000, which is
// raised to 0.
int64_t tag_time_millis(int64_t base_ms, float offset_seconds) {
    // Must come before the clamping, which would hide such input: fmax drops a NaN in favour of 0,
    // and an infinity would turn into one of the bounds.
    if (!std::isfinite(offset_seconds)) {
        admin::command_failure("on_sqlite_command", "tag timestamp offset is not a finite number");
    }
    const DDS_Time_t max = DDS_TIME_MAX;
    // Built from the whole seconds of the largest DDS time, leaving out its fraction. Converting
    // to double before multiplying keeps the product out of integer arithmetic, where it could
    // overflow.
    const double max_ms = static_cast<double>(max.sec) * 1000.0;
    // In double, exact for every base and offset a tag can carry; clamped before rounding.
    const double tag = std::round(static_cast<double>(base_ms) +
                                  std::round(static_cast<double>(offset_seconds) * 1000.0));
    // The clamp has to precede the cast, since converting a double outside the range of int64_t is
    // undefined.
    return static_cast<int64_t>(std::fmin(std::fmax(tag, 0.0), max_ms));
}

// Verifies that the service is started and the action is UPDATE, then routes by the name of the
// identifier's last element: "sqlite" goes to the SQLite commands, an empty name to the storage
// element itself, and any other name is an error.
void StorageAdminObject::on_command(const QEL_Service_Admin_CommandRequest &request,
                                    const DDS_SampleInfo &info) {
    if (!remote_service_.service().is_started()) {
        admin::command_failure("on_command",
                               "cannot invoke remote command if service is not started");
    }
    const int action = QEL_RoutingServiceAdminSupport_getAction(&request);
    if (action != QEL_Service_Admin_UPDATE_ACTION) {
        admin::refuse_action("on_command", action, admin::resource_identifier_of(request).c_str());
    }
    const std::string name = remote_service_.resource_identifier().last().name();
    if (name == RECORDER_BUILTIN_STORAGE_PLUGIN_NAME) {
        on_sqlite_command(request, info);
    } else if (name.empty()) {
        on_storage_command(request, info);
    } else {
        admin::command_failure("on_command", "Unrecognized storage name: " + name);
    }
}

void StorageAdminObject::on_storage_command(const QEL_Service_Admin_CommandRequest &,
                                            const DDS_SampleInfo &) {
    admin::command_failure("on_storage_command",
                           "Resource identifier 'storage' has no associated commands");
}

// Refuses the command unless the output storage is the built-in one, then runs the method named in
// the identifier. The reply is written after the method has returned, so a failure leaves no
// success text.
void StorageAdminObject::on_sqlite_command(const QEL_Service_Admin_CommandRequest &request,
                                           const DDS_SampleInfo &info) {
    adapters::StorageAdapter *adapter = remote_service_.service().storage_adapter();
    // The null test must stay first, because the property is read through the adapter. A user
    // library as output storage has no built-in writer that these commands could address.
    if (adapter == nullptr || adapter->property()
                                  .storage_kind(adapters::StorageAdapterConnectionKind::OUTPUT)
                                  .user_library) {
        admin::command_failure("on_sqlite_command",
                               "command only applies to the built-in SQLite plugin");
    }
    const std::string method = remote_service_.resource_identifier().custom_method();
    if (method.empty()) {
        admin::command_failure("on_sqlite_command", "no method to invoke");
    }
    // The writer exists only while the started service records.
    const auto writer = [adapter] {
        // Looked up when a command calls the lambda, not beforehand. An unknown method is
        // therefore reported as unrecognized even when no writer exists, and the pointer is not
        // kept between commands.
        sqlite::SQLiteStorageWriter *builtin = adapter->writer_factory().default_storage_writer();
        if (builtin == nullptr) {
            admin::command_failure("on_sqlite_command", "no built-in storage writer is recording");
        }
        return builtin;
    };
    std::string done;
    if (method == RECORDER_ROLLOVER_COMMAND_NAME) {
        writer()->rollover();
        done = ": invoked rollover operation";
    } else if (method == RECORDER_TAG_TIMESTAMP_COMMAND_NAME) {
        QEL::RecordingService::DataTagParams params;
        // The arguments are decoded before the writer is asked for, so a malformed body is
        // reported first and nothing is stored.
        if (!admin::read_octet_body(request, params)) {
            admin::command_failure("on_sqlite_command",
                                   "deserialize tag arguments from cdr buffer");
        }
        // The tag is placed relative to the source timestamp of the request sample rather than the
        // moment it is handled, so delivery delay does not shift it. A request stamped 5000 ms
        // with an offset of 1.5 s yields 6500 ms.
        const int64_t tag_time = tag_time_millis(DDS_Time_to_millisecs(&info.source_timestamp),
                                                 params.timestamp_offset());
        writer()->store_symbolic_timestamp(params.tag_name(), tag_time, params.tag_description());
        done = ": invoked tag_timestamp operation";
    } else {
        admin::command_failure("on_sqlite_command",
                               "unrecognized SQLite plugin command method: " + method);
    }
    remote_service_.managed_reply().string_body(admin::resource_identifier_of(request) + done);
}

} // namespace qel::recording::service
