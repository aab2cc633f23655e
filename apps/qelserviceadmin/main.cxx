// The administration client of the three services: sends one command to a named service over
// DDS, with the body its options describe, and prints the reply. The routing and recording
// services take get, update, create and delete on resources; the persistence service takes
// start, stop, status and shutdown on its own topics.
#include "ServiceAdmin.h"
#include "ServiceDirectory.hpp"

#include "log/Log.h"
#include "persistence/remoteConfig/RemoteConfigClient.h"
#include "qel/Version.h"
#include "qel/persistence/PersistenceRemoteConfig.h"
#include "qel/recording/RecordingServiceTypes.hpp"
#include "qel/routing/RemoteConfigClient.h"
#include "qel/routing/RoutingServiceAdmin.h"
#include "router/remoteConfig/AdminSupport.h"
#include "router/remoteConfig/RequestFile.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fnmatch.h>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace QEL::RecordingService;
using qel::serviceadmin::AnnouncedService;
using qel::serviceadmin::await_services;
using qel::serviceadmin::matched_services;
using qel::serviceadmin::names_of;

constexpr const char *PROGRAM = "qelserviceadmin";

constexpr const char *USAGE =
    "Usage: qelserviceadmin <get|update|create|delete> <resource> -service <name> [options]\n"
    "       qelserviceadmin <start|stop|status|shutdown> -service <name> [options]\n"
    "The first form administers a routing or recording service, the second a persistence\n"
    "service (its -service may be a pattern such as '*': each service it matches answers,\n"
    "after its name). The service's application name is its -appName, else its -cfgName.\n"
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

int no_service(const Arguments &arguments) {
    std::fprintf(stderr,
                 "%s: no service takes administration requests on domain %d (found none within "
                 "%d s): a service does with -remoteAdministrationDomainId %d\n",
                 PROGRAM, arguments.domain, arguments.timeout, arguments.domain);
    return FAILURE;
}

// Services are there, but none that the command is for.
int no_such_service(const Arguments &arguments, const std::vector<AnnouncedService> &services) {
    std::fprintf(stderr,
                 "%s: no service \"%s\" on domain %d: the services there are %s (their -appName, "
                 "else their -cfgName)\n",
                 PROGRAM, arguments.service.c_str(), arguments.domain, names_of(services).c_str());
    return FAILURE;
}

// The service of the name was there, but did not answer.
int no_reply(const Arguments &arguments, const std::string &service) {
    std::fprintf(stderr, "%s: no reply from service \"%s\" on domain %d within %d s\n", PROGRAM,
                 service.c_str(), arguments.domain, arguments.timeout);
    return FAILURE;
}

int cannot_join(const Arguments &arguments) {
    std::fprintf(stderr, "%s: cannot join domain %d\n", PROGRAM, arguments.domain);
    return FAILURE;
}

std::chrono::steady_clock::time_point deadline_of(const Arguments &arguments) {
    return std::chrono::steady_clock::now() + std::chrono::seconds(arguments.timeout);
}

// The service a resource path names, "/<kind>_services/<name>", or "" for a path that names
// none (a shortcut such as "/storage/...").
std::string service_resource_of(const std::string &resource) {
    const size_t kind_end = resource.find('/', 1);
    if (resource.empty() || resource[0] != '/' || kind_end == std::string::npos ||
        !resource.substr(1, kind_end - 1).ends_with("_services")) {
        return "";
    }
    return resource.substr(0, resource.find('/', kind_end + 1));
}

// Whether the service may hold the resource: a path of "/<kind>_services/<name>" is left
// unanswered by any service but that one.
bool may_hold(const AnnouncedService &service, const std::string &resource) {
    const std::string named = service_resource_of(resource);
    return named.empty() || service.resource.empty() || service.resource == named;
}

// The services of the name are there, but none holds the resource.
int no_such_resource(const Arguments &arguments, const std::vector<AnnouncedService> &addressed) {
    std::string theirs;
    for (const AnnouncedService &service : addressed) {
        theirs += (theirs.empty() ? "" : ", ") + service.resource;
    }
    std::fprintf(stderr,
                 "%s: no resource %s at service \"%s\" on domain %d: its resources are under %s\n",
                 PROGRAM, service_resource_of(arguments.resource).c_str(),
                 arguments.service.c_str(), arguments.domain, theirs.c_str());
    return FAILURE;
}

// The reply's text as one block: the service's messages end with a line break of their own.
std::string reply_text(const char *body) {
    std::string text = body != nullptr ? body : "";
    text.erase(text.find_last_not_of("\r\n") + 1);
    return text;
}

// For the length of a send: the client libraries log a reply that does not come as their own
// failure, in lines of their insides; the tool tells it in its own.
class QuietClients {
public:
    QuietClients()
        : routing_(QELLog_getVerbosity(QEL_LOG_FACILITY_ROUTING_SERVICE)),
          persistence_(QELLog_getVerbosity(QEL_LOG_FACILITY_PERSISTENCE_SERVICE)) {
        QELLog_setVerbosity(QEL_LOG_FACILITY_ROUTING_SERVICE, QEL_LOG_VERBOSITY_SILENT);
        QELLog_setVerbosity(QEL_LOG_FACILITY_PERSISTENCE_SERVICE, QEL_LOG_VERBOSITY_SILENT);
    }
    ~QuietClients() {
        QELLog_setVerbosity(QEL_LOG_FACILITY_ROUTING_SERVICE, routing_);
        QELLog_setVerbosity(QEL_LOG_FACILITY_PERSISTENCE_SERVICE, persistence_);
    }
    QuietClients(const QuietClients &) = delete;
    QuietClients &operator=(const QuietClients &) = delete;

private:
    unsigned int routing_;
    unsigned int persistence_;
};

// A "file://" body is read by the client as it sends; a file it cannot read is told here, with
// its reason, rather than taken for a reply that did not come.
bool body_file_readable(const std::string &body) {
    if (QEL_RoutingServiceAdminSupport_getSchemeKind(body.c_str()) !=
        QEL_SERVICE_ADMIN_SCHEME_FILE) {
        return true;
    }
    std::string content;
    return qel::router::readRequestFile(QEL_RoutingServiceAdminSupport_getBodyContent(body.c_str()),
                                        content);
}

// Sends the request to the service and prints its reply.
int request_and_print(ROUTERRemoteConfigClient *client, const Arguments &arguments) {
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
    const auto send = [&] {
        const QuietClients quiet;
        return ROUTERRemoteConfigClient_sendCommandRequest(
                   client, &reply, arguments.service.c_str(), &request, 0) != 0;
    };
    if (!body_file_readable(arguments.body)) {
        std::fprintf(stderr, "%s: cannot read the body's file (%s)\n", PROGRAM,
                     arguments.body.c_str());
    } else if (!send()) {
        result = no_reply(arguments, arguments.service);
    } else {
        const bool ok = reply.retcode == QEL_Service_Admin_OK_RETCODE;
        std::printf("%s: %s\n", ok ? "OK" : "ERROR", reply_text(reply.string_body).c_str());
        const DDS_Octet *octets = DDS_OctetSeq_get_contiguous_buffer(&reply.octet_body);
        if (ok && DDS_OctetSeq_get_length(&reply.octet_body) > 0) {
            print_octet_body(
                std::vector<uint8_t>(octets, octets + DDS_OctetSeq_get_length(&reply.octet_body)));
        }
        result = ok ? 0 : FAILURE;
    }
    QEL_Service_Admin_CommandReply_finalize(&reply);
    QEL_Service_Admin_CommandRequest_finalize(&request);
    return result;
}

// Sends the persistence command to the services `target` names and prints the answer, after
// `label` when there is one.
int command_and_print(PERSISTENCERemoteConfigClient *client, const Arguments &arguments,
                      const std::string &target, const std::string &label) {
    using Send =
        int (*)(PERSISTENCERemoteConfigClient *, const char *, PERSISTENCERemoteConfigResult *);
    const std::map<PersistenceCommand, Send> sends = {
        {PersistenceCommand::START, PERSISTENCERemoteConfigClient_sendCommandStart},
        {PersistenceCommand::STOP, PERSISTENCERemoteConfigClient_sendCommandStop},
        {PersistenceCommand::STATUS, PERSISTENCERemoteConfigClient_sendCommandStatus},
        {PersistenceCommand::SHUTDOWN, PERSISTENCERemoteConfigClient_sendCommandShutdown}};
    PERSISTENCERemoteConfigResult result{};
    const auto send = [&] {
        const QuietClients quiet;
        return sends.at(arguments.persistence)(client, target.c_str(), &result) != 0;
    };
    if (!send()) {
        // A refusal before sending says why; otherwise no answer came.
        if (result.message[0] != '\0') {
            std::fprintf(stderr, "%s: %s\n", PROGRAM, result.message);
            return FAILURE;
        }
        return no_reply(arguments, label.empty() ? arguments.service : label);
    }
    std::printf("%s%s%s: %s\n", label.c_str(), label.empty() ? "" : ": ",
                result.retCode == 0 ? "OK" : "ERROR", reply_text(result.message).c_str());
    return result.retCode == 0 ? 0 : FAILURE;
}

// A routing or recording service's request and reply.
int send_request(const Arguments &arguments) {
    ROUTERRemoteConfigClient *client =
        ROUTERRemoteConfigClient_new(arguments.domain, arguments.timeout);
    if (client == nullptr) {
        return cannot_join(arguments);
    }
    QEL_RoutingServiceAdminRequester *requester = ROUTERRemoteConfigClient_getRequester(client);
    DDS_DataWriter *writer = DDS_Requester_get_request_datawriter(requester->_requester);
    // A service that announces no name may be the one.
    const auto addressed_to = [&](const AnnouncedService &service) {
        return service.name.empty() || service.name == arguments.service;
    };
    const std::vector<AnnouncedService> services = await_services(
        [writer] {
            return matched_services(writer, QEL_SERVICE_ADMIN_APPLICATION_NAME_PROPERTY,
                                    QEL_SERVICE_ADMIN_RESOURCE_PROPERTY);
        },
        [requester](size_t count) {
            return ROUTERRemoteConfigClient_hasMatchingServerI(requester,
                                                               static_cast<DDS_Long>(count)) != 0;
        },
        [&](const AnnouncedService &service) {
            return addressed_to(service) && may_hold(service, arguments.resource);
        },
        deadline_of(arguments));
    std::vector<AnnouncedService> addressed;
    std::copy_if(services.begin(), services.end(), std::back_inserter(addressed), addressed_to);
    int result = FAILURE;
    if (ROUTERRemoteConfigClient_hasMatchingServer(client) == 0) {
        result = no_service(arguments);
    } else if (addressed.empty()) {
        result = no_such_service(arguments, services);
    } else if (std::none_of(addressed.begin(), addressed.end(), [&](const auto &service) {
                   return may_hold(service, arguments.resource);
               })) {
        result = no_such_resource(arguments, addressed);
    } else {
        result = request_and_print(client, arguments);
    }
    ROUTERRemoteConfigClient_delete(client);
    return result;
}

// "*", "?", "[" and "\" stand for themselves in the name.
std::string escaped(const std::string &name) {
    std::string text;
    for (const char c : name) {
        if (std::strchr("*?[]\\", c) != nullptr) {
            text += '\\';
        }
        text += c;
    }
    return text;
}

// A persistence service's command to each service that -service names or matches (it may be a
// pattern): each is addressed by its own name, so that each answer is known by its service.
int send_command(const Arguments &arguments) {
    PERSISTENCERemoteConfigClient *client =
        PERSISTENCERemoteConfigClient_new(arguments.domain, arguments.timeout);
    if (client == nullptr) {
        return cannot_join(arguments);
    }
    const std::string &target = arguments.service;
    const auto addressed_to = [&](const AnnouncedService &service) {
        return service.name.empty() || service.name == target ||
               fnmatch(target.c_str(), service.name.c_str(), 0) == 0;
    };
    // A pattern is for every service it matches, so all of them are waited for.
    const bool pattern = target.find_first_of("*?[\\") != std::string::npos;
    const std::vector<AnnouncedService> services = await_services(
        [client] {
            return matched_services(client->writer, PERSISTENCE_REMOTE_CONFIG_SERVICE_NAME_PROPERTY,
                                    nullptr);
        },
        [client](size_t count) {
            return PERSISTENCERemoteConfigClient_getMatchedSubscriptionCount(client) >=
                       static_cast<int>(count) &&
                   PERSISTENCERemoteConfigClient_getMatchedPublicationCount(client) >=
                       static_cast<int>(count);
        },
        [&](const AnnouncedService &service) { return !pattern && addressed_to(service); },
        deadline_of(arguments));
    std::vector<AnnouncedService> addressed;
    std::copy_if(services.begin(), services.end(), std::back_inserter(addressed), addressed_to);
    int status = 0;
    if (services.empty()) {
        status = no_service(arguments);
    } else if (addressed.empty()) {
        status = no_such_service(arguments, services);
    } else if (std::any_of(addressed.begin(), addressed.end(),
                           [](const AnnouncedService &service) { return service.name.empty(); })) {
        // A service of no name is reached by the name as given; the first answer is printed.
        status = command_and_print(client, arguments, target, "");
    } else {
        // The name of each answering service is printed unless it is the one asked for.
        const bool named = addressed.size() > 1 || addressed.front().name != target;
        for (const AnnouncedService &service : addressed) {
            if (command_and_print(client, arguments, escaped(service.name),
                                  named ? service.name : "") != 0) {
                status = FAILURE;
            }
        }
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
