/*
 * Gives each test its own temporary directory, initialized XML globals and a log device that
 * stores lines in the fixture. Tear-down undoes this in an order that matters: documents are freed
 * before the globals are finalized, and the device, which holds a pointer to the fixture, is
 * removed before the fixture dies.
 */
#include "XmlTestSupport.hpp"

#include "log/Log.h"
#include "xml/Globals.h"
#include "xml/Parser.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace qel::xml::testing {

void XmlTest::SetUp() {
    // mkdtemp overwrites the X characters in place, so this has to be a writable array.
    char pattern[] = "/tmp/qel_xml_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    QELLog_setVerbosity(QELLog_getModuleFacility(QEL_LOG_MODULE_XMLUTILS),
                        QEL_LOG_VERBOSITY_WARNING);
    QELLog_setDevice(&XmlTest::capture, this);
    ASSERT_EQ(QELXMLUTILSGlobals_initialize(), 1);
}

void XmlTest::TearDown() {
    for (QELXMLUTILSObject *root : documents_) {
        QELXMLUTILSParser_freeDom(root);
    }
    QELXMLUTILSGlobals_finalize();
    QELLog_setDevice(nullptr, nullptr);
    std::filesystem::remove_all(dir_);
}

std::string XmlTest::writeFile(const std::string &name, const std::string &content) {
    const std::string file = path(name);
    // Lets the name contain subdirectories.
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream(file, std::ios::binary) << content;
    return file;
}

// The texts must occur together in one line, in whatever order; matches spread over several lines
// do not count.
bool XmlTest::logged(const std::vector<std::string> &texts) const {
    for (const std::string &line : lines_) {
        bool all = true;
        for (const std::string &text : texts) {
            all = all && line.find(text) != std::string::npos;
        }
        if (all) {
            return true;
        }
    }
    return false;
}

std::string XmlTest::allLog() const {
    std::string all;
    for (const std::string &line : lines_) {
        all += line;
        all += "\n";
    }
    return all;
}

QELXMLUTILSObject *XmlTest::keep(QELXMLUTILSObject *root) {
    if (root != nullptr) {
        documents_.push_back(root);
    }
    return root;
}

QELXMLUTILSObject *XmlTest::parse(const std::string &text) {
    return keep(QELXMLUTILSParser_parseString(text.c_str()));
}

// The first parameter is the fixture passed to QELLog_setDevice.
void XmlTest::capture(void *param, unsigned int, const char *line) {
    static_cast<XmlTest *>(param)->lines_.push_back(line);
}

} // namespace qel::xml::testing
