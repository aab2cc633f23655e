/* Which stream queries arrived on a route's outputs and which stream requests its processor
 * made on the route's inputs to serve them: three ordered indexes over two record kinds. Used
 * by one session thread only. */
#ifndef router_routingProcessor_StreamQueryRoutingTable_h
#define router_routingProcessor_StreamQueryRoutingTable_h

#include "dds/Infrastructure.h"
#include "qel/routing/Route.h"

#include <map>
#include <memory>
#include <tuple>

/* Declares the bookkeeping that ties a stream query received on a route's output to the requests
   made on the route's inputs to serve it. A request record is reached by its output and request
   handle. A proxy record carries the parts of both its keys, so it can be found from the input
   side by proxy query id, or from the output side by request handle and input. The table owns the
   records and hands out plain pointers to them. It also holds the position of one walk, which the
   start function sets up for the next-record function. */
struct ROUTERStreamQueryRoutingTableRequestRecord {
    int serviceId;
    DDS_InstanceHandle_t requestHandle;
    QEL_RoutingServiceOutput *affectedOutput;
};

/* The table's keys hold their own copies of the handle, id and port values. Changing
   affectedInput, proxyStreamQueryId, affectedOutput or requestHandle in a stored record would
   leave it filed under the old key in one or both proxy indexes. */
struct ROUTERStreamQueryRoutingTableProxyRecord {
    int serviceId;
    DDS_InstanceHandle_t requestHandle;
    DDS_GUID_t proxyStreamQueryId;
    QEL_RoutingServiceInput *affectedInput;
    DDS_GUID_t originalStreamQueryId;
    DDS_GUID_t relatedSubscriptionGuid;
    QEL_RoutingServiceOutput *affectedOutput;
};

typedef enum {
    ROUTER_PROXY_ID_STREAM_QUERY_ROUTING_TABLE_SORT = 0,
    ROUTER_REQUEST_HANDLE_STREAM_QUERY_ROUTING_TABLE_SORT = 1,
    /* Number of sort kinds, not a kind to pass to the iterator. */
    ROUTERStreamQueryRoutintTableSortKind_COUNT = 2
} ROUTERStreamQueryRoutingTableSortKind;

/* One key shape serves all three maps. The ports are untyped so that an input or an output can
   stand in either place. The maps need operator< to be a strict weak ordering: two keys of which
   neither is less count as the same entry. */
struct ROUTERStreamQueryRoutingTableKey {
    const void *port;
    DDS_InstanceHandle_t handle;
    DDS_GUID_t guid;
    const void *secondPort;
    bool operator<(const ROUTERStreamQueryRoutingTableKey &other) const;
};

struct ROUTERStreamQueryRoutingTable {
    /* Requests by (output, request handle); proxies by (input, proxy query id) and by
     * (output, request handle, input). The first proxy index owns the proxy records. */
    std::map<ROUTERStreamQueryRoutingTableKey,
             std::unique_ptr<ROUTERStreamQueryRoutingTableRequestRecord>>
        _requestRecordList;
    std::map<ROUTERStreamQueryRoutingTableKey,
             std::unique_ptr<ROUTERStreamQueryRoutingTableProxyRecord>>
        _proxyRecordListIndexedByInputInfo;
    /* Holds plain pointers to records owned by the other proxy index. Erasing the owning entry
       destroys the record, so the entry here has to go in the same operation or it would dangle. */
    std::map<ROUTERStreamQueryRoutingTableKey, ROUTERStreamQueryRoutingTableProxyRecord *>
        _proxyRecordListIndexByRequestMapInfo;
    /* The walk's position lives in the table, so one walk is possible at a time and starting
       another replaces it. It is kept as a key rather than a map iterator, which would be invalid
       once its entry was erased. */
    ROUTERStreamQueryRoutingTableSortKind _iteratorKind;
    ROUTERStreamQueryRoutingTableKey _iteratorKey;
    bool _iteratorValid;
};

int ROUTERStreamQueryRoutingTable_initialize(struct ROUTERStreamQueryRoutingTable *self);
void ROUTERStreamQueryRoutingTable_finalize(struct ROUTERStreamQueryRoutingTable *self);
struct ROUTERStreamQueryRoutingTable *ROUTERStreamQueryRoutingTable_new(void);
void ROUTERStreamQueryRoutingTable_delete(struct ROUTERStreamQueryRoutingTable *self);

/* The three ids share one pointer type, so swapping them compiles without complaint. The original
   id comes before the proxy id here, while the record declares them the other way round. */
struct ROUTERStreamQueryRoutingTableProxyRecord *ROUTERStreamQueryRoutingTable_addProxyRecord(
    struct ROUTERStreamQueryRoutingTable *self, QEL_RoutingServiceOutput *affectedOutput,
    QEL_RoutingServiceInput *affectedInput, int serviceId,
    const DDS_InstanceHandle_t *requestHandle, const DDS_GUID_t *originalStreamQueryId,
    const DDS_GUID_t *proxyStreamQueryId, const DDS_GUID_t *relatedSubscriptionGuid);
struct ROUTERStreamQueryRoutingTableProxyRecord *
ROUTERStreamQueryRoutingTable_lookUpProxyRecord(struct ROUTERStreamQueryRoutingTable *self,
                                                QEL_RoutingServiceInput *input,
                                                const DDS_GUID_t *proxyStreamQueryId);
/* The input is part of the key because one request on an output can be served by proxies on
   several inputs. */
struct ROUTERStreamQueryRoutingTableProxyRecord *
ROUTERStreamQueryRoutingTable_lookUpProxyRecordbyRequestMap(
    struct ROUTERStreamQueryRoutingTable *self, QEL_RoutingServiceOutput *output,
    const DDS_InstanceHandle_t *requestHandle, QEL_RoutingServiceInput *input);
struct ROUTERStreamQueryRoutingTableRequestRecord *
ROUTERStreamQueryRoutingTable_lookUpRequestRecord(struct ROUTERStreamQueryRoutingTable *self,
                                                  QEL_RoutingServiceOutput *output,
                                                  const DDS_InstanceHandle_t *requestHandle);
void ROUTERStreamQueryRoutingTable_removeProxyRecord(
    struct ROUTERStreamQueryRoutingTable *self,
    struct ROUTERStreamQueryRoutingTableProxyRecord *record);
void ROUTERStreamQueryRoutingTable_removeRequestRecord(
    struct ROUTERStreamQueryRoutingTable *self,
    struct ROUTERStreamQueryRoutingTableRequestRecord *record);
void ROUTERStreamQueryRoutingTable_removeProxyRecordFromRequestMapInfo(
    struct ROUTERStreamQueryRoutingTable *self, QEL_RoutingServiceInput *input,
    QEL_RoutingServiceOutput *output, const DDS_InstanceHandle_t *requestHandle);

/* The first record at or after the key in the chosen index; records of the key's port come
 * first when the key carries only the port. */
void *
ROUTERStreamQueryRoutingTable_startIteratorForKey(struct ROUTERStreamQueryRoutingTable *self,
                                                  const void *keyRecord,
                                                  ROUTERStreamQueryRoutingTableSortKind sortKind);
/* Takes no key or sort kind and relies on the state left by startIteratorForKey, which must come
   first. The result is untyped, so the caller has to cast it to the record type of the index being
   walked. */
void *ROUTERStreamQueryRoutingTable_getNextRecord(struct ROUTERStreamQueryRoutingTable *self);

#endif /* router_routingProcessor_StreamQueryRoutingTable_h */
