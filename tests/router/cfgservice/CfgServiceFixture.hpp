// Fixture of the configuration-object tests: a parser with the objects of the service tree
// registered, documents loaded from strings, and update copies built as the administration
// builds them.
#pragma once

#include "LogCapture.hpp"
#include "qel/routing/Property.h"
#include "router/config/CfgFileParser.h"
#include "xml/Object.h"

#include <gtest/gtest.h>

#include <string>

namespace qel::router::testing {

class CfgServiceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A parser over `property_`, with every configuration object of the service tree (and a
    // stand-in for routes when routes have none) registered. Deleted at tear-down.
    ROUTERCfgFileParser *parser();
    // Loads the document; false when the load fails.
    bool load(const std::string &text);
    // Selects the named service (its objects are created); NULL on failure.
    void *loadService(const char *name = "S");
    // The configuration object of the element named by `path` (relative to the root).
    void *object(const std::string &path);
    QELXMLUTILSObject *element(const std::string &path);
    // An update copy of the live element named by `path`, built from `snippet` beside it, with
    // its configuration objects; NULL when refused. Deleted at tear-down or by dropUpdate.
    QELXMLUTILSObject *buildUpdate(const std::string &path, const std::string &snippet);
    void dropUpdate(QELXMLUTILSObject *copy);

    qel::testing::LogCapture log_{0x3F};
    QEL_RoutingServiceProperty property_{};

private:
    ROUTERCfgFileParser *parser_ = nullptr;
    QELXMLUTILSObject *update_ = nullptr;
};

} // namespace qel::router::testing
