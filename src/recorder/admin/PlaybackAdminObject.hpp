// The playback resource of a replay service: GET of its state, UPDATE of its rate and of the
// recorded timestamp or tag to go on from, and in debug mode the breakpoint commands (add,
// remove, go to, next breakpoint, next slice, continue) as the identifier's method.
#pragma once

#include "recorder/adapters/StorageAdapterReader.hpp"
#include "recorder/admin/AdminObjectBase.hpp"

#include <cstdint>
#include <string>

namespace qel::recording::adapters {
class StorageAdapterInputConnection;
}

namespace qel::recording::service {

extern const char *const REPLAY_STATE_COMMAND_NAME;
extern const char *const REPLAY_RATE_COMMAND_NAME;
extern const char *const REPLAY_CURRENT_TIMESTAMP_COMMAND_NAME;
extern const char *const REPLAY_CURRENT_TAG_COMMAND_NAME;
extern const char *const REPLAY_ADD_BREAKPOINT_COMMAND_NAME;
extern const char *const REPLAY_REMOVE_BREAKPOINT_COMMAND_NAME;
extern const char *const REPLAY_GOTO_BREAKPOINT_COMMAND_NAME;
extern const char *const REPLAY_NEXT_BREAKPOINT_COMMAND_NAME;
extern const char *const REPLAY_NEXT_SLICE_COMMAND_NAME;
extern const char *const REPLAY_CONTINUE_COMMAND_NAME;
extern const char *const REPLAY_VIRTUAL_LABEL;
extern const char *const REPLAY_PLAYBACK_TAG_COMMAND_NAME;

class PlaybackAdminObject : public virtual AdminObjectBase {
public:
    explicit PlaybackAdminObject(RemoteService &remote_service) : AdminObjectBase(remote_service) {}

    void on_command(const QEL_Service_Admin_CommandRequest &request,
                    const DDS_SampleInfo &info) override;
    void on_rate_command(const QEL_Service_Admin_CommandRequest &request);
    // current_timestamp when `timestamp_form`, else current_tag.
    void on_jump_command(const QEL_Service_Admin_CommandRequest &request, bool timestamp_form);
    void jump(int64_t timestamp, adapters::StorageReaderState state);
    void on_breakpoint_command(const QEL_Service_Admin_CommandRequest &request);

private:
    struct BreakpointCommand;

    adapters::StorageAdapterInputConnection &input() const;
    // The breakpoint commands, one per method of the identifier.
    void add_breakpoint(const BreakpointCommand &command);
    void remove_breakpoint(const BreakpointCommand &command);
    void goto_breakpoint(const BreakpointCommand &command);
    void next_breakpoint(const BreakpointCommand &command);
    void next_slice(const BreakpointCommand &command);
    void continue_replay(const BreakpointCommand &command);
    void on_state_query(const QEL_Service_Admin_CommandRequest &request);
    // The recorded nanoseconds of a stored tag of the built-in storage; `plugin_failure` when the
    // storage is a plug-in.
    int64_t tag_timestamp(const std::string &tag_name, const char *plugin_failure) const;
    // Throws when `timestamp` lies outside the replayed time range.
    void check_bounds(int64_t timestamp) const;
    void done(const std::string &text);
};

// Nanoseconds of a tag's milliseconds, saturated at the 64-bit limits.
int64_t tag_millis_to_nanos(int64_t millis);
// `timestamp` moved by `amount` forward (backward in reverse mode), saturated at the limits.
int64_t replay_target(int64_t timestamp, int64_t amount, bool reverse_mode);

} // namespace qel::recording::service
