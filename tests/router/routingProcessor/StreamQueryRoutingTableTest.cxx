// The stream-query routing table: requests and proxies by their three keys, iteration by port.
#include "router/routingProcessor/StreamQueryRoutingTable.h"

#include "ServiceRequestReader.hpp"

#include <gtest/gtest.h>

namespace {

using qel::router::testing::testGuid;
using qel::router::testing::testHandle;

// Exercises the table directly, with no route or threads. The add helper derives the request
// handle and original query id from the request number, so calls with the same number describe the
// same request, while the proxy number sets the proxied query's id. Each test gets a freshly
// initialized table, and finalizing it must also cope with records a test leaves behind.
class Table : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ROUTERStreamQueryRoutingTable_initialize(&table_), 1); }
    void TearDown() override { ROUTERStreamQueryRoutingTable_finalize(&table_); }
    ROUTERStreamQueryRoutingTableProxyRecord *add(QEL_RoutingServiceInput *in, int request,
                                                  int proxy) {
        DDS_InstanceHandle_t h = testHandle(request);
        DDS_GUID_t original = testGuid(100 + request), proxied = testGuid(proxy),
                   reader = testGuid(200);
        return ROUTERStreamQueryRoutingTable_addProxyRecord(&table_, output_, in, 7, &h, &original,
                                                            &proxied, &reader);
    }

    ROUTERStreamQueryRoutingTable table_;
    // Ports are only compared by reference.
    char ports_[3] = {};
    QEL_RoutingServiceOutput *output_ = reinterpret_cast<QEL_RoutingServiceOutput *>(&ports_[0]);
    QEL_RoutingServiceInput *a_ = reinterpret_cast<QEL_RoutingServiceInput *>(&ports_[1]);
    QEL_RoutingServiceInput *b_ = reinterpret_cast<QEL_RoutingServiceInput *>(&ports_[2]);
};

} // namespace

TEST_F(Table, TwoProxiesOfOneRequestShareItsRecord) {
    // Request 1 is proxied as 10 on one input and 11 on the other, which gives two proxy records
    // but a single request record.
    ROUTERStreamQueryRoutingTableProxyRecord *onA = add(a_, 1, 10);
    ROUTERStreamQueryRoutingTableProxyRecord *onB = add(b_, 1, 11);
    ASSERT_TRUE(onA && onB);
    DDS_InstanceHandle_t h = testHandle(1);
    EXPECT_EQ(table_._requestRecordList.size(), 1u);
    // The request record must outlive this removal because the proxy on the other input still
    // refers to it.
    ROUTERStreamQueryRoutingTable_removeProxyRecord(&table_, onA);
    DDS_GUID_t proxied = testGuid(11);
    EXPECT_EQ(ROUTERStreamQueryRoutingTable_lookUpProxyRecord(&table_, b_, &proxied), onB);
    EXPECT_NE(ROUTERStreamQueryRoutingTable_lookUpRequestRecord(&table_, output_, &h), nullptr);
    EXPECT_EQ(ROUTERStreamQueryRoutingTable_lookUpProxyRecordbyRequestMap(&table_, output_, &h, a_),
              nullptr);
}

TEST_F(Table, ADuplicateProxyLeavesTheTableAsItWas) {
    ASSERT_NE(add(a_, 1, 10), nullptr);
    EXPECT_EQ(add(a_, 2, 10), nullptr); // same input and proxy query id
    DDS_InstanceHandle_t h = testHandle(2);
    // Request 2 was new to the table, so a refused add must not leave behind a request record that
    // has no proxy.
    EXPECT_EQ(ROUTERStreamQueryRoutingTable_lookUpRequestRecord(&table_, output_, &h), nullptr);
    EXPECT_EQ(table_._proxyRecordListIndexedByInputInfo.size(), 1u);
}

TEST_F(Table, IterationByInputSurvivesRemovingTheRecordPassed) {
    add(a_, 1, 12);
    add(a_, 2, 11);
    add(b_, 3, 10);
    ROUTERStreamQueryRoutingTableProxyRecord key{};
    // Only the input is set, because the walk is to start at that input's first record whatever
    // its proxy id.
    key.affectedInput = a_;
    std::vector<int> ids;
    auto *record = static_cast<ROUTERStreamQueryRoutingTableProxyRecord *>(
        ROUTERStreamQueryRoutingTable_startIteratorForKey(
            &table_, &key, ROUTER_PROXY_ID_STREAM_QUERY_ROUTING_TABLE_SORT));
    // The loop has to compare the input itself, as the walk can run on into another input's
    // records.
    while (record != nullptr && record->affectedInput == a_) {
        ids.push_back(record->proxyStreamQueryId.value[15]);
        // The next record is fetched before the current one is removed; afterwards the current
        // record can no longer be used to step on.
        auto *next = static_cast<ROUTERStreamQueryRoutingTableProxyRecord *>(
            ROUTERStreamQueryRoutingTable_getNextRecord(&table_));
        ROUTERStreamQueryRoutingTable_removeProxyRecord(&table_, record);
        record = next;
    }
    // The ids were added as 12 then 11 and come back ascending, so the order is by proxy id within
    // an input and not by insertion.
    EXPECT_EQ(ids, (std::vector<int>{11, 12}));
    EXPECT_EQ(table_._proxyRecordListIndexedByInputInfo.size(), 1u) << "the other input's stays";
}
