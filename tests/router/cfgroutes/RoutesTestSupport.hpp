// Fixture of the route configuration tests: a parser with every configuration object
// registered, configurations loaded from strings, and look-up of the objects they built.
#pragma once

#include "LogCapture.hpp"
#include "qel/routing/Property.h"
#include "router/config/CfgFileAbstractRoute.h"
#include "router/config/CfgFileAutoRouteStreamPort.h"
#include "router/config/CfgFileAutoTopicRoute.h"
#include "router/config/CfgFileParser.h"
#include "router/config/CfgFileProcessor.h"
#include "router/config/CfgFileRouteStreamPort.h"
#include "router/config/CfgFileStreamPort.h"
#include "router/config/CfgFileTopicRoute.h"
#include "router/config/CfgFileTransformation.h"
#include "router/config/CfgFileXml.h"

#include <gtest/gtest.h>

#include <string>

namespace qel::router::testing {

// A configuration of service "S", domain route "D" with participants "1" and "2" (domain ids
// 0 and 1), connection "C" (plug-in "Lib::Adapter") and session "Sess" holding `routes`.
// `sessionExtra` goes first in the session, `rootExtra` before the service.
std::string configuration(const std::string &routes, const std::string &sessionExtra = "",
                          const std::string &rootExtra = "",
                          const std::string &participantExtra = "");

class RoutesTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the parser, loads the text and selects service "S"; false when any step fails.
    bool load(const std::string &text);
    // The element at "S::D::<path>", or nullptr.
    QELXMLUTILSObject *element(const std::string &path) const;
    void *object(const std::string &path) const;

    ROUTERCfgFileTopicRoute *route(const std::string &name) const {
        return ROUTERCfgFileTopicRoute_narrow(element("Sess::" + name));
    }
    ROUTERCfgFileAutoTopicRoute *autoRoute(const std::string &name) const {
        return ROUTERCfgFileAutoTopicRoute_narrow(element("Sess::" + name));
    }
    ROUTERCfgFileRouteStreamPort *routePort(const std::string &routeName,
                                            const std::string &port) const {
        return static_cast<ROUTERCfgFileRouteStreamPort *>(
            object("Sess::" + routeName + "::" + port));
    }

    // Places `text` (one element) as an update copy of the element at `path` and builds its
    // objects, as the administration path does; nullptr when the copy is refused.
    QELXMLUTILSObject *updateCopy(const std::string &path, const std::string &text);
    void deleteCopy(QELXMLUTILSObject *copy);

    bool logged(const std::string &text) const { return log_.contains(text); }

    qel::testing::LogCapture log_{0xFF};
    QEL_RoutingServiceProperty property_{};
    ROUTERCfgFileParser *parser_ = nullptr;
    QELXMLUTILSObject *service_ = nullptr;
};

} // namespace qel::router::testing
