/*
 * Holds the settings of one persistence service read from its XML element, and gives access to the
 * participants, storage and administration configured below it. Initialization sets the defaults,
 * then the end-element callback overwrites them one tag at a time as the parser closes the
 * children. The lookups do not keep lists of their own: they walk the XML tree through
 * `_xmlObject`, so the tree must outlive their use. Storage is the exception, since a
 * configuration set by the caller takes precedence over the one in the tree.
 */
#include "persistence/cfgManager/CfgFileApplication.h"

#include "osapi/Heap.h"
#include "osapi/ObjectLifeCycle.hpp"
#include "osapi/Utility.h"
#include "persistence/cfgManager/CfgFileAdministration.h"
#include "persistence/cfgManager/CfgFileDatabaseCx.h"
#include "persistence/cfgManager/CfgFileManager.h"
#include "persistence/cfgManager/CfgFileParticipant.h"
#include "persistence/cfgManager/CfgFileXml.h"
#include "persistence/common/PersistenceLog.h"

#include <climits>
#include <cstring>
#include <string>

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_CONFIG

namespace {

// An unsigned setting that must be above 0, and at most `maximum`.
void readPositive(DDS_UnsignedLong *field, const char *text, const char *tag,
                  DDS_UnsignedLong maximum, struct DDS_XMLContext *context) {
    const DDS_UnsignedLong value = DDS_XMLHelper_str_to_unsigned_int(text, context);
    if (context->error) {
        return;
    }
    if (value == 0) {
        const std::string message =
            std::string("unexpected value for <") + tag + "> (cannot be negative or zero)";
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_PARSE_TEMPLATE, message.c_str());
        context->error = 1;
        return;
    }
    // Matters only for limits below UINT_MAX. With INT_MAX, 2147483647 is accepted and 2147483648
    // refused; with UINT_MAX no value can exceed the limit.
    if (value > maximum) {
        const std::string message = std::string("unexpected value for <") + tag +
                                    "> (cannot be greater than max signed 32-bit integer)";
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_PARSE_TEMPLATE, message.c_str());
        context->error = 1;
        return;
    }
    *field = value;
}

// Goes from an XML element to the configuration object attached to it. Passing NULL through lets
// the callers use a failed search directly as the end of a walk.
PERSISTENCECfgFileParticipant *participantOf(DDS_XMLObject *xmlObject) {
    return xmlObject != nullptr ? static_cast<PERSISTENCECfgFileParticipant *>(
                                      DDS_XMLObject_get_user_object(xmlObject))
                                : nullptr;
}

} // namespace

extern "C" {

int PERSISTENCECfgFileApplication_initialize(struct PERSISTENCECfgFileApplication *self,
                                             DDS_XMLObject *xmlObject, const char *sourceFile) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    // A second call must not reach the memset, which would lose the strings owned by the object
    // and the settings already parsed.
    if (self->_init == PERSISTENCE_INIT_MARK) {
        return 1;
    }
    std::memset(self, 0, sizeof(*self));
    // Settings not listed here start as zero from the memset, among them `sync` and `syncDurSub`:
    // synchronization is off until an element turns it on, while the legacy kind is preselected.
    self->durSubSyncPeriod = 5000;
    self->useLegacySync = DDS_BOOLEAN_TRUE;
    self->remoteProviderSelectionPeriod = 5000;
    self->maxRemoteProviderChangePeriodCount = 1;
    self->stableProviderPeriodCount = 1;
    self->providerDistanceThreshold = 1;
    self->enableSyncBuiltinFilter = 1;
    if (sourceFile != nullptr) {
        // Sized from the original text, with room for the terminator and one more character: "a/b"
        // gives 3 + 2 = 5.
        const size_t capacity = std::strlen(sourceFile) + 2;
        self->sourceFile = DDS_String_alloc(capacity);
        if (self->sourceFile == nullptr) {
            PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_LOG_FAILED_TO_ALLOCATE_BYTES_sz,
                                     "sourceFile string", capacity);
            return 0;
        }
        if (!QELOsapiUtility_normalizePath(self->sourceFile, static_cast<int>(capacity),
                                           sourceFile)) {
            PERSISTENCELog_exception(SUBMODULE, QEL_OSAPI_UTILITY_LOG_NORMALIZE_PATH_FAILURE_s,
                                     sourceFile);
            // The object does not carry the mark yet, so finalize would return early and not
            // release this string; it has to be freed here.
            DDS_String_free(self->sourceFile);
            self->sourceFile = nullptr;
            return 0;
        }
    }
    self->_xmlObject = xmlObject;
    // Set last, so that only a completely initialized object is marked and finalize acts on
    // nothing half made.
    self->_init = PERSISTENCE_INIT_MARK;
    return 1;
}

void *PERSISTENCECfgFileApplication_new(void *classData, DDS_XMLObject *xmlObject,
                                        struct DDS_XMLContext *context) {
    (void)context;
    PERSISTENCELog_preconditionNull(SUBMODULE, classData, return nullptr);
    PERSISTENCELog_preconditionNull(SUBMODULE, xmlObject, return nullptr);
    // The class data is the manager running the parse. Its current file is recorded in the object
    // as the source of this configuration, and initialize keeps a normalized copy of its own.
    auto *manager = static_cast<PERSISTENCECfgFileManager *>(classData);
    return qel::osapi::newObject(
        PERSISTENCELog_path(SUBMODULE), "PERSISTENCECfgFileApplication object",
        PERSISTENCECfgFileApplication_initialize, xmlObject, manager->currentFileBeingParsed);
}

// Dispatches on the tag name alone, without looking at the parent element, and ignores tags it
// does not know. Elements are applied in document order, so when several set the same field the
// later one wins.
void PERSISTENCECfgFileApplication_onEndElement(void *object, const char *tagName,
                                                const char *elementText,
                                                struct DDS_XMLContext *context) {
    PERSISTENCELog_preconditionNull(SUBMODULE, object, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, tagName, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, elementText, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, context, return );
    auto *self = static_cast<PERSISTENCECfgFileApplication *>(object);
    const char *text = elementText;
    if (std::strcmp(tagName, "synchronize") == 0 || std::strcmp(tagName, "synchronize_data") == 0) {
        self->sync = DDS_XMLHelper_str_to_boolean(text, context);
        // `synchronize` covers both data and durable subscriptions, `synchronize_data` the data
        // only. A `synchronize_durable_subscription` placed before `synchronize` is therefore
        // overwritten, while one placed after it prevails.
        if (std::strcmp(tagName, "synchronize") == 0) {
            self->syncDurSub = self->sync;
        }
    } else if (std::strcmp(tagName, "enable") == 0) {
        self->sync = DDS_XMLHelper_str_to_boolean(text, context);
        // Turning synchronization on through this tag also leaves the legacy kind. A false value
        // does not select it again, so `useLegacySync` keeps what it had.
        if (self->sync) {
            self->useLegacySync = DDS_BOOLEAN_FALSE;
        }
    } else if (std::strcmp(tagName, "remote_provider_selection_period") == 0) {
        readPositive(&self->remoteProviderSelectionPeriod, text, tagName, UINT_MAX, context);
    } else if (std::strcmp(tagName, "stable_provider_period_count") == 0) {
        readPositive(&self->stableProviderPeriodCount, text, tagName, UINT_MAX, context);
    } else if (std::strcmp(tagName, "max_remote_provider_change_period_count") == 0) {
        readPositive(&self->maxRemoteProviderChangePeriodCount, text, tagName, UINT_MAX, context);
    } else if (std::strcmp(tagName, "provider_distance_threshold") == 0) {
        // The only one of these settings with a limit in the signed range; the others accept any
        // positive unsigned value.
        readPositive(&self->providerDistanceThreshold, text, tagName, INT_MAX, context);
    } else if (std::strcmp(tagName, "enable_sync_builtin_filter") == 0) {
        const DDS_Boolean enable = DDS_XMLHelper_str_to_boolean(text, context);
        // Stored only after a good conversion, so unreadable text leaves the filter at its default
        // of 1.
        if (!context->error) {
            self->enableSyncBuiltinFilter = enable ? 1 : 0;
        }
    } else if (std::strcmp(tagName, "durable_subscription_synchronization_period") == 0) {
        const DDS_Long period = DDS_XMLHelper_str_to_int(text, context);
        if (context->error) {
            return;
        }
        // -1 is the one value accepted that is not positive: 1 and -1 pass, 0 and -2 are refused
        // and the earlier period stays.
        if (period <= 0 && period != -1) {
            PERSISTENCECfgFileXml_parseError(
                context, "unexpected value for durable_subscription_synchronization_period");
            return;
        }
        self->durSubSyncPeriod = period;
    } else if (std::strcmp(tagName, "synchronize_durable_subscription") == 0) {
        self->syncDurSub = DDS_XMLHelper_str_to_boolean(text, context);
    } else if (std::strcmp(tagName, "documentation") == 0) {
        // The copy belongs to this object and is released in finalize with DDS_String_free().
        PERSISTENCECfgFileXml_copyText(&self->documentation, text, "documentation", context);
    } else if (std::strcmp(tagName, "purge_samples_after_acknowledgment") == 0) {
        self->jmsMode = DDS_XMLHelper_str_to_boolean(text, context);
    }
}

// Frees the two strings the object owns. The storage configuration given to setDbCx and the XML
// object are only referenced, so neither is released here. An object without the mark is left
// alone, which makes a repeated call harmless.
void PERSISTENCECfgFileApplication_finalize(struct PERSISTENCECfgFileApplication *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return );
    if (self->_init != PERSISTENCE_INIT_MARK) {
        return;
    }
    DDS_String_free(self->sourceFile);
    DDS_String_free(self->documentation);
    self->sourceFile = nullptr;
    self->documentation = nullptr;
    self->_xmlObject = nullptr;
    self->_init = PERSISTENCE_FINALIZED_MARK;
}

void PERSISTENCECfgFileApplication_delete(struct PERSISTENCECfgFileApplication *self) {
    qel::osapi::deleteObject(PERSISTENCELog_path(SUBMODULE), self,
                             PERSISTENCECfgFileApplication_finalize);
}

const char *
PERSISTENCECfgFileApplication_getName(const struct PERSISTENCECfgFileApplication *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    return PERSISTENCECfgFileXml_getName(self->_xmlObject);
}

struct PERSISTENCECfgFileDatabaseCx *
PERSISTENCECfgFileApplication_getDbCx(const struct PERSISTENCECfgFileApplication *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    // A configuration given by setDbCx hides the `persistent_storage` element; the tree is
    // searched only when none was set.
    if (self->_dbCx != nullptr) {
        return self->_dbCx;
    }
    return static_cast<PERSISTENCECfgFileDatabaseCx *>(
        PERSISTENCECfgFileXml_getChildObject(self->_xmlObject, "persistent_storage", nullptr));
}

// Keeps the pointer without copying, so the caller's object must stay alive as long as this one
// may hand it out. NULL is refused, which means an override can be replaced but not removed
// through this call.
int PERSISTENCECfgFileApplication_setDbCx(struct PERSISTENCECfgFileApplication *self,
                                          struct PERSISTENCECfgFileDatabaseCx *dbCx) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, dbCx, return 0);
    self->_dbCx = dbCx;
    return 1;
}

// Starts a walk over the `participant` children;
// PERSISTENCECfgFileApplication_getNextParticipant() continues it and NULL ends it.
struct PERSISTENCECfgFileParticipant *PERSISTENCECfgFileApplication_getFirstParticipant(
    const struct PERSISTENCECfgFileApplication *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    return participantOf(PERSISTENCECfgFileXml_getChild(self->_xmlObject, "participant", nullptr));
}

// Needs no application argument, because the participant's own XML object leads to its next
// sibling with the same tag.
struct PERSISTENCECfgFileParticipant *
PERSISTENCECfgFileApplication_getNextParticipant(const struct PERSISTENCECfgFileParticipant *p) {
    PERSISTENCELog_preconditionNull(SUBMODULE, p, return nullptr);
    return participantOf(PERSISTENCECfgFileXml_getNextSibling(p->_xmlObject, "participant"));
}

struct PERSISTENCECfgFileParticipant *PERSISTENCECfgFileApplication_getCfgFileParticipantByName(
    const struct PERSISTENCECfgFileApplication *self, const char *name) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    PERSISTENCELog_preconditionNull(SUBMODULE, name, return nullptr);
    for (PERSISTENCECfgFileParticipant *participant =
             PERSISTENCECfgFileApplication_getFirstParticipant(self);
         participant != nullptr;
         participant = PERSISTENCECfgFileApplication_getNextParticipant(participant)) {
        const char *own = PERSISTENCECfgFileParticipant_getName(participant);
        // Participants without a name are passed over, since strcmp() must not be given NULL. If
        // two share a name, the first one reached in the walk is returned.
        if (own != nullptr && std::strcmp(own, name) == 0) {
            return participant;
        }
    }
    return nullptr;
}

// The cast relies on `administration` elements carrying the object made by
// PERSISTENCECfgFileAdministration_new_dom().
struct PERSISTENCECfgFileAdministration *PERSISTENCECfgFileApplication_getAdministrationConfig(
    const struct PERSISTENCECfgFileApplication *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    return static_cast<PERSISTENCECfgFileAdministration *>(
        PERSISTENCECfgFileXml_getChildObject(self->_xmlObject, "administration", nullptr));
}

} // extern "C"
