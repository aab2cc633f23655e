#include "recorder/serviceLib/ApplicationProperty.hpp"

#include "apputils/ServiceException.hpp"
#include "apputils/log/ServiceLog.hpp"
#include "dds/core/Exception.hpp"
#include "log/Messages.h"
#include "recorder/log/RecorderLog.hpp"
#include "recorder/serviceLib/RoleSpecificProperty.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

namespace qel::recording::service {

namespace {

constexpr const char *CONTEXT = "ApplicationProperty";

const char *const USAGE =
    "Usage:\n"
    "qelrecordingservice [-help]\n"
    "qelrecordingservice record  [-help] <args>\n"
    "qelrecordingservice replay  [-help] <args>\n"
    "qelrecordingservice convert [-help] <args>\n"
    "qelrecordingservice xmlconvert [-help] <args>\n"
    "qelrecordingservice index [-help] <args>\n"
    "Exit status: 0 when the work is done or the service was stopped by a\n"
    "signal or a remote shutdown, 1 when it fails, 2 for a bad command line.\n";

// The GNU spellings of help and version, which people type first, as the words they stand for.
std::vector<const char *> with_long_aliases(int argc, const char *const *argv) {
    std::vector<const char *> words(argv, argv + std::max(argc, 0));
    for (const char *&word : words) {
        if (word != nullptr && std::strcmp(word, "--help") == 0) {
            word = "-help";
        } else if (word != nullptr && std::strcmp(word, "--version") == 0) {
            word = "-version";
        }
    }
    return words;
}

const char *value_word(int argc, const char *const *argv, int index, const char *option) {
    if (index + 1 >= argc) {
        throw apputils::ServiceException(CONTEXT, &QEL_LOG_PARSER_ARGUMENT_MISSING_s, option);
    }
    return argv[index + 1];
}

bool to_integer(const char *text, int64_t &value) {
    char *end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0') {
        return false;
    }
    value = parsed;
    return true;
}

int64_t integer_value(int argc, const char *const *argv, int index, const char *option) {
    int64_t value = 0;
    if (!to_integer(value_word(argc, argv, index, option), value)) {
        throw apputils::ServiceException(CONTEXT, &QEL_LOG_PARSER_NUMERIC_CONVERSION_FAILURE_s,
                                         option);
    }
    return value;
}

// A domain id option: not below 0, nor above what a domain id can hold.
int32_t domain_id_value(int argc, const char *const *argv, int index, const char *option) {
    const int64_t value = integer_value(argc, argv, index, option);
    if (value < 0) {
        const std::string text = std::string("argument for '") + option + "' cannot be negative";
        throw apputils::ServiceException(CONTEXT, &RECORDER_LOG_PROPERTY_CONSTRUCTION_FAILURE_s,
                                         text.c_str());
    }
    if (value > INT32_MAX) {
        throw apputils::ServiceException(CONTEXT, &QEL_LOG_PARSER_VALUE_OUT_OF_RANGE_s, option);
    }
    return static_cast<int32_t>(value);
}

void check_first(bool &already_provided, const char *option) {
    if (already_provided) {
        throw apputils::ServiceException(CONTEXT, &QEL_LOG_ALREADY_INITIALIZED_s, option);
    }
    already_provided = true;
}

qel::config::Verbosity verbosity_by_name(const std::string &name, const char *which) {
    static const struct {
        const char *name;
        uint32_t mask;
    } names[] = {{"SILENT", 0}, {"ERROR", 3},   {"WARN", 7},
                 {"LOCAL", 15}, {"REMOTE", 31}, {"ALL", 63}};
    for (const auto &entry : names) {
        if (strcasecmp(entry.name, name.c_str()) == 0) {
            return qel::config::Verbosity(entry.mask);
        }
    }
    throw dds::core::UnsupportedError(std::string("Unrecognized ") + which +
                                      " verbosity value, must be one of "
                                      "{SILENT,ERROR,WARN,LOCAL,REMOTE,ALL}");
}

std::shared_ptr<RoleSpecificPropertyBase> role_part(ApplicationRoleKind role,
                                                    ServiceProperty &property) {
    switch (role) {
    case ApplicationRoleKind::RECORD_APPLICATION:
        return std::make_shared<RecorderProperty>(property);
    case ApplicationRoleKind::REPLAY_APPLICATION:
        return std::make_shared<ReplayProperty>(property);
    case ApplicationRoleKind::CONVERTER_APPLICATION:
        return std::make_shared<ConverterProperty>(property);
    case ApplicationRoleKind::XML_CONVERTER_APPLICATION:
        return std::make_shared<XmlConverterProperty>(property);
    default:
        return std::make_shared<IndexerProperty>(property);
    }
}

} // namespace

bool invocation_argument_relaxed_match(const char *argument, const char *option,
                                       size_t minimum_length) {
    const size_t length = std::strlen(argument);
    if (length == 0) {
        throw apputils::ServiceException("invocation_argument_relaxed_match", &QEL_LOG_INVALID_s,
                                         "argument");
    }
    if (std::strlen(option) < length) {
        return false;
    }
    return std::strncmp(argument, option, std::max(length, minimum_length)) == 0;
}

ApplicationProperty::ApplicationProperty(int argc, const char *const *argv)
    : program_name_(argc > 0 && argv[0] != nullptr ? argv[0] : ""),
      heap_monitor_property_{heap_snapshot_dir_.c_str(), PROGRAM_NAME, 0},
      service_verbosity_(apputils::log::service_verbosity_from_level(1)),
      dds_verbosity_(apputils::log::dds_verbosity_from_level(1)) {
    parse(with_long_aliases(argc, argv));
}

void ApplicationProperty::parse(const std::vector<const char *> &words) {
    const int argc = static_cast<int>(words.size());
    const char *const *argv = words.data();
    if (argc < 2) {
        throw apputils::ServiceException(CONTEXT, &QEL_LOG_PARSER_FAILURE_ss, "role",
                                         "role must be specified in the invocation. Try -help");
    }
    if (invocation_argument_relaxed_match(argv[1], "-help")) {
        was_help_requested_ = true;
        return;
    }
    if (invocation_argument_relaxed_match(argv[1], "-version")) {
        was_version_requested_ = true;
        return;
    }
    select_role(argv[1]);
    if (argc == 2 && requires_role_specific_params_) {
        throw apputils::ServiceException(CONTEXT, &QEL_LOG_PARSER_FAILURE_ss,
                                         "role requires additional parameters",
                                         service_property_.service_name().c_str());
    }
    for (int index = 2; index < argc;) {
        int consumed = 0;
        const ParseRetcode role_retcode =
            role_property_->parse_before_common(consumed, argc, argv, index);
        if (parse_retcode_handler(index, role_retcode, consumed, "role-specific arguments")) {
            continue;
        }
        consumed = 0;
        const ParseRetcode common_retcode =
            parse_common_role_agnostic_arguments(consumed, argc, argv, index);
        if (!parse_retcode_handler(index, common_retcode, consumed, "role-agnostic arguments")) {
            throw apputils::ServiceException(CONTEXT, &QEL_LOG_PARSER_FAILURE_ss,
                                             "unrecognized argument", argv[index]);
        }
    }
    if (!role_property_->requiremets_met()) {
        throw apputils::ServiceException(CONTEXT, &QEL_LOG_PARSER_FAILURE_ss, "missing argument",
                                         role_property_->missing_requirement().c_str());
    }
}

void ApplicationProperty::select_role(const char *word) {
    static const char *const roles[] = {"record", "replay", "convert", "xmlconvert", "index"};
    for (int role = 0; role < 5; ++role) {
        if (std::strcmp(word, roles[role]) == 0) {
            const auto kind = static_cast<ApplicationRoleKind>(role);
            service_property_.application_role(kind);
            role_property_ = role_part(kind, service_property_);
            requires_role_specific_params_ = kind == ApplicationRoleKind::XML_CONVERTER_APPLICATION;
            already_provided_role_ = true;
            return;
        }
    }
    const std::string text =
        std::string("expected role name (record, replay, convert, xmlconvert, index) but got '") +
        word + "' instead";
    throw apputils::ServiceException(CONTEXT, &QEL_LOG_PARSER_FAILURE_ss, "application role",
                                     text.c_str());
}

bool ApplicationProperty::parse_retcode_handler(int &index, ParseRetcode retcode, int consumed,
                                                const char *parser_name) {
    switch (retcode) {
    case PARSE_OK:
        index += consumed;
        return true;
    case PARSE_REJECT:
        return false;
    case PARSE_ERROR:
        throw apputils::ServiceException(CONTEXT, &RECORDER_LOG_PROPERTY_PARSER_FAILURE_sds,
                                         parser_name, 1, "error processing input");
    case PARSE_SUSPEND:
        throw apputils::ServiceException(CONTEXT, &RECORDER_LOG_PROPERTY_PARSER_FAILURE_sds,
                                         parser_name, 2, "unexpected return code (callback)");
    case PARSE_EOF:
        throw apputils::ServiceException(CONTEXT, &RECORDER_LOG_PROPERTY_PARSER_FAILURE_sds,
                                         parser_name, 3, "unexpected return code (EOF)");
    }
    throw apputils::ServiceException(CONTEXT, &RECORDER_LOG_PROPERTY_PARSER_FAILURE_sds,
                                     parser_name, static_cast<int>(retcode),
                                     "unexpected return code");
}

ParseRetcode ApplicationProperty::parse_common_role_agnostic_arguments(int &consumed, int argc,
                                                                       const char *const *argv,
                                                                       int index) {
    const char *word = argv[index];
    consumed = 1;
    if (invocation_argument_relaxed_match(word, "-help")) {
        was_help_requested_ = true;
    } else if (invocation_argument_relaxed_match(word, "-version")) {
        was_version_requested_ = true;
    } else if (invocation_argument_relaxed_match(word, "-domainIdBase")) {
        check_first(already_provided_domain_id_base_, "-domainIdBase");
        const int64_t value = integer_value(argc, argv, index, "-domainIdBase");
        if (value < INT32_MIN || value > INT32_MAX) {
            throw apputils::ServiceException(CONTEXT, &QEL_LOG_PARSER_VALUE_OUT_OF_RANGE_s,
                                             "-domainIdBase");
        }
        service_property_.domain_id_base(static_cast<int32_t>(value));
        consumed = 2;
    } else if (invocation_argument_relaxed_match(word, "-debugMode", 6)) {
        service_property_.debug_mode(true);
    } else if (invocation_argument_relaxed_match(word, "-reverseMode", 8)) {
        service_property_.reverse_mode(true);
    } else if (invocation_argument_relaxed_match(word, "-verbosity", 5)) {
        parse_verbosity(value_word(argc, argv, index, "-verbosity"));
        consumed = 2;
    } else if (std::strcmp(word, "-cfgFile") == 0) {
        service_property_.cfg_file(value_word(argc, argv, index, "-cfgFile"));
        consumed = 2;
    } else if (std::strcmp(word, "-cfgName") == 0) {
        service_property_.service_name(value_word(argc, argv, index, "-cfgName"));
        already_provided_cfg_name_ = true;
        consumed = 2;
    } else if (invocation_argument_relaxed_match(word, "-remoteAdministrationDomainId")) {
        check_first(already_provided_domain_id_admin_, "-remoteAdministrationDomainId");
        service_property_.administration_domain_id(
            domain_id_value(argc, argv, index, "-remoteAdministrationDomainId"));
        service_property_.enable_administration(true);
        consumed = 2;
    } else if (std::strncmp(word, "-D", 2) == 0) {
        parse_user_variable(word);
    } else if (invocation_argument_relaxed_match(word, "-remoteMonitoringDomainId", 8)) {
        check_first(already_provided_monitoring_id_admin_, "-remoteMonitoringDomainId");
        service_property_.monitoring_domain_id(
            domain_id_value(argc, argv, index, "-remoteMonitoringDomainId"));
        service_property_.enable_monitoring(true);
        consumed = 2;
    } else if (invocation_argument_relaxed_match(word, "-heapSnapshotDir", 14)) {
        heap_snapshot_dir_ = value_word(argc, argv, index, "-heapSnapshotDir");
        heap_monitor_property_.output_dir = heap_snapshot_dir_.c_str();
        consumed = 2;
    } else if (invocation_argument_relaxed_match(word, "-heapSnapshotPeriod", 14)) {
        // Seconds to milliseconds, clamped so that the product fits the record's 32 bits.
        const int64_t seconds = integer_value(argc, argv, index, "-heapSnapshotPeriod");
        heap_monitor_property_.snapshot_period_millis =
            static_cast<DDS_Long>(std::clamp<int64_t>(seconds, 0, INT32_MAX / 1000) * 1000);
        consumed = 2;
    } else if (invocation_argument_relaxed_match(word, "-ignoreXsdValidation")) {
        service_property_.enforce_xsd_validation(false);
    } else if (invocation_argument_relaxed_match(word, "-logFormat")) {
        parse_log_format(value_word(argc, argv, index, "-logFormat"));
        consumed = 2;
    } else if (invocation_argument_relaxed_match(word, "-maxObjectsPerThread")) {
        const int64_t value = integer_value(argc, argv, index, "-maxObjectsPerThread");
        if (value <= 0 || value > INT32_MAX) {
            throw apputils::ServiceException(
                CONTEXT, &RECORDER_LOG_PROPERTY_CONSTRUCTION_FAILURE_s,
                "argument for '-maxObjectsPerThread' must be positive");
        }
        max_objects_per_thread_ = static_cast<int32_t>(value);
        consumed = 2;
    } else if (invocation_argument_relaxed_match(word, "-appName")) {
        check_first(already_provided_app_name_, "-appName");
        service_property_.application_name(value_word(argc, argv, index, "-appName"));
        consumed = 2;
    } else {
        consumed = 0;
        return PARSE_REJECT;
    }
    return PARSE_OK;
}

void ApplicationProperty::parse_verbosity(const std::string &value) {
    int64_t level = 0;
    if (to_integer(value.c_str(), level)) {
        if (level < 0) {
            throw apputils::ServiceException(CONTEXT, &QEL_LOG_PARSER_VALUE_OUT_OF_RANGE_s,
                                             "-verbosity");
        }
        const int clamped = static_cast<int>(std::min<int64_t>(level, 6));
        service_verbosity_ = apputils::log::service_verbosity_from_level(clamped);
        dds_verbosity_ = apputils::log::dds_verbosity_from_level(clamped);
        return;
    }
    const size_t colon = value.find(':');
    service_verbosity_ = verbosity_by_name(value.substr(0, colon), "service");
    if (colon != std::string::npos) {
        dds_verbosity_ = verbosity_by_name(value.substr(colon + 1), "dds");
    }
}

void ApplicationProperty::parse_log_format(const std::string &value) {
    static const struct {
        const char *keyword;
        LogFormatKind format;
    } keywords[] = {{"TIMESTAMPED", LogFormatKind::TIMESTAMPED},
                    {"VERBOSE", LogFormatKind::VERBOSE},
                    {"MINIMAL", LogFormatKind::MINIMAL},
                    {"MAXIMAL", LogFormatKind::MAXIMAL}};
    for (const auto &entry : keywords) {
        if (std::strncmp(entry.keyword, value.c_str(), value.size()) == 0 &&
            value.size() <= std::strlen(entry.keyword)) {
            log_format_ = entry.format;
            return;
        }
    }
    log_format_ = LogFormatKind::DEFAULT;
}

void ApplicationProperty::parse_user_variable(const char *word) {
    const char *equals = std::strchr(word + 2, '=');
    if (equals == nullptr) {
        throw apputils::ServiceException(CONTEXT, &QEL_LOG_ANY_s,
                                         "invalid syntax for variable; expected '='");
    }
    // The first definition of a name wins.
    service_property_.user_environment().emplace(
        std::string(word + 2, static_cast<size_t>(equals - word - 2)), std::string(equals + 1));
}

std::string ApplicationProperty::help_message() const {
    return role_property_ != nullptr ? role_property_->help_message() : USAGE;
}

} // namespace qel::recording::service
