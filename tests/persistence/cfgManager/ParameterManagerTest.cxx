// The command line: the option table's parsing and look-ups, refusals, help and version.
#include "qel/persistence/ParameterManager.h"
#include "qel/Version.h"

#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Manager = PERSISTENCEParameterManager;

// An argument vector that outlives the manager parsed from it.
class CommandLine {
public:
    // The program name takes index 0, as in a real argument vector, so the listed arguments start
    // at index 1.
    CommandLine(std::initializer_list<const char *> arguments) {
        storage_.emplace_back("qelpersistenceservice");
        for (const char *argument : arguments) {
            storage_.emplace_back(argument);
        }
        // Pointers are taken only once `storage_` is complete: adding a string can move the
        // earlier ones, and a short string's characters move with it.
        for (std::string &argument : storage_) {
            argv_.push_back(argument.data());
        }
    }
    Manager *parse() {
        return PERSISTENCEParameterManager_new(static_cast<int>(argv_.size()), argv_.data());
    }

private:
    // Owns the characters that `argv_` points into. A member-wise copy of this object would still
    // point into the source's strings, so build each command line in place.
    std::vector<std::string> storage_;
    std::vector<char *> argv_;
};

// Starts from -1 so that a look-up that succeeds without setting the flag shows up as neither 0
// nor 1. The look-up has to return 1 for an absent option too; only the flag tells the difference.
int exists(Manager *manager, int id) {
    int exist = -1;
    EXPECT_EQ(PERSISTENCEParameterManager_getParameter(manager, nullptr, &exist, id,
                                                       PERSISTENCE_PARAMETER_TYPE_VOID),
              1);
    return exist;
}

// Asks for the value as a string whatever the option's own type is, and turns a null result into
// text so that a failed comparison prints readably.
std::string stringValue(Manager *manager, int id) {
    const char *value = nullptr;
    EXPECT_EQ(PERSISTENCEParameterManager_getParameter(manager, &value, nullptr, id,
                                                       PERSISTENCE_PARAMETER_TYPE_STRING),
              1);
    return value != nullptr ? value : "(absent)";
}

TEST(ParameterManager, OnlyTheProgramNameLeavesEveryOptionAbsent) {
    CommandLine line({});
    Manager *manager = line.parse();
    ASSERT_NE(manager, nullptr);
    for (int id = 0; id < PERSISTENCE_PARAMETER_COUNT; ++id) {
        EXPECT_EQ(exists(manager, id), 0) << PERSISTENCEParameterManager_g_parameterDesc[id].name;
    }
    // An absent option is no error: the look-up returns 1 and leaves the output alone, so a caller
    // can put its default there beforehand, as 42 is here.
    int value = 42;
    EXPECT_EQ(PERSISTENCEParameterManager_getParameter(manager, &value, nullptr,
                                                       PERSISTENCE_PARAMETER_DOMAIN_ID,
                                                       PERSISTENCE_PARAMETER_TYPE_INT),
              1);
    EXPECT_EQ(value, 42); // untouched
    PERSISTENCEParameterManager_delete(manager);
}

TEST(ParameterManager, EveryOptionOfTheTableParsesByItsFullName) {
    for (int id = 0; id < PERSISTENCE_PARAMETER_COUNT; ++id) {
        // The id doubles as the row index, so the order of the table has to follow the order of
        // the ids. A row added to the table is covered here without a new case.
        const PERSISTENCEParameterDesc &row = PERSISTENCEParameterManager_g_parameterDesc[id];
        const std::string option = std::string("-") + row.name;
        // Options of the void type stand alone; the others consume the next argument. "17" serves
        // them all because it reads both as text and as an integer. Both branches create
        // temporaries, so since C++17 the chosen one is built directly in `line` and its pointers
        // stay right.
        CommandLine line = row.type == PERSISTENCE_PARAMETER_TYPE_VOID
                               ? CommandLine({option.c_str()})
                               : CommandLine({option.c_str(), "17"});
        Manager *manager = line.parse();
        ASSERT_NE(manager, nullptr) << row.name;
        EXPECT_EQ(exists(manager, id), 1) << row.name;
        // The type given to the look-up decides the conversion, not the row's type: each option
        // with a value must yield "17" as a string and 17 as an integer.
        if (row.type != PERSISTENCE_PARAMETER_TYPE_VOID) {
            EXPECT_EQ(stringValue(manager, id), "17") << row.name;
            int value = 0;
            EXPECT_EQ(PERSISTENCEParameterManager_getParameter(manager, &value, nullptr, id,
                                                               PERSISTENCE_PARAMETER_TYPE_INT),
                      1);
            EXPECT_EQ(value, 17) << row.name;
        }
        EXPECT_EQ(row.required, 0);
        EXPECT_STREQ(row.description, "");
        PERSISTENCEParameterManager_delete(manager);
    }
}

// Row order decides between options that share a prefix: "-v" must give verbosity although
// "version" also begins with v, and "-h" must give help rather than a heap snapshot option. A lone
// dash is an empty prefix and selects help. An argument after an option that takes a value is that
// value even with a leading dash, as "-5" is, and a repeated option keeps its last value, here
// "b".
TEST(ParameterManager, PrefixesSelectTheFirstMatchingRowWithoutRegardToCase) {
    struct Case {
        std::initializer_list<const char *> arguments;
        int id;
        const char *value;
    } cases[] = {
        {{"-cfg", "x"}, PERSISTENCE_PARAMETER_CFG_FILE, "x"},
        {{"-CFGNAME", "x"}, PERSISTENCE_PARAMETER_CFG_NAME, "x"},
        {{"-v", "3"}, PERSISTENCE_PARAMETER_VERBOSITY, "3"},
        {{"-d", "2"}, PERSISTENCE_PARAMETER_DDS_VERBOSITY, "2"},
        {{"-h"}, PERSISTENCE_PARAMETER_HELP, nullptr},
        {{"-i"}, PERSISTENCE_PARAMETER_IDENTIFY_EXECUTION, nullptr},
        {{"-"}, PERSISTENCE_PARAMETER_HELP, nullptr},
        {{"-version"}, PERSISTENCE_PARAMETER_VERSION, nullptr},
        {{"--help"}, PERSISTENCE_PARAMETER_HELP, nullptr},
        {{"--version"}, PERSISTENCE_PARAMETER_VERSION, nullptr},
        {{"-domainId", "-5"}, PERSISTENCE_PARAMETER_DOMAIN_ID, "-5"},
        {{"-appName", "a", "-appName", "b"}, PERSISTENCE_PARAMETER_APP_NAME, "b"},
        {{"-noAutoStart", "-noAutoStart"}, PERSISTENCE_PARAMETER_NO_AUTO_START, nullptr},
    };
    for (const Case &c : cases) {
        CommandLine line(c.arguments);
        Manager *manager = line.parse();
        ASSERT_NE(manager, nullptr) << *c.arguments.begin();
        EXPECT_EQ(exists(manager, c.id), 1) << *c.arguments.begin();
        // A null expected value marks an option that takes none, for which only its presence is
        // checked.
        if (c.value != nullptr) {
            EXPECT_EQ(stringValue(manager, c.id), c.value);
        }
        PERSISTENCEParameterManager_delete(manager);
    }
}

// Matching works one way: "help" may be shortened, but "helpme" is longer than any name it starts
// with and is refused. An option that needs a value is refused when it comes last. The message
// names the argument at fault, so "-cfgName n -x" reports 'x' and not the valid option before it.
TEST(ParameterManager, BadCommandLinesAreRefusedWithTheArgument) {
    qel::testing::LogCapture log(0x3);
    struct Case {
        std::initializer_list<const char *> arguments;
        const char *message;
    } cases[] = {
        {{"cfgName"}, "bad command-line parameter 'cfgName'"},
        {{"-helpme"}, "bad command-line parameter 'helpme'"},
        {{"-domainId"}, "bad command-line parameter 'domainId'"},
        {{"-cfgName", "n", "-x"}, "bad command-line parameter 'x'"},
        // Only help and version have a long form; another is named as it was written.
        {{"--cfgName", "n"},
         "bad command-line parameter '--cfgName': options begin with one dash, as '-cfgName'"},
    };
    for (const Case &c : cases) {
        // Without this, a message left by an earlier case could satisfy the check, or an earlier
        // failure line could break it.
        log.clear();
        CommandLine line(c.arguments);
        EXPECT_EQ(line.parse(), nullptr) << c.message;
        EXPECT_TRUE(log.contains(c.message)) << log.text();
        // That line is the one to read: no failure of the creation follows it.
        EXPECT_FALSE(log.contains("parameter manager initialization failure")) << log.text();
    }
    // An empty vector, without even a program name, is refused as well.
    EXPECT_EQ(PERSISTENCEParameterManager_new(0, nullptr), nullptr);
}

// Conversion happens at the look-up, so even "abc" parses and gives a manager; only reading it as
// an integer fails. Digits are read up to the first character that is none: "12abc" gives 12 and
// "0x10" gives 0, as base 10 stops at the x. With no digits at all, or beyond the int range, the
// look-up returns 0; 2147483648 is one more than INT_MAX.
TEST(ParameterManager, IntegerLookUpsReadBase10AndRefuseWhatIsNoNumber) {
    qel::testing::LogCapture log(0x3);
    struct Case {
        const char *text;
        bool ok;
        int value;
    } cases[] = {
        {"12abc", true, 12},
        {"  +7", true, 7},
        {"-5", true, -5},
        {"0x10", true, 0},
        {"2147483647", true, INT_MAX},
        {"abc", false, 0},
        {"", false, 0},
        {"2147483648", false, 0},
        {"-99999999999", false, 0},
    };
    for (const Case &c : cases) {
        log.clear();
        CommandLine line({"-domainId", c.text});
        Manager *manager = line.parse();
        ASSERT_NE(manager, nullptr);
        // No case expects this value, so an output left unset by a successful look-up cannot pass
        // for a result.
        int value = -12345;
        EXPECT_EQ(PERSISTENCEParameterManager_getParameter(manager, &value, nullptr,
                                                           PERSISTENCE_PARAMETER_DOMAIN_ID,
                                                           PERSISTENCE_PARAMETER_TYPE_INT),
                  c.ok ? 1 : 0)
            << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        } else {
            EXPECT_TRUE(log.contains("bad command-line parameter 'domainId'")) << log.text();
        }
        PERSISTENCEParameterManager_delete(manager);
    }
    CommandLine line({});
    Manager *manager = line.parse();
    // Valid ids end one below the count, so the count itself is the first id out of range. The
    // next check uses a valid id, 0, with the type value 3, which is refused too.
    EXPECT_EQ(PERSISTENCEParameterManager_getParameter(manager, nullptr, nullptr,
                                                       PERSISTENCE_PARAMETER_COUNT,
                                                       PERSISTENCE_PARAMETER_TYPE_INT),
              0);
    EXPECT_EQ(PERSISTENCEParameterManager_getParameter(manager, nullptr, nullptr, 0, 3), 0);
    PERSISTENCEParameterManager_delete(manager);
}

// std::getline drops the line breaks, and a break at the very end adds no empty line, so the size
// is the number of lines printed.
std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(ParameterManager, VersionAndHelpText) {
    testing::internal::CaptureStdout();
    PERSISTENCEParameterManager_printVersion();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "QEL Persistence Service v" QEL_VERSION_FULL_TEXT "\n");

    testing::internal::CaptureStdout();
    PERSISTENCEParameterManager_printHelp("qelpersistenceservice");
    const std::vector<std::string> lines = linesOf(testing::internal::GetCapturedStdout());
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "QEL Persistence Service v" QEL_VERSION_FULL_TEXT);
    EXPECT_EQ(lines[1], "Usage: qelpersistenceservice [options]");
    EXPECT_EQ(lines[2], "Options:");
    EXPECT_EQ(lines[3], " -cfgFile                      <file>  Configuration file. This "
                        "parameter is optional");
    EXPECT_EQ(lines[4], "                                       since the configuration can be "
                        "loaded from");
    EXPECT_EQ(lines[lines.size() - 2],
              " -help                                 Displays this information");
    EXPECT_EQ(lines.back(), "                                       Also: --help");
    // Compares whole lines, so the column padding and even trailing spaces are part of what is
    // checked.
    const auto has = [&](const std::string &line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has(" -appName                      <name>  Application name"));
    EXPECT_TRUE(has("                                       Used to identify this execution for "));
    EXPECT_TRUE(has(" -identifyExecution                    Appends the host name and process ID "
                    "to the"));
    EXPECT_TRUE(has(" -remoteAdministrationDomainId <int>   Enables remote administration and"));
    EXPECT_TRUE(has(" -verbosity                    [0-6]   QEL Persistence Service verbosity"));
    EXPECT_TRUE(has("                                        * 0 - silent"));
    EXPECT_TRUE(has("                                       Default: 1 (exceptions)"));
    // Heap snapshots are the host's, named after the program the help is printed for.
    EXPECT_TRUE(has(" -heapSnapshotPeriod           <sec>   Enables heap monitoring. Persistence "
                    "Service"));
    EXPECT_TRUE(has(" -heapSnapshotDir              <dir>   When heap monitoring is enabled this "
                    "parameter"));
    EXPECT_TRUE(has("                                       name format is "
                    "QEL_heap_qelpersistenceservice_<processId>_<index>.log"));
    // Hidden options, and the compatibility switch, are not shown.
    for (const char *hidden : {"-srvName", "-dsn", "-storageDir", "-disableDatabaseLocking"}) {
        // The spaces on both sides limit the search to the option as a word of its own; a longer
        // option that merely starts the same way does not count.
        for (const std::string &line : lines) {
            EXPECT_EQ(line.find(std::string(" ") + hidden + " "), std::string::npos) << line;
        }
    }
    EXPECT_TRUE(has("                                       a value of 1 or more is refused"));
    // Three heading lines (version, usage, "Options:") and 73 lines of option text, 76 in all.
    // Adding, removing or rewrapping any help line changes the second number.
    EXPECT_EQ(lines.size(), 3u + 73u);
}

} // namespace
