// The public configuration record of one recording, replay or converter service.
//
// A value record: each setter stores its value and returns the record, each getter returns it
// (a reference valid while the record lives). Nothing is checked here: the service checks the
// values when it is built. Not synchronised.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace qel::recording {

enum class ApplicationRoleKind {
    RECORD_APPLICATION = 0,
    REPLAY_APPLICATION = 1,
    CONVERTER_APPLICATION = 2,
    XML_CONVERTER_APPLICATION = 3,
    INDEX_APPLICATION = 4,
    COUNT = 5
};

// Which configuration the XML-converter role upgrades.
enum class XmlConverterRoleKind { RECORD_CONVERT = 0, REPLAY_CONVERT = 1, COUNT = 2 };

// What the index role builds.
enum class IndexerModeKind { INSTANCE_INDEXING = 0, SQLITE_INDEXING = 1, COUNT = 2 };

class ServiceProperty {
public:
    typedef std::map<std::string, std::string> UserEnvironment;

    ServiceProperty() = default;

    // Each setting as a setter and a getter: the configuration file, the service's name in it,
    // the application's name, the domain id base, administration and monitoring with their
    // domains, the role, XSD validation, whether the default files are skipped, the converted
    // configuration's output file, debug and reverse modes, the XML converter's role, the
    // index mode and the recording's directory.
    ServiceProperty &cfg_file(const std::string &value) { return set(cfg_file_, value); }
    const std::string &cfg_file() const { return cfg_file_; }
    ServiceProperty &service_name(const std::string &value) { return set(service_name_, value); }
    const std::string &service_name() const { return service_name_; }
    ServiceProperty &application_name(const std::string &value) {
        return set(application_name_, value);
    }
    const std::string &application_name() const { return application_name_; }
    ServiceProperty &domain_id_base(int value) { return set(domain_id_base_, value); }
    int32_t domain_id_base() const { return domain_id_base_; }
    ServiceProperty &enable_administration(bool value) {
        return set(enable_administration_, value);
    }
    bool enable_administration() const { return enable_administration_; }
    ServiceProperty &administration_domain_id(int value) {
        return set(administration_domain_id_, value);
    }
    int32_t administration_domain_id() const { return administration_domain_id_; }
    ServiceProperty &enable_monitoring(bool value) { return set(enable_monitoring_, value); }
    bool enable_monitoring() const { return enable_monitoring_; }
    ServiceProperty &monitoring_domain_id(int value) { return set(monitoring_domain_id_, value); }
    int32_t monitoring_domain_id() const { return monitoring_domain_id_; }
    ServiceProperty &application_role(ApplicationRoleKind value) {
        return set(application_role_, value);
    }
    ApplicationRoleKind application_role() const { return application_role_; }
    ServiceProperty &enforce_xsd_validation(bool value) {
        return set(enforce_xsd_validation_, value);
    }
    bool enforce_xsd_validation() const { return enforce_xsd_validation_; }
    ServiceProperty &ignore_default_files(bool value) { return set(ignore_default_files_, value); }
    bool ignore_default_files() const { return ignore_default_files_; }
    ServiceProperty &output_cfg_file(const std::string &value) {
        return set(output_cfg_file_, value);
    }
    const std::string &output_cfg_file() const { return output_cfg_file_; }
    ServiceProperty &debug_mode(bool value) { return set(debug_mode_, value); }
    bool debug_mode() const { return debug_mode_; }
    ServiceProperty &reverse_mode(bool value) { return set(reverse_mode_, value); }
    bool reverse_mode() const { return reverse_mode_; }
    ServiceProperty &xml_converter_role(const XmlConverterRoleKind &value) {
        return set(xml_converter_role_, value);
    }
    XmlConverterRoleKind xml_converter_role() const { return xml_converter_role_; }
    ServiceProperty &indexer_mode(const IndexerModeKind &value) {
        return set(indexer_mode_, value);
    }
    IndexerModeKind indexer_mode() const { return indexer_mode_; }
    ServiceProperty &db_directory(const std::string &value) { return set(db_directory_, value); }
    const std::string &db_directory() const { return db_directory_; }
    // The name=value definitions given to the service, used for $(VAR) expansion.
    UserEnvironment &user_environment() { return user_env_; }
    const UserEnvironment &user_environment() const { return user_env_; }

private:
    template <typename T>
    ServiceProperty &set(T &field, const T &value) {
        field = value;
        return *this;
    }

    std::string cfg_file_;
    std::string service_name_;
    std::string application_name_;
    int32_t domain_id_base_ = 0;
    bool enable_administration_ = false;
    int32_t administration_domain_id_ = 0;
    bool enable_monitoring_ = false;
    int32_t monitoring_domain_id_ = 0;
    ApplicationRoleKind application_role_ = ApplicationRoleKind::RECORD_APPLICATION;
    bool enforce_xsd_validation_ = true;
    bool ignore_default_files_ = false;
    std::string output_cfg_file_;
    bool debug_mode_ = false;
    bool reverse_mode_ = false;
    XmlConverterRoleKind xml_converter_role_ = XmlConverterRoleKind::RECORD_CONVERT;
    IndexerModeKind indexer_mode_ = IndexerModeKind::INSTANCE_INDEXING;
    std::string db_directory_;
    UserEnvironment user_env_;
};

} // namespace qel::recording
