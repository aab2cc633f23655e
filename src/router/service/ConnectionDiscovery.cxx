// What a connection's adapter has announced: stream sources, stream destinations and one type
// entry per type name; and the discovery listeners that only count announcements.
#include "osapi/ObjectLifeCycle.hpp"
#include "router/service/Connection.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "router/config/CfgFileAbstractConnection.h"
#include "router/config/Utils.h"
#include "router/log/RouterLog.h"

namespace {

// Keeps a sorted record of what an adapter connection has announced, in three vectors of owned
// pointers: sources, destinations and types. An announcement enters through the assert functions,
// which find or insert the stream, then find or create the entry of its type name and lend that
// entry's representation to the stream. The type list is thus the one holder of representations,
// and streams are dropped before types. XML types have to be loaded before the first announcement,
// because the types present then are remembered as the configuration's own. The data listeners
// touch no list and just increment a condition.
constexpr unsigned int SUBMODULE = ROUTER_SUBMODULE_MASK_SERVICE;

// Kept sorted by the list's comparator; entries are owned.
using StreamList = std::vector<QEL_RoutingServiceStreamInfo *>;

// The connection struct is shared with C and holds its lists as void pointers; this cast is valid
// for the pointers that createRegistryI allocated as StreamList.
StreamList *listOf(void *list) {
    return static_cast<StreamList *>(list);
}

// A NULL type name reads as "", so strcmp never gets NULL here, and an unnamed type compares equal
// to "" and sorts before every named one.
const char *typeNameOf(const QEL_RoutingServiceStreamInfo *info) {
    return info->type_info.type_name != nullptr ? info->type_info.type_name : "";
}

bool streamLess(const QEL_RoutingServiceStreamInfo *left,
                const QEL_RoutingServiceStreamInfo *right) {
    return ROUTERConnection_compareStreams(left, right) < 0;
}

bool typeLess(const QEL_RoutingServiceStreamInfo *left, const QEL_RoutingServiceStreamInfo *right) {
    return ROUTERConnection_compareStreamInfoByTypeName(left, right) < 0;
}

// The first entry not ordered before (streamName, typeName).
StreamList::iterator lowerStream(StreamList *list, const char *streamName, const char *typeName) {
    // The key lives on the stack and borrows both strings. The const_casts are harmless because
    // the comparator only reads them. Both names must be non-NULL; passing "" as type name yields
    // the first entry of the stream, since "" sorts before any other name.
    QEL_RoutingServiceStreamInfo key{};
    key.stream_name = const_cast<char *>(streamName);
    key.type_info.type_name = const_cast<char *>(typeName);
    return std::lower_bound(list->begin(), list->end(), &key, streamLess);
}

// Binary search in the type list, which holds at most one entry per name. The key's stream name
// plays no part, as typeLess compares type names alone. typeName must not be NULL, since it goes
// straight to strcmp.
QEL_RoutingServiceStreamInfo *findType(StreamList *list, const char *typeName) {
    QEL_RoutingServiceStreamInfo key{};
    key.stream_name = const_cast<char *>("");
    key.type_info.type_name = const_cast<char *>(typeName);
    auto at = std::lower_bound(list->begin(), list->end(), &key, typeLess);
    // lower_bound returns the insertion point even when the name is absent, so the entry found
    // there must still be compared for equality.
    return at != list->end() && std::strcmp(typeNameOf(*at), typeName) == 0 ? *at : nullptr;
}

// Inserts at the place that keeps the list sorted; `less` must be the order the list already has,
// or later binary searches miss entries. On 0 the list has not taken the entry and the caller
// still has to delete it.
int insertSorted(StreamList *list, QEL_RoutingServiceStreamInfo *entry,
                 bool (*less)(const QEL_RoutingServiceStreamInfo *,
                              const QEL_RoutingServiceStreamInfo *)) {
    try {
        // Growing the vector can throw. The exception is turned into a return code here because
        // the callers are extern "C" functions that report failure by value.
        list->insert(std::upper_bound(list->begin(), list->end(), entry, less), entry);
    } catch (...) {
        return 0;
    }
    return 1;
}

// Tells by address, not by name, whether the entry was loaded from the configuration: _xmlTypes
// holds pointers to the type_info embedded in those entries. A true result means the type code is
// not ours to release.
bool isXmlType(const ROUTERConnection *self, const QEL_RoutingServiceStreamInfo *entry) {
    for (DDS_Long i = 0; i < self->_xmlTypeCount; ++i) {
        if (self->_xmlTypes[i] == &entry->type_info) {
            return true;
        }
    }
    return false;
}

// A copy of a discovered type's representation, made by the adapter when it can, else a clone of
// the DDS type code; NULL after logging.
void *copyRepresentation(ROUTERConnection *self, const QEL_RoutingServiceStreamInfo *info) {
    QEL_RoutingServiceConnectionExt *table = self->connectionAdapter;
    // Without an adapter copy function only DDS type codes can be cloned; assertDiscoveredStream
    // has already turned away other kinds in that case, so the representation is a type code here.
    if (table->copy_type_representation == nullptr) {
        void *copy = ROUTERConnection_copyTypeCode(info->type_info.type_representation);
        if (copy == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "type code copy");
        }
        return copy;
    }
    ROUTERAreaGuard area = ROUTERConnection_area(self);
    if (!area.held()) {
        return nullptr;
    }
    // _env belongs to the connection and outlives this call, so an error left from before would
    // otherwise be taken for a failure of this copy.
    QEL_RoutingServiceEnvironment_clear_error(&self->_env);
    void *copy = table->copy_type_representation(table->connection_data,
                                                 info->type_info.type_representation_kind,
                                                 info->type_info.type_representation, &self->_env);
    int ok = ROUTERConnection_checkAdapterCall(self, &self->_env);
    // An adapter may return NULL without setting an error. One is set here so that this case is
    // logged through the same path as a reported error.
    if (ok && copy == nullptr) {
        QEL_RoutingServiceEnvironment_set_error(&self->_env, "Function returned NULL");
        ROUTERConnection_checkAdapterCall(self, &self->_env);
        ok = 0;
    }
    // Leaving explicitly, rather than by the guard's destructor, lets a failure to leave count as
    // a failure of the copy.
    if (!area.leave()) {
        ok = 0;
    }
    // The adapter can hand back a copy together with an error, or leaving the area can fail after
    // a good copy. The caller sees just NULL, so the copy has to be given back here or it would
    // leak.
    if (!ok && copy != nullptr) {
        ROUTERConnection_deleteTypeRepresentation(self, info->type_info.type_representation_kind,
                                                  copy);
        copy = nullptr;
    }
    return copy;
}

} // namespace

extern "C" {

// Stops at the first failed allocation and returns 0. Lists made before it stay in the connection,
// where deleteRegistryI can find and free them.
int ROUTERConnection_createRegistryI(struct ROUTERConnection *self) {
    self->_streamDestinationList =
        qel::osapi::allocateObject<StreamList>(ROUTERLog_path(SUBMODULE));
    if (self->_streamDestinationList == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "pub topic skip list");
        return 0;
    }
    self->_streamSourceList = qel::osapi::allocateObject<StreamList>(ROUTERLog_path(SUBMODULE));
    if (self->_streamSourceList == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "sub topic skip list");
        return 0;
    }
    self->_typeList = qel::osapi::allocateObject<StreamList>(ROUTERLog_path(SUBMODULE));
    if (self->_typeList == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "type skip list");
        return 0;
    }
    return 1;
}

// Empties the lists but keeps the vectors, so the registry can be filled again. Lists that are
// NULL are skipped, which lets it run after a partly failed createRegistryI, and a second call
// finds nothing left to do. Streams go first because they point at representations that the second
// half releases.
void ROUTERConnection_clearRegistryI(struct ROUTERConnection *self) {
    for (void *list : {self->_streamDestinationList, self->_streamSourceList}) {
        if (list == nullptr) {
            continue;
        }
        // Their type representations belong to the type list.
        for (QEL_RoutingServiceStreamInfo *entry : *listOf(list)) {
            QEL_RoutingServiceStreamInfo_delete(entry);
        }
        listOf(list)->clear();
    }
    if (self->_typeList != nullptr) {
        StreamList *types = listOf(self->_typeList);
        // Released while the adapter connection that made the copies still exists.
        while (!types->empty()) {
            // The entry leaves the list before it is deleted, so the list never holds a dangling
            // pointer. Taking from the back avoids shifting the remaining entries.
            QEL_RoutingServiceStreamInfo *entry = types->back();
            types->pop_back();
            ROUTERConnection_deleteStreamInfo(self, entry);
        }
    }
}

void ROUTERConnection_deleteRegistryI(struct ROUTERConnection *self) {
    // Clearing comes first because freeing a vector would drop its pointers without deleting the
    // entries they own.
    ROUTERConnection_clearRegistryI(self);
    qel::osapi::freeObject(listOf(self->_streamDestinationList));
    qel::osapi::freeObject(listOf(self->_streamSourceList));
    qel::osapi::freeObject(listOf(self->_typeList));
    self->_streamDestinationList = nullptr;
    self->_streamSourceList = nullptr;
    self->_typeList = nullptr;
}

// Orders by stream name and uses the type name only to break a tie: ("A","T2") comes before
// ("B","T1"), and after ("A","T1"). All types of one stream are therefore adjacent, which removal
// by stream name and lookupStream rely on. Both stream names must be non-NULL.
int ROUTERConnection_compareStreams(const struct QEL_RoutingServiceStreamInfo *left,
                                    const struct QEL_RoutingServiceStreamInfo *right) {
    const int byName = std::strcmp(left->stream_name, right->stream_name);
    return byName != 0 ? byName : std::strcmp(typeNameOf(left), typeNameOf(right));
}

int ROUTERConnection_compareStreamInfoByTypeName(const struct QEL_RoutingServiceStreamInfo *left,
                                                 const struct QEL_RoutingServiceStreamInfo *right) {
    return std::strcmp(typeNameOf(left), typeNameOf(right));
}

// Loads the configured types into the type list under their registered names. A type that can't be
// resolved or stored is logged and skipped, and the result is still 1; 0 means the connection was
// NULL or the pointer array could not be allocated.
int ROUTERConnection_insertXMLTypes(struct ROUTERConnection *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERCfgFileAbstractConnection *cfg = self->cfgFileAbstractConnection;
    StreamList *types = listOf(self->_typeList);
    for (QELXMLUTILSObject *element = ROUTERCfgFileAbstractConnection_getFirstRegisterType(cfg);
         element != nullptr;
         element = ROUTERCfgFileAbstractConnection_getNextRegisterType(cfg, element)) {
        const char *name = QELXMLUTILSObject_getName(element);
        const DDS_TypeCode *typeCode =
            name != nullptr
                ? ROUTERCfgFileAbstractConnection_lookUpTypeCodeByRegisteredName(cfg, name)
                : nullptr;
        if (typeCode == nullptr) {
            const char *typeName = QELXMLUTILSObject_getAttribute(element, "type_name");
            ROUTERLog_warn(SUBMODULE, ROUTER_LOG_NOT_FOUND_ss, "type",
                           typeName != nullptr ? typeName : "");
            continue;
        }
        // The first registration of a name wins, which keeps one entry per type name.
        if (findType(types, name) != nullptr) {
            continue;
        }
        // The configuration keeps owning the type code.
        QEL_RoutingServiceStreamInfo *entry = QEL_RoutingServiceStreamInfo_new_discovered(
            "", name, QEL_ROUTING_SERVICE_TYPE_REPRESENTATION_DYNAMIC_TYPE,
            const_cast<DDS_TypeCode *>(typeCode));
        if (entry == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "create type info");
            continue;
        }
        if (!insertSorted(types, entry, typeLess)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "assert type skip list node");
            QEL_RoutingServiceStreamInfo_delete(entry);
            continue;
        }
        ROUTERLog_local(SUBMODULE, QEL_LOG_ANY_ss, "registered XML type with name=", name);
    }
    // Counts everything in the type list, not just what this call added. If discovered types were
    // already there, they would be marked as XML types too and deleteStreamInfo would not release
    // their copies.
    self->_xmlTypeCount = static_cast<DDS_Long>(types->size());
    // Drops the array of an earlier call. The pointer is reset at once, so with no types the
    // connection holds NULL and a count of 0.
    QELOsapiHeap_free(self->_xmlTypes);
    self->_xmlTypes = nullptr;
    if (self->_xmlTypeCount > 0) {
        self->_xmlTypes = static_cast<QEL_RoutingServiceTypeInfo **>(
            QELOsapiHeap_allocateArray(types->size(), sizeof(QEL_RoutingServiceTypeInfo *)));
        if (self->_xmlTypes == nullptr) {
            // The count must match the array: isXmlType loops up to it and would otherwise read
            // through a NULL pointer.
            self->_xmlTypeCount = 0;
            ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "allocate type info array");
            return 0;
        }
        for (size_t i = 0; i < types->size(); ++i) {
            // The addresses stay valid while the vector grows or shifts, because each entry is a
            // separate object and the vector moves only pointers to it.
            self->_xmlTypes[i] = &(*types)[i]->type_info;
        }
    }
    return 1;
}

// Finds or adds the stream in the given list, then connects it to the entry of its type. The
// returned entry remains owned by the list, so the caller must not delete it. NULL means the
// stream was rejected or could not be stored; trouble with the type alone still returns the entry.
struct QEL_RoutingServiceStreamInfo *
ROUTERConnection_assertDiscoveredStream(struct ROUTERConnection *self, int *alreadyExists,
                                        const struct QEL_RoutingServiceStreamInfo *info,
                                        void *streamList) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || info == nullptr || streamList == nullptr,
                           return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, self->connectionAdapter, return nullptr);
    const DDS_Long kind = info->type_info.type_representation_kind;
    // The fallback copy understands only DDS type codes, so for any other kind the adapter has to
    // supply the copy function. This is checked before anything is inserted.
    if (kind != QEL_ROUTING_SERVICE_TYPE_REPRESENTATION_DYNAMIC_TYPE &&
        self->connectionAdapter->copy_type_representation == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "copy_type_representation not defined");
        return nullptr;
    }
    if (info->stream_name == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "invalid StreamInfo: NULL stream_name");
        return nullptr;
    }
    if (info->type_info.type_name == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "invalid StreamInfo: NULL type_name");
        return nullptr;
    }
    StreamList *list = listOf(streamList);
    auto at = lowerStream(list, info->stream_name, info->type_info.type_name);
    QEL_RoutingServiceStreamInfo *entry = nullptr;
    // The search gives the first entry not before the key, which may be a different one. With
    // ("A","T1") and ("A","T3") stored, ("A","T2") lands on index 1; the type names differ, so a
    // new entry is made and goes in between.
    if (at != list->end() && std::strcmp((*at)->stream_name, info->stream_name) == 0 &&
        std::strcmp(typeNameOf(*at), info->type_info.type_name) == 0) {
        entry = *at;
        if (alreadyExists != nullptr) {
            *alreadyExists = 1;
        }
    } else {
        if (alreadyExists != nullptr) {
            *alreadyExists = 0;
        }
        // The new entry starts without a representation. The announced one belongs to the caller
        // and is not kept; a pointer to the registry's own copy is filled in further down.
        entry = QEL_RoutingServiceStreamInfo_new_discovered(
            info->stream_name, info->type_info.type_name, kind, nullptr);
        if (entry == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "stream info copy");
            return nullptr;
        }
        if (!insertSorted(list, entry, streamLess)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ADD_FAILURE_s, "discovered stream info");
            QEL_RoutingServiceStreamInfo_delete(entry);
            return nullptr;
        }
    }

    // The type entry of the stream's type name, made from the first announcement that carries a
    // representation. A failure here leaves the stream registered without representation.
    StreamList *types = listOf(self->_typeList);
    // The type list is shared by sources and destinations, so a type first seen on one side serves
    // the other without a second copy.
    QEL_RoutingServiceStreamInfo *typeEntry = findType(types, info->type_info.type_name);
    if (typeEntry != nullptr) {
        // A different kind under a known name is only warned about. The stored type stays, and a
        // new stream takes over its kind and representation below.
        if (typeEntry->type_info.type_representation_kind != kind) {
            ROUTERLog_warn(SUBMODULE, ROUTER_LOG_TWO_TYPES_SAME_NAME_s, info->type_info.type_name);
        }
    } else if (info->type_info.type_representation == nullptr) {
        ROUTERLog_local(
            SUBMODULE, QEL_LOG_ANY_ss,
            "Discovered stream with unknown representation for type=", info->type_info.type_name);
    } else {
        void *copy = copyRepresentation(self, info);
        if (copy == nullptr) {
            return entry;
        }
        typeEntry =
            QEL_RoutingServiceStreamInfo_new_discovered("", info->type_info.type_name, kind, copy);
        if (typeEntry == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "stream type info copy");
        } else if (!insertSorted(types, typeEntry, typeLess)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ADD_FAILURE_s, "discovered type info");
            // Deleting the entry does not release the representation it points at. Resetting
            // typeEntry sends this failure through the same cleanup as a failed creation, where
            // the copy is released once.
            QEL_RoutingServiceStreamInfo_delete(typeEntry);
            typeEntry = nullptr;
        }
        if (typeEntry == nullptr) {
            ROUTERConnection_deleteTypeRepresentation(self, kind, copy);
            return entry;
        }
    }
    // The pointer is shared, not copied. This also completes a stream that was first announced
    // without a representation: when it is announced again and the type is known by then, the
    // existing entry gets it here. A representation already set is never replaced.
    if (entry->type_info.type_representation == nullptr && typeEntry != nullptr) {
        entry->type_info.type_representation_kind = typeEntry->type_info.type_representation_kind;
        entry->type_info.type_representation = typeEntry->type_info.type_representation;
    }
    // Runs for known streams as well, so a repeated announcement updates the partition. A failed
    // copy is logged and the stream stays registered.
    if (ROUTERUtils_copyStreamInfoPartition(&entry->partition, &info->partition) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy stream partition");
    }
    return entry;
}

struct QEL_RoutingServiceStreamInfo *
ROUTERConnection_assertDiscoveredStreamSource(struct ROUTERConnection *self, int *alreadyExists,
                                              const struct QEL_RoutingServiceStreamInfo *info) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return ROUTERConnection_assertDiscoveredStream(self, alreadyExists, info,
                                                   self->_streamSourceList);
}

struct QEL_RoutingServiceStreamInfo *ROUTERConnection_assertDiscoveredStreamDestination(
    struct ROUTERConnection *self, int *alreadyExists,
    const struct QEL_RoutingServiceStreamInfo *info) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return ROUTERConnection_assertDiscoveredStream(self, alreadyExists, info,
                                                   self->_streamDestinationList);
}

// Takes the matching stream out of the list and passes its ownership to the caller; NULL when
// nothing matches. The type entry stays in the type list, so the removed entry's representation
// pointer remains usable until the registry is cleared.
struct QEL_RoutingServiceStreamInfo *
ROUTERConnection_removeDiscoveredStream(void *streamList,
                                        const struct QEL_RoutingServiceStreamInfo *info) {
    ROUTERLog_precondition(SUBMODULE, streamList == nullptr || info == nullptr, return nullptr);
    if (info->stream_name == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "invalid StreamInfo: NULL stream_name");
        return nullptr;
    }
    StreamList *list = listOf(streamList);
    const char *typeName = info->type_info.type_name;
    // With no type name the search uses "", which leads to the first type of the stream. A given
    // type name must match exactly.
    auto at = lowerStream(list, info->stream_name, typeName != nullptr ? typeName : "");
    if (at == list->end() || std::strcmp((*at)->stream_name, info->stream_name) != 0 ||
        (typeName != nullptr && std::strcmp(typeNameOf(*at), typeName) != 0)) {
        return nullptr;
    }
    QEL_RoutingServiceStreamInfo *removed = *at;
    removed->disposed = DDS_BOOLEAN_TRUE;
    auto end = at + 1;
    // Example: the list holds ("A","T1"), ("A","T2"), ("B","T1") and info names "A" without a
    // type. `at` is index 0 and `end` moves to 2, deleting ("A","T2") on the way; ("A","T1") is
    // returned and ("B","T1") remains.
    if (typeName == nullptr) {
        // A disposal by stream name alone ends every type of that stream.
        while (end != list->end() && std::strcmp((*end)->stream_name, info->stream_name) == 0) {
            QEL_RoutingServiceStreamInfo_delete(*end);
            ++end;
        }
    }
    // Erasing removes only the pointers. The first entry lives on for the caller, and the others
    // in the range were deleted above.
    list->erase(at, end);
    return removed;
}

struct QEL_RoutingServiceStreamInfo *
ROUTERConnection_removeDiscoveredStreamSource(struct ROUTERConnection *self,
                                              const struct QEL_RoutingServiceStreamInfo *info) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return ROUTERConnection_removeDiscoveredStream(self->_streamSourceList, info);
}

struct QEL_RoutingServiceStreamInfo *ROUTERConnection_removeDiscoveredStreamDestination(
    struct ROUTERConnection *self, const struct QEL_RoutingServiceStreamInfo *info) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return ROUTERConnection_removeDiscoveredStream(self->_streamDestinationList, info);
}

// Finds a stream by name alone. If it was announced with several types, the one whose type name
// sorts first is returned. The entry stays owned by the list.
static struct QEL_RoutingServiceStreamInfo *lookupStream(void *streamList, const char *name) {
    StreamList *list = listOf(streamList);
    auto at = lowerStream(list, name, "");
    return at != list->end() && std::strcmp((*at)->stream_name, name) == 0 ? *at : nullptr;
}

struct QEL_RoutingServiceStreamInfo *
ROUTERConnection_lookupStreamSource(struct ROUTERConnection *self, const char *streamName) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || streamName == nullptr, return nullptr);
    return lookupStream(self->_streamSourceList, streamName);
}

struct QEL_RoutingServiceStreamInfo *
ROUTERConnection_lookupStreamDestination(struct ROUTERConnection *self, const char *streamName) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || streamName == nullptr, return nullptr);
    return lookupStream(self->_streamDestinationList, streamName);
}

// A nonzero isPublicationStream selects the sources, zero the destinations; getDiscoveredStream
// uses the same mapping. A list that does not exist counts as empty.
int ROUTERConnection_getDiscoveredStreamCount(const struct ROUTERConnection *self,
                                              int isPublicationStream) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    const void *list = isPublicationStream ? self->_streamSourceList : self->_streamDestinationList;
    return list != nullptr ? static_cast<int>(static_cast<const StreamList *>(list)->size()) : 0;
}

struct QEL_RoutingServiceStreamInfo *
ROUTERConnection_getDiscoveredStream(const struct ROUTERConnection *self, int isPublicationStream,
                                     int index) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    const auto *list = static_cast<const StreamList *>(
        isPublicationStream ? self->_streamSourceList : self->_streamDestinationList);
    // Valid indexes run from 0 to count - 1. The negative test comes before the cast, which would
    // turn -1 into a huge unsigned value. An index is good only until the list changes, as inserts
    // and removals shift later entries.
    if (list == nullptr || index < 0 || static_cast<size_t>(index) >= list->size()) {
        return nullptr;
    }
    return (*list)[static_cast<size_t>(index)];
}

// Meant for entries of the type list, which hold the representation. A stream entry must not come
// here, since it shares its pointer with the type entry and the representation would be released
// twice.
void ROUTERConnection_deleteStreamInfo(struct ROUTERConnection *self,
                                       struct QEL_RoutingServiceStreamInfo *typeEntry) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || typeEntry == nullptr, return );
    // The representation is released only while there is an adapter connection to do it, and not
    // for XML types, whose type code the configuration owns. In those cases just the entry is
    // deleted.
    if (self->connectionAdapter != nullptr && typeEntry->type_info.type_representation != nullptr &&
        !isXmlType(self, typeEntry)) {
        ROUTERConnection_deleteTypeRepresentation(self,
                                                  typeEntry->type_info.type_representation_kind,
                                                  typeEntry->type_info.type_representation);
    }
    QEL_RoutingServiceStreamInfo_delete(typeEntry);
}

// Listener for announcements on the publication side; listenerData has to be the connection. It
// reads no data and changes no list, it only adds 1 to the condition, leaving the reading to
// whoever waits on it. Without a connection or condition the call does nothing.
void ROUTERConnection_onPubDataAvailable(struct QEL_RoutingServiceStreamReaderExt *,
                                         void *listenerData) {
    auto *self = static_cast<ROUTERConnection *>(listenerData);
    if (self != nullptr && self->pubCondition != nullptr) {
        DDS_CountingCondition_increment(self->pubCondition, 1);
    }
}

// Same as onPubDataAvailable, but counts on subCondition, so the two kinds of announcement can be
// told apart by the condition that was raised.
void ROUTERConnection_onSubDataAvailable(struct QEL_RoutingServiceStreamReaderExt *,
                                         void *listenerData) {
    auto *self = static_cast<ROUTERConnection *>(listenerData);
    if (self != nullptr && self->subCondition != nullptr) {
        DDS_CountingCondition_increment(self->subCondition, 1);
    }
}

} // extern "C"
