// A command-line client of a recording service's remote administration: sends one command to a
// named service over DDS, with the body its options describe, and prints the reply.
#include "ServiceAdmin.h"

#include "qel/recording/RecordingServiceTypes.hpp"
#include "qel/routing/RemoteConfigClient.h"
#include "router/remoteConfig/AdminSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace QEL::RecordingService;

// Turns the whole command line into an Arguments value before any DDS client is created, so a
// mistyped option is refused without joining a domain. parse checks the option names and has
// octet_body encode the structured options; send then waits for the service, fills one request and
// reports the reply. Bad input travels as exceptions to main, which prints them. The exit status
// is 0 for an OK reply, 1 when the service answered with another return code, and 2 when the
// command line was refused or no reply came.
constexpr const char *USAGE =
    "Usage: qelrecordingadmin <get|update|delete> <resource> -service <name> [options]\n"
    "  -domainId <id>            administration domain (default 0)\n"
    "  -timeout <seconds>        wait for the service and its reply (default 10)\n"
    "  -body <text>              string body, e.g. a rate, a timestamp, a tag or a state\n"
    "  -tag <name> [-offset <seconds>] [-description <text>]\n"
    "                            tag_timestamp parameters\n"
    "  -timestamp <nanoseconds>  jump target (current_timestamp)\n"
    "  -breakpoint <nanoseconds> | -breakpointTag <name> [-label <label>]\n"
    "                            breakpoint parameters\n"
    "  -continueOffset <nanoseconds> | -slices <count>\n"
    "                            continue parameters\n"
    "Examples:\n"
    "  qelrecordingadmin update /storage/sqlite:tag_timestamp -service rec -tag start\n"
    "  qelrecordingadmin update /playback/rate -service rep -body 2\n"
    "  qelrecordingadmin get /playback/state -service rep\n";

// One parsed command, which send only reads. The string body and the octet body are independent:
// both go into the request, and either may be empty. The defaults for domain and timeout must
// agree with the usage text.
struct Arguments {
    int action = -1;
    std::string resource;
    std::string service;
    int domain = 0;
    int timeout = 10;
    std::string body;
    std::vector<uint8_t> octets;
};

// The whole text as a number of the kind `convert` reads; the option is named when it is none.
template <typename Convert>
auto number(const std::string &option, const std::string &text, Convert convert) {
    // Receives how many characters were converted, which exposes trailing text: for "2x" the
    // conversion yields 2 but used is 1 against a size of 2, so control falls through to the
    // throw.
    size_t used = 0;
    try {
        const auto value = convert(text, &used);
        if (used == text.size()) {
            // Catches both std::invalid_argument (no digits, or an empty text) and
            // std::out_of_range from the std conversions, since both derive from std::logic_error.
            return value;
        }
    } catch (const std::logic_error &) {
        // Named below.
    }
    throw std::invalid_argument(option + " takes a number, not '" + text + "'");
}

int64_t integer(const std::string &option, const std::string &text) {
    // The lambda fixes the overload and leaves the base at its default of 10, so "0x10" stops
    // after the 0 and is refused.
    return number(option, text, [](const std::string &t, size_t *used) {
        return static_cast<int64_t>(std::stoll(t, used));
    });
}

// An integer option that must lie within [lowest, highest]: a value beyond would wrap silently.
int bounded(const std::string &option, const std::string &text, int64_t lowest, int64_t highest) {
    const int64_t value = integer(option, text);
    // Compared while still 64 bits wide: 4294967296 would become 0 if it were cast to int first.
    if (value < lowest || value > highest) {
        throw std::invalid_argument(option + " must be between " + std::to_string(lowest) +
                                    " and " + std::to_string(highest) + ", not " + text);
    }
    return static_cast<int>(value);
}

// The octet body the body options describe; empty when none is given.
std::vector<uint8_t> octet_body(const std::map<std::string, std::string> &options) {
    // The groups below are tried in order and the first one present decides the body; options of a
    // later group then have no effect.
    const auto has = [&](const char *name) { return options.count(name) > 0; };
    const auto at = [&](const char *name) { return options.at(name); };
    if (has("-tag")) {
        // In seconds, with fractions allowed, unlike the integer nanoseconds of the other groups;
        // 0 when not given.
        const float offset =
            has("-offset")
                ? number("-offset", at("-offset"),
                         [](const std::string &t, size_t *used) { return std::stof(t, used); })
                : 0.0f;
        return to_cdr(
            DataTagParams(offset, at("-tag"), has("-description") ? at("-description") : ""));
    }
    if (has("-timestamp")) {
        return to_cdr(TimestampHolder(integer("-timestamp", at("-timestamp"))));
    }
    if (has("-breakpoint") || has("-breakpointTag")) {
        BreakpointUnion value;
        // Setting a member also selects the union's branch, so just one is set; the tag wins when
        // both options are given.
        if (has("-breakpointTag")) {
            value.tag_name(at("-breakpointTag"));
        } else {
            value.timestamp_nanos(integer("-breakpoint", at("-breakpoint")));
        }
        // Stays disengaged without -label, which keeps "no label" distinct from an empty one.
        std::optional<std::string> label;
        if (has("-label")) {
            label = at("-label");
        }
        return to_cdr(BreakpointParams(label, value));
    }
    if (has("-continueOffset") || has("-slices")) {
        ContinueUnion value;
        // As with breakpoints, one branch is chosen: -slices wins over -continueOffset.
        if (has("-slices")) {
            value.slices(integer("-slices", at("-slices")));
        } else {
            value.offset(integer("-continueOffset", at("-continueOffset")));
        }
        return to_cdr(ContinueParams(value));
    }
    return {};
}

Arguments parse(int argc, char **argv) {
    if (argc < 3) {
        throw std::invalid_argument("an action and a resource are required");
    }
    const std::map<std::string, int> actions = {{"create", QEL_Service_Admin_CREATE_ACTION},
                                                {"get", QEL_Service_Admin_GET_ACTION},
                                                {"update", QEL_Service_Admin_UPDATE_ACTION},
                                                {"delete", QEL_Service_Admin_DELETE_ACTION}};
    Arguments arguments;
    const auto action = actions.find(argv[1]);
    if (action == actions.end()) {
        throw std::invalid_argument(std::string("unknown action '") + argv[1] + "'");
    }
    arguments.action = action->second;
    arguments.resource = argv[2];
    // A new option needs an entry here as well as the code that reads it, or the loop below
    // refuses it.
    const std::vector<std::string> known = {
        "-service", "-domainId",       "-timeout",   "-body",       "-tag",
        "-offset",  "-description",    "-timestamp", "-breakpoint", "-breakpointTag",
        "-label",   "-continueOffset", "-slices"};
    std::map<std::string, std::string> options;
    // Options come in name and value pairs after the action and the resource. Only the name is
    // looked up, so a value may itself start with a dash, as in "-offset -1.5".
    for (int i = 3; i < argc; i += 2) {
        const std::string option = argv[i];
        if (std::find(known.begin(), known.end(), option) == known.end()) {
            throw std::invalid_argument("unknown option '" + option + "'");
        }
        if (i + 1 >= argc) {
            throw std::invalid_argument(option + " needs a value");
        }
        // A repeated option keeps its last value.
        options[option] = argv[i + 1];
    }
    if (options.count("-service") == 0) {
        throw std::invalid_argument("-service is required");
    }
    arguments.service = options["-service"];
    if (options.count("-domainId") > 0) {
        arguments.domain = bounded("-domainId", options["-domainId"], 0, INT32_MAX);
    }
    if (options.count("-timeout") > 0) {
        arguments.timeout = bounded("-timeout", options["-timeout"], 0, INT32_MAX);
    }
    arguments.body = options.count("-body") > 0 ? options["-body"] : "";
    arguments.octets = octet_body(options);
    return arguments;
}

// What the reply's octet body holds, for the one command that answers with one.
void print_octet_body(const std::vector<uint8_t> &octets) {
    DebugStatus status;
    from_cdr(status, octets);
    const char *names[] = {"WORKING", "PAUSED", "BREAKPOINT"};
    // Indexes the names by the enumerator's number, so their order must follow the type's. The
    // cast to an unsigned type turns a negative value into a huge one, so the single check against
    // 3 covers both ends: 2 prints BREAKPOINT, 3 prints "unknown".
    const auto index = static_cast<size_t>(status.status());
    std::printf("status: %s\n", index < 3 ? names[index] : "unknown");
}

int send(const Arguments &arguments) {
    ROUTERRemoteConfigClient *client =
        ROUTERRemoteConfigClient_new(arguments.domain, arguments.timeout);
    if (client == nullptr) {
        std::fprintf(stderr, "qelrecordingadmin: cannot join domain %d\n", arguments.domain);
        return 2;
    }
    // A steady clock, so setting the system time does not move the deadline. The largest timeout,
    // 2147483647 seconds, is about 2.1e18 nanoseconds and still fits a 64-bit count.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(arguments.timeout);
    // Ends on a match or at the deadline without telling which: the request is attempted either
    // way, and a missing service shows up as a missing reply. With a timeout of 0 it does not
    // sleep at all.
    while (!ROUTERRemoteConfigClient_hasMatchingServer(client) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    QEL_Service_Admin_CommandRequest request;
    QEL_Service_Admin_CommandRequest_initialize(&request);
    QEL_RoutingServiceAdminSupport_setAction(&request, arguments.action);
    DDS_String_replace(&request.resource_identifier, arguments.resource.c_str());
    DDS_String_replace(&request.string_body, arguments.body.c_str());
    const auto length = static_cast<DDS_Long>(arguments.octets.size());
    DDS_OctetSeq_ensure_length(&request.octet_body, length, length);
    // With no octets there is nothing to copy, and neither buffer pointer need be valid.
    if (length > 0) {
        std::memcpy(DDS_OctetSeq_get_contiguous_buffer(&request.octet_body),
                    arguments.octets.data(), arguments.octets.size());
    }
    QEL_Service_Admin_CommandReply reply;
    QEL_Service_Admin_CommandReply_initialize(&reply);
    // Stands unless a reply arrives, which sets 0 or 1 below.
    int result = 2;
    if (!ROUTERRemoteConfigClient_sendCommandRequest(client, &reply, arguments.service.c_str(),
                                                     &request, 0)) {
        std::fprintf(stderr, "qelrecordingadmin: no reply from service \"%s\"\n",
                     arguments.service.c_str());
    } else {
        const bool ok = reply.retcode == QEL_Service_Admin_OK_RETCODE;
        std::printf("%s: %s\n", ok ? "OK" : "ERROR",
                    reply.string_body != nullptr ? reply.string_body : "");
        const DDS_Octet *octets = DDS_OctetSeq_get_contiguous_buffer(&reply.octet_body);
        // Octets are decoded as a status only from an OK reply; they are copied out of the reply,
        // so this must come before it is finalized.
        if (ok && DDS_OctetSeq_get_length(&reply.octet_body) > 0) {
            print_octet_body(
                std::vector<uint8_t>(octets, octets + DDS_OctetSeq_get_length(&reply.octet_body)));
        }
        result = ok ? 0 : 1;
    }
    QEL_Service_Admin_CommandReply_finalize(&reply);
    QEL_Service_Admin_CommandRequest_finalize(&request);
    ROUTERRemoteConfigClient_delete(client);
    return result;
}

} // namespace

int main(int argc, char **argv) {
    // Tested before parse, which would refuse a single argument; requested help goes to stdout
    // with status 0, while a refused command line gets the same text on stderr.
    if (argc == 2 && (std::strcmp(argv[1], "-help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    Arguments arguments;
    try {
        arguments = parse(argc, argv);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "qelrecordingadmin: %s\n%s", error.what(), USAGE);
        return 2;
    }
    // Apart from the parsing above, so that a failure while sending prints its message without the
    // usage text.
    try {
        return send(arguments);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "qelrecordingadmin: %s\n", error.what());
        return 2;
    }
}
