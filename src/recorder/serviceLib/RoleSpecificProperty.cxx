/*
 * Gives each role of the command line its help text, its default service name and the chance to
 * take or refuse a word ahead of the common options. A role answers PARSE_OK for words it takes
 * and PARSE_REJECT for a word it leaves, and throws ServiceException for one it cannot accept.
 * What it learns goes into the ServiceProperty that the base class holds by reference. The
 * xmlconvert and index roles also remember flags from one word to the next, so one object must see
 * the words in command-line order, and its requirements are meaningful only after the last word.
 */
#include "recorder/serviceLib/RoleSpecificProperty.hpp"

#include "apputils/ServiceException.hpp"
#include "log/Messages.h"

#include <cstring>
#include <initializer_list>
#include <utility>

namespace qel::recording::service {

namespace {

// Counts the four spaces of indent as well as the option, so a description starts after 31
// characters.
constexpr size_t DESCRIPTION_COLUMN = 31;

// One option: its name and placeholder padded to the description column, then the description
// lines, each after the first indented to that column.
std::string option_block(const std::string &option, std::initializer_list<const char *> lines) {
    std::string block = "    " + option;
    bool first = true;
    for (const char *line : lines) {
        // The first description line shares the option's line only if at least one space fits
        // between them. With the indent, "-appName <string>" takes 21 characters and gets 10
        // spaces, while "-verbosity <service_level>[:<dds_level>]" runs past the column and its
        // description starts on the next line. At exactly 31 the two would touch, hence >= rather
        // than >.
        if (!first || block.size() >= DESCRIPTION_COLUMN) {
            block += "\n";
            block.append(DESCRIPTION_COLUMN, ' ');
        } else {
            block.append(DESCRIPTION_COLUMN - block.size(), ' ');
        }
        block += line;
        first = false;
    }
    // Ending in a newline lets callers join blocks with a plain +.
    return block + "\n";
}

// The first line of a role's help.
std::string header(const char *role) {
    return std::string(PROGRAM_NAME) + " " + role + " usage:\n";
}

// The help of record, replay and convert, which differ in the role, element and product names;
// only a replay has playback modes.
std::string service_help(const char *role, const char *element, const char *product) {
    // The composed lines are kept in named locals because option_block takes bare pointers: the
    // strings behind them must live until the whole text is built.
    const std::string finds = std::string("Finds the matching <") + element + ">";
    const std::string base = std::string("service, e.g. bases 50 and 51 run ") + product;
    // Compares the text, since == on two C strings would compare addresses. Passing any other role
    // name leaves the two playback options out of the help.
    const bool replay = std::strcmp(role, "replay") == 0;
    const std::string snapshot_file =
        std::string("QEL_heap_") + PROGRAM_NAME + "_<processId>_<index>.log";
    return header(role) +
           option_block("-appName <string>", {"Application name", "Default: -cfgName"}) +
           option_block("-cfgFile <file(s)>", {"Semicolon-separated list of configuration "
                                               "file paths",
                                               "Default: (unspecified)"}) +
           option_block(
               "-cfgName <string>",
               {finds.c_str(), "Default: default, the shipped one; required", "with -cfgFile"}) +
           (replay ? option_block("-debugMode", {"Enables the debug mode of the playback"}) +
                         option_block("-reverseMode", {"Replays the recording backwards"})
                   : std::string()) +
           option_block("-domainIdBase <int>",
                        {"Added to every domain id of the configured", base.c_str(),
                         "on domains 50 and 51 for configured domains 0 and 1", "Default: 0"}) +
           option_block("-D<name>=<value>", {"Defines a configuration variable; definitions in",
                                             "the environment take precedence"}) +
           option_block("-help", {"Prints this text"}) +
           option_block("-heapSnapshotDir <dir>",
                        {"Directory of heap snapshots, named", snapshot_file.c_str(),
                         "Default: the working directory"}) +
           option_block("-heapSnapshotPeriod <sec>",
                        {"Enables heap monitoring when above 0", "Default: 0 (disabled)"}) +
           option_block("-ignoreXsdValidation",
                        {"Loads the configuration without schema validation", "Default: false"}) +
           option_block("-logFormat <format>",
                        {"DEFAULT, TIMESTAMPED, VERBOSE, MINIMAL or MAXIMAL", "Default: DEFAULT",
                         "Checked and accepted, but has no effect: every",
                         "line is printed alike"}) +
           option_block("-maxObjectsPerThread <int>",
                        {"Maximum objects per thread", "Checked and accepted, but has no effect"}) +
           option_block("-remoteAdministrationDomainId <int>",
                        {"Enables remote administration on that domain"}) +
           option_block("-remoteMonitoringDomainId <int>", {"Enables monitoring on that domain"}) +
           option_block("-verbosity <service_level>[:<dds_level>]",
                        {"SILENT, ERROR, WARN, LOCAL, REMOTE or ALL,",
                         "or a level from 0 (silent) to 6 for both", "Default: ERROR:ERROR."}) +
           option_block("-version", {"Prints the version"});
}

// An exact option followed by a value: PARSE_OK with two words, or PARSE_REJECT.
ParseRetcode take_value(const char *option, std::string &value, int &consumed, int argc,
                        const char *const *argv, int index) {
    // The match is exact, unlike that of the mode words, so -cfgFile does not swallow -cfgFileOut,
    // of which it is a prefix. On a mismatch `value` and `consumed` stay untouched, and the caller
    // can try its next option with the same variables.
    if (std::strcmp(argv[index], option) != 0) {
        return PARSE_REJECT;
    }
    // An option that is the last word has no value to read; argv[index + 1] would lie beyond the
    // argc words.
    if (index + 1 >= argc) {
        throw apputils::ServiceException("parse_before_common", &QEL_LOG_PARSER_ARGUMENT_MISSING_s,
                                         option);
    }
    // The next word is taken as it stands, even when it starts with a dash or spells a mode.
    // Reporting two words makes the caller step over it, so a directory called "tables" is not
    // read as an indexing mode.
    value = argv[index + 1];
    consumed = 2;
    return PARSE_OK;
}

// The shared shape of xmlconvert and index: one of two mode words, help and version (left for
// the common options to see), nothing else before a mode, then one exact path option.
struct ModeWords {
    // Tried before `second`, so it wins a prefix that fits both.
    const char *first;
    const char *second;
    // The text of the exception thrown when some other word comes before a mode.
    const char *missing_mode;
};

// 0 or 1: the mode word matched; -1: help or version (flags set); -2: none of them.
int match_mode(const ModeWords &words, const char *word, bool &help, bool &version) {
    // Prefixes of two characters or more match, and the order of the tests settles ties: "re"
    // selects record, and replay needs at least "rep".
    if (invocation_argument_relaxed_match(word, words.first)) {
        return 0;
    }
    if (invocation_argument_relaxed_match(word, words.second)) {
        return 1;
    }
    // The flag outlives this word: the caller's later checks for a missing mode and a missing path
    // are waived once help or version has been asked for.
    if (invocation_argument_relaxed_match(word, "-help")) {
        help = true;
        return -1;
    }
    if (invocation_argument_relaxed_match(word, "-version")) {
        version = true;
        return -1;
    }
    return -2;
}

// The playback modes mean nothing to a recorder or a converter: refused rather than silently
// ignored.
ParseRetcode refuse_playback_modes(const char *const *argv, int index) {
    // The minimum lengths make "-debug" (6) and "-reverse" (8) the shortest forms refused here. A
    // shorter word such as "-deb" falls through to PARSE_REJECT and is left to the common options.
    for (const auto &[option, minimum] : {std::pair{"-debugMode", 6}, {"-reverseMode", 8}}) {
        if (invocation_argument_relaxed_match(argv[index], option, minimum)) {
            const std::string text = std::string(option) + " is an option of replay only";
            throw apputils::ServiceException("parse_before_common", &QEL_LOG_PARSER_FAILURE_ss,
                                             "unrecognized argument", text.c_str());
        }
    }
    return PARSE_REJECT;
}

} // namespace

// A role that does not override this leaves each word to the common options, and `consumed` keeps
// its value.
ParseRetcode RoleSpecificPropertyBase::parse_before_common(int &, int, const char *const *, int) {
    return PARSE_REJECT;
}

RecorderProperty::RecorderProperty(ServiceProperty &property) : RoleSpecificPropertyBase(property) {
    // Fills in a name only where none is set, so one already in the property survives the creation
    // of the role.
    if (property_.service_name().empty()) {
        property_.service_name("default");
    }
}

ParseRetcode RecorderProperty::parse_before_common(int &, int, const char *const *argv, int index) {
    // Never answers PARSE_OK: a word is either refused with an exception or left to the common
    // options, which is why `consumed` needs no name here.
    return refuse_playback_modes(argv, index);
}

std::string RecorderProperty::help_message() const {
    // Built on the first call and kept; each call returns a copy.
    static const std::string text =
        service_help("record", "recording_service", "QEL Recording Service");
    return text;
}

ReplayProperty::ReplayProperty(ServiceProperty &property) : RoleSpecificPropertyBase(property) {
    if (property_.service_name().empty()) {
        property_.service_name("default");
    }
}

std::string ReplayProperty::help_message() const {
    static const std::string text = service_help("replay", "replay_service", "QEL Replay Service");
    return text;
}

ConverterProperty::ConverterProperty(ServiceProperty &property)
    : RoleSpecificPropertyBase(property) {
    if (property_.service_name().empty()) {
        property_.service_name("default");
    }
}

// Follows the same rule as the recorder: the playback options throw, and other words are left to
// the common options.
ParseRetcode ConverterProperty::parse_before_common(int &, int, const char *const *argv,
                                                    int index) {
    return refuse_playback_modes(argv, index);
}

std::string ConverterProperty::help_message() const {
    static const std::string text = service_help("convert", "converter", "QEL Converter");
    return text;
}

XmlConverterProperty::XmlConverterProperty(ServiceProperty &property)
    : RoleSpecificPropertyBase(property) {
    if (property_.service_name().empty()) {
        property_.service_name("XML Converter");
    }
}

// Tries the word as a mode, then as help or version, and only then as a path option. For "record
// -cfgFile a.xml" the first call takes one word and the second takes two.
ParseRetcode XmlConverterProperty::parse_before_common(int &consumed, int argc,
                                                       const char *const *argv, int index) {
    static const ModeWords words = {"record", "replay",
                                    "must specify conversion of record or replay xml"};
    const int mode = match_mode(words, argv[index], was_help_requested_, was_version_requested_);
    if (mode >= 0) {
        // A repeated mode word is accepted and replaces the earlier choice, so the last one
        // counts.
        property_.xml_converter_role(mode == 0 ? XmlConverterRoleKind::RECORD_CONVERT
                                               : XmlConverterRoleKind::REPLAY_CONVERT);
        role_specified_ = true;
        consumed = 1;
        return PARSE_OK;
    }
    // The flag is now set, but the word itself is still rejected so that the common options can
    // act on it.
    if (mode == -1) {
        return PARSE_REJECT;
    }
    // Reached by words that are neither a mode nor help or version. A mode must therefore precede
    // even common options: "-cfgFile a.xml record" throws at its first word. An earlier help or
    // version request lifts the rule.
    if (!role_specified_ && !was_help_requested_ && !was_version_requested_) {
        throw apputils::ServiceException("parse_before_common", &QEL_LOG_PARSER_ARGUMENT_MISSING_s,
                                         words.missing_mode);
    }
    std::string value;
    if (take_value("-cfgFile", value, consumed, argc, argv, index) == PARSE_OK) {
        property_.cfg_file(value);
        was_input_cfg_specified_ = true;
        return PARSE_OK;
    }
    if (take_value("-cfgFileOut", value, consumed, argc, argv, index) == PARSE_OK) {
        property_.output_cfg_file(value);
        return PARSE_OK;
    }
    // Once the mode is known, an unfamiliar word is no error here; it may be a common option.
    return PARSE_REJECT;
}

std::string XmlConverterProperty::help_message() const {
    static const std::string text =
        header("xmlconvert") +
        option_block("record/replay", {"Converts a recording or a replay configuration"}) +
        option_block("-cfgFile <string>", {"Input configuration file"}) +
        option_block("-cfgFileOut <string>",
                     {"Output configuration file", "Default: <input_file>_converted.xml"}) +
        option_block("-help", {"Prints this text"}) +
        option_block("-version", {"Prints the version"});
    return text;
}

// Needs no test for the mode: -cfgFile is accepted only after a mode, or after help or version,
// which satisfy the check by themselves.
bool XmlConverterProperty::requiremets_met() const {
    return was_input_cfg_specified_ || was_help_requested_ || was_version_requested_;
}

// Ignores the help and version flags, so it still names -cfgFile after a lone -help. The answer
// matters only when requiremets_met() is false.
std::string XmlConverterProperty::missing_requirement() const {
    return was_input_cfg_specified_ ? "" : "-cfgFile";
}

IndexerProperty::IndexerProperty(ServiceProperty &property) : RoleSpecificPropertyBase(property) {
    if (property_.service_name().empty()) {
        property_.service_name("Indexer");
    }
}

// Works in the same order as the xmlconvert role: mode word, help or version, the check for a
// missing mode, then the path option.
ParseRetcode IndexerProperty::parse_before_common(int &consumed, int argc, const char *const *argv,
                                                  int index) {
    static const ModeWords words = {"instances", "tables",
                                    "must specify mode for indexing application"};
    const int mode = match_mode(words, argv[index], was_help_requested_, was_version_requested_);
    if (mode >= 0) {
        // "instances" is word 0 and "tables" word 1 of the pair above, so swapping the two words
        // would swap the modes.
        property_.indexer_mode(mode == 0 ? IndexerModeKind::INSTANCE_INDEXING
                                         : IndexerModeKind::SQLITE_INDEXING);
        mode_specified_ = true;
        consumed = 1;
        return PARSE_OK;
    }
    if (mode == -1) {
        return PARSE_REJECT;
    }
    // "-dbDirectory d instances" throws here at its first word, as no mode has been seen yet.
    if (!mode_specified_ && !was_help_requested_ && !was_version_requested_) {
        throw apputils::ServiceException("parse_before_common", &QEL_LOG_PARSER_ARGUMENT_MISSING_s,
                                         words.missing_mode);
    }
    std::string value;
    if (take_value("-dbDirectory", value, consumed, argc, argv, index) == PARSE_OK) {
        property_.db_directory(value);
        // Records that the option was given, not that the path is usable: an empty value also
        // counts.
        was_db_directory_specified_ = true;
        return PARSE_OK;
    }
    return PARSE_REJECT;
}

std::string IndexerProperty::help_message() const {
    static const std::string text =
        header("index") +
        option_block("instances/tables",
                     {"Indexes the instances of a recording for instance history replay,",
                      "or its tables by their timestamps; required"}) +
        option_block("-dbDirectory <string>", {"Directory of the recorded database; required"}) +
        option_block("-help", {"Prints this text"}) +
        option_block("-version", {"Prints the version"});
    return text;
}

// With a mode but no directory this is false, and missing_requirement() then names the option to
// report.
bool IndexerProperty::requiremets_met() const {
    return was_db_directory_specified_ || was_help_requested_ || was_version_requested_;
}

std::string IndexerProperty::missing_requirement() const {
    return was_db_directory_specified_ ? "" : "-dbDirectory";
}

} // namespace qel::recording::service
