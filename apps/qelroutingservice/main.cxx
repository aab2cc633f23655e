// The routing engine's host: parses the command line into a property record, creates and starts
// the engine, waits for SIGINT, SIGTERM or SIGHUP, then stops and deletes it.
#include "RoutingHeapSnapshots.hpp"
#include "StopSignals.hpp"
#include "qel/Version.h"
#include "qel/routing/RoutingService.h"
#include "qel/routing/RoutingServiceAdmin.h"
#include "router/config/Utils.h"
#include "xml/Parser.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <strings.h>
#include <unistd.h>

namespace {

constexpr const char *PROGRAM = "qelroutingservice";

const char *const HELP =
    "qelroutingservice usage:\n"
    "    -appName <string>              Application name (default: the -cfgName value)\n"
    "    -cfgFile <file(s)>             Semicolon-separated list of configuration files\n"
    "    -cfgName <string>              Name of the <routing_service> to run\n"
    "    -domainIdBase <int>            Added to every domain id of the configuration\n"
    "    -D<name>=<value>               Defines a configuration variable\n"
    "    -heapSnapshotDir <dir>         Directory of heap snapshots, named\n"
    "                                   QEL_heap_qelroutingservice_<processId>_<index>.log\n"
    "                                   (default: the working directory)\n"
    "    -heapSnapshotPeriod <sec>      Heap snapshot period; 0 disables them (default)\n"
    "    -identifyExecution             Appends the host name and process id to the name\n"
    "    -ignoreXsdValidation           Loads the configuration without schema validation\n"
    "    -pluginSearchPath <dir>        Directory searched for plug-in libraries\n"
    "    -remoteAdministrationDomainId <int>  Enables remote administration on that domain\n"
    "    -remoteMonitoringDomainId <int>      Enables monitoring on that domain\n"
    "    -skipDefaultFiles              Does not load the default configuration files\n"
    "    -verbosity <level>             0 (silent) to 6, or <service_level>[:<dds_level>]\n"
    "                                   with SILENT, ERROR, WARN, LOCAL, REMOTE, ALL\n"
    "    -help, --help                  Prints this text\n"
    "    -version, --version            Prints the version\n"
    "Exit status: 0 when stopped by a signal or a remote shutdown, 1 when the service fails,\n"
    "2 for a bad command line.\n";

// What the command line sets: `property` is handed to the engine, the rest is used by this host
// alone. The two Given flags make a second -domainIdBase or -appName an error, whereas a repeated
// -cfgFile or -cfgName replaces the earlier value.
struct Options {
    QEL_RoutingServiceProperty property{};
    bool help = false;
    bool version = false;
    long heapSnapshotPeriod = 0;
    std::string heapSnapshotDir = ".";
    bool domainIdBaseGiven = false;
    bool appNameGiven = false;
};

// Thrown for a command line that cannot be run. main prints the text followed by ". Try -help" and
// exits with USAGE, so the messages carry no full stop of their own.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The argument equals the option, or is a prefix of it at least `minimum` characters long.
bool relaxedMatch(const char *argument, const char *option, size_t minimum = 2) {
    const size_t length = std::strlen(argument);
    if (length == 0 || std::strlen(option) < length) {
        return false;
    }
    // Comparing at least `minimum` characters makes a short argument fail on its terminating null:
    // with a minimum of 5, "-ver" differs from "-verbosity" at the fifth character, while "-verb"
    // matches.
    return std::strncmp(argument, option, std::max(length, minimum)) == 0;
}

long toInteger(const char *option, const char *value) {
    char *end = nullptr;
    // strtoll reports an overflow through errno and does not reset it on success, so a stale value
    // would look like a failure.
    errno = 0;
    const long long parsed = std::strtoll(value, &end, 10);
    // The whole text must be a number: "" leaves `end` at `value`, and "12x" leaves it on the x.
    // Holding the result to 32 bits keeps the cast to long exact on platforms where long has no
    // more than that.
    if (errno != 0 || end == value || *end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX) {
        throw UsageError(std::string("numeric conversion failure: ") + option);
    }
    return static_cast<long>(parsed);
}

// Moves `index` onto the value, so that the loop in parse steps over it next. The value is taken
// as it stands, even when it begins with a dash: "-cfgName -help" names a service "-help".
const char *valueOf(int argc, char **argv, int &index, const char *option) {
    if (index + 1 >= argc) {
        throw UsageError(std::string("missing argument for ") + option);
    }
    return argv[++index];
}

// Gives the mask of a level name in any letter case; an unknown or empty name throws. `which`
// tells the two halves of the option apart in the message.
int verbosityByName(const std::string &name, const char *which) {
    static const struct {
        const char *name;
        int mask;
    } names[] = {{"SILENT", 0}, {"ERROR", 3},   {"WARN", 7},
                 {"LOCAL", 15}, {"REMOTE", 31}, {"ALL", 63}};
    for (const auto &entry : names) {
        if (strcasecmp(entry.name, name.c_str()) == 0) {
            return entry.mask;
        }
    }
    throw UsageError(std::string("Unrecognized ") + which +
                     " verbosity value, must be one of {SILENT,ERROR,WARN,LOCAL,REMOTE,ALL}");
}

// Takes either one number, which sets both verbosities from the tables, or names: "3" gives 15 for
// the service and 3 for DDS, and "WARN:ERROR" gives 7 and 3. Text that is not wholly a number is
// read as names.
void setVerbosity(QEL_RoutingServiceProperty &property, const char *value) {
    char *end = nullptr;
    const long level = std::strtol(value, &end, 10);
    if (end != value && *end == '\0') {
        static const int service[] = {0, 3, 7, 15, 31, 63, 191};
        static const int dds[] = {0, 3, 3, 3, 7, 7, 31};
        if (level < 0) {
            throw UsageError("value out of range: -verbosity");
        }
        // Levels above 6 count as 6, which keeps the index inside the seven entries of each table.
        const long clamped = level > 6 ? 6 : level;
        property.service_verbosity = service[clamped];
        property.dds_verbosity = dds[clamped];
        return;
    }
    const std::string text = value;
    const size_t colon = text.find(':');
    property.service_verbosity = verbosityByName(text.substr(0, colon), "service");
    // Without a colon the DDS verbosity keeps the value it had. With one, a name must follow:
    // "WARN:" is refused.
    if (colon != std::string::npos) {
        property.dds_verbosity = verbosityByName(text.substr(colon + 1), "dds");
    }
}

// Gives the field its own copy of `value`, so that a repeated option leaves its last value. The
// old string is freed first, so `value` must not point into it; the callers pass text from argv.
void replace(char *&field, const char *value) {
    DDS_String_free(field);
    field = DDS_String_dup(value);
}

// Fills `options` from left to right and throws UsageError at the first bad argument, leaving the
// earlier ones applied. main must have initialized the property before, since strings in it are
// freed and replaced here.
void parse(Options &options, int argc, char **argv) {
    QEL_RoutingServiceProperty &property = options.property;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (arg[0] == '\0') {
            throw UsageError("invalid argument");
        }
        // The first branch that matches wins, so the order decides what an abbreviation means:
        // "-h" and "-he" are -help, "-v" and "-ver" are -version. Parsing goes on after either, so
        // "-help -bogus" is still an error.
        if (relaxedMatch(arg, "-help") || std::strcmp(arg, "--help") == 0) {
            options.help = true;
        } else if (relaxedMatch(arg, "-version") || std::strcmp(arg, "--version") == 0) {
            options.version = true;
        } else if (relaxedMatch(arg, "-domainIdBase")) {
            if (options.domainIdBaseGiven) {
                throw UsageError("-domainIdBase already initialized");
            }
            // A negative base is accepted, unlike the two remote domain ids below.
            property.domain_id_base = toInteger(arg, valueOf(argc, argv, i, "-domainIdBase"));
            options.domainIdBaseGiven = true;
        } else if (relaxedMatch(arg, "-verbosity", 5)) {
            setVerbosity(property, valueOf(argc, argv, i, "-verbosity"));
        } else if (std::strcmp(arg, "-cfgFile") == 0) {
            replace(property.cfg_file, valueOf(argc, argv, i, "-cfgFile"));
        } else if (std::strcmp(arg, "-cfgName") == 0) {
            replace(property.service_name, valueOf(argc, argv, i, "-cfgName"));
        } else if (relaxedMatch(arg, "-remoteAdministrationDomainId")) {
            const long id = toInteger(arg, valueOf(argc, argv, i, arg));
            if (id < 0) {
                throw UsageError("argument for '-remoteAdministrationDomainId' cannot be negative");
            }
            property.administration_domain_id = id;
            // Besides turning administration on, this lets main start the engine without a
            // -cfgName.
            property.enable_administration = 1;
        } else if (std::strncmp(arg, "-D", 2) == 0) {
            // Splits at the first '=', so the value may hold more of them: "-DA=b=c" sets A to
            // "b=c".
            const char *equals = std::strchr(arg + 2, '=');
            if (equals == nullptr) {
                throw UsageError("invalid syntax for variable; expected '='");
            }
            const std::string name(arg + 2, static_cast<size_t>(equals - arg - 2));
            // A name already present is passed over without an error, so the first definition
            // holds: "-DA=1 -DA=2" leaves A at 1.
            if (QEL_RoutingServiceProperties_lookup_property(&property.user_environment,
                                                             name.c_str()) == nullptr &&
                !QEL_RoutingServiceProperties_add(&property.user_environment, name.c_str(),
                                                  equals + 1)) {
                throw UsageError("cannot add variable " + name);
            }
        } else if (relaxedMatch(arg, "-remoteMonitoringDomainId", 8)) {
            // An abbreviation must reach "-remoteM" to come here; the shorter "-remote" is taken
            // by the administration option above.
            const long id = toInteger(arg, valueOf(argc, argv, i, arg));
            if (id < 0) {
                throw UsageError("argument for '-remoteMonitoringDomainId' cannot be negative");
            }
            property.monitoring_domain_id = id;
            property.enable_monitoring = 1;
        } else if (relaxedMatch(arg, "-heapSnapshotDir", 14)) {
            // The minimum of 14 is the length of "-heapSnapshotD", the first prefix that differs
            // from -heapSnapshotPeriod; "-heapSnapshot" alone matches neither.
            options.heapSnapshotDir = valueOf(argc, argv, i, "-heapSnapshotDir");
        } else if (relaxedMatch(arg, "-heapSnapshotPeriod", 14)) {
            const long seconds = toInteger(arg, valueOf(argc, argv, i, "-heapSnapshotPeriod"));
            options.heapSnapshotPeriod = seconds < 0 ? 0 : seconds;
        } else if (relaxedMatch(arg, "-ignoreXsdValidation")) {
            property.enforce_xsd_validation = 0;
        } else if (relaxedMatch(arg, "-appName")) {
            if (options.appNameGiven) {
                throw UsageError("-appName already initialized");
            }
            replace(property.application_name, valueOf(argc, argv, i, "-appName"));
            options.appNameGiven = true;
        } else if (relaxedMatch(arg, "-identifyExecution")) {
            // "-i" goes to -ignoreXsdValidation above, so the shortest form that comes here is
            // "-id".
            property.identify_execution = 1;
        } else if (relaxedMatch(arg, "-skipDefaultFiles")) {
            property.skip_default_files = 1;
        } else if (relaxedMatch(arg, "-pluginSearchPath")) {
            replace(property.plugin_search_path, valueOf(argc, argv, i, "-pluginSearchPath"));
        } else {
            throw UsageError(std::string("unrecognized argument: ") + arg);
        }
    }
}

// A remote shutdown ends the wait for a signal in main, as Ctrl-C does.
void onRemoteShutdown(void *) {
    // The callback just raises the signal; stopping and deleting the engine stay with main, once
    // its wait returns.
    kill(getpid(), SIGTERM);
}

// Exit statuses: a failure of the service, and a command line it cannot run.
constexpr int FAILURE = 1;
constexpr int USAGE = 2;

int fail(const char *what, int status = FAILURE) {
    std::fprintf(stderr, "%s: %s\n", PROGRAM, what);
    return status;
}

// " with one of the routing_services of -cfgFile: <name> (<file>), ...", to say what -cfgName
// may select; "" when the files cannot be read (the parser has said why).
std::string configurationsOf(const char *files) {
    QELXMLUTILSObject *root = QELXMLUTILSParser_parseUrlGroupList(files);
    if (root == nullptr) {
        return "";
    }
    // The names are held in a string of their own before the document they are read from is freed.
    const std::string names = ROUTERUtils_describeConfigurations(root, "routing_service");
    QELXMLUTILSParser_freeDom(root);
    return " with one of the routing_services of -cfgFile: " + names;
}

// Snapshots are named after the host, as the recording service's are.
QEL_RoutingServiceHeapMonitorProperty heapMonitor(const Options &options) {
    // The result points into options.heapSnapshotDir, so `options` must outlive it. Seconds are
    // capped before the multiplication, which could overflow otherwise: 3000000 becomes 2147483,
    // giving 2147483000 ms, just within 32 bits.
    return {
        options.heapSnapshotDir.c_str(), PROGRAM,
        static_cast<DDS_Long>(std::min(options.heapSnapshotPeriod, long{INT32_MAX / 1000}) * 1000)};
}

} // namespace

int main(int argc, char **argv) {
    qel::host::StopSignals signals(PROGRAM);

    Options options;
    QEL_RoutingServiceProperty_initialize(&options.property);
    // Finalizes the property on every return below, including those for usage errors. The service
    // is deleted explicitly before main returns, so the property is still whole while the engine
    // exists.
    struct PropertyGuard {
        QEL_RoutingServiceProperty *property;
        ~PropertyGuard() { QEL_RoutingServiceProperty_finalize(property); }
    } guard{&options.property};
    try {
        parse(options, argc, argv);
    } catch (const UsageError &error) {
        std::fprintf(stderr, "%s: %s. Try -help\n", PROGRAM, error.what());
        return USAGE;
    }
    // Answered once the whole command line has been accepted; with both options given, the help
    // text is printed.
    if (options.help) {
        std::fputs(HELP, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("%s " QEL_VERSION_TEXT " (%s)\n", PROGRAM,
                    QEL_RoutingService_get_build_number_string());
        return 0;
    }
    // The engine needs a configuration to run or remote administration to be given one later. When
    // a -cfgFile was given, the message lists the names it offers.
    if (options.property.service_name == nullptr && !options.property.enable_administration) {
        const std::string text =
            "no service to run: give -cfgName" +
            (options.property.cfg_file != nullptr ? configurationsOf(options.property.cfg_file)
                                                  : std::string()) +
            "; or enable remote administration. Try -help";
        return fail(text.c_str(), USAGE);
    }
    const QEL_RoutingServiceHeapMonitorProperty heap = heapMonitor(options);
    // Checked before the engine is created, so a bad snapshot directory ends as a usage error with
    // nothing to undo.
    const std::string heapProblem =
        qel::apps::heapSnapshotDirProblem(heap.snapshot_period_millis, heap.output_dir);
    if (!heapProblem.empty()) {
        return fail((heapProblem + ". Try -help").c_str(), USAGE);
    }
    // Held in a local of main, so it lasts until main returns, after the service has been deleted.
    const qel::apps::HeapSnapshots snapshots = qel::apps::routingHeapSnapshots(heap);

    QEL_RoutingService *service = QEL_RoutingService_new(&options.property);
    if (service == nullptr) {
        return fail("cannot create the routing service (see the messages above)");
    }
    // The first member is null because onRemoteShutdown ignores its argument. The hook is
    // installed before the start, so that a shutdown command arriving as soon as the service runs
    // finds it in place.
    const QEL_RoutingServiceRemoteShutdownHook shutdownHook = {nullptr, onRemoteShutdown};
    if (!QEL_RoutingService_set_remote_shutdown_hook(service, &shutdownHook)) {
        // No guard owns the service, so each failure from here on deletes it before returning.
        QEL_RoutingService_delete(service);
        return fail("cannot install the remote shutdown hook");
    }
    if (!QEL_RoutingService_start(service)) {
        QEL_RoutingService_delete(service);
        return fail("cannot start the routing service (see the messages above)");
    }
    signals.running();
    std::printf("%s: service \"%s\" running; stop it with Ctrl-C\n", PROGRAM,
                options.property.service_name != nullptr ? options.property.service_name : "");
    // Output to a pipe or file is buffered in blocks; without the flush, a process watching for
    // this line might not see it until the service ends.
    std::fflush(stdout);

    signals.wait();
    // The result is kept rather than acted on at once, so that the service is deleted whether or
    // not the stop succeeded; a failed stop then gives exit status 1.
    const bool stopped = QEL_RoutingService_stop(service);
    QEL_RoutingService_delete(service);
    if (!stopped) {
        return fail("the routing service did not stop cleanly");
    }
    std::printf("%s: stopped\n", PROGRAM);
    return 0;
}
