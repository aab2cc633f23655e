// The built-in reader of service requests a connection offers, kept in memory: each request of a
// querying reader is one instance (named by a small number) holding its latest sample. Reads and
// takes select one instance, as the routing processor asks.
#pragma once

#include "dds/SampleInfo.h"
#include "dds/ServiceRequest.h"
#include "qel/routing/AdapterPlugin.h"

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qel::router::testing {

// Ids of the tests' own making: a GUID or instance handle whose last byte is `id`.
DDS_GUID_t testGuid(int id);
DDS_InstanceHandle_t testHandle(int id);

class ServiceRequestReader {
public:
    ServiceRequestReader();
    QEL_RoutingServiceStreamReaderExt *table() { return &table_; }

    // Puts (or replaces) the request of instance `instance`: a query with id `queryId` from the
    // reader `subscriptionId`, with the given body. Returns the instance's handle.
    DDS_InstanceHandle_t put(int instance, int serviceId, int queryId, const std::string &body,
                             int subscriptionId, bool validData = true);
    int instances() const;
    int outstandingLoans() const;
    bool failReads = false; // read and take set an error

private:
    struct Request {
        DDS_ServiceRequest sample{};
        DDS_SampleInfo info{};
        std::string body;
    };
    struct Loan {
        std::vector<void *> samples;
        std::vector<void *> infos;
        // The lent request, kept until the loan returns even when a take removed it or a put
        // replaced it meanwhile.
        std::shared_ptr<Request> lent;
    };
    static void read(void *data, QEL_RoutingServiceSample **samples,
                     QEL_RoutingServiceSampleInfo **infos, int *count,
                     const QEL_RoutingServiceSelectorState *selector,
                     QEL_RoutingServiceEnvironment *env);
    static void take(void *data, QEL_RoutingServiceSample **samples,
                     QEL_RoutingServiceSampleInfo **infos, int *count,
                     const QEL_RoutingServiceSelectorState *selector,
                     QEL_RoutingServiceEnvironment *env);
    static void returnLoan(void *data, QEL_RoutingServiceSample *samples,
                           QEL_RoutingServiceSampleInfo *infos, int count,
                           QEL_RoutingServiceEnvironment *env);
    void lend(bool take, const QEL_RoutingServiceSelectorState *selector,
              QEL_RoutingServiceSample **samples, QEL_RoutingServiceSampleInfo **infos, int *count,
              QEL_RoutingServiceEnvironment *env);

    QEL_RoutingServiceStreamReaderExt table_{};
    mutable std::mutex mutex_;
    std::map<int, std::shared_ptr<Request>> requests_;
    std::list<Loan> loans_;
};

} // namespace qel::router::testing
