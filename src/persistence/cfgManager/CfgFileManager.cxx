/*
 * Builds the merged XML document that configures the persistence service and picks one
 * `persistence_service` out of it. Creation goes through initialize to build, which makes the
 * parser and the validator, registers the element classes, runs loadAndSelect and creates the
 * mutex last. Files and strings end in addDocument, which appends their elements under `_xmlRoot`
 * and drops earlier services of the same name, so the load order is the precedence; the builtin
 * profiles go straight to the root. Trouble with the QoS, default or user files is logged and
 * loading goes on, while a bad host configuration or an unmatched name fails the creation. The
 * steps share the manager record, which starts zeroed so that finalize can release whatever part
 * of it was built.
 */
#include "persistence/cfgManager/CfgFileManager.h"

#include "dds/ProductVersion.h"
#include "ddsxml/DistLogXmlConfig.h"
#include "ddsxml/QosProvider.h"
#include "osapi/Heap.h"
#include "osapi/ObjectLifeCycle.hpp"
#include "osapi/Sync.h"
#include "osapi/Utility.h"
#include "persistence/cfgManager/CfgFileAdministration.h"
#include "persistence/cfgManager/CfgFileApplication.h"
#include "persistence/cfgManager/CfgFileDatabaseCx.h"
#include "persistence/cfgManager/CfgFileParticipant.h"
#include "persistence/cfgManager/CfgFileTopicSet.h"
#include "persistence/common/PersistenceLog.h"
#include "qel/persistence/ParameterManager.h"
#include "xml/Parser.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_CONFIG

namespace {

// Length of the buffers for environment values and for the paths built from them. The same number
// is passed as the limit to the calls that fill them, so the two must change together.
constexpr int kPathMax = 4096;
// Joined to a directory in loadDefaultCfgFile, whereas the two user names below are opened as they
// stand and so are looked for in the working directory.
const char *const kDefaultFileName = "QEL_PERSISTENCE_SERVICE.xml";
const char *const kUserFileName = "USER_PERSISTENCE_SERVICE.xml";
const char *const kUserQosFileName = "USER_QOS_PROFILES.xml";

// The service's own element classes, in registration order. The user data of the classes whose
// objects need the manager is the manager.
struct ClassDescription {
    // The element name that ties the row to the document: isService compares against
    // "persistence_service", so renaming that row would leave no service to select.
    const char *tag;
    DDS_XMLExtensionClass_NewObjectFnc newObject;
    DDS_XMLExtensionClass_DeleteObjectFnc deleteObject;
    DDS_XMLExtensionClass_OnStartElementFnc onStart;
    DDS_XMLExtensionClass_OnEndElementFnc onEnd;
    // When true, registerClasses passes the manager as the class's user data; otherwise the class
    // gets NULL there.
    bool needsManager;
};

// registerClasses walks this table by index and stores row i in `_extensionClasses[i]`, so a new
// class needs both a row here and a higher PERSISTENCE_CFG_CLASS_COUNT. A count raised without a
// row would leave a zeroed row with a NULL tag.
const ClassDescription kClasses[PERSISTENCE_CFG_CLASS_COUNT] = {
    {"persistence_service", PERSISTENCECfgFileApplication_new,
     [](void *, void *object) {
         // The parser's delete callback takes the user data and an untyped object; the lambdas in
         // this table drop the first and cast the second back to the type that the row's
         // `newObject` creates. The two functions of a row must therefore agree on the type.
         PERSISTENCECfgFileApplication_delete(static_cast<PERSISTENCECfgFileApplication *>(object));
     },
     nullptr, PERSISTENCECfgFileApplication_onEndElement, true},
    {"persistent_storage", PERSISTENCECfgFileDatabaseCx_new_dom,
     [](void *, void *object) {
         PERSISTENCECfgFileDatabaseCx_delete(static_cast<PERSISTENCECfgFileDatabaseCx *>(object));
     },
     PERSISTENCECfgFileDatabaseCx_onStartElement, PERSISTENCECfgFileDatabaseCx_onEndElement, false},
    {"administration", PERSISTENCECfgFileAdministration_new_dom,
     [](void *, void *object) {
         PERSISTENCECfgFileAdministration_delete(
             static_cast<PERSISTENCECfgFileAdministration *>(object));
     },
     nullptr, PERSISTENCECfgFileAdministration_onEndElement, false},
    {"participant", PERSISTENCECfgFileParticipant_new,
     [](void *, void *object) {
         PERSISTENCECfgFileParticipant_delete(static_cast<PERSISTENCECfgFileParticipant *>(object));
     },
     PERSISTENCECfgFileParticipant_onStartElement, PERSISTENCECfgFileParticipant_onEndElement,
     true},
    {"persistence_group", PERSISTENCECfgFileTopicSet_new,
     [](void *, void *object) {
         PERSISTENCECfgFileTopicSet_delete(static_cast<PERSISTENCECfgFileTopicSet *>(object));
     },
     nullptr, PERSISTENCECfgFileTopicSet_onEndElement, true},
};

bool setCurrentFile(PERSISTENCECfgFileManager *self, const char *path) {
    // The manager's field owns its text, so callers may pass a path held in a local string. The
    // replaced text is released by the same call.
    if (DDS_String_replace(&self->currentFileBeingParsed, path) == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                 "path of file being parsed");
        return false;
    }
    return true;
}

bool isService(const DDS_XMLObject *object) {
    return std::strcmp(DDS_XMLObject_get_tag_name(object), "persistence_service") == 0;
}

// A service loaded later (the user file over the default file, the host's file over both)
// replaces the services of the same name loaded before it.
void replaceEarlierServices(PERSISTENCECfgFileManager *self, DDS_XMLObject *firstNew) {
    // The services to drop are collected first and freed after the walk, because freeing one
    // inside the loop would destroy the node whose sibling link is read next. Example: with A and
    // B loaded, a document bringing A and C makes the list hold the old A, and B, A, C remain.
    std::vector<DDS_XMLObject *> replaced;
    // Stops at `firstNew`, so only elements of earlier documents are candidates. Two services of
    // one name within the same new document are both kept.
    for (DDS_XMLObject *old = DDS_XMLObject_get_first_child(self->_xmlRoot);
         old != nullptr && old != firstNew; old = DDS_XMLObject_get_next_sibling(old)) {
        // Other top-level elements, such as QoS libraries, are not replaced by name here; they
        // accumulate.
        if (!isService(old)) {
            continue;
        }
        for (DDS_XMLObject *added = firstNew; added != nullptr;
             added = DDS_XMLObject_get_next_sibling(added)) {
            if (isService(added) &&
                std::strcmp(DDS_XMLObject_get_name(old), DDS_XMLObject_get_name(added)) == 0) {
                replaced.push_back(old);
                // One match is enough. Without the break, an old service matched by two new ones
                // would be listed twice and freed twice.
                break;
            }
        }
    }
    for (DDS_XMLObject *old : replaced) {
        DDS_XMLParser_free_dom(self->_parser, old);
    }
}

// Adds a parsed document to the merged one: validated first unless `validate` is false; on any
// failure the merged document is left as it was.
bool addDocument(PERSISTENCECfgFileManager *self, const QELXMLUTILSObject *document,
                 bool validate) {
    // A text that could not be parsed arrives here as NULL, so callers need no check of their own
    // between parsing and adding.
    if (document == nullptr) {
        return false;
    }
    if (validate && !QELXMLUTILSDtdValidator_validate(self->_validator, document)) {
        return false;
    }
    // Remembers the last child before the merge, as the new elements are appended after it and
    // nothing else marks where they begin. It stays NULL for the first document or an empty root.
    DDS_XMLObject *last = nullptr;
    for (DDS_XMLObject *child =
             self->_xmlRoot != nullptr ? DDS_XMLObject_get_first_child(self->_xmlRoot) : nullptr;
         child != nullptr; child = DDS_XMLObject_get_next_sibling(child)) {
        last = child;
    }
    if (DDS_XMLParser_parse_dom(self->_parser, &self->_xmlRoot, document) != DDS_RETCODE_OK) {
        return false;
    }
    // With three children before the merge, `last` is the third and its sibling, the fourth, is
    // the first new one. With none before, the root's first child is new. NULL means the document
    // brought no elements, and then nothing can be replaced.
    DDS_XMLObject *firstNew = last != nullptr ? DDS_XMLObject_get_next_sibling(last)
                                              : DDS_XMLObject_get_first_child(self->_xmlRoot);
    if (firstNew != nullptr) {
        replaceEarlierServices(self, firstNew);
    }
    return true;
}

bool addFile(PERSISTENCECfgFileManager *self, const char *urlGroup, bool validate) {
    QELXMLUTILSObject *document = QELXMLUTILSParser_parseUrlGroupList(urlGroup);
    // The parsed text is a separate tree from the merged document and is released below on success
    // and failure alike.
    const bool ok = addDocument(self, document, validate);
    QELXMLUTILSParser_freeDom(document);
    return ok;
}

const char *normalizedForMessage(const char *path, std::string &buffer) {
    // Room for the path, its terminator and one more character: a path of 5 characters gets a
    // buffer of 7.
    buffer.assign(std::strlen(path) + 2, '\0');
    if (!QELOsapiUtility_normalizePath(buffer.data(), static_cast<int>(buffer.size()), path)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_OSAPI_UTILITY_LOG_NORMALIZE_PATH_FAILURE_s, path);
        // A path that cannot be normalized is still worth logging, so the message falls back to
        // the text as given.
        return path;
    }
    // The result points into the caller's `buffer`, which must outlive the use of the message
    // text.
    return buffer.c_str();
}

// A file loaded from a fixed place: logged, recorded as the file being parsed and validated.
// False when it could not be recorded (nothing loaded); a parse failure only gives `*parsed`
// false.
bool loadKnownFile(PERSISTENCECfgFileManager *self, const char *path, bool *parsed) {
    std::string normalized;
    PERSISTENCELog_local(SUBMODULE, PERSISTENCE_LOG_LOADING_s,
                         normalizedForMessage(path, normalized));
    // Recorded before parsing starts, because `currentFileBeingParsed` has to name this file while
    // its elements are being created.
    if (!setCurrentFile(self, path)) {
        return false;
    }
    *parsed = addFile(self, path, true);
    return true;
}

// Loads the QoS profiles that the configurations may refer to, from the general to the specific:
// builtin, installation, environment, working directory. Each source is optional, and a failure in
// one is logged as a warning and does not keep the next from being tried.
void loadStandardQosFiles(PERSISTENCECfgFileManager *self) {
    PERSISTENCELog_local(SUBMODULE, QEL_LOG_ANY_s, "Loading Builtin Profile\n");
    // Passes the root by address, since this is the first load and `_xmlRoot` is still NULL when
    // loadAndSelect calls here.
    if (DDS_QosProvider_load_builtin_profilesI(self->_parser, &self->_xmlRoot) != DDS_RETCODE_OK) {
        PERSISTENCELog_warn(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "Error parsing Builtin Qos Profiles");
    }
    std::string value(kPathMax, '\0');
    if (QELOsapi_envVarOrFileGet(value.data(), kPathMax, "VOXAHOME", 0) != nullptr) {
        const DDS_ProductVersion_t version = VOXA_Config_Version_get_product_version();
        std::string current(kPathMax, '\0');
        std::string old(kPathMax, '\0');
        // Both paths have to be built for either to be tried. For a version 1.2.3 the second one
        // contains `qos_profiles_1.2.3`.
        const bool built =
            QELOsapiUtility_snprintf(current.data(), kPathMax,
                                     "%s/resource/xml/VOXA_QOS_PROFILES.xml", value.c_str()) &&
            QELOsapiUtility_snprintf(old.data(), kPathMax,
                                     "%s/resource/qos_profiles_%d.%d.%d/xml/VOXA_QOS_PROFILES.xml",
                                     value.c_str(), version.major, version.minor, version.release);
        // Points into `current` or `old`, so those strings must stay in scope until the file is
        // loaded.
        const char *path = nullptr;
        bool isOld = false;
        // The layout without a version in its path wins; the versioned directory is looked at only
        // when the first file does not exist.
        if (built && QELOsapiFile_exists(current.c_str())) {
            path = current.c_str();
        } else if (built && QELOsapiFile_exists(old.c_str())) {
            path = old.c_str();
            isOld = true;
        }
        bool parsed = true;
        // `parsed` has a meaning only when loadKnownFile returns true. When it returns false,
        // setCurrentFile has already logged the reason and no second message is given.
        if (path != nullptr && loadKnownFile(self, path, &parsed) && !parsed) {
            PERSISTENCELog_warn(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                "Error parsing VOXAHOME qos profiles");
            PERSISTENCELog_warn(SUBMODULE, QEL_LOG_ANY_s,
                                isOld ? "Skipping resource QoS profiles in old directory structure"
                                      : "Skipping resource QoS profiles");
        }
    }
    // Reuses the `value` buffer, which is possible because the installation paths above were
    // already formatted into their own strings.
    if (QELOsapi_envVarOrFileGet(value.data(), kPathMax, "VOXA_QOS_PROFILES", 0) != nullptr) {
        PERSISTENCELog_local(SUBMODULE, QEL_LOG_ANY_s, "Loading $VOXA_QOS_PROFILES\n");
        // The value goes to the parser as a URL group list, not as a plain path, so there is no
        // file existence check. It is merged without being validated against the service's
        // document type, unlike the files that go through loadKnownFile.
        if (!addFile(self, value.c_str(), false)) {
            PERSISTENCELog_warn(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                "parse VOXA_QOS_PROFILES environment variable");
            PERSISTENCELog_warn(SUBMODULE, QEL_LOG_ANY_s, "Skipping environment QoS profiles");
        }
    }
    bool parsed = true;
    if (QELOsapiFile_exists(kUserQosFileName) && loadKnownFile(self, kUserQosFileName, &parsed) &&
        !parsed) {
        PERSISTENCELog_warn(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "Error parsing USER_QOS_PROFILES.xml");
        PERSISTENCELog_warn(SUBMODULE, QEL_LOG_ANY_s, "Skipping user QoS profiles");
    }
}

// Tries the two places relative to the executable and loads the first file that exists. With the
// prefix `/opt/app/bin/` the first candidate is
// `/opt/app/bin/../../../xml/QEL_PERSISTENCE_SERVICE.xml`; with an empty prefix it is relative to
// the working directory.
void loadDefaultCfgFile(PERSISTENCECfgFileManager *self, const char *executablePath) {
    // The prefix is the executable's directory with its separator: texts are appended as they are.
    const std::string candidates[] = {
        std::string(executablePath) + "../../../xml/" + kDefaultFileName,
        std::string(executablePath) + "../../resource/xml/qelpersistenceservice/" +
            kDefaultFileName};
    for (const std::string &path : candidates) {
        if (!QELOsapiFile_exists(path.c_str())) {
            continue;
        }
        bool parsed = true;
        if (loadKnownFile(self, path.c_str(), &parsed) && !parsed) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                     "Error parsing default configuration file");
            PERSISTENCELog_warn(SUBMODULE, QEL_LOG_ANY_s, "Skipping default configuration file");
        }
        // Existence decides, not success: after a file that fails to parse, the second candidate
        // is not tried.
        return;
    }
}

// Runs after the default file and before the host's configuration, so its services replace the
// shipped ones of the same name and can be replaced in turn by the host's.
void loadUserCfgFile(PERSISTENCECfgFileManager *self) {
    bool parsed = true;
    if (QELOsapiFile_exists(kUserFileName) && loadKnownFile(self, kUserFileName, &parsed) &&
        !parsed) {
        PERSISTENCELog_warn(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "Error parsing USER_PERSISTENCE_SERVICE.xml");
        PERSISTENCELog_warn(SUBMODULE, QEL_LOG_ANY_s, "Skipping user persistence profiles");
    }
}

// The service object behind a top-level element, or NULL for an element of another kind. The tag
// is tested first because the cast is valid only for objects made by the `persistence_service` row
// of kClasses.
PERSISTENCECfgFileApplication *serviceOf(DDS_XMLObject *child) {
    if (!isService(child)) {
        return nullptr;
    }
    return static_cast<PERSISTENCECfgFileApplication *>(DDS_XMLObject_get_user_object(child));
}

// Tells the user what is there when the asked-for service is not.
void reportNotSelected(PERSISTENCECfgFileManager *self, const char *serviceAppName, bool fileForm) {
    PERSISTENCEParameterManager_printVersion();
    if (serviceAppName != nullptr) {
        PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_LOG_CONFIGURATION_NOT_FOUND_s,
                                 serviceAppName);
    } else {
        // No name was given at all, which is a different message from a name that matched nothing.
        PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_LOG_CONFIGURATION_NAME_REQUIRED);
    }
    bool listed = false;
    for (DDS_XMLObject *child = DDS_XMLObject_get_first_child(self->_xmlRoot); child != nullptr;
         child = DDS_XMLObject_get_next_sibling(child)) {
        const PERSISTENCECfgFileApplication *service = serviceOf(child);
        if (service == nullptr) {
            continue;
        }
        // The heading is printed with the first service found, so a document holding only QoS
        // profiles prints no empty list.
        if (!listed) {
            std::printf("The following configurations are available:\n");
            listed = true;
        }
        std::printf(" - %s (%s)\n", DDS_XMLObject_get_name(child),
                    service->sourceFile != nullptr ? service->sourceFile : "?");
        if (service->documentation != nullptr && service->documentation[0] != '\0') {
            std::printf("    %s\n", service->documentation);
        }
    }
    if (listed) {
        // True here only when the host gave neither a file nor strings, since selectService
        // combines the two conditions; the hint would be pointless to a user who already named a
        // file.
        if (fileForm) {
            std::printf("Use -cfgFile to specify your own configuration file\n");
        }
        std::printf("\n");
    }
    // The list goes through stdio while the errors go through the log, so it is flushed before
    // control returns to the caller.
    std::fflush(stdout);
    // The user has been told; the failures reported on the way up would only bury it.
    PERSISTENCELog_quietFailures();
}

// Adds the host's file, or its XML strings when `xmlStrings` is not NULL; nothing without
// either.
bool loadHostConfiguration(PERSISTENCECfgFileManager *self, const char *fileName,
                           const char **xmlStrings, unsigned int xmlStringsSize) {
    // A non-NULL `xmlStrings` selects the string form, and `fileName` is then not looked at.
    if (xmlStrings == nullptr) {
        if (fileName == nullptr) {
            // Not an error: the service may still come from the default or the user file, and
            // selectService decides.
            return true;
        }
        PERSISTENCELog_local(SUBMODULE, PERSISTENCE_LOG_LOADING_s, fileName);
        if (!setCurrentFile(self, fileName)) {
            return false;
        }
        if (!addFile(self, fileName, true)) {
            // Unlike the standard files, a host file that does not load ends the creation, because
            // the host asked for it by name.
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "error parsing XML file");
            return false;
        }
        return true;
    }
    PERSISTENCELog_local(SUBMODULE, PERSISTENCE_LOG_LOADING_s, "from a string");
    if (!setCurrentFile(self, "string")) {
        return false;
    }
    // The array is parsed as one document, so a single element may be spread over several strings.
    QELXMLUTILSObject *document =
        QELXMLUTILSParser_parseStringArray(xmlStrings, static_cast<int>(xmlStringsSize));
    const bool added = addDocument(self, document, true);
    QELXMLUTILSParser_freeDom(document);
    if (!added) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "error parsing XML string");
        return false;
    }
    return true;
}

// Selects the service of the name; when there is none, tells the user what there is.
bool selectService(PERSISTENCECfgFileManager *self, const char *serviceAppName, bool fileForm,
                   bool hostFileGiven) {
    // No source produced a document, so there is nothing to list and the failure is logged without
    // the listing of reportNotSelected.
    if (self->_xmlRoot == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_s,
                                 fileForm ? "No configuration file found"
                                          : "No configuration string found");
        return false;
    }
    for (DDS_XMLObject *child = DDS_XMLObject_get_first_child(self->_xmlRoot); child != nullptr;
         child = DDS_XMLObject_get_next_sibling(child)) {
        PERSISTENCECfgFileApplication *service = serviceOf(child);
        // A NULL name matches nothing and so leads to the listing. The comparison is exact and
        // case-sensitive, and the first match wins if one document defines the name twice.
        if (service != nullptr && serviceAppName != nullptr &&
            std::strcmp(DDS_XMLObject_get_name(child), serviceAppName) == 0) {
            // Borrowed from the document: the pointer is valid as long as `_xmlRoot` is, which is
            // why the places that free the root also clear it.
            self->serviceApp = service;
            return true;
        }
    }
    reportNotSelected(self, serviceAppName, fileForm && !hostFileGiven);
    return false;
}

// Loads everything in order, then selects the service; on failure nothing stays loaded.
// `xmlStrings` NULL is the file form.
bool loadAndSelect(PERSISTENCECfgFileManager *self, const char *serviceAppName,
                   const char *fileName, const char *executablePath, const char **xmlStrings,
                   unsigned int xmlStringsSize) {
    // Starts from an empty document. The pointer must be cleared after the free, since addDocument
    // reads `_xmlRoot` to find the existing children and the parser extends whatever it refers to.
    DDS_XMLParser_free_dom(self->_parser, self->_xmlRoot);
    self->_xmlRoot = nullptr;
    loadStandardQosFiles(self);
    if (executablePath != nullptr) {
        loadDefaultCfgFile(self, executablePath);
    }
    loadUserCfgFile(self);
    // Selection runs only after the host's configuration has loaded, so a host file with an error
    // does not also produce a list of configurations.
    if (loadHostConfiguration(self, fileName, xmlStrings, xmlStringsSize) &&
        selectService(self, serviceAppName, xmlStrings == nullptr, fileName != nullptr)) {
        return true;
    }
    // Drops the QoS profiles and the other files too, not just the part that failed, so that no
    // half-loaded configuration remains in the manager.
    DDS_XMLParser_free_dom(self->_parser, self->_xmlRoot);
    self->_xmlRoot = nullptr;
    self->serviceApp = nullptr;
    return false;
}

// Releases the manager from whatever step build reached: fields not yet set are still NULL from
// the memset in initialize. The order is document, element classes, parser, as each depends on the
// ones after it.
void finalize(PERSISTENCECfgFileManager *self) {
    // A record that was not initialized, or that is already finalized, is left alone, so a second
    // call has no effect.
    if (self->_init != PERSISTENCE_INIT_MARK) {
        return;
    }
    DDS_String_free(self->currentFileBeingParsed);
    self->currentFileBeingParsed = nullptr;
    if (self->_parser != nullptr) {
        // The document's objects are deleted by their classes: free it while they exist.
        DDS_XMLParser_free_dom(self->_parser, self->_xmlRoot);
        self->_xmlRoot = nullptr;
        self->serviceApp = nullptr;
        // Taken by reference so that clearing `extension` clears the slot in the array. The slots
        // after a failed registration are NULL and are skipped.
        for (DDS_XMLExtensionClass *&extension : self->_extensionClasses) {
            if (extension != nullptr) {
                // Unregistered before it is deleted, so the parser does not keep a pointer to a
                // freed class.
                DDS_XMLParser_unregister_extension_class(self->_parser, extension);
                DDS_XMLExtensionClass_delete(extension);
                extension = nullptr;
            }
        }
        // Kept apart from the array because the distributed logger's class is released by its own
        // destroy function.
        if (self->_distLogExtensionClass != nullptr) {
            DDS_XMLParser_unregister_extension_class(self->_parser, self->_distLogExtensionClass);
            QEL_DL_XMLConfig_destroyXMLExtensionClass(self->_distLogExtensionClass);
            self->_distLogExtensionClass = nullptr;
        }
        DDS_XMLParser_delete(self->_parser);
        self->_parser = nullptr;
    }
    QELXMLUTILSDtdValidator_delete(self->_validator);
    self->_validator = nullptr;
    if (self->mutex != nullptr) {
        QELOsapiSemaphore_delete(self->mutex);
        self->mutex = nullptr;
    }
    // Differs from the initialized mark, so initialize would build the record anew and finalize
    // would return at once.
    self->_init = PERSISTENCE_FINALIZED_MARK;
}

// Registers one class and logs a failure. It does not delete the class, which stays with the
// manager field that holds it.
bool registerClass(PERSISTENCECfgFileManager *self, DDS_XMLExtensionClass *extension) {
    if (DDS_XMLParser_register_extension_class(self->_parser, extension) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_s,
                                 "Error registering XML extension class\n");
        return false;
    }
    return true;
}

// The service's element classes, then the distributed logger's.
bool registerClasses(PERSISTENCECfgFileManager *self) {
    for (int index = 0; index < PERSISTENCE_CFG_CLASS_COUNT; ++index) {
        const ClassDescription &description = kClasses[index];
        DDS_XMLExtensionClass *extension = DDS_XMLExtensionClass_new(
            description.tag, description.newObject, description.deleteObject,
            description.needsManager ? self : nullptr);
        if (extension == nullptr) {
            const std::string what = std::string("XML class extension <") + description.tag + ">";
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATE_s, what.c_str());
            return false;
        }
        DDS_XMLExtensionClass_set_element_handlers(extension, description.onStart,
                                                   description.onEnd);
        // Stored before it is registered, so that finalize finds and deletes it even if the
        // registration fails.
        self->_extensionClasses[index] = extension;
        if (!registerClass(self, extension)) {
            return false;
        }
    }
    self->_distLogExtensionClass =
        QEL_DL_XMLConfig_createXMLExtensionClass(PERSISTENCECfgFileManager_parserLogError);
    // The callback passed above reports the errors of this class through the service's own log.
    if (self->_distLogExtensionClass == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATE_s,
                                 "XML class extension <distributed_logger>");
        return false;
    }
    return registerClass(self, self->_distLogExtensionClass);
}

// The steps of initialize after the record is cleared; what a failed step leaves is released by
// finalize.
bool build(PERSISTENCECfgFileManager *self, const char *serviceAppName, const char *fileName,
           const char *executablePath, const char **cfgStrings, unsigned int cfgStringsCount) {
    // The parser comes first, because the classes are registered with it and the document is built
    // and freed through it. Loading has to wait for the classes, whose functions create the
    // objects behind the elements.
    self->_parser = DDS_XMLParser_new();
    if (self->_parser == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "XML parser");
        return false;
    }
    self->_validator =
        QELXMLUTILSDtdValidator_newFromStringArray(PERSISTENCE_DTD, PERSISTENCE_DTD_COUNT);
    if (self->_validator == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "document type");
        return false;
    }
    if (!registerClasses(self)) {
        return false;
    }
    // A file wins over strings.
    if (fileName == nullptr && cfgStrings != nullptr) {
        // Reached only without a file. NULL is passed as the file name and the non-NULL strings
        // mark the string form, down to the wording of the messages.
        if (!loadAndSelect(self, serviceAppName, nullptr, executablePath, cfgStrings,
                           cfgStringsCount)) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "load configuration string");
            return false;
        }
    } else if (!loadAndSelect(self, serviceAppName, fileName, executablePath, nullptr, 0)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "load configuration file");
        return false;
    }
    // Created after loading, so `mutex` is still NULL while the element handlers run; code called
    // during the parse cannot take it.
    self->mutex = QELOsapiSemaphore_new(QEL_OSAPI_SEMAPHORE_KIND_MUTEX);
    if (self->mutex == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s,
                                 "config file manager mutex");
        return false;
    }
    return true;
}

bool initialize(PERSISTENCECfgFileManager *self, const char *serviceAppName, const char *fileName,
                const char *executablePath, const char **cfgStrings, unsigned int cfgStringsCount) {
    // An already initialized manager is kept as it is and the arguments are ignored.
    if (self->_init == PERSISTENCE_INIT_MARK) {
        return true;
    }
    std::memset(self, 0, sizeof(*self));
    // Set before build, because finalize does nothing without the mark and a failed build would
    // then leak what it had created.
    self->_init = PERSISTENCE_INIT_MARK;
    if (!build(self, serviceAppName, fileName, executablePath, cfgStrings, cfgStringsCount)) {
        finalize(self);
        return false;
    }
    return true;
}

} // namespace

extern "C" {

struct PERSISTENCECfgFileManager *PERSISTENCECfgFileManager_new(const char *serviceAppName,
                                                                const char *fileName,
                                                                const char *executablePath,
                                                                const char **cfg_strings,
                                                                unsigned int cfg_strings_count) {
    // Keeps the failures that follow a listing of the configurations quiet until we return.
    PERSISTENCELogQuietScope quiet;
    // The arguments after the description are handed on to initialize in the same order, so the
    // two parameter lists have to be kept in step. A false result there gives the caller NULL.
    return qel::osapi::newObject(PERSISTENCELog_path(SUBMODULE), "configuration file manager",
                                 initialize, serviceAppName, fileName, executablePath, cfg_strings,
                                 cfg_strings_count);
}

void PERSISTENCECfgFileManager_delete(struct PERSISTENCECfgFileManager *self) {
    // Runs finalize before the record's memory is given back, which also ends the life of the
    // selected service and the objects under it.
    qel::osapi::deleteObject(PERSISTENCELog_path(SUBMODULE), self, finalize);
}

void PERSISTENCECfgFileManager_parserLogError(const char *logMessage, const char *methodName,
                                              int lineNumber) {
    // `methodName` is the reporter's, while the file and line are those of this call; the line in
    // the XML goes in as an argument of the message, ahead of the text. A NULL message becomes an
    // empty string, since the template formats it as text.
    QELLog_printMessage(PERSISTENCE_LOG_MODULE_ID, SUBMODULE, QEL_LOG_BIT_EXCEPTION, __FILE__,
                        __LINE__, methodName, &PERSISTENCE_LOG_PARSE_ERROR_ds, lineNumber,
                        logMessage != nullptr ? logMessage : "");
}

} // extern "C"
