// Fixture of the configuration tests: a temporary working directory, a property record, the
// parser's globals, captured log lines, parsers over configurations loaded from strings and
// files, look-up of the objects they built, and a recording element extension.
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
#include "xml/Object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel::router::testing {

// What the recording extension saw, in order: "new <tag> <name>", "setUp <name>",
// "delete <name>".
std::vector<std::string> &events();

// Registers the recording extension for each tag.
void registerRecorder(ROUTERCfgFileParser *parser, const std::vector<std::string> &tags);

// A configuration of service "S", domain route "D" with participants "1" and "2" (domain ids
// 0 and 1), connection "C" (plug-in "Lib::Adapter") and session "Sess" holding `routes`.
// `sessionExtra` goes first in the session, `rootExtra` before the service.
std::string configuration(const std::string &routes, const std::string &sessionExtra = "",
                          const std::string &rootExtra = "",
                          const std::string &participantExtra = "");

class CfgTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string writeFile(const std::string &name, const std::string &content);
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    const std::string &dir() const { return dir_; }

    // A parser over `property_` (service kind 0: no default files); deleted at tear-down.
    ROUTERCfgFileParser *newParser(unsigned int serviceKind = 0, const char *exeDir = ".");
    bool loadString(ROUTERCfgFileParser *parser, const std::string &text);
    void setUserVariable(const char *name, const char *value);

    // The test's parser, created on first use.
    ROUTERCfgFileParser *parser();
    // Deletes the test's parser and everything it built, and forgets the log, so that the next
    // load starts over with the current `property_` (for tables of cases).
    void freshParser();
    // Loads the document into the test's parser; false when the load fails.
    bool load(const std::string &text);
    // Selects the named service (its objects are created); NULL on failure.
    void *loadService(const char *name = "S");
    // Loads the document without the schema (the objects' own refusals are under test, most of
    // which the schema would catch first) and selects service "S".
    bool loadObjects(const std::string &text);

    // The element named by `path` (relative to the root) and its configuration object.
    QELXMLUTILSObject *element(const std::string &path);
    void *object(const std::string &path);
    // Objects of configuration(): routes of session "Sess" and their ports.
    ROUTERCfgFileTopicRoute *route(const std::string &name) {
        return ROUTERCfgFileTopicRoute_narrow(element("S::D::Sess::" + name));
    }
    ROUTERCfgFileAutoTopicRoute *autoRoute(const std::string &name) {
        return ROUTERCfgFileAutoTopicRoute_narrow(element("S::D::Sess::" + name));
    }
    ROUTERCfgFileRouteStreamPort *routePort(const std::string &routeName, const std::string &port) {
        return static_cast<ROUTERCfgFileRouteStreamPort *>(
            object("S::D::Sess::" + routeName + "::" + port));
    }

    // The update copy of the live element named by `path`, built from the snippet `text` by the
    // parser; NULL when refused. Deleted at tear-down or by deleteCopy.
    QELXMLUTILSObject *updateCopy(const std::string &path, const std::string &text);
    void deleteCopy(QELXMLUTILSObject *copy);

    bool logged(const std::string &text) const { return log_.contains(text); }

    qel::testing::LogCapture log_{0xFF};
    QEL_RoutingServiceProperty property_{};

private:
    std::string dir_;
    std::string previousDir_;
    std::vector<ROUTERCfgFileParser *> parsers_;
    ROUTERCfgFileParser *parser_ = nullptr;
    std::vector<QELXMLUTILSObject *> copies_;
};

} // namespace qel::router::testing
