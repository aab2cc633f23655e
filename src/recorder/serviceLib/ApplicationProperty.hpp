// The command line of the recording host programs: the role from the first argument, the options
// the role owns, then the options common to every role.
#pragma once

#include "qel/config/Verbosity.hpp"
#include "qel/recording/ServiceProperty.hpp"
#include "qel/routing/HeapMonitor.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qel::recording::service {

enum ParseRetcode {
    PARSE_OK = 0,
    PARSE_ERROR = 1,
    PARSE_SUSPEND = 2,
    PARSE_EOF = 3,
    PARSE_REJECT = 4
};

// The logger's print formats.
enum class LogFormatKind : int32_t {
    DEFAULT = 13330,
    TIMESTAMPED = 13586,
    VERBOSE = 15894,
    MINIMAL = 17,
    MAXIMAL = 16255
};

// True when `argument` equals `option` or is a prefix of it at least `minimum_length` long.
// Throws on an empty argument.
bool invocation_argument_relaxed_match(const char *argument, const char *option,
                                       size_t minimum_length = 2);

// What one role adds to the command line.
class RoleSpecificPropertyBase {
public:
    explicit RoleSpecificPropertyBase(ServiceProperty &property) : property_(property) {}
    virtual ~RoleSpecificPropertyBase() = default;

    // Looks at argv[index]; on PARSE_OK `consumed` holds the words taken.
    virtual ParseRetcode parse_before_common(int &consumed, int argc, const char *const *argv,
                                             int index);
    virtual std::string help_message() const = 0;
    virtual bool requiremets_met() const { return true; }
    // The option still missing, or "".
    virtual std::string missing_requirement() const { return ""; }

protected:
    ServiceProperty &property_;
};

// The host's name, which its usage texts, heap snapshots and product information give.
inline constexpr const char *PROGRAM_NAME = "qelrecordingservice";

class ApplicationProperty {
public:
    // Parses everything; throws ServiceException or dds::core::UnsupportedError on bad input.
    ApplicationProperty(int argc, const char *const *argv);
    // The heap monitor record points into this object.
    ApplicationProperty(const ApplicationProperty &) = delete;
    ApplicationProperty &operator=(const ApplicationProperty &) = delete;

    bool was_role_provided() const { return already_provided_role_; }
    bool was_help_requested() const { return was_help_requested_; }
    bool was_version_requested() const { return was_version_requested_; }
    // -cfgName given: otherwise the service name is the role's default.
    bool was_cfg_name_given() const { return already_provided_cfg_name_; }
    const std::string &program_name() const { return program_name_; }
    const QEL_RoutingServiceHeapMonitorProperty &heap_monitor_property() const {
        return heap_monitor_property_;
    }
    LogFormatKind log_format() const { return log_format_; }
    int32_t max_objects_per_thread() const { return max_objects_per_thread_; }
    const ServiceProperty &service_property() const { return service_property_; }
    qel::config::Verbosity service_verbosity() const { return service_verbosity_; }
    qel::config::Verbosity dds_verbosity() const { return dds_verbosity_; }
    // The role's help when a role was given, else the usage of the program.
    std::string help_message() const;

private:
    void parse(const std::vector<const char *> &words);
    void select_role(const char *word);
    ParseRetcode parse_common_role_agnostic_arguments(int &consumed, int argc,
                                                      const char *const *argv, int index);
    bool parse_retcode_handler(int &index, ParseRetcode retcode, int consumed,
                               const char *parser_name);
    void parse_verbosity(const std::string &value);
    void parse_log_format(const std::string &value);
    void parse_user_variable(const char *word);

    std::shared_ptr<RoleSpecificPropertyBase> role_property_;
    bool was_help_requested_ = false;
    bool was_version_requested_ = false;
    bool already_provided_role_ = false;
    bool requires_role_specific_params_ = false;
    bool already_provided_domain_id_base_ = false;
    bool already_provided_domain_id_admin_ = false;
    bool already_provided_monitoring_id_admin_ = false;
    bool already_provided_app_name_ = false;
    bool already_provided_cfg_name_ = false;
    std::string program_name_;
    // Owns the text heap_monitor_property_.output_dir points to, so the record outlives argv.
    std::string heap_snapshot_dir_ = ".";
    QEL_RoutingServiceHeapMonitorProperty heap_monitor_property_;
    LogFormatKind log_format_ = LogFormatKind::DEFAULT;
    int32_t max_objects_per_thread_ = 0;
    qel::config::Verbosity service_verbosity_;
    qel::config::Verbosity dds_verbosity_;
    ServiceProperty service_property_;
};

} // namespace qel::recording::service
