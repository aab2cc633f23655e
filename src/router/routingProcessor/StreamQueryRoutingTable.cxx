/*
 * Keeps a two-way map between requests seen on an output and the proxy stream queries opened on
 * inputs to serve them. Adding a proxy also creates the request record for its output and handle
 * if there is none yet, so several proxies can share one request. Request records and proxies are
 * each owned by one ordered map, and a second proxy map holds plain pointers to the same proxies
 * under a different key, so the two proxy maps must change together. One key type serves the three
 * maps, with fields left unset where a map does not need them. A single cursor stored in the table
 * walks either owning map: start it for a key, then ask for the next record until null comes back.
 */
#include "router/routingProcessor/StreamQueryRoutingTable.h"
#include "osapi/ObjectLifeCycle.hpp"

#include "router/ddsAdapter/DdsLog.h"

#include <cstring>
#include <new>
#include <type_traits>

#define SUBMODULE ROUTER_SUBMODULE_MASK_ROUTING_PROCESSOR

namespace {

typedef ROUTERStreamQueryRoutingTableKey Key;

int compareBytes(const void *left, const void *right, size_t size) {
    return std::memcmp(left, right, size);
}

// Orders handles by their full value array, then length, then validity flag. The whole array is
// compared whatever the length says, so bytes past the length still tell two handles apart. With
// equal bytes and lengths 8 and 16, the first sorts lower and the result is -1.
int compareHandles(const DDS_InstanceHandle_t &left, const DDS_InstanceHandle_t &right) {
    int byValue = compareBytes(left.keyHash.value, right.keyHash.value, sizeof(left.keyHash.value));
    if (byValue != 0) {
        return byValue;
    }
    if (left.keyHash.length != right.keyHash.length) {
        return left.keyHash.length < right.keyHash.length ? -1 : 1;
    }
    return left.isValid == right.isValid ? 0 : (left.isValid < right.isValid ? -1 : 1);
}

// The guid and second port keep the same initial value in every key built here, so they always tie
// and only output and handle decide.
Key requestKey(const void *output, const DDS_InstanceHandle_t &handle) {
    Key key{};
    key.port = output;
    key.handle = handle;
    return key;
}

// Leaves the handle at its initial value, so within one input the proxies sort by guid alone.
Key proxyByInputKey(const void *input, const DDS_GUID_t &proxyId) {
    Key key{};
    key.port = input;
    key.guid = proxyId;
    return key;
}

// The input is part of the key because one request can fan out: the same output and handle served
// through inputs A and B gives two distinct entries.
Key proxyByRequestKey(const void *output, const DDS_InstanceHandle_t &handle, const void *input) {
    Key key{};
    key.port = output;
    key.handle = handle;
    key.secondPort = input;
    return key;
}

} // namespace

// The first differing field decides, in the order port, handle, guid, second port. With port
// first, the entries of one port sit next to each other in a map, which ordered iteration from a
// key relies on. The order must stay a strict one over every field a key builder sets, or the maps
// would treat different records as duplicates.
bool ROUTERStreamQueryRoutingTableKey::operator<(const ROUTERStreamQueryRoutingTableKey &o) const {
    /* Ports compare as their reference bytes: any fixed total order will do. */
    int c = compareBytes(&port, &o.port, sizeof(port));
    if (c == 0) {
        c = compareHandles(handle, o.handle);
    }
    if (c == 0) {
        c = compareBytes(&guid, &o.guid, sizeof(guid));
    }
    if (c == 0) {
        c = compareBytes(&secondPort, &o.secondPort, sizeof(secondPort));
    }
    return c < 0;
}

// Expects maps that are already constructed, since it only clears them. The iterator kind and key
// stay unset, which is harmless because they are read only while the valid flag is true. Returns 1
// on success and 0 for a null table.
int ROUTERStreamQueryRoutingTable_initialize(struct ROUTERStreamQueryRoutingTable *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    self->_requestRecordList.clear();
    self->_proxyRecordListIndexedByInputInfo.clear();
    self->_proxyRecordListIndexByRequestMapInfo.clear();
    self->_iteratorValid = false;
    return 1;
}

// The pointer-only index is emptied before the map that owns the proxies, so it never holds
// pointers to destroyed records. Record pointers handed out earlier dangle afterwards.
void ROUTERStreamQueryRoutingTable_finalize(struct ROUTERStreamQueryRoutingTable *self) {
    if (self == nullptr) {
        return;
    }
    self->_proxyRecordListIndexByRequestMapInfo.clear();
    self->_proxyRecordListIndexedByInputInfo.clear();
    self->_requestRecordList.clear();
    self->_iteratorValid = false;
}

struct ROUTERStreamQueryRoutingTable *ROUTERStreamQueryRoutingTable_new(void) {
    return qel::osapi::newObject(
        ROUTERLog_path(SUBMODULE), "ROUTERStreamQueryRoutingTable object",
        qel::osapi::OutOfMemory::named(QEL_LOG_INIT_FAILURE_s,
                                       "ROUTERStreamQueryRoutingTable object"),
        ROUTERStreamQueryRoutingTable_initialize);
}

void ROUTERStreamQueryRoutingTable_delete(struct ROUTERStreamQueryRoutingTable *self) {
    ROUTERStreamQueryRoutingTable_finalize(self);
    qel::osapi::freeObject(self);
}

// Returns the new proxy, which stays owned by the table, or null if an argument is null or the
// proxy collides with an existing one. The handle and guids are copied, while the input and output
// are kept as bare pointers and serve as identity in the keys.
struct ROUTERStreamQueryRoutingTableProxyRecord *ROUTERStreamQueryRoutingTable_addProxyRecord(
    struct ROUTERStreamQueryRoutingTable *self, QEL_RoutingServiceOutput *affectedOutput,
    QEL_RoutingServiceInput *affectedInput, int serviceId,
    const DDS_InstanceHandle_t *requestHandle, const DDS_GUID_t *originalStreamQueryId,
    const DDS_GUID_t *proxyStreamQueryId, const DDS_GUID_t *relatedSubscriptionGuid) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, affectedOutput, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, affectedInput, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, requestHandle, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, originalStreamQueryId, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, proxyStreamQueryId, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, relatedSubscriptionGuid, return nullptr);
    Key byInput = proxyByInputKey(affectedInput, *proxyStreamQueryId);
    Key byRequest = proxyByRequestKey(affectedOutput, *requestHandle, affectedInput);
    // Either key can collide without the other: the same input and proxy guid may come with a new
    // request, or the same output, handle and input with a new guid. Testing both keeps the two
    // proxy maps the same size, one entry each per proxy.
    int alreadyExists = self->_proxyRecordListIndexedByInputInfo.count(byInput) != 0 ||
                        self->_proxyRecordListIndexByRequestMapInfo.count(byRequest) != 0;
    /* Checked before anything is added: a refused addition leaves the table as it was. */
    ROUTERLog_precondition(SUBMODULE, alreadyExists, return nullptr);
    Key request = requestKey(affectedOutput, *requestHandle);
    // Only the first proxy of a request creates its record. If A is added with service id 1 and B
    // later with 2 for the same output and handle, the request record keeps 1 while B's own record
    // holds 2.
    if (self->_requestRecordList.count(request) == 0) {
        auto record = std::make_unique<ROUTERStreamQueryRoutingTableRequestRecord>();
        record->serviceId = serviceId;
        record->requestHandle = *requestHandle;
        record->affectedOutput = affectedOutput;
        self->_requestRecordList.emplace(request, std::move(record));
    }
    auto proxy = std::make_unique<ROUTERStreamQueryRoutingTableProxyRecord>();
    proxy->serviceId = serviceId;
    proxy->requestHandle = *requestHandle;
    proxy->proxyStreamQueryId = *proxyStreamQueryId;
    proxy->affectedInput = affectedInput;
    proxy->originalStreamQueryId = *originalStreamQueryId;
    proxy->relatedSubscriptionGuid = *relatedSubscriptionGuid;
    proxy->affectedOutput = affectedOutput;
    // Taken before the move below, which leaves the unique pointer empty.
    ROUTERStreamQueryRoutingTableProxyRecord *result = proxy.get();
    self->_proxyRecordListIndexByRequestMapInfo.emplace(byRequest, result);
    self->_proxyRecordListIndexedByInputInfo.emplace(byInput, std::move(proxy));
    return result;
}

// Null means no match or a null argument. The returned record belongs to the table and lives until
// it is removed or the table is finalized.
struct ROUTERStreamQueryRoutingTableProxyRecord *
ROUTERStreamQueryRoutingTable_lookUpProxyRecord(struct ROUTERStreamQueryRoutingTable *self,
                                                QEL_RoutingServiceInput *input,
                                                const DDS_GUID_t *proxyStreamQueryId) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, input, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, proxyStreamQueryId, return nullptr);
    auto found =
        self->_proxyRecordListIndexedByInputInfo.find(proxyByInputKey(input, *proxyStreamQueryId));
    return found != self->_proxyRecordListIndexedByInputInfo.end() ? found->second.get() : nullptr;
}

// Reaches the same record objects as the lookup by input, through the index that does not own
// them.
struct ROUTERStreamQueryRoutingTableProxyRecord *
ROUTERStreamQueryRoutingTable_lookUpProxyRecordbyRequestMap(
    struct ROUTERStreamQueryRoutingTable *self, QEL_RoutingServiceOutput *output,
    const DDS_InstanceHandle_t *requestHandle, QEL_RoutingServiceInput *input) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, output, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, requestHandle, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, input, return nullptr);
    auto found = self->_proxyRecordListIndexByRequestMapInfo.find(
        proxyByRequestKey(output, *requestHandle, input));
    return found != self->_proxyRecordListIndexByRequestMapInfo.end() ? found->second : nullptr;
}

struct ROUTERStreamQueryRoutingTableRequestRecord *
ROUTERStreamQueryRoutingTable_lookUpRequestRecord(struct ROUTERStreamQueryRoutingTable *self,
                                                  QEL_RoutingServiceOutput *output,
                                                  const DDS_InstanceHandle_t *requestHandle) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, output, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, requestHandle, return nullptr);
    auto found = self->_requestRecordList.find(requestKey(output, *requestHandle));
    return found != self->_requestRecordList.end() ? found->second.get() : nullptr;
}

// Both keys are rebuilt from the record's own fields, so its input, output, request handle and
// proxy guid must not be altered while it is in the table, or the erases would miss. The request
// record stays even when its last proxy goes; it has to be removed separately.
void ROUTERStreamQueryRoutingTable_removeProxyRecord(
    struct ROUTERStreamQueryRoutingTable *self,
    struct ROUTERStreamQueryRoutingTableProxyRecord *record) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, record, return );
    // This index goes first because the second erase destroys the record, whose fields are still
    // needed here.
    self->_proxyRecordListIndexByRequestMapInfo.erase(
        proxyByRequestKey(record->affectedOutput, record->requestHandle, record->affectedInput));
    self->_proxyRecordListIndexedByInputInfo.erase(
        proxyByInputKey(record->affectedInput, record->proxyStreamQueryId));
}

// Destroys the request record but leaves proxies with the same output and handle in both proxy
// maps.
void ROUTERStreamQueryRoutingTable_removeRequestRecord(
    struct ROUTERStreamQueryRoutingTable *self,
    struct ROUTERStreamQueryRoutingTableRequestRecord *record) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, record, return );
    self->_requestRecordList.erase(requestKey(record->affectedOutput, record->requestHandle));
}

// Removes the proxy from both maps and destroys it, not just from the request index. Does nothing
// when no proxy matches.
void ROUTERStreamQueryRoutingTable_removeProxyRecordFromRequestMapInfo(
    struct ROUTERStreamQueryRoutingTable *self, QEL_RoutingServiceInput *input,
    QEL_RoutingServiceOutput *output, const DDS_InstanceHandle_t *requestHandle) {
    ROUTERStreamQueryRoutingTableProxyRecord *record =
        ROUTERStreamQueryRoutingTable_lookUpProxyRecordbyRequestMap(self, output, requestHandle,
                                                                    input);
    if (record != nullptr) {
        ROUTERStreamQueryRoutingTable_removeProxyRecord(self, record);
    }
}

namespace {

// Turns a map position into a plain record pointer, with null for the end.
template <typename Map> void *recordAt(const typename Map::iterator &it, const Map &map) {
    if (it == map.end()) {
        return nullptr;
    }
    // Decided at compile time, since a raw pointer has no get() and the other branch would not
    // compile for it.
    if constexpr (std::is_pointer_v<typename Map::mapped_type>) {
        return it->second;
    } else {
        return it->second.get();
    }
}

} // namespace

// Starts at the first record whose key is equal to or after the given one, so the result need not
// match the key and the caller must check where its group ends. The key record's real type must
// fit the sort kind, as must the caller's cast of the result. Only the fields that form the key
// are read from it. The table has one cursor, so a new start replaces any iteration in progress.
void *
ROUTERStreamQueryRoutingTable_startIteratorForKey(struct ROUTERStreamQueryRoutingTable *self,
                                                  const void *keyRecord,
                                                  ROUTERStreamQueryRoutingTableSortKind sortKind) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, keyRecord, return nullptr);
    self->_iteratorKind = sortKind;
    // Cleared first so that finding nothing leaves the iteration ended rather than resuming an
    // older one.
    self->_iteratorValid = false;
    if (sortKind == ROUTER_PROXY_ID_STREAM_QUERY_ROUTING_TABLE_SORT) {
        auto *proxy = static_cast<const ROUTERStreamQueryRoutingTableProxyRecord *>(keyRecord);
        auto it = self->_proxyRecordListIndexedByInputInfo.lower_bound(
            proxyByInputKey(proxy->affectedInput, proxy->proxyStreamQueryId));
        if (it == self->_proxyRecordListIndexedByInputInfo.end()) {
            return nullptr;
        }
        // The key is saved instead of a map iterator, so the walk survives removal of the record
        // just returned.
        self->_iteratorKey = it->first;
        self->_iteratorValid = true;
        return it->second.get();
    }
    // Any sort kind other than the proxy one is handled as a request walk.
    auto *request = static_cast<const ROUTERStreamQueryRoutingTableRequestRecord *>(keyRecord);
    auto it = self->_requestRecordList.lower_bound(
        requestKey(request->affectedOutput, request->requestHandle));
    if (it == self->_requestRecordList.end()) {
        return nullptr;
    }
    self->_iteratorKey = it->first;
    self->_iteratorValid = true;
    return it->second.get();
}

// Looks for the first key strictly after the saved one, in the map chosen at the start. If the
// cursor is on K1 and K1 is then removed and K2 added before K3, the next call returns K2. Records
// added before the cursor are not visited.
void *ROUTERStreamQueryRoutingTable_getNextRecord(struct ROUTERStreamQueryRoutingTable *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    if (!self->_iteratorValid) {
        return nullptr;
    }
    void *record = nullptr;
    if (self->_iteratorKind == ROUTER_PROXY_ID_STREAM_QUERY_ROUTING_TABLE_SORT) {
        auto it = self->_proxyRecordListIndexedByInputInfo.upper_bound(self->_iteratorKey);
        record = recordAt(it, self->_proxyRecordListIndexedByInputInfo);
        if (record != nullptr) {
            self->_iteratorKey = it->first;
        }
    } else {
        auto it = self->_requestRecordList.upper_bound(self->_iteratorKey);
        record = recordAt(it, self->_requestRecordList);
        if (record != nullptr) {
            self->_iteratorKey = it->first;
        }
    }
    // Reaching the end closes the iteration, so later calls return null until a new start, even if
    // records are added meanwhile.
    self->_iteratorValid = record != nullptr;
    return record;
}
