// The part of the command line each role owns.
#pragma once

#include "recorder/serviceLib/ApplicationProperty.hpp"

namespace qel::recording::service {

// record, replay and convert own no option of their own; record and convert refuse replay's.
class RecorderProperty : public RoleSpecificPropertyBase {
public:
    // Keeps a reference to `property`, which must outlive the role object.
    explicit RecorderProperty(ServiceProperty &property);
    ParseRetcode parse_before_common(int &consumed, int argc, const char *const *argv,
                                     int index) override;
    std::string help_message() const override;
};

// Has no parse_before_common of its own: the inherited one rejects each word, so -debugMode and
// -reverseMode pass on to the common options instead of being refused as in the other two service
// roles.
class ReplayProperty : public RoleSpecificPropertyBase {
public:
    explicit ReplayProperty(ServiceProperty &property);
    std::string help_message() const override;
};

class ConverterProperty : public RoleSpecificPropertyBase {
public:
    explicit ConverterProperty(ServiceProperty &property);
    ParseRetcode parse_before_common(int &consumed, int argc, const char *const *argv,
                                     int index) override;
    std::string help_message() const override;
};

// A mode word (record/replay, instances/tables), a required path option and one optional one.
class XmlConverterProperty : public RoleSpecificPropertyBase {
public:
    explicit XmlConverterProperty(ServiceProperty &property);
    // Changes the flags below as it goes, so the result for a word depends on the words before it.
    ParseRetcode parse_before_common(int &consumed, int argc, const char *const *argv,
                                     int index) override;
    std::string help_message() const override;
    bool requiremets_met() const override;
    std::string missing_requirement() const override;

private:
    // Set by a mode word; until then a path option throws unless help or version was requested.
    bool role_specified_ = false;
    // Set by -cfgFile alone; -cfgFileOut is optional and leaves no flag.
    bool was_input_cfg_specified_ = false;
    // This and the version flag waive both the mode and the required path.
    bool was_help_requested_ = false;
    bool was_version_requested_ = false;
};

// Its one path option, -dbDirectory, is required.
class IndexerProperty : public RoleSpecificPropertyBase {
public:
    explicit IndexerProperty(ServiceProperty &property);
    ParseRetcode parse_before_common(int &consumed, int argc, const char *const *argv,
                                     int index) override;
    std::string help_message() const override;
    bool requiremets_met() const override;
    std::string missing_requirement() const override;

private:
    // Is not part of requiremets_met(); a missing mode is reported during parsing, at the first
    // word that needs one.
    bool mode_specified_ = false;
    bool was_db_directory_specified_ = false;
    bool was_help_requested_ = false;
    bool was_version_requested_ = false;
};

} // namespace qel::recording::service
