// The storage resource of a record service: UPDATE of the built-in storage element "sqlite"
// with the method "rollover" continues the recording in its next user-data file, with
// "tag_timestamp" stores a named timestamp tag in the recording's metadata.
#pragma once

#include "recorder/admin/AdminObjectBase.hpp"

#include <cstdint>

namespace qel::recording::service {

extern const char *const RECORDER_BUILTIN_STORAGE_PLUGIN_NAME;
extern const char *const RECORDER_ROLLOVER_COMMAND_NAME;
extern const char *const RECORDER_TAG_TIMESTAMP_COMMAND_NAME;

class StorageAdminObject : public virtual AdminObjectBase {
public:
    explicit StorageAdminObject(RemoteService &remote_service) : AdminObjectBase(remote_service) {}

    void on_command(const QEL_Service_Admin_CommandRequest &request,
                    const DDS_SampleInfo &info) override;
    // The storage element without a name has no command: always throws.
    [[noreturn]] void on_storage_command(const QEL_Service_Admin_CommandRequest &request,
                                         const DDS_SampleInfo &info);
    void on_sqlite_command(const QEL_Service_Admin_CommandRequest &request,
                           const DDS_SampleInfo &info);
};

// The time of a tag in milliseconds: `base_ms` moved by `offset_seconds` (rounded to the
// millisecond) and held within what a DDS time can hold. A non-finite offset throws.
int64_t tag_time_millis(int64_t base_ms, float offset_seconds);

} // namespace qel::recording::service
