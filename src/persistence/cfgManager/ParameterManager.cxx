/*
 * Parses the service's command line into one slot per row of a parameter table, hands the values
 * out by row number, and prints the version and help texts. Initialization matches each argument
 * against the table and stores pointers to the value texts; numbers are converted only when
 * getParameter asks for them, so a malformed number surfaces there and not at creation. The table,
 * the value array and the parameter ids share one index. The help text comes from a list of its
 * own, so an option is described in two places. An object must be initialized before its
 * parameters are read.
 */
#include "qel/persistence/ParameterManager.h"
#include "osapi/ObjectLifeCycle.hpp"

#include "dds/ProductVersion.h"
#include "osapi/Heap.h"
#include "persistence/common/PersistenceLog.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_CONFIG

extern "C" {

// Pastes the type onto PERSISTENCE_PARAMETER_TYPE_, so VOID marks a flag that takes no value and
// the other types consume the next argument. Row order matters twice: a row's position is its
// parameter id, and lookUpOption returns the first row that matches an abbreviation.
#define PARAMETER(name, type, visible)                                                             \
    { name, PERSISTENCE_PARAMETER_TYPE_##type, "", 0, visible }
const struct PERSISTENCEParameterDesc
    PERSISTENCEParameterManager_g_parameterDesc[PERSISTENCE_PARAMETER_COUNT] = {
        PARAMETER("help", VOID, 1),
        PARAMETER("srvName", STRING, 0),
        PARAMETER("cfgFile", STRING, 1),
        PARAMETER("cfgName", STRING, 1),
        PARAMETER("serviceVerbosity", INT, 0),
        PARAMETER("ddsVerbosity", INT, 0),
        PARAMETER("ddsDomainId", INT, 0),
        PARAMETER("dsn", STRING, 0),
        PARAMETER("username", STRING, 0),
        PARAMETER("password", STRING, 0),
        PARAMETER("restore", INT, 1),
        PARAMETER("verbosity", INT, 1),
        PARAMETER("storage", INT, 0),
        PARAMETER("storageDir", STRING, 0),
        PARAMETER("storageFilePrefix", STRING, 0),
        PARAMETER("appName", STRING, 1),
        PARAMETER("identifyExecution", VOID, 1),
        PARAMETER("noAutoStart", VOID, 1),
        PARAMETER("domainId", INT, 1),
        PARAMETER("remoteAdministrationDomainId", INT, 1),
        PARAMETER("infoDir", STRING, 1),
        PARAMETER("maxObjectsPerThread", INT, 1),
        PARAMETER("serviceThreadStackSize", INT, 1),
        PARAMETER("version", VOID, 1),
        PARAMETER("enableDatabaseLocking", VOID, 1),
        PARAMETER("databaseLockRefreshPeriod", INT, 1),
        PARAMETER("heapSnapshotPeriod", INT, 1),
        PARAMETER("heapSnapshotDir", STRING, 1),
        PARAMETER("disableDatabaseLocking", VOID, 1),
        PARAMETER("healthCheckPort", INT, 1),
};
#undef PARAMETER

} // extern "C"

namespace {

// The first row whose name begins with `text`, without regard to case; -1 when none does.
int lookUpOption(const char *text) {
    // Comparing only the typed length is what allows abbreviations. "cfg" gives cfgFile because it
    // stands before cfgName; "ver" gives verbosity, and "vers" is the shortest text that reaches
    // version. "storage" finds its own row because that row precedes storageDir.
    const size_t length = std::strlen(text);
    for (int id = 0; id < PERSISTENCE_PARAMETER_COUNT; ++id) {
        const char *name = PERSISTENCEParameterManager_g_parameterDesc[id].name;
        if (std::strlen(name) >= length && strncasecmp(name, text, length) == 0) {
            return id;
        }
    }
    return -1;
}

// The line that says what is wrong with the command line is the one a user needs: the failures
// of the creation that parsed it would only bury it.
bool badParameter(const char *text) {
    // The message goes out before the quieting, since the logging macro drops messages once the
    // thread is quiet. The false result lets callers fail in one statement; it becomes 0 in the
    // functions that return int.
    PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_LOG_BAD_COMMAND_LINE_PARAMETER_s, text);
    PERSISTENCELog_quietFailures();
    return false;
}

// An argument that names no option; "--name" for the option "-name" is told so, as written.
bool unknownOption(const char *argument) {
    // "--domainId" matches once both dashes are skipped, so the message quotes it and suggests
    // "-domainId", which is the same text from its second character on.
    if (std::strncmp(argument, "--", 2) == 0 && lookUpOption(argument + 2) >= 0) {
        PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_LOG_DOUBLE_DASH_PARAMETER_ss, argument,
                                 argument + 1);
        PERSISTENCELog_quietFailures();
        return false;
    }
    // The message leaves out the first dash: "-foo" is reported as 'foo'.
    return badParameter(argument + 1);
}

// Help text: option and placeholder columns, then the description.
struct HelpEntry {
    const char *option;
    const char *placeholder;
    // Entries not filled in are null, and that null ends the description when it is printed. The
    // first line must be present because it shares the row with the option.
    const char *lines[11];
};

// Printed in this order, whatever the order of the parameter table. Nothing checks one list
// against the other, so a renamed option has to be changed in both.
const HelpEntry kHelp[] = {
    {"cfgFile",
     "<file>",
     {"Configuration file. This parameter is optional",
      "since the configuration can be loaded from", "other locations"}},
    {"cfgName",
     "<name>",
     {"Configuration name. This parameter is required",
      "and it is used to find a <persistence_service>", "matching tag in the configuration files"}},
    {"appName",
     "<name>",
     {"Application name", "Used to identify this execution for ", "remote administration ",
      "and to name the domain participants", "Default: -cfgName"}},
    {"identifyExecution",
     nullptr,
     {"Appends the host name and process ID to the", "appName to help ensure unique names"}},
    {"domainId",
     "<int>",
     {"domain ID for the domain participants", "created by the service", "Default: Use XML value"}},
    {"remoteAdministrationDomainId",
     "<int>",
     {"Enables remote administration and", "sets the domain ID for the communication",
      "Default: Use XML value"}},
    {"restore",
     "<0|1>",
     {"Indicates whether or not persistence service", "must restore its state from the persistent",
      "storage", "If this option is not specified, the corresponding",
      "XML value in the <persistent_storage> tag is used.",
      "Setting this option to 1 requires that the service",
      "configuration name (-cfgName) used to restore the",
      "persistence service state is the same as the",
      "configuration name that was used to create the", "state."}},
    {"noAutoStart",
     nullptr,
     {"Use this option if you plan to start", "QEL Persistence Service remotely"}},
    {"infoDir",
     "<dir>",
     {"The info directory of the running", "persistence service. The service writes",
      "a ps.pid file into this directory when", "is started. When the service finalizes",
      "the file is deleted", "Default: None"}},
    {"maxObjectsPerThread",
     "<int>",
     {"Sets the maximum number of objects that can be", "stored per thread for a",
      "DomainParticipantFactory",
      "Not supported over this DDS layer:", "a value of 1 or more is refused"}},
    {"serviceThreadStackSize", "<int>", {"Service thread stack size", "Default: OS default"}},
    {"enableDatabaseLocking",
     nullptr,
     {"Enable database locking", "Default: Database locking is disabled"}},
    {"databaseLockRefreshPeriod",
     "<int>",
     {"Refresh database lock every N seconds", "Default: 10 seconds"}},
    {"heapSnapshotPeriod",
     "<sec>",
     {"Enables heap monitoring. Persistence Service", "will generate a heap snapshot every <sec>",
      "Default: heap monitoring is disabled", "Valid range: [1, 86400]; 0 or less disables it"}},
    {"heapSnapshotDir",
     "<dir>",
     {"When heap monitoring is enabled this parameter",
      "configures the directory where the snapshots", "will be stored. The snapshot file",
      "name format is QEL_heap_<program>_<processId>_<index>.log",
      "Default: current working directory"}},
    {"verbosity",
     "[0-6]",
     {"QEL Persistence Service verbosity", "* 0 - silent",
      "* 1 - exceptions (Core Libraries and Service)", "* 2 - warnings (Service)",
      "* 3 - information (Service)", "* 4 - warnings (Core Libraries and Service)",
      "* 5 - tracing (Service)", "* 6 - tracing (Core Libraries and Service)",
      "Default: 1 (exceptions)"}},
    {"healthCheckPort",
     "<int>",
     {"Port for HTTP health check server", "Set to 0 to disable health checks",
      "Default: 0 (disabled)"}},
    {"version", nullptr, {"Prints the QEL Persistence Service version", "Also: --version"}},
    {"help", nullptr, {"Displays this information", "Also: --help"}},
};

// A heap snapshot is named after the host program, which the line names as <program>.
std::string withProgram(const char *line, const char *programName) {
    std::string text = line;
    const size_t at = text.find("<program>");
    // Without a match or a program name the line stays as it is. With "ps" the snapshot name reads
    // QEL_heap_ps_<processId>_<index>.log; the other placeholders are meant to be read literally.
    if (at != std::string::npos && programName != nullptr) {
        text.replace(at, std::strlen("<program>"), programName);
    }
    return text;
}

// The gap between the columns leaves 39 - 31 = 8 characters for a placeholder. The longest option,
// " -remoteAdministrationDomainId", takes 30, so it still leaves a blank before its placeholder; a
// longer one would push its row out of line.
constexpr int kOptionColumn = 31;
constexpr int kDescriptionColumn = 39;

} // namespace

extern "C" {

int PERSISTENCEParameterManager_initialize(struct PERSISTENCEParameterManager *self, int argc,
                                           char **argv) try {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, argv, return 0);
    PERSISTENCELog_precondition(SUBMODULE, argc < 1, return 0);
    // The mark is read before anything is written, so the record must arrive zeroed or already
    // initialized. A second call succeeds without looking at the new arguments.
    if (self->_init == PERSISTENCE_INIT_MARK) {
        return 1;
    }
    std::memset(self->_parameterValues, 0, sizeof(self->_parameterValues));
    for (int index = 1; index < argc; ++index) {
        const char *argument = argv[index];
        if (argument == nullptr || argument[0] != '-') {
            return badParameter(argument != nullptr ? argument : "(null)");
        }
        // "--help" and "--version", the spellings people type first, are the options they name.
        const bool longForm =
            std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "--version") == 0;
        // Skips one dash, or two for the long spellings, so that the table can hold bare names.
        const int id = lookUpOption(argument + (longForm ? 2 : 1));
        if (id < 0) {
            return unknownOption(argument);
        }
        // Presence is recorded apart from the value, because a flag has no value to show that it
        // was given.
        self->_parameterValues[id].exists = 1;
        if (PERSISTENCEParameterManager_g_parameterDesc[id].type ==
            PERSISTENCE_PARAMETER_TYPE_VOID) {
            continue;
        }
        if (index + 1 >= argc || argv[index + 1] == nullptr) {
            return badParameter(argument + 1);
        }
        // Keeps the pointer and steps over the value. The strings of argv must therefore outlive
        // this object. The value may begin with a dash, so "-domainId -1" stores "-1", and an
        // option given twice keeps its last value.
        self->_parameterValues[id].value = argv[++index];
    }
    for (int id = 0; id < PERSISTENCE_PARAMETER_COUNT; ++id) {
        // Runs after the whole command line is parsed, since options may come in any order.
        if (PERSISTENCEParameterManager_g_parameterDesc[id].required &&
            !self->_parameterValues[id].exists) {
            PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_LOG_REQUIRED_COMMAND_LINE_PARAMETER_s,
                                     PERSISTENCEParameterManager_g_parameterDesc[id].name);
            return 0;
        }
    }
    // Set last, so a failed parse leaves the object unmarked: finalize then passes over it and a
    // later initialize parses afresh.
    self->_init = PERSISTENCE_INIT_MARK;
    return 1;
}
PERSISTENCE_C_BOUNDARY(0)

struct PERSISTENCEParameterManager *PERSISTENCEParameterManager_new(int argc, char **argv) try {
    PERSISTENCELog_preconditionNull(SUBMODULE, argv, return nullptr);
    PERSISTENCELog_precondition(SUBMODULE, argc < 1, return nullptr);
    // Gives badParameter a scope to silence. It has to outlive the newObject call, whose own
    // failure report would otherwise follow the message meant for the user.
    const PERSISTENCELogQuietScope quiet;
    return qel::osapi::newObject(PERSISTENCELog_path(SUBMODULE), "parameter manager",
                                 PERSISTENCEParameterManager_initialize, argc, argv);
}
PERSISTENCE_C_BOUNDARY(nullptr)

int PERSISTENCEParameterManager_getParameter(struct PERSISTENCEParameterManager *self, void *value,
                                             int *exist, int parameterId, int parameterType) try {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_precondition(
        SUBMODULE, parameterId < 0 || parameterId >= PERSISTENCE_PARAMETER_COUNT, return 0);
    // The type says how to write through `value`: a const char pointer for STRING, an int for INT,
    // nothing for VOID. It is not compared with the type in the table, so the caller must pass the
    // one that fits its variable.
    PERSISTENCELog_precondition(SUBMODULE,
                                parameterType != PERSISTENCE_PARAMETER_TYPE_VOID &&
                                    parameterType != PERSISTENCE_PARAMETER_TYPE_STRING &&
                                    parameterType != PERSISTENCE_PARAMETER_TYPE_INT,
                                return 0);
    // `exist` is filled in before any conversion, so it can be 1 even when the call then fails on
    // a bad number.
    const PERSISTENCEParameterValue &parameter = self->_parameterValues[parameterId];
    if (exist != nullptr) {
        *exist = parameter.exists;
    }
    // An absent option is a success that leaves `value` untouched, so a default stored there
    // beforehand survives.
    if (!parameter.exists || value == nullptr) {
        return 1;
    }
    if (parameterType == PERSISTENCE_PARAMETER_TYPE_STRING) {
        *static_cast<const char **>(value) = parameter.value;
    } else if (parameterType == PERSISTENCE_PARAMETER_TYPE_INT) {
        const char *name = PERSISTENCEParameterManager_g_parameterDesc[parameterId].name;
        // A flag that was given has no text, so asking for it as INT ends here instead of passing
        // null to strtoll.
        if (parameter.value == nullptr) {
            return badParameter(name);
        }
        // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
        // reject a good number.
        errno = 0;
        char *end = nullptr;
        // Parsed wider than int so that the range can be tested: with a 32-bit int, "3000000000"
        // is read whole and then refused as above INT_MAX. "abc" has no digits and leaves `end` at
        // the start.
        const long long number = std::strtoll(parameter.value, &end, 10);
        // A value that does not fit would be cut to some other number: refuse it.
        if (end == parameter.value || errno == ERANGE || number < INT_MIN || number > INT_MAX) {
            return badParameter(name);
        }
        *static_cast<int *>(value) = static_cast<int>(number);
    }
    return 1;
}
PERSISTENCE_C_BOUNDARY(0)

void PERSISTENCEParameterManager_finalize(struct PERSISTENCEParameterManager *self) try {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return );
    // There is nothing to free, as the values belong to argv. The changed mark makes a second
    // finalize do nothing and lets initialize parse again.
    if (self->_init == PERSISTENCE_INIT_MARK) {
        self->_init = PERSISTENCE_FINALIZED_MARK;
    }
}
PERSISTENCE_C_BOUNDARY()

void PERSISTENCEParameterManager_delete(struct PERSISTENCEParameterManager *self) try {
    qel::osapi::deleteObject(PERSISTENCELog_path(SUBMODULE), self,
                             PERSISTENCEParameterManager_finalize);
}
PERSISTENCE_C_BOUNDARY()

void PERSISTENCEParameterManager_printVersion(void) try {
    // The numbers are those of the DDS product, printed under the service's name on standard
    // output, so log verbosity does not affect them.
    const DDS_ProductVersion_t version = VOXA_Config_Version_get_product_version();
    std::printf("%s v%d.%d.%d.%d\n", PERSISTENCE_PRODUCT_NAME, version.major, version.minor,
                version.release, version.revision);
}
PERSISTENCE_C_BOUNDARY()

void PERSISTENCEParameterManager_printHelp(const char *programName) try {
    PERSISTENCEParameterManager_printVersion();
    std::printf("Usage: %s [options]\nOptions:\n", programName != nullptr ? programName : "");
    for (const HelpEntry &entry : kHelp) {
        char option[64];
        std::snprintf(option, sizeof(option), " -%s", entry.option);
        // Without a placeholder the option is padded straight to the description column, which
        // keeps the descriptions aligned.
        if (entry.placeholder != nullptr) {
            std::printf("%-*s%-*s%s\n", kOptionColumn, option, kDescriptionColumn - kOptionColumn,
                        entry.placeholder, entry.lines[0]);
        } else {
            std::printf("%-*s%s\n", kDescriptionColumn, option, entry.lines[0]);
        }
        // Starts at 1 because the first line is already on the option's row. The bound is tested
        // before the element, so a description that fills the array needs no closing null.
        for (size_t line = 1;
             line < sizeof(entry.lines) / sizeof(entry.lines[0]) && entry.lines[line] != nullptr;
             ++line) {
            // The items of the verbosity list sit one column further in.
            const bool listItem = std::strncmp(entry.lines[line], "* ", 2) == 0;
            // Padding an empty string to the given width makes the indent: 39 blanks, or 40 for a
            // list item.
            std::printf("%*s%s\n", kDescriptionColumn + (listItem ? 1 : 0), "",
                        withProgram(entry.lines[line], programName).c_str());
        }
    }
}
PERSISTENCE_C_BOUNDARY()

void PERSISTENCEParameterManager_printUsage(const char *programName) try {
    PERSISTENCEParameterManager_printHelp(programName);
}
PERSISTENCE_C_BOUNDARY()

} // extern "C"
