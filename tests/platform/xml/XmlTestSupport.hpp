// Shared fixture of the XML utilities' tests: a temporary directory for real files and the log
// lines printed while a test runs.
#ifndef tests_platform_xml_XmlTestSupport_hpp
#define tests_platform_xml_XmlTestSupport_hpp

#include "xml/Object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel::xml::testing {

class XmlTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a file below the temporary directory and returns its path.
    std::string writeFile(const std::string &name, const std::string &content);
    std::string path(const std::string &name) const { return dir_ + "/" + name; }

    // True when some logged line contains every one of the given texts.
    bool logged(const std::vector<std::string> &texts) const;
    std::string allLog() const;
    void clearLog() { lines_.clear(); }

    // Frees documents parsed by the test at tear-down.
    QELXMLUTILSObject *keep(QELXMLUTILSObject *root);
    QELXMLUTILSObject *parse(const std::string &text);

private:
    static void capture(void *param, unsigned int levelBit, const char *line);

    std::string dir_;
    std::vector<std::string> lines_;
    std::vector<QELXMLUTILSObject *> documents_;
};

} // namespace qel::xml::testing

#endif
