// Storage settings: the values each element gives, the refusals with their line, and the ODBC
// connection strings built at the end of `filesystem`.
#include "persistence/cfgManager/CfgFileDatabaseCx.h"

#include "ElementParser.hpp"
#include "LogCapture.hpp"
#include "osapi/Heap.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qel::persistence::testing::ElementParser;
using DbCx = PERSISTENCECfgFileDatabaseCx;

// Runs persistent_storage XML through an ElementParser and checks the fields it fills and the two
// ODBC connection strings built from them: dsn with the chosen journal mode, and dsnJournalOFF
// with the same settings but the journal off. Values are stored as their elements end; the end of
// filesystem then fills in defaults and builds both strings, so it has to come last. A refused
// value makes parse return null and leaves its reason in the log. The last test makes the same
// calls by hand, with no parser.
const std::string kDsnHead = "StepAPI=0;Timeout=60000;SyncPragma=";

void deleteDbCx(void *, void *object) {
    PERSISTENCECfgFileDatabaseCx_delete(static_cast<DbCx *>(object));
}

class StorageTest : public ::testing::Test {
protected:
    DbCx *parse(const std::string &storageContent) {
        return parser_.parse<DbCx>("<persistent_storage>" + storageContent +
                                   "</persistent_storage>\n");
    }

    // Constructed before the parser and destroyed after it, so whatever the parser logs during its
    // life is captured.
    qel::testing::LogCapture log_{0x3};
    ElementParser parser_{"persistent_storage", PERSISTENCECfgFileDatabaseCx_new_dom, deleteDbCx,
                          PERSISTENCECfgFileDatabaseCx_onStartElement,
                          PERSISTENCECfgFileDatabaseCx_onEndElement};
};

TEST_F(StorageTest, EmptyFilesystemGivesTheDefaultConnectionStrings) {
    DbCx *dbCx = parse("<filesystem/>");
    ASSERT_NE(dbCx, nullptr) << log_.text();
    // Inside a filesystem element a missing directory becomes an empty string; without that
    // element the field stays null, as a later test shows.
    EXPECT_STREQ(dbCx->directory, "");
    EXPECT_STREQ(dbCx->filePrefix, "PS");
    // No Tracefile attribute appears here: it is added only when a trace file is set.
    EXPECT_STREQ(dbCx->dsn, "StepAPI=0;Timeout=60000;SyncPragma=NORMAL;Vacuum=FULL;NoTXN=0;"
                            "ShortNames=0;LongNames=0;NoCreat=0;JournalMode=WAL;NoWCHAR=0");
    EXPECT_STREQ(dbCx->dsnJournalOFF,
                 "StepAPI=0;Timeout=60000;SyncPragma=NORMAL;Vacuum=FULL;NoTXN=0;"
                 "ShortNames=0;LongNames=0;NoCreat=0;JournalMode=OFF;NoWCHAR=0");
    EXPECT_EQ(dbCx->restore, DDS_BOOLEAN_TRUE);
    EXPECT_EQ(dbCx->typeObjectMaxSerializedLength, 1048576u);
    EXPECT_EQ(dbCx->enableDatabaseLocking, DDS_BOOLEAN_TRUE);
    EXPECT_EQ(dbCx->_inDom, 1);
}

TEST_F(StorageTest, ElementsGiveTheirValues) {
    // The values are in lower and mixed case on purpose, and directory is given twice.
    DbCx *dbCx =
        parse("<filesystem><directory>/data/ps</directory><directory>/other</directory>"
              "<file_prefix>Run1</file_prefix><synchronization>full</synchronization>"
              "<journal_mode>Truncate</journal_mode><vacuum>incremental</vacuum>"
              "<trace_file>/tmp/odbc.trace</trace_file></filesystem>"
              "<restore>false</restore>"
              "<type_object_max_serialized_length>65536</type_object_max_serialized_length>");
    ASSERT_NE(dbCx, nullptr) << log_.text();
    EXPECT_STREQ(dbCx->directory, "/data/ps"); // the first one counts
    EXPECT_STREQ(dbCx->filePrefix, "Run1");
    // Keywords are matched without regard to case and kept in upper case, the form in which they
    // go into the connection string: "full" becomes SyncPragma=FULL.
    EXPECT_STREQ(dbCx->synchronization, "FULL");
    EXPECT_STREQ(dbCx->journalMode, "TRUNCATE");
    EXPECT_STREQ(dbCx->vacuum, "INCREMENTAL");
    EXPECT_EQ(dbCx->restore, DDS_BOOLEAN_FALSE);
    EXPECT_EQ(dbCx->typeObjectMaxSerializedLength, 65536u);
    EXPECT_STREQ(dbCx->dsn, "StepAPI=0;Timeout=60000;SyncPragma=FULL;Vacuum=INCREMENTAL;NoTXN=0;"
                            "ShortNames=0;LongNames=0;NoCreat=0;JournalMode=TRUNCATE;NoWCHAR=0;"
                            "Tracefile=/tmp/odbc.trace");
    // The chosen TRUNCATE gives way to OFF, while every other attribute, the trace file included,
    // is the same as in dsn.
    EXPECT_EQ(std::string(dbCx->dsnJournalOFF),
              kDsnHead + "FULL;Vacuum=INCREMENTAL;NoTXN=0;ShortNames=0;LongNames=0;NoCreat=0;"
                         "JournalMode=OFF;NoWCHAR=0;Tracefile=/tmp/odbc.trace");
}

TEST_F(StorageTest, WithoutFilesystemNothingIsBuilt) {
    DbCx *dbCx = parse("<restore>true</restore>");
    ASSERT_NE(dbCx, nullptr);
    // The strings and the default prefix are made at the end of filesystem. Storage without that
    // element still parses, so code that uses these fields must expect null.
    EXPECT_EQ(dbCx->dsn, nullptr);
    EXPECT_EQ(dbCx->dsnJournalOFF, nullptr);
    EXPECT_EQ(dbCx->directory, nullptr);
    EXPECT_EQ(dbCx->filePrefix, nullptr);
}

TEST_F(StorageTest, RefusedValuesFailTheParseWithTheirLine) {
    // The size limit is tested from both sides. 0 has a message of its own; -1 and 4294967289,
    // which is 2^32 - 7 and would be negative in 32 signed bits, count as too large, as does
    // 1000000001, one past the limit. The long trace file contains no refused character and fails
    // only when the connection string is built.
    struct Case {
        std::string content;
        const char *message;
    } cases[] = {
        {"\n<filesystem><journal_mode>FAST</journal_mode></filesystem>",
         "Parse error at line 3: unexpected value. The expected values are: DELETE, TRUNCATE, "
         "PERSIST, MEMORY, WAL, or OFF"},
        {"\n<filesystem><synchronization>EXTRA</synchronization></filesystem>",
         "Parse error at line 3: unexpected value. The expected values are: OFF, NORMAL or FULL"},
        {"\n<filesystem><vacuum>ALL</vacuum></filesystem>",
         "Parse error at line 3: unexpected value. The expected values are: NONE, FULL or "
         "INCREMENTAL"},
        {"\n<type_object_max_serialized_length>0</type_object_max_serialized_length>",
         "Parse error at line 3: unexpected value. type_object_max_serialized_length must be "
         "greater than 0"},
        {"\n<type_object_max_serialized_length>LENGTH_UNLIMITED</"
         "type_object_max_serialized_length>",
         "Parse error at line 3: unexpected value. type_object_max_serialized_length must be at "
         "most 1000000000 (LENGTH_UNLIMITED is not supported)"},
        {"\n<type_object_max_serialized_length>-1</type_object_max_serialized_length>",
         "Parse error at line 3: unexpected value. type_object_max_serialized_length must be at "
         "most 1000000000"},
        {"\n<type_object_max_serialized_length>4294967289</type_object_max_serialized_length>",
         "Parse error at line 3: unexpected value. type_object_max_serialized_length must be at "
         "most 1000000000"},
        {"\n<type_object_max_serialized_length>1000000001</type_object_max_serialized_length>",
         "Parse error at line 3: unexpected value. type_object_max_serialized_length must be at "
         "most 1000000000"},
        {"\n\n<external_database><dsn>x</dsn></external_database>",
         "Parse error at line 4: External databases are not supported anymore. Use <filesystem> "
         "instead."},
        {"<restore>perhaps</restore>", "element <restore>: extension element rejected"},
        {"<filesystem><trace_file>" + std::string(400, 't') + "</trace_file></filesystem>",
         "ODBC error: connection string too long"},
    };
    for (const Case &c : cases) {
        // Keeps a message of the previous case from passing for this one.
        log_.clear();
        EXPECT_EQ(parse(c.content), nullptr) << c.content;
        EXPECT_TRUE(log_.contains(c.message)) << c.content << "\n" << log_.text();
    }
}

// Directory, prefix and trace file are pasted into the ODBC connection string: a ';' or a brace
// would let a configuration add driver attributes (NoCreat, JournalMode...) behind the settings.
TEST_F(StorageTest, ConnectionStringSeparatorsAreRefusedWithTheElementsName) {
    // Pairs of element name and value. Between them they cover all three refused characters and
    // each of the three elements whose text goes into the string.
    const char *const cases[][2] = {
        {"directory", "/data;NoCreat=1"},
        {"file_prefix", "PS;JournalMode=OFF"},
        {"trace_file", "{/tmp/t}"},
        {"directory", "/data}"},
    };
    for (const auto &c : cases) {
        log_.clear();
        const std::string element = std::string("<") + c[0] + ">" + c[1] + "</" + c[0] + ">";
        EXPECT_EQ(parse("\n<filesystem>" + element + "</filesystem>"), nullptr) << element;
        // The name of the element is part of the expected message, so a refusal of the right value
        // under the wrong name fails the test.
        EXPECT_TRUE(log_.contains(std::string("Parse error at line 3: <") + c[0] +
                                  "> must not contain ';', '{' or '}'"))
            << log_.text();
    }
}

TEST_F(StorageTest, StandAloneSettingsMeetTheSameRules) {
    DbCx *dbCx = PERSISTENCECfgFileDatabaseCx_new();
    ASSERT_NE(dbCx, nullptr);
    // Marks an object that belongs to no document, which is why the test has to delete it.
    EXPECT_EQ(dbCx->_inDom, 0);
    EXPECT_EQ(dbCx->_xmlObject, nullptr);
    PERSISTENCECfgFileDatabaseCx_onEndElement(dbCx, "directory", "/var/ps", nullptr);
    // Completes the settings: it adds the default prefix and builds the strings from what is
    // stored by now. A directory given after this call would not be in them.
    PERSISTENCECfgFileDatabaseCx_onEndElement(dbCx, "filesystem", "", nullptr);
    EXPECT_STREQ(dbCx->directory, "/var/ps");
    EXPECT_STREQ(dbCx->filePrefix, "PS");
    ASSERT_NE(dbCx->dsn, nullptr);
    PERSISTENCECfgFileDatabaseCx_delete(dbCx);

    // The service fills the fields from its command line, then completes them.
    dbCx = PERSISTENCECfgFileDatabaseCx_new();
    ASSERT_NE(dbCx, nullptr);
    // Set directly, the field skips the check made when its element ends. It is a heap copy and
    // not a literal, as the object is deleted with the field in place.
    dbCx->filePrefix = DDS_String_dup("p;NoCreat=1");
    PERSISTENCECfgFileDatabaseCx_onEndElement(dbCx, "filesystem", "", nullptr);
    // The end of filesystem checks the fields again, however they were filled. A caller without a
    // parser recognises the refusal by the null dsn.
    EXPECT_EQ(dbCx->dsn, nullptr);
    EXPECT_TRUE(log_.contains("Parse error at line 0: <file_prefix> must not contain"))
        << log_.text();
    // A refusal leaves the object alive, so it still has to be deleted.
    PERSISTENCECfgFileDatabaseCx_delete(dbCx);
}

} // namespace
