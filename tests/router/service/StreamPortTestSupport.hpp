// Inputs and outputs over the in-memory adapter: a started service S provides the connection
// "C1" and the session "S1" with its adapter session; a second service P, loaded and never
// started, holds the route "R" whose input and output elements the ports are made from, so no
// route of the engine owns them. The route object is the test's own.
#pragma once

#include "MemoryAdapter.hpp"
#include "ServiceTestSupport.hpp"

#include "router/config/CfgFileRouteStreamPort.h"
#include "router/service/Processor.h"
#include "router/service/RoutingServiceRoute.h"
#include "router/service/StreamReader.h"
#include "router/service/StreamWriter.h"
#include "router/service/TopicRoute.h"
#include "xtypes/TypeCodeFactory.h"

#include <string>
#include <vector>

namespace qel::router::testing {

class StreamPortTest : public ServiceTest {
protected:
    // `ports`: the children of the route "R" (input and output elements).
    void setUpPorts(const std::string &ports);
    void TearDown() override;

    ROUTERCfgFileRouteStreamPort *portCfg(const char *name);
    ROUTERStreamReader *newInput(const char *name);
    ROUTERStreamWriter *newOutput(const char *name);
    void deleteInput(ROUTERStreamReader *input);
    void deleteOutput(ROUTERStreamWriter *output);
    // The update copy of a port element, built from `snippet`; it lives until the next copy.
    ROUTERCfgFileRouteStreamPort *updateCopy(const char *name, const std::string &snippet);
    // Offers `type` under `typeName` from C1 without a compatibility check.
    int giveType(ROUTERStreamPort *port, const char *typeName, const DDS_TypeCode *type);

    MemoryAdapter adapter_;
    TestTransformation transformation_; // registered as "T::X"
    ROUTERService *service_ = nullptr;
    ROUTERService *ports_ = nullptr;
    ROUTERSession *session_ = nullptr;
    ROUTERTopicRoute route_{};
    QEL_RoutingServiceRoute handle_{};
    ROUTERProcessor processor_{};
    char routeResource_[8] = "R";
    char processorName_[64] = "test.Custom";
    std::vector<void *> notified_; // inputs whose route listener was called
    std::vector<ROUTERStreamReader *> inputs_;
    std::vector<ROUTERStreamWriter *> outputs_;
    std::vector<QELXMLUTILSObject *> copies_;

private:
    void deleteCopies();
};

// struct { string<bound> color; long x; long y; } named `name`; `xName` renames x.
DDS_TypeCode *shapeType(const char *name, DDS_UnsignedLong colorBound = 32,
                        const char *xName = "x", const DDS_TypeCode *xType = nullptr);
void deleteType(DDS_TypeCode *type);

} // namespace qel::router::testing
