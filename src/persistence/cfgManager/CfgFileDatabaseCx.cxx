/*
 * Gathers the storage settings of a persistence service and turns them into two ODBC
 * connection-string prefixes, one with the configured journal mode and one with journalling off.
 * An object starts with defaults, and closing tags then fill single fields. The closing tag of
 * filesystem completes the work: it supplies a missing directory or prefix, checks the texts and
 * formats both strings, so a setting read after it does not reach them. The heap texts belong to
 * the object until finalize frees them, while the synchronization, journal and vacuum fields point
 * to constant texts.
 */
#include "persistence/cfgManager/CfgFileDatabaseCx.h"

#include "osapi/Heap.h"
#include "osapi/ObjectLifeCycle.hpp"
#include "persistence/cfgManager/CfgFileXml.h"
#include "persistence/common/PersistenceLog.h"
#include "reda/String.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_CONFIG

namespace {

// Each of these tables ends in a null pointer, which is where lookUpValue stops. The spelling
// given here is what goes into the connection string, whatever case the document used.
const char *const kSynchronizations[] = {"OFF", "NORMAL", "FULL", nullptr};
const char *const kVacuums[] = {"NONE", "FULL", "INCREMENTAL", nullptr};
const char *const kJournalModes[] = {"DELETE", "TRUNCATE", "PERSIST", "MEMORY",
                                     "WAL",    "OFF",      nullptr};

// The last two places stand side by side: the first takes the text ";Tracefile=" and the second
// the file name. Both stay empty without a trace file, so the string then ends in "NoWCHAR=0" with
// no trailing separator.
const char *const kDsnFormat = "StepAPI=0;Timeout=60000;SyncPragma=%s;Vacuum=%s;NoTXN=0;"
                               "ShortNames=0;LongNames=0;NoCreat=0;JournalMode=%s;NoWCHAR=0%s%s";

// The fixed text of `values` that `text` names without regard to case, or NULL.
const char *lookUpValue(const char *const *values, const char *text) {
    for (const char *const *value = values; *value != nullptr; ++value) {
        if (REDAString_iCompare(*value, text) == 0) {
            // The table's own entry is returned, not the caller's text: "wal" yields the constant
            // "WAL", which needs no copy and stays valid after the parser's text is gone.
            return *value;
        }
    }
    return nullptr;
}

// An unknown text is reported and the field keeps its earlier value, so the field cannot become
// NULL before formatDsn prints it. Unlike the text elements, a repeated element replaces the
// value: the last valid one counts.
void setValue(const char **field, const char *const *values, const char *text, const char *refusal,
              struct DDS_XMLContext *context) {
    const char *value = lookUpValue(values, text);
    if (value == nullptr) {
        PERSISTENCECfgFileXml_parseError(context, refusal);
        return;
    }
    *field = value;
}

// These texts become part of the ODBC connection string, where ';' separates attributes and
// braces quote values: one of them would let a setting add or change driver attributes.
bool isSafeInConnectionString(const char *text, const char *tag, struct DDS_XMLContext *context) {
    // An unset field passes, which lets endFilesystem hand over the optional trace file without a
    // test of its own.
    if (text == nullptr || std::strpbrk(text, ";{}") == nullptr) {
        return true;
    }
    const std::string message =
        std::string("<") + tag + "> must not contain ';', '{' or '}' (\"" + text + "\")";
    PERSISTENCECfgFileXml_parseError(context, message.c_str());
    return false;
}

// The first occurrence of a text element wins.
void takeFirstText(char **field, const char *text, const char *what,
                   struct DDS_XMLContext *context) {
    // A field that already holds a text keeps it, and the new text is dropped without an error.
    if (*field == nullptr) {
        PERSISTENCECfgFileXml_copyText(field, text, what, context);
    }
}

// Builds one prefix from the settings and the given journal mode, which is a parameter because the
// same settings are formatted twice. With the defaults and no trace file the result holds
// "SyncPragma=NORMAL;Vacuum=FULL" and "JournalMode=WAL"; a trace file "/tmp/t" adds
// ";Tracefile=/tmp/t" at the end.
bool formatDsn(char **field, const PERSISTENCECfgFileDatabaseCx *self, const char *journalMode,
               struct DDS_XMLContext *context) {
    char *dsn = DDS_String_alloc(PERSISTENCE_CFG_DSN_MAX);
    if (dsn == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "DSN (512 bytes)");
        // Without a context the failure shows only in the log and in the false result.
        if (context != nullptr) {
            context->error = 1;
        }
        return false;
    }
    const bool traced = self->traceFile != nullptr;
    const int length =
        std::snprintf(dsn, PERSISTENCE_CFG_DSN_MAX, kDsnFormat, self->synchronization, self->vacuum,
                      journalMode, traced ? ";Tracefile=" : "", traced ? self->traceFile : "");
    // snprintf returns the length it needed without the terminating zero, so 511 characters still
    // fit and 512 mean that the text was cut. A cut string is discarded, as it could end in half a
    // file name.
    if (length < 0 || length >= PERSISTENCE_CFG_DSN_MAX) {
        DDS_String_free(dsn);
        PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_LOG_ODBC_ERROR_s,
                                 "connection string too long");
        if (context != nullptr) {
            context->error = 1;
        }
        return false;
    }
    // The old text is freed only once the new one is complete, so a failure above leaves the field
    // as it was. This also replaces a string taken from a dsn element.
    DDS_String_free(*field);
    *field = dsn;
    return true;
}

// A prefix through ".." puts the database files outside the configured directory: the user's
// choice, said where the files go.
void warnWhenPrefixLeavesDirectory(const PERSISTENCECfgFileDatabaseCx *self) {
    const std::filesystem::path prefix(self->filePrefix);
    bool climbs = false;
    // Whole path components are compared, so a name such as "a..b" does not count as a step
    // upwards.
    for (const std::filesystem::path &component : prefix) {
        climbs = climbs || component == "..";
    }
    if (!climbs) {
        return;
    }
    // With an error code argument, absolute reports a failure there instead of throwing.
    std::error_code error;
    const std::filesystem::path files =
        std::filesystem::absolute(std::filesystem::path(self->directory) / prefix, error)
            .lexically_normal();
    // For the directory "/data/db" and the prefix "../x/PS" the joined path "/data/db/../x/PS" is
    // normalized to "/data/x/PS", and the message names "/data/x/PS*.db".
    const std::string text = std::string("file_prefix \"") + self->filePrefix +
                             "\" leads out of the directory \"" + self->directory +
                             "\": the database files go to " + files.string() + "*.db";
    PERSISTENCELog_warn(SUBMODULE, QEL_LOG_ANY_s, text.c_str());
}

// Completes the settings in a fixed order: fill the gaps, check, warn, format. Each failed step
// ends the function, so neither string is formatted from texts that were refused.
void endFilesystem(PERSISTENCECfgFileDatabaseCx *self, struct DDS_XMLContext *context) {
    // Directory and prefix must both be set before the warning step, which builds paths and
    // strings from them and could not take a NULL.
    if (self->directory == nullptr &&
        !PERSISTENCECfgFileXml_copyText(&self->directory, "", "filesystem XML tag", context)) {
        return;
    }
    if (self->filePrefix == nullptr &&
        !PERSISTENCECfgFileXml_copyText(&self->filePrefix, "PS", "File prefix", context)) {
        return;
    }
    // Settings the service filled from its command line meet the same rule as the elements.
    if (!isSafeInConnectionString(self->directory, "directory", context) ||
        !isSafeInConnectionString(self->filePrefix, "file_prefix", context) ||
        !isSafeInConnectionString(self->traceFile, "trace_file", context)) {
        return;
    }
    // This step only logs; the connection strings are formatted whether or not the prefix climbs.
    warnWhenPrefixLeavesDirectory(self);
    // The variant with journalling off is made only after the normal one succeeded. If the second
    // call fails, the first string is kept.
    if (formatDsn(&self->dsn, self, self->journalMode, context)) {
        formatDsn(&self->dsnJournalOFF, self, "OFF", context);
    }
}

/* Made from the configuration document, or (`xmlObject` NULL) filled from the command line. */
PERSISTENCECfgFileDatabaseCx *newDatabaseCx(DDS_XMLObject *xmlObject) {
    return qel::osapi::newObject(
        PERSISTENCELog_path(SUBMODULE), "PERSISTENCECfgFileDatabaseCx object",
        qel::osapi::OutOfMemory::namedWithSize(PERSISTENCE_LOG_FAILED_TO_ALLOCATE_BYTES_sz,
                                               "PERSISTENCECfgFileDatabaseCx object"),
        PERSISTENCECfgFileDatabaseCx_initialize, xmlObject);
}

} // namespace

extern "C" {

int PERSISTENCECfgFileDatabaseCx_initialize(struct PERSISTENCECfgFileDatabaseCx *self,
                                            DDS_XMLObject *xmlObject) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    // The mark is read before the memory is cleared, so storage that was never initialized must
    // not happen to contain it; zeroed storage meets this.
    if (self->_init == PERSISTENCE_INIT_MARK) {
        return 1;
    }
    std::memset(self, 0, sizeof(*self));
    self->_xmlObject = xmlObject;
    self->_inDom = xmlObject != nullptr ? 1 : 0;
    // These three are string literals spelled as in the tables above, so finalize must not free
    // them.
    self->synchronization = "NORMAL";
    self->journalMode = "WAL";
    self->vacuum = "FULL";
    self->restore = DDS_BOOLEAN_TRUE;
    self->typeObjectMaxSerializedLength = PERSISTENCE_CFG_TYPE_OBJECT_MAX_SERIALIZED_LENGTH_DEFAULT;
    self->enableDatabaseLocking = DDS_BOOLEAN_TRUE;
    self->_init = PERSISTENCE_INIT_MARK;
    return 1;
}

void *PERSISTENCECfgFileDatabaseCx_new_dom(void *classData, DDS_XMLObject *xmlObject,
                                           struct DDS_XMLContext *context) {
    (void)classData;
    (void)context;
    // A NULL element is refused here because initialize would take it as the request for a
    // stand-alone object and set _inDom to 0.
    PERSISTENCELog_preconditionNull(SUBMODULE, xmlObject, return nullptr);
    return newDatabaseCx(xmlObject);
}

struct PERSISTENCECfgFileDatabaseCx *PERSISTENCECfgFileDatabaseCx_new(void) {
    return newDatabaseCx(nullptr);
}

void PERSISTENCECfgFileDatabaseCx_onStartElement(void *self, const char *tagName,
                                                 const QELXMLUTILSObject *element,
                                                 struct DDS_XMLContext *context) {
    (void)element;
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, tagName, return );
    // The refusal comes with the opening tag, before any content of the element is read. Other
    // tags need nothing at this point, as their text is complete only at the closing tag.
    if (std::strcmp(tagName, "external_database") == 0) {
        PERSISTENCECfgFileXml_parseError(
            context, "External databases are not supported anymore. Use <filesystem> instead.");
    }
}

// Chooses the field by tag name; a tag that is not listed is ignored. The service can make the
// same calls for its own settings, ending with "filesystem" to have the strings built.
void PERSISTENCECfgFileDatabaseCx_onEndElement(void *xmlObject, const char *tagName,
                                               const char *elementText,
                                               struct DDS_XMLContext *context) {
    PERSISTENCELog_preconditionNull(SUBMODULE, xmlObject, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, tagName, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, elementText, return );
    auto *self = static_cast<PERSISTENCECfgFileDatabaseCx *>(xmlObject);
    const char *text = elementText;
    if (std::strcmp(tagName, "dsn") == 0) {
        // The text is taken whole, separators included, because it stands for a complete
        // connection string and not for one attribute value.
        takeFirstText(&self->dsn, text, "dsn XML tag", context);
    } else if (std::strcmp(tagName, "directory") == 0) {
        if (isSafeInConnectionString(text, tagName, context)) {
            takeFirstText(&self->directory, text, "directory XML tag", context);
        }
    } else if (std::strcmp(tagName, "file_prefix") == 0) {
        if (isSafeInConnectionString(text, tagName, context)) {
            takeFirstText(&self->filePrefix, text, "file_prefix XML tag", context);
        }
    } else if (std::strcmp(tagName, "username") == 0) {
        // The user name and password are not part of what formatDsn prints, so the separator check
        // is not applied to them.
        takeFirstText(&self->username, text, "username XML tag", context);
    } else if (std::strcmp(tagName, "password") == 0) {
        takeFirstText(&self->password, text, "password XML tag", context);
    } else if (std::strcmp(tagName, "trace_file") == 0) {
        if (isSafeInConnectionString(text, tagName, context)) {
            takeFirstText(&self->traceFile, text, "trace_file XML tag", context);
        }
    } else if (std::strcmp(tagName, "synchronization") == 0) {
        setValue(&self->synchronization, kSynchronizations, text,
                 "unexpected value. The expected values are: OFF, NORMAL or FULL", context);
    } else if (std::strcmp(tagName, "vacuum") == 0) {
        setValue(&self->vacuum, kVacuums, text,
                 "unexpected value. The expected values are: NONE, FULL or INCREMENTAL", context);
    } else if (std::strcmp(tagName, "journal_mode") == 0) {
        setValue(&self->journalMode, kJournalModes, text,
                 "unexpected value. The expected values are: DELETE, TRUNCATE, PERSIST, MEMORY, "
                 "WAL, or OFF",
                 context);
    } else if (std::strcmp(tagName, "restore") == 0) {
        self->restore = DDS_XMLHelper_str_to_boolean(text, context);
    } else if (std::strcmp(tagName, "type_object_max_serialized_length") == 0) {
        // Without a context a failed conversion could not be told from a valid number, so the
        // setting keeps its value.
        if (context == nullptr) {
            return;
        }
        const DDS_UnsignedLong length = DDS_XMLHelper_str_to_unsigned_int(text, context);
        if (context->error) {
            return;
        }
        if (length == 0) {
            PERSISTENCECfgFileXml_parseError(
                context, "unexpected value. type_object_max_serialized_length must be greater "
                         "than 0");
            return;
        }
        /* Unlimited (-1) has no column or buffer that could hold it. */
        if (length > PERSISTENCE_CFG_TYPE_OBJECT_MAX_SERIALIZED_LENGTH_MAX) {
            PERSISTENCECfgFileXml_parseError(
                context, "unexpected value. type_object_max_serialized_length must be at most "
                         "1000000000 (LENGTH_UNLIMITED is not supported)");
            return;
        }
        // Only lengths from 1 to 1000000000 get here. Each refusal above leaves the earlier value
        // in place, which is 1048576 if none was set.
        self->typeObjectMaxSerializedLength = length;
    } else if (std::strcmp(tagName, "filesystem") == 0) {
        endFilesystem(self, context);
    }
}

void PERSISTENCECfgFileDatabaseCx_finalize(struct PERSISTENCECfgFileDatabaseCx *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return );
    // An object that was never initialized, or is already finalized, has no texts to free, so a
    // second call does nothing.
    if (self->_init != PERSISTENCE_INIT_MARK) {
        return;
    }
    // Lists the heap texts of the object. A new owned text field has to be added here or it leaks;
    // the three option fields must stay out, since they point to constants.
    char **owned[] = {&self->dsn,      &self->dsnJournalOFF, &self->directory, &self->filePrefix,
                      &self->username, &self->password,      &self->traceFile};
    for (char **field : owned) {
        DDS_String_free(*field);
        *field = nullptr;
    }
    self->_xmlObject = nullptr;
    // From here on the mark differs from the initialized one, so initialize would set the object
    // up afresh instead of returning early.
    self->_init = PERSISTENCE_FINALIZED_MARK;
}

// Finalize is passed along so that the owned texts are released together with the object.
void PERSISTENCECfgFileDatabaseCx_delete(struct PERSISTENCECfgFileDatabaseCx *dbCx) {
    qel::osapi::deleteObject(PERSISTENCELog_path(SUBMODULE), dbCx,
                             PERSISTENCECfgFileDatabaseCx_finalize);
}

} // extern "C"
