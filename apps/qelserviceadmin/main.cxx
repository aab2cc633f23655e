// The administration client of the three services: sends one command to a named service over
// DDS, with the body its options describe, and prints the reply. The routing and recording
// services take get, update, create and delete on resources; the persistence service takes
// start, stop, status and shutdown on its own topics.
#include "ServiceAdmin.h"

#include "qel/Version.h"
#include "qel/persistence/PersistenceRemoteConfig.h"
#include "qel/recording/RecordingServiceTypes.hpp"
#include "qel/routing/RemoteConfigClient.h"
#include "qel/routing/RoutingServiceAdmin.h"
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

constexpr const char *PROGRAM = "qelserviceadmin";

constexpr const char *USAGE =
    "Usage: qelserviceadmin <get|update|create|delete> <resource> -service <name> [options]\n"
    "       qelserviceadmin <start|stop|status|shutdown> -service <name> [options]\n"
    "The first form administers a routing or recording service, the second a persistence\n"
    "service (its -service may be a pattern such as '*'). The service's application name\n"
    "is its -appName, else its -cfgName.\n"
    "  -domainId <id>            administration domain (default 0): the service's\n"
    "                            -remoteAdministrationDomainId\n"
    "  -timeout <seconds>        wait for the service and its reply (default 10)\n"
    "  -body <text>              string body: XML (<input>...</input>), file://<path> of\n"
    "                            an XML file, a state (paused, running, enabled, disabled),\n"
    "                            a rate, a timestamp or a tag\n"
    "  -tag <name> [-offset <seconds>] [-description <text>]\n"
    "                            tag_timestamp parameters\n"
    "  -timestamp <nanoseconds>  jump target (current_timestamp)\n"
    "  -breakpoint <nanoseconds> | -breakpointTag <name> [-label <label>]\n"
    "                            breakpoint parameters\n"
    "  -continueOffset <nanoseconds> | -slices <count>\n"
    "                            continue parameters\n"
    "  -help, --help             prints this text\n"
    "  -version, --version       prints the version\n"
    "Examples:\n"
    "  qelserviceadmin get /routing_services/example -service example\n"
    "  qelserviceadmin update /routing_services/example/domain_routes/DomainRoute/sessions/"
    "Session/routes/R/state -service example -body paused\n"
    "  qelserviceadmin update /storage/sqlite:rollover -service rec\n"
    "  qelserviceadmin update /playback/rate -service rep -body 2\n"
    "  qelserviceadmin status -service '*'\n"
    "Exit status: 0 for an OK reply, 1 for an error reply or none, 2 for a bad command line.\n"
    "docs/routing.md, docs/recording.md and docs/persistence.md list the resources.\n";

// The persistence service's commands, which name no resource.
enum class PersistenceCommand { NONE, START, STOP, STATUS, SHUTDOWN };

struct Arguments {
    int action = -1;
    PersistenceCommand persistence = PersistenceCommand::NONE;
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
    size_t used = 0;
    try {
        const auto value = convert(text, &used);
        if (used == text.size()) {
            return value;
        }
    } catch (const std::logic_error &) {
        // Named below.
    }
    throw std::invalid_argument(option + " takes a number, not '" + text + "'");
}

int64_t integer(const std::string &option, const std::string &text) {
    return number(option, text, [](const std::string &t, size_t *used) {
        return static_cast<int64_t>(std::stoll(t, used));
    });
}

// An integer option that must lie within [lowest, highest]: a value beyond would wrap silently.
int bounded(const std::string &option, const std::string &text, int64_t lowest, int64_t highest) {
    const int64_t value = integer(option, text);
    if (value < lowest || value > highest) {
        throw std::invalid_argument(option + " must be between " + std::to_string(lowest) +
                                    " and " + std::to_string(highest) + ", not " + text);
    }
    return static_cast<int>(value);
}

// The octet body the body options describe; empty when none is given.
std::vector<uint8_t> octet_body(const std::map<std::string, std::string> &options) {
    const auto has = [&](const char *name) { return options.count(name) > 0; };
    const auto at = [&](const char *name) { return options.at(name); };
    if (has("-tag")) {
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
        if (has("-breakpointTag")) {
            value.tag_name(at("-breakpointTag"));
        } else {
            value.timestamp_nanos(integer("-breakpoint", at("-breakpoint")));
        }
        std::optional<std::string> label;
        if (has("-label")) {
            label = at("-label");
        }
        return to_cdr(BreakpointParams(label, value));
    }
    if (has("-continueOffset") || has("-slices")) {
        ContinueUnion value;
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
    if (argc < 2) {
        throw std::invalid_argument("a command is required");
    }
    const std::map<std::string, int> actions = {{"create", QEL_Service_Admin_CREATE_ACTION},
                                                {"get", QEL_Service_Admin_GET_ACTION},
                                                {"update", QEL_Service_Admin_UPDATE_ACTION},
                                                {"delete", QEL_Service_Admin_DELETE_ACTION}};
    const std::map<std::string, PersistenceCommand> commands = {
        {"start", PersistenceCommand::START},
        {"stop", PersistenceCommand::STOP},
        {"status", PersistenceCommand::STATUS},
        {"shutdown", PersistenceCommand::SHUTDOWN}};
    Arguments arguments;
    int first = 2;
    const auto action = actions.find(argv[1]);
    const auto command = commands.find(argv[1]);
    if (action != actions.end()) {
        if (argc < 3) {
            throw std::invalid_argument(std::string(argv[1]) + " needs a resource");
        }
        arguments.action = action->second;
        arguments.resource = argv[2];
        first = 3;
    } else if (command != commands.end()) {
        arguments.persistence = command->second;
    } else {
        throw std::invalid_argument(std::string("unknown command '") + argv[1] + "'");
    }
    const std::vector<std::string> known = {
        "-service", "-domainId",       "-timeout",   "-body",       "-tag",
        "-offset",  "-description",    "-timestamp", "-breakpoint", "-breakpointTag",
        "-label",   "-continueOffset", "-slices"};
    std::map<std::string, std::string> options;
    for (int i = first; i < argc; i += 2) {
        const std::string option = argv[i];
        if (std::find(known.begin(), known.end(), option) == known.end()) {
            throw std::invalid_argument("unknown option '" + option + "'");
        }
        if (i + 1 >= argc) {
            throw std::invalid_argument(option + " needs a value");
        }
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
    const auto index = static_cast<size_t>(status.status());
    std::printf("status: %s\n", index < 3 ? names[index] : "unknown");
}

// Exit statuses: an error reply or none, and a command line that cannot be sent.
constexpr int FAILURE = 1;
constexpr int USAGE_ERROR = 2;

// Whether, within the timeout, a service's endpoints have matched ours. A request is sent only
// then: its reply is waited for the timeout again, which without a service would only double
// the wait.
template <typename Matched> bool await_service(Matched matched, int timeout) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
    while (!matched()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

int no_service(const Arguments &arguments) {
    std::fprintf(stderr,
                 "%s: no service takes administration requests on domain %d (found none within "
                 "%d s): a service does with -remoteAdministrationDomainId %d\n",
                 PROGRAM, arguments.domain, arguments.timeout, arguments.domain);
    return FAILURE;
}

// The service a resource path names ("/routing_services/<name>/..."), or "" for another path.
std::string service_of_resource(const std::string &resource) {
    const size_t kind_end = resource.find('/', 1);
    if (resource.empty() || resource[0] != '/' || kind_end == std::string::npos) {
        return "";
    }
    return resource.substr(kind_end + 1, resource.find('/', kind_end + 1) - kind_end - 1);
}

// Services are there, but none of the name answered. A service also leaves unanswered a path
// that names another service, which the tool cannot tell from a service with another
// application name: it says so when the two names differ.
int no_reply(const Arguments &arguments) {
    const std::string named = service_of_resource(arguments.resource);
    const std::string hint =
        named.empty() || named == arguments.service
            ? ""
            : "; or the resource names the service \"" + named +
                  "\", and a service answers for its own configuration name only";
    std::fprintf(stderr,
                 "%s: no reply from service \"%s\" on domain %d within %d s: no service of that "
                 "name (its -appName, else its -cfgName) answered%s\n",
                 PROGRAM, arguments.service.c_str(), arguments.domain, arguments.timeout,
                 hint.c_str());
    return FAILURE;
}

int cannot_join(const Arguments &arguments) {
    std::fprintf(stderr, "%s: cannot join domain %d\n", PROGRAM, arguments.domain);
    return FAILURE;
}

// A routing or recording service's request and reply.
int send_request(const Arguments &arguments) {
    ROUTERRemoteConfigClient *client =
        ROUTERRemoteConfigClient_new(arguments.domain, arguments.timeout);
    if (client == nullptr) {
        return cannot_join(arguments);
    }
    if (!await_service([client] { return ROUTERRemoteConfigClient_hasMatchingServer(client) != 0; },
                       arguments.timeout)) {
        ROUTERRemoteConfigClient_delete(client);
        return no_service(arguments);
    }
    QEL_Service_Admin_CommandRequest request;
    QEL_Service_Admin_CommandRequest_initialize(&request);
    QEL_RoutingServiceAdminSupport_setAction(&request, arguments.action);
    DDS_String_replace(&request.resource_identifier, arguments.resource.c_str());
    DDS_String_replace(&request.string_body, arguments.body.c_str());
    const auto length = static_cast<DDS_Long>(arguments.octets.size());
    DDS_OctetSeq_ensure_length(&request.octet_body, length, length);
    if (length > 0) {
        std::memcpy(DDS_OctetSeq_get_contiguous_buffer(&request.octet_body),
                    arguments.octets.data(), arguments.octets.size());
    }
    QEL_Service_Admin_CommandReply reply;
    QEL_Service_Admin_CommandReply_initialize(&reply);
    int result = FAILURE;
    if (!ROUTERRemoteConfigClient_sendCommandRequest(client, &reply, arguments.service.c_str(),
                                                     &request, 0)) {
        result = no_reply(arguments);
    } else {
        const bool ok = reply.retcode == QEL_Service_Admin_OK_RETCODE;
        std::printf("%s: %s\n", ok ? "OK" : "ERROR",
                    reply.string_body != nullptr ? reply.string_body : "");
        const DDS_Octet *octets = DDS_OctetSeq_get_contiguous_buffer(&reply.octet_body);
        if (ok && DDS_OctetSeq_get_length(&reply.octet_body) > 0) {
            print_octet_body(
                std::vector<uint8_t>(octets, octets + DDS_OctetSeq_get_length(&reply.octet_body)));
        }
        result = ok ? 0 : FAILURE;
    }
    QEL_Service_Admin_CommandReply_finalize(&reply);
    QEL_Service_Admin_CommandRequest_finalize(&request);
    ROUTERRemoteConfigClient_delete(client);
    return result;
}

// A persistence service's command and response.
int send_command(const Arguments &arguments) {
    PERSISTENCERemoteConfigClient *client =
        PERSISTENCERemoteConfigClient_new(arguments.domain, arguments.timeout);
    if (client == nullptr) {
        return cannot_join(arguments);
    }
    if (!await_service(
            [client] {
                return PERSISTENCERemoteConfigClient_getMatchedSubscriptionCount(client) > 0 &&
                       PERSISTENCERemoteConfigClient_getMatchedPublicationCount(client) > 0;
            },
            arguments.timeout)) {
        PERSISTENCERemoteConfigClient_delete(client);
        return no_service(arguments);
    }
    using Send =
        int (*)(PERSISTENCERemoteConfigClient *, const char *, PERSISTENCERemoteConfigResult *);
    const std::map<PersistenceCommand, Send> sends = {
        {PersistenceCommand::START, PERSISTENCERemoteConfigClient_sendCommandStart},
        {PersistenceCommand::STOP, PERSISTENCERemoteConfigClient_sendCommandStop},
        {PersistenceCommand::STATUS, PERSISTENCERemoteConfigClient_sendCommandStatus},
        {PersistenceCommand::SHUTDOWN, PERSISTENCERemoteConfigClient_sendCommandShutdown}};
    PERSISTENCERemoteConfigResult result{};
    int status = FAILURE;
    if (!sends.at(arguments.persistence)(client, arguments.service.c_str(), &result)) {
        // A refusal before sending says why; otherwise no answer came.
        if (result.message[0] != '\0') {
            std::fprintf(stderr, "%s: %s\n", PROGRAM, result.message);
        } else {
            no_reply(arguments);
        }
    } else {
        std::printf("%s: %s\n", result.retCode == 0 ? "OK" : "ERROR", result.message);
        status = result.retCode == 0 ? 0 : FAILURE;
    }
    PERSISTENCERemoteConfigClient_delete(client);
    return status;
}

bool is(const char *argument, const char *single, const char *gnu) {
    return std::strcmp(argument, single) == 0 || std::strcmp(argument, gnu) == 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 2 && (is(argv[1], "-help", "--help") || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (argc == 2 && is(argv[1], "-version", "--version")) {
        std::printf("%s " QEL_VERSION_TEXT " (%s)\n", PROGRAM,
                    QEL_RoutingService_get_build_number_string());
        return 0;
    }
    Arguments arguments;
    try {
        arguments = parse(argc, argv);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s: %s. Try -help\n", PROGRAM, error.what());
        return USAGE_ERROR;
    }
    try {
        return arguments.persistence == PersistenceCommand::NONE ? send_request(arguments)
                                                                 : send_command(arguments);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s: %s\n", PROGRAM, error.what());
        return FAILURE;
    }
}
