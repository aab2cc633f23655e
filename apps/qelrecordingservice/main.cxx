// The recording service's host: parses the command line; upgrades a configuration file
// (xmlconvert) or indexes a recording (index) itself; otherwise runs a record, replay or
// converter service until SIGINT, SIGTERM, SIGHUP or a remote shutdown, then stops and deletes it.
#include "RoutingHeapSnapshots.hpp"
#include "StopSignals.hpp"
#include "log/Log.h"
#include "qel/Version.h"
#include "qel/recording/Logger.hpp"
#include "qel/recording/RecordingServiceImpl.hpp"
#include "qel/routing/RoutingServiceAdmin.h"
#include "recorder/config/XmlSupport.hpp"
#include "recorder/serviceLib/ApplicationProperty.hpp"
#include "recorder/storage/filesets/InputFileSet.hpp"
#include "router/config/Utils.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

using qel::recording::ApplicationRoleKind;
using qel::recording::IndexerModeKind;
using qel::recording::ServiceProperty;
using qel::recording::service::ApplicationProperty;

using qel::recording::config::XmlSupport;
using qel::recording::service::PROGRAM_NAME;

// A command line that cannot be run as it stands.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Exit statuses: a failure of the work, and a command line it cannot run.
constexpr int FAILURE = 1;
constexpr int USAGE = 2;

int fail(const std::string &what, int status = FAILURE) {
    std::fprintf(stderr, "%s: %s\n", PROGRAM_NAME, what.c_str());
    return status;
}

// "<input without .xml>_converted.xml" unless an output file is given.
std::string converted_file_name(const ServiceProperty &property) {
    if (!property.output_cfg_file().empty()) {
        return property.output_cfg_file();
    }
    std::string input = property.cfg_file();
    const std::string extension = ".xml";
    if (input.size() > extension.size() &&
        input.compare(input.size() - extension.size(), extension.size(), extension) == 0) {
        input.resize(input.size() - extension.size());
    }
    return input + "_converted.xml";
}

// Written beside the target and renamed over it: a reader never sees half a file.
void write_atomically(const std::string &path, const char *text) {
    const std::string temporary = path + ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out) {
            std::remove(temporary.c_str());
            throw std::runtime_error("cannot write " + temporary);
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw std::runtime_error("cannot replace " + path);
    }
}

// The XML support's process-wide definitions, for as long as a file is read here.
struct XmlGlobals {
    XmlGlobals() { XmlSupport::initialize_globals(); }
    ~XmlGlobals() { XmlSupport::finalize_globals(); }
    XmlGlobals(const XmlGlobals &) = delete;
    XmlGlobals &operator=(const XmlGlobals &) = delete;
};

// Without -cfgName a role runs its shipped configuration "default". Files given with -cfgFile
// describe what the user wants run instead, so without -cfgName they are refused with the names
// they hold, rather than the shipped configuration running in their place.
void check_configuration_named(const ApplicationProperty &arguments) {
    ServiceProperty property = arguments.service_property();
    if (arguments.was_cfg_name_given() || property.cfg_file().empty()) {
        return;
    }
    property.ignore_default_files(true);
    const XmlGlobals globals;
    XmlSupport support(property);
    support.parse_and_process_config_files(property);
    const std::string tag = XmlSupport::entity_tag_name(qel::recording::config::EntityKind::SERVICE,
                                                        property.application_role());
    throw UsageError("-cfgFile needs -cfgName, the name of one of its " + tag +
                     "s: " + ROUTERUtils_describeConfigurations(support.xml_root(), tag.c_str()));
}

void check_heap_snapshot_dir(const QEL_RoutingServiceHeapMonitorProperty &heap) {
    const std::string problem =
        qel::apps::heapSnapshotDirProblem(heap.snapshot_period_millis, heap.output_dir);
    if (!problem.empty()) {
        throw UsageError(problem);
    }
}

int convert_xml(ServiceProperty property) {
    // Only the given file is upgraded, without the default files.
    property.ignore_default_files(true);
    const XmlGlobals globals;
    XmlSupport support(property);
    support.parse_and_process_config_files(property);
    const std::shared_ptr<char> text =
        XmlSupport::convert_xml_to_string(support.transform_to_recorder_xml().get());
    const std::string output = converted_file_name(property);
    write_atomically(output, text.get());
    std::printf("%s: wrote %s\n", PROGRAM_NAME, output.c_str());
    return 0;
}

int index_recording(const ServiceProperty &property) {
    const std::string &directory = property.db_directory();
    if (property.indexer_mode() == IndexerModeKind::SQLITE_INDEXING) {
        qel::recording::storage::filesets::add_recording_timestamp_indexes(directory);
        std::printf("%s: indexed the tables of %s by timestamp\n", PROGRAM_NAME, directory.c_str());
        return 0;
    }
    if (qel::recording::storage::filesets::build_recording_instance_index(directory)) {
        std::printf("%s: indexed the instances of %s\n", PROGRAM_NAME, directory.c_str());
    } else {
        std::printf("%s: %s already has an instance index\n", PROGRAM_NAME, directory.c_str());
    }
    return 0;
}

// A remote shutdown only wakes the main thread; the service is stopped and deleted there,
// never inside the engine's call.
void on_remote_shutdown() {
    kill(getpid(), SIGTERM);
}

int run_service(const ApplicationProperty &arguments, qel::host::StopSignals &signals) {
    using Forwarder = qel::routing::detail::ShutdownHookForwarder<void (*)()>;
    auto forwarder = std::make_unique<Forwarder>(&on_remote_shutdown);
    qel::recording::RecordingServiceImpl service(arguments.service_property(), forwarder.get());
    forwarder.release(); // the service owns it now

    {
        const qel::apps::HeapSnapshots snapshots =
            qel::apps::routingHeapSnapshots(arguments.heap_monitor_property());
        try {
            service.start();
        } catch (const std::exception &error) {
            // The engine's failure names its step; the service knows what it could not do.
            const std::string why = service.termination_failure();
            return fail(why.empty() ? error.what() : std::string(error.what()) + ": " + why);
        }
        signals.running();
        // A replay or a conversion ends by itself once its recording is read.
        const bool record = arguments.service_property().application_role() ==
                            ApplicationRoleKind::RECORD_APPLICATION;
        std::printf("%s: service \"%s\" running%s\n", PROGRAM_NAME,
                    arguments.service_property().service_name().c_str(),
                    record ? "; stop it with Ctrl-C" : "");
        std::fflush(stdout);
        signals.wait();
    }
    service.stop();
    // Data lost or work not done fails the run, in one line that says what.
    const std::string failure = service.termination_failure();
    if (!failure.empty()) {
        return fail(failure);
    }
    std::printf("%s: stopped\n", PROGRAM_NAME);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    qel::host::StopSignals signals(PROGRAM_NAME);

    std::unique_ptr<ApplicationProperty> parsed;
    try {
        parsed = std::make_unique<ApplicationProperty>(argc, argv);
    } catch (const std::exception &error) {
        const std::string what = error.what();
        return fail(what.find("Try -help") != std::string::npos ? what : what + ". Try -help",
                    USAGE);
    }
    const ApplicationProperty &arguments = *parsed;
    if (arguments.was_help_requested()) {
        std::fputs(arguments.help_message().c_str(), stdout);
        return 0;
    }
    if (arguments.was_version_requested()) {
        std::printf("%s " QEL_VERSION_TEXT " (%s)\n", PROGRAM_NAME,
                    QEL_RoutingService_get_build_number_string());
        return 0;
    }
    // The recording side's messages test the routing-service facility.
    QELLog_setVerbosity(QEL_LOG_FACILITY_ROUTING_SERVICE, arguments.service_verbosity().mask());
    qel::recording::Logger::instance().service_verbosity(arguments.service_verbosity());
    QELLog_setVerbosity(QEL_LOG_FACILITY_MIDDLEWARE, arguments.dds_verbosity().mask());
    try {
        const ServiceProperty &property = arguments.service_property();
        switch (property.application_role()) {
        case ApplicationRoleKind::XML_CONVERTER_APPLICATION:
            return convert_xml(property);
        case ApplicationRoleKind::INDEX_APPLICATION:
            return index_recording(property);
        default:
            check_configuration_named(arguments);
            check_heap_snapshot_dir(arguments.heap_monitor_property());
            return run_service(arguments, signals);
        }
    } catch (const UsageError &error) {
        return fail(std::string(error.what()) + ". Try -help", USAGE);
    } catch (const std::exception &error) {
        return fail(error.what());
    }
}
