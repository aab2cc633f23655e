// The recording service's host: parses the command line; upgrades a configuration file
// (xmlconvert) or indexes a recording (index) itself; otherwise runs a record, replay or
// converter service until SIGINT, SIGTERM or a remote shutdown, then stops and deletes it.
#include "StopSignals.hpp"
#include "log/Log.h"
#include "qel/recording/Logger.hpp"
#include "qel/recording/RecordingServiceImpl.hpp"
#include "qel/routing/RoutingServiceAdmin.h"
#include "recorder/config/XmlSupport.hpp"
#include "recorder/serviceLib/ApplicationProperty.hpp"
#include "recorder/storage/filesets/InputFileSet.hpp"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using qel::recording::ApplicationRoleKind;
using qel::recording::IndexerModeKind;
using qel::recording::ServiceProperty;
using qel::recording::service::ApplicationProperty;

constexpr const char *PROGRAM = "qelrecordingservice";

int fail(const std::string &what) {
    std::fprintf(stderr, "%s: %s\n", PROGRAM, what.c_str());
    return 1;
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

int convert_xml(ServiceProperty property) {
    // Only the given file is upgraded, without the default files.
    property.ignore_default_files(true);
    qel::recording::config::XmlSupport::initialize_globals();
    struct Globals {
        ~Globals() { qel::recording::config::XmlSupport::finalize_globals(); }
    } globals;
    qel::recording::config::XmlSupport support(property);
    support.parse_and_process_config_files(property);
    const std::shared_ptr<char> text = qel::recording::config::XmlSupport::convert_xml_to_string(
        support.transform_to_recorder_xml().get());
    const std::string output = converted_file_name(property);
    write_atomically(output, text.get());
    std::printf("%s: wrote %s\n", PROGRAM, output.c_str());
    return 0;
}

int index_recording(const ServiceProperty &property) {
    const std::string &directory = property.db_directory();
    if (property.indexer_mode() == IndexerModeKind::SQLITE_INDEXING) {
        qel::recording::storage::filesets::add_recording_timestamp_indexes(directory);
        std::printf("%s: indexed the tables of %s by timestamp\n", PROGRAM, directory.c_str());
        return 0;
    }
    if (qel::recording::storage::filesets::build_recording_instance_index(directory)) {
        std::printf("%s: indexed the instances of %s\n", PROGRAM, directory.c_str());
    } else {
        std::printf("%s: %s already has an instance index\n", PROGRAM, directory.c_str());
    }
    return 0;
}

// A remote shutdown only wakes the main thread; the service is stopped and deleted there,
// never inside the engine's call.
void on_remote_shutdown() {
    kill(getpid(), SIGTERM);
}

// Takes heap snapshots on a thread of its own while alive; stopped and joined on every way out,
// a failed start included.
class HeapSnapshots {
public:
    explicit HeapSnapshots(const QEL_RoutingServiceHeapMonitorProperty &heap) : heap_(heap) {
        if (heap_.snapshot_period_millis > 0) {
            thread_ = std::thread([this] {
                volatile DDS_Boolean exit_flag = 0;
                std::thread watcher([&] {
                    while (!stop_) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    }
                    exit_flag = 1;
                });
                QEL_RoutingService_execute_heap_snapshot_loop(&heap_, 0, &exit_flag);
                watcher.join();
            });
        }
    }
    ~HeapSnapshots() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    HeapSnapshots(const HeapSnapshots &) = delete;
    HeapSnapshots &operator=(const HeapSnapshots &) = delete;

private:
    const QEL_RoutingServiceHeapMonitorProperty heap_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

int run_service(const ApplicationProperty &arguments, qel::host::StopSignals &signals) {
    using Forwarder = qel::routing::detail::ShutdownHookForwarder<void (*)()>;
    auto forwarder = std::make_unique<Forwarder>(&on_remote_shutdown);
    qel::recording::RecordingServiceImpl service(arguments.service_property(), forwarder.get());
    forwarder.release(); // the service owns it now

    {
        HeapSnapshots snapshots(arguments.heap_monitor_property());
        try {
            service.start();
        } catch (const std::exception &error) {
            // The engine's failure names its step; the service knows what it could not do.
            const std::string why = service.termination_failure();
            return fail(why.empty() ? error.what() : std::string(error.what()) + ": " + why);
        }
        signals.running();
        std::printf("%s: service \"%s\" running; stop it with Ctrl-C\n", PROGRAM,
                    arguments.service_property().service_name().c_str());
        std::fflush(stdout);
        signals.wait();
    }
    service.stop();
    // Data lost or work not done fails the run, in one line that says what.
    const std::string failure = service.termination_failure();
    if (!failure.empty()) {
        return fail(failure);
    }
    std::printf("%s: stopped\n", PROGRAM);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    qel::host::StopSignals signals(PROGRAM);

    std::unique_ptr<ApplicationProperty> parsed;
    try {
        parsed = std::make_unique<ApplicationProperty>(argc, argv);
    } catch (const std::exception &error) {
        const std::string what = error.what();
        return fail(what.find("Try -help") != std::string::npos ? what : what + ". Try -help");
    }
    const ApplicationProperty &arguments = *parsed;
    if (arguments.was_help_requested()) {
        std::fputs(arguments.help_message().c_str(), stdout);
        return 0;
    }
    if (arguments.was_version_requested()) {
        std::printf("%s 7.7.0 (%s)\n", PROGRAM, QEL_RoutingService_get_build_number_string());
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
            return run_service(arguments, signals);
        }
    } catch (const std::exception &error) {
        return fail(error.what());
    }
}
