// The engine's generated administration types come before its public headers.
#include "ServiceAdmin.h"

#include "recorder/admin/PlaybackAdminObject.hpp"

#include "apputils/ServiceException.hpp"
#include "log/Messages.h"
#include "osapi/Utility.h"
#include "qel/recording/RecordingServiceTypes.hpp"
#include "recorder/adapters/StorageAdapterInputConnection.hpp"
#include "recorder/admin/AdminMessages.hpp"
#include "recorder/admin/BodyManagedReply.hpp"
#include "recorder/replay/PlaybackControl.hpp"
#include "recorder/service/RemoteService.hpp"
#include "recorder/service/Service.hpp"
#include "recorder/sqlite/SQLiteStorageReader.hpp"
#include "router/remoteConfig/AdminSupport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace qel::recording::service {

// The first four names are matched against the last element of the resource identifier, the six
// from add_breakpoint to continue against its custom method. Remote callers send these strings, so
// changing one changes the remote interface.
const char *const REPLAY_STATE_COMMAND_NAME = "state";
const char *const REPLAY_RATE_COMMAND_NAME = "rate";
const char *const REPLAY_CURRENT_TIMESTAMP_COMMAND_NAME = "current_timestamp";
const char *const REPLAY_CURRENT_TAG_COMMAND_NAME = "current_tag";
const char *const REPLAY_ADD_BREAKPOINT_COMMAND_NAME = "add_breakpoint";
const char *const REPLAY_REMOVE_BREAKPOINT_COMMAND_NAME = "remove_breakpoint";
const char *const REPLAY_GOTO_BREAKPOINT_COMMAND_NAME = "goto_breakpoint";
const char *const REPLAY_NEXT_BREAKPOINT_COMMAND_NAME = "next_breakpoint";
const char *const REPLAY_NEXT_SLICE_COMMAND_NAME = "next_slice";
const char *const REPLAY_CONTINUE_COMMAND_NAME = "continue";
// Label of the temporary breakpoint that go_on sets for next_slice and for continue with an
// amount.
const char *const REPLAY_VIRTUAL_LABEL = "virtual";
const char *const REPLAY_PLAYBACK_TAG_COMMAND_NAME = "playback";

namespace {

using adapters::StorageReaderState;
using QEL::RecordingService::BreakpointFormat;
using QEL::RecordingService::BreakpointParams;
using QEL::RecordingService::ContinueFormat;
using QEL::RecordingService::ContinueParams;
using storage::AbstractBreakpointManager;
using storage::ReplayTimerState;

constexpr int64_t INT64_LIMIT = std::numeric_limits<int64_t>::max();
constexpr int64_t NANOS_PER_MILLI = 1000000;

// Being noreturn, it lets callers go on as if the tested condition holds, as input() does when it
// dereferences its pointer. The error names on_command as its context whichever handler fails.
[[noreturn]] void fail(const std::string &text) {
    admin::command_failure("on_command", text);
}

// The parameters of add, remove and go to breakpoint.
BreakpointParams breakpoint_params(const QEL_Service_Admin_CommandRequest &request,
                                   const char *empty_body_text) {
    // The size is looked at first so that an empty body gets the command's own text.
    // read_octet_body returns false for both an empty and a malformed body and could not tell them
    // apart.
    std::size_t size = 0;
    admin::octet_body_of(request, size);
    if (size == 0) {
        fail(empty_body_text);
    }
    BreakpointParams params;
    if (!admin::read_octet_body(request, params)) {
        fail("deserialize breakpoint arguments from cdr buffer");
    }
    return params;
}

// The value is a union, so this test must come before a read of tag_name() or timestamp_nanos():
// only the member chosen by the discriminator may be read.
bool by_tag(const BreakpointParams &params) {
    return params.value()._d() == BreakpointFormat::TAG_NAME;
}

// The parameters of a command on a breakpoint named by its timestamp or label, never by a tag.
BreakpointParams named_breakpoint_params(const QEL_Service_Admin_CommandRequest &request,
                                         const std::string &operation,
                                         const char *empty_label_text) {
    // The concatenated string is a temporary that lives until the end of this statement, which
    // covers the whole call that uses its c_str().
    const BreakpointParams params =
        breakpoint_params(request, (operation + " require a serialized BreakpointParams").c_str());
    if (by_tag(params)) {
        fail(operation + " through tag name is not allowed");
    }
    // A missing label is accepted, and the timestamp then names the breakpoint. A label that is
    // present but empty names nothing and is refused.
    if (params.label() && params.label()->empty()) {
        fail(empty_label_text);
    }
    return params;
}

} // namespace

// The limits are compared before multiplying, since signed overflow is undefined. 1500 ms gives
// 1500000000 ns; the largest value still multiplied is 9223372036854 ms, and 9223372036855 ms
// already returns the upper limit.
int64_t tag_millis_to_nanos(int64_t millis) {
    if (millis > INT64_LIMIT / NANOS_PER_MILLI) {
        return INT64_LIMIT;
    }
    if (millis < std::numeric_limits<int64_t>::min() / NANOS_PER_MILLI) {
        return std::numeric_limits<int64_t>::min();
    }
    return millis * NANOS_PER_MILLI;
}

// From timestamp 1000 an amount of 200 gives 1200 forward and 800 in reverse mode. The builtins
// report overflow instead of running into undefined behaviour.
int64_t replay_target(int64_t timestamp, int64_t amount, bool reverse_mode) {
    int64_t target = 0;
    const bool overflow = reverse_mode ? __builtin_sub_overflow(timestamp, amount, &target)
                                       : __builtin_add_overflow(timestamp, amount, &target);
    if (!overflow) {
        return target;
    }
    // Picks the limit on the side where the overflow happened. A positive amount forward, or a
    // negative one in reverse, ran past the top; the other two cases ran past the bottom.
    return (amount > 0) != reverse_mode ? INT64_LIMIT : std::numeric_limits<int64_t>::min();
}

// Looks the connection up on each call and throws when there is no adapter or no input connection,
// so callers can use the reference without a check of their own.
adapters::StorageAdapterInputConnection &PlaybackAdminObject::input() const {
    adapters::StorageAdapter *adapter = remote_service_.service().storage_adapter();
    adapters::StorageAdapterInputConnection *connection =
        adapter != nullptr ? adapter->input_connection() : nullptr;
    if (connection == nullptr) {
        fail("no recording is being replayed");
    }
    return *connection;
}

// Writes only the string body; the reply's retcode stays as it was. Handlers call it last, so a
// command that throws leaves no success text.
void PlaybackAdminObject::done(const std::string &text) {
    remote_service_.managed_reply().string_body(text);
}

// Routes a command by action first, then by the last element of the identifier, and for breakpoint
// commands by the custom method. Handlers report failure by throwing, so a normal return means the
// command succeeded.
void PlaybackAdminObject::on_command(const QEL_Service_Admin_CommandRequest &request,
                                     const DDS_SampleInfo &) {
    if (!remote_service_.service().is_started()) {
        fail("cannot invoke remote command if service is not started");
    }
    const apputils::ResourceIdentifier &identifier = remote_service_.resource_identifier();
    const std::string name = identifier.last().name();
    const int action = QEL_RoutingServiceAdminSupport_getAction(&request);
    switch (action) {
    case QEL_Service_Admin_GET_ACTION:
        if (name != REPLAY_STATE_COMMAND_NAME) {
            fail("Unrecognized command request: " + apputils::to_string(identifier));
        }
        on_state_query(request);
        break;
    case QEL_Service_Admin_UPDATE_ACTION:
        // The three resource names are tested before the custom method, so an identifier ending in
        // one of them goes to its handler even if it also carries a method.
        if (name == REPLAY_RATE_COMMAND_NAME) {
            on_rate_command(request);
        } else if (name == REPLAY_CURRENT_TIMESTAMP_COMMAND_NAME) {
            on_jump_command(request, true);
        } else if (name == REPLAY_CURRENT_TAG_COMMAND_NAME) {
            on_jump_command(request, false);
        } else if (identifier.custom_method().empty()) {
            // input() in the next condition throws when nothing is being replayed, so that error
            // comes before the one about debug mode.
            fail("Unrecognized command request: " + name);
        } else if (input().timer_factory().debug_mode()) {
            on_breakpoint_command(request);
        } else {
            fail("Debug mode not enable");
        }
        break;
    default:
        // Throws, so no break is needed and no reply text is written.
        admin::refuse_action("on_command", action, admin::resource_identifier_of(request).c_str());
    }
}

void PlaybackAdminObject::on_state_query(const QEL_Service_Admin_CommandRequest &request) {
    QEL::RecordingService::DebugStatus status;
    // The default status is sent unless the replay clock stands at a breakpoint. The query works
    // without debug mode too.
    if (input().timer_factory().at_breakpoint()) {
        status.status(QEL::RecordingService::TimerState::BREAKPOINT);
    }
    // The caller reads the state from the serialized octet body; the string body set below only
    // confirms the operation.
    remote_service_.managed_reply().octet_body(to_cdr(status));
    done(admin::resource_identifier_of(request) + ": ran get operation");
}

// Takes the rate as text in the string body and accepts finite values above 0 up to and including
// MAX_REPLAY_RATE. All checks come before the change, so a refused rate leaves the replay as it
// was.
void PlaybackAdminObject::on_rate_command(const QEL_Service_Admin_CommandRequest &request) {
    const std::string body = admin::string_body_of(request);
    double rate = 0;
    if (!QELOsapiUtility_strtod(body.c_str(), &rate)) {
        throw apputils::ServiceException(
            "on_rate_command", &QEL_LOG_PARSER_NUMERIC_CONVERSION_FAILURE_s, body.c_str());
    }
    // Comparisons with NaN are false, so NaN would slip through both range checks below without
    // this test.
    if (!std::isfinite(rate)) {
        fail("the rate must be a finite number");
    }
    if (rate <= 0) {
        fail("the rate cannot be lower or equal to 0");
    }
    if (rate > config::MAX_REPLAY_RATE) {
        fail(config::MAX_REPLAY_RATE_TEXT);
    }
    storage::PlaybackControl(remote_service_.service().router()->native(), input())
        .change_rate(rate);
    done(admin::resource_identifier_of(request) + ": updated");
}

// Resolves a tag name to recorded time, for the current_tag command and for add_breakpoint. The
// caller supplies the plug-in error text so that the message names the command that was refused.
int64_t PlaybackAdminObject::tag_timestamp(const std::string &tag_name,
                                           const char *plugin_failure) const {
    adapters::StorageAdapter &adapter = *remote_service_.service().storage_adapter();
    sqlite::SQLiteStorageReader *reader = adapter.reader_factory().default_storage_reader();
    if (reader == nullptr || adapter.property()
                                 .storage_kind(adapters::StorageAdapterConnectionKind::OUTPUT)
                                 .user_library) {
        fail(plugin_failure);
    }
    // Tags are stored in milliseconds, while bounds, jumps and breakpoints work in nanoseconds.
    return tag_millis_to_nanos(
        reader->fileset_instance()->metadata_file().tags_table().retrieve_symbolic_timestamp(
            tag_name));
}

void PlaybackAdminObject::check_bounds(int64_t timestamp) const {
    // The replayed range: the recording's, narrowed by the configured time range.
    const adapters::StorageAdapterInputConnection &connection = input();
    // The adapter can be dereferenced here because input() above has already thrown if there is
    // none.
    const config::TimeRangeProperty &range =
        remote_service_.service().storage_adapter()->time_range_property();
    // Both ends are inclusive. With a recording from 100 to 900 and a configured range from 200 to
    // 2000, the limits become 200 and 900: those two values pass, 199 and 901 throw.
    if (timestamp < std::max(connection.service_start_time(), range.begin_timestamp()) ||
        timestamp > std::min(connection.service_stop_time(), range.end_timestamp())) {
        fail("requested timestamp out of bound [begin_timestamp, end_timestamp]");
    }
}

// Gets the target from one of three sources: a tag name in the string body, a serialized
// TimestampHolder in the octet body, or a decimal number in the string body. All three end as
// nanoseconds and share the same bounds check and jump.
void PlaybackAdminObject::on_jump_command(const QEL_Service_Admin_CommandRequest &request,
                                          bool timestamp_form) {
    const std::string body = admin::string_body_of(request);
    int64_t timestamp = 0;
    if (!timestamp_form) {
        timestamp =
            tag_timestamp(body, "/current_tag command only applies to the built-in SQLite plugin");
    } else if (body.empty()) {
        // An empty string body means that the timestamp comes in the octet body. When both bodies
        // are filled, the text wins and the octets are not read.
        QEL::RecordingService::TimestampHolder holder;
        if (!admin::read_octet_body(request, holder)) {
            fail("deserialize timestamp holder from cdr buffer");
        }
        timestamp = holder.timestamp_nanos();
    } else {
        long long value = 0;
        if (!QELOsapiUtility_strtoll(body.c_str(), &value)) {
            throw apputils::ServiceException(
                "on_jump_command", &QEL_LOG_PARSER_NUMERIC_CONVERSION_FAILURE_s, body.c_str());
        }
        timestamp = value;
    }
    // Checked before the jump, so that a timestamp out of range does not move the replay.
    check_bounds(timestamp);
    jump(timestamp, StorageReaderState::JUMPING);
    done(admin::resource_identifier_of(request) + ": updated");
}

// Does not check the timestamp itself. on_jump_command calls check_bounds first, and any other
// caller has to do the same to stay within the replayed range.
void PlaybackAdminObject::jump(int64_t timestamp, adapters::StorageReaderState state) {
    storage::PlaybackControl(remote_service_.service().router()->native(), input())
        .jump(timestamp, state);
}

// What a breakpoint command works on.
struct PlaybackAdminObject::BreakpointCommand {
    // The members are references to objects that on_breakpoint_command holds or looks up, so a
    // command must not be kept beyond that call.
    const QEL_Service_Admin_CommandRequest &request;
    storage::ReplayTimerFactory &clock;
    storage::PlaybackControl &control;
    const config::PlaybackProperty &playback;

    // Guards next_slice and continue_replay, which only make sense from a halted clock. The other
    // four commands do not call it.
    void require_breakpoint() const {
        if (!clock.at_breakpoint()) {
            fail("Service state should be set to Breakpoint");
        }
    }

    // Goes on from the current breakpoint, first setting the virtual one `amount` ahead.
    void go_on(std::optional<int64_t> amount) const {
        const bool reverse = playback.reverse_mode();
        control.step(
            [&](AbstractBreakpointManager &breakpoints) {
                // Read before next() changes the current breakpoint: the virtual breakpoint is
                // measured from here, and this is the timestamp handed back to step.
                const int64_t current = breakpoints.current_timestamp();
                if (amount) {
                    // Set before next() so that next() can take it into account. From 1000 with an
                    // amount of 200 it lies at 1200, or at 800 in reverse mode. Without an amount
                    // only the breakpoints already present count.
                    breakpoints.virtual_breakpoint(replay_target(current, *amount, reverse),
                                                   REPLAY_VIRTUAL_LABEL);
                }
                breakpoints.next();
                return current;
            },
            StorageReaderState::NONE, ReplayTimerState::WORKING);
    }

    int64_t slice() const { return playback.debug_property().slice_timestamp(); }
};

// Looks the method up in a table and runs its handler with a shared BreakpointCommand. on_command
// calls it only after finding debug mode on; this function does not check that again.
void PlaybackAdminObject::on_breakpoint_command(const QEL_Service_Admin_CommandRequest &request) {
    // Each command: its method name, what it does and how the reply names it.
    struct Method {
        const char *name;
        void (PlaybackAdminObject::*run)(const BreakpointCommand &);
        const char *reply;
    };
    // A new breakpoint command needs a name constant, a handler with this signature and a row
    // here. The reply text is appended to the request's resource identifier.
    static const Method METHODS[] = {
        {REPLAY_ADD_BREAKPOINT_COMMAND_NAME, &PlaybackAdminObject::add_breakpoint,
         ": invoked add breakpoint operation"},
        {REPLAY_REMOVE_BREAKPOINT_COMMAND_NAME, &PlaybackAdminObject::remove_breakpoint,
         ": invoked remove breakpoint operation"},
        {REPLAY_GOTO_BREAKPOINT_COMMAND_NAME, &PlaybackAdminObject::goto_breakpoint,
         ": invoked go to breakpoint operation"},
        {REPLAY_NEXT_BREAKPOINT_COMMAND_NAME, &PlaybackAdminObject::next_breakpoint,
         ": invoked next breakpoint operation"},
        {REPLAY_NEXT_SLICE_COMMAND_NAME, &PlaybackAdminObject::next_slice,
         ": invoked next slice operation"},
        {REPLAY_CONTINUE_COMMAND_NAME, &PlaybackAdminObject::continue_replay,
         ": invoked continue operation"},
    };
    const std::string method = remote_service_.resource_identifier().custom_method();
    adapters::StorageAdapterInputConnection &connection = input();
    // Declared before `command`, which keeps a reference to it.
    storage::PlaybackControl control(remote_service_.service().router()->native(), connection);
    const BreakpointCommand command{
        request, connection.timer_factory(), control,
        remote_service_.service().storage_adapter()->property().playback_property()};
    for (const Method &candidate : METHODS) {
        if (method == candidate.name) {
            (this->*candidate.run)(command);
            // Reached only when the handler returned normally, since handlers throw on failure.
            done(admin::resource_identifier_of(request) + candidate.reply);
            return;
        }
    }
    fail("Unrecognized command request: " + method);
}

// The one breakpoint command that accepts a tag, which is turned into a timestamp here; remove and
// go to refuse tags in named_breakpoint_params.
void PlaybackAdminObject::add_breakpoint(const BreakpointCommand &command) {
    const BreakpointParams params =
        breakpoint_params(command.request, "Add breakpoint require a serialized BreakpointParams");
    const int64_t timestamp =
        by_tag(params)
            ? tag_timestamp(params.value().tag_name(),
                            "Add breakpoint from tag only applies to the built-in SQLite plugin")
            : params.value().timestamp_nanos();
    // Covers tag and plain timestamps alike, and runs before the edit so that a breakpoint outside
    // the replayed range is not added.
    check_bounds(timestamp);
    command.control.edit_breakpoints([&](AbstractBreakpointManager &breakpoints) {
        // A missing label is stored as an empty one. Such a breakpoint can be named later only by
        // its timestamp, because remove and go to refuse empty labels.
        breakpoints.add(timestamp, params.label().value_or(""));
    });
}

void PlaybackAdminObject::remove_breakpoint(const BreakpointCommand &command) {
    const BreakpointParams params =
        named_breakpoint_params(command.request, "remove breakpoint", "breakpoint label set value");
    command.control.edit_breakpoints([&](AbstractBreakpointManager &breakpoints) {
        // A label, when given, takes precedence and the timestamp in the same request is ignored.
        if (params.label()) {
            breakpoints.remove(*params.label());
        } else {
            breakpoints.remove(params.value().timestamp_nanos());
        }
    });
}

// Moves the replay to a chosen breakpoint and leaves the clock in the breakpoint state, unlike
// go_on, which sets it working. The callback returns the timestamp for step to use.
void PlaybackAdminObject::goto_breakpoint(const BreakpointCommand &command) {
    const BreakpointParams params = named_breakpoint_params(command.request, "go to breakpoint",
                                                            "BreakpointParams with empty label");
    command.control.step(
        [&](AbstractBreakpointManager &breakpoints) {
            // A virtual breakpoint left by an earlier slice or continue is dropped first, so that
            // it cannot be the target.
            breakpoints.remove_virtual_breakpoint();
            if (params.label()) {
                breakpoints.goto_breakpoint(*params.label());
                // A label does not say where the breakpoint lies, so the timestamp is read back
                // from the manager once it has moved there.
                return breakpoints.current_timestamp();
            }
            breakpoints.goto_breakpoint(params.value().timestamp_nanos());
            return params.value().timestamp_nanos();
        },
        StorageReaderState::BREAKPOINT_JUMPING, ReplayTimerState::BREAKPOINT);
}

void PlaybackAdminObject::next_breakpoint(const BreakpointCommand &command) {
    command.control.step(
        [](AbstractBreakpointManager &breakpoints) {
            breakpoints.remove_virtual_breakpoint();
            breakpoints.next();
            const int64_t next = breakpoints.current_timestamp();
            // After next(), a current timestamp of zero or less is taken to mean that no
            // breakpoint is left.
            if (next <= 0) {
                fail("No more breakpoints from the current timestamp");
            }
            return next;
        },
        StorageReaderState::BREAKPOINT_JUMPING, ReplayTimerState::BREAKPOINT);
}

// Runs one configured slice on from the current breakpoint: at 1000 with a slice of 500, the
// virtual breakpoint is set at 1500, or at 500 in reverse mode.
void PlaybackAdminObject::next_slice(const BreakpointCommand &command) {
    command.require_breakpoint();
    command.go_on(command.slice());
}

// The body is optional. An empty one leaves `amount` unset, and the replay goes on without a
// virtual breakpoint; otherwise the body gives an offset or a number of slices, which must be at
// least 1.
void PlaybackAdminObject::continue_replay(const BreakpointCommand &command) {
    command.require_breakpoint();
    std::optional<int64_t> amount;
    std::size_t size = 0;
    admin::octet_body_of(command.request, size);
    if (size > 0) {
        ContinueParams params;
        if (!admin::read_octet_body(command.request, params)) {
            fail("deserialize continue arguments from cdr buffer");
        }
        if (params.value()._d() == ContinueFormat::OFFSET) {
            if (params.value().offset() < 1) {
                fail("offset can't be equal or lower than 0");
            }
            // The offset is used as it is, in the same unit as the timestamps it is added to.
            amount = params.value().offset();
        } else {
            if (params.value().slices() < 1) {
                fail("number of slices can't be equal or lower than 0");
            }
            int64_t product = 0;
            // A slice of 1000000 and 3 slices give 3000000. A product too large for 64 bits
            // becomes the upper limit, and replay_target then saturates the sum in turn.
            amount = __builtin_mul_overflow(command.slice(), params.value().slices(), &product)
                         ? INT64_LIMIT
                         : product;
        }
    }
    command.go_on(amount);
}

} // namespace qel::recording::service
