/*
 * Sets up the XML libraries and lets libxml2 read texts held in memory as if they were files.
 * Registration joins the pieces and stores the text under a name; libxml2 then finds it by that
 * name through the match, open, read and close callbacks. Registration needs a preceding
 * initialize call, and the finalize call that brings the reference count to zero drops the stored
 * texts, while the libraries stay set up.
 */
#include "xml/Globals.h"

#include "Dom.hpp"
#include "Libraries.hpp"
#include "xml/Messages.h"

#include <libexslt/exslt.h>
#include <libxml/parser.h>
#include <libxml/xmlIO.h>
#include <libxslt/xslt.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace qel::xml {

void registerTransformerExtensions(); // Transformer.cxx

namespace {

// Guards both the count and the map.
std::mutex g_mutex;
int g_referenceCount = 0;
// Shared ownership lets an open reader keep its text after the entry is replaced or cleared.
std::map<std::string, std::shared_ptr<const std::string>> g_resources;

std::shared_ptr<const std::string> findResource(const char *uri) {
    if (uri == nullptr) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    auto found = g_resources.find(uri);
    return found == g_resources.end() ? nullptr : found->second;
}

// The offset never exceeds the text size, so the subtraction in readResource cannot wrap.
struct ResourceReader {
    std::shared_ptr<const std::string> text;
    std::size_t offset = 0;
};

int matchResource(const char *uri) {
    try {
        return findResource(uri) != nullptr ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

void *openResource(const char *uri) {
    try {
        // Looked up again because the entry may have gone since the match callback ran.
        auto text = findResource(uri);
        if (text == nullptr) {
            return nullptr;
        }
        return new ResourceReader{std::move(text), 0};
    } catch (...) {
        return nullptr;
    }
}

int readResource(void *context, char *buffer, int length) {
    auto *reader = static_cast<ResourceReader *>(context);
    if (reader == nullptr || buffer == nullptr || length < 0) {
        return -1;
    }
    const std::size_t left = reader->text->size() - reader->offset;
    // A 10-byte text read with a 4-byte buffer gives 4, 4, 2 and then 0, which means end of input.
    const std::size_t count = left < static_cast<std::size_t>(length) ? left : length;
    std::memcpy(buffer, reader->text->data() + reader->offset, count);
    reader->offset += count;
    return static_cast<int>(count);
}

int closeResource(void *context) {
    delete static_cast<ResourceReader *>(context);
    return 0;
}

} // namespace

void ensureLibraries() {
    static std::once_flag once;
    // If the set-up throws, the flag stays unset and the next call tries again.
    std::call_once(once, [] {
        xmlInitParser();
        // Registered after the defaults, so that registered names take precedence over files.
        xmlRegisterInputCallbacks(matchResource, openResource, readResource, closeResource);
        xsltInit();
        exsltRegisterAll();
        registerTransformerExtensions();
    });
}

bool joinPieces(const char *const *pieces, int count, std::string &out) {
    if (pieces == nullptr || count <= 0) {
        return false;
    }
    out.clear();
    for (int i = 0; i < count; ++i) {
        // On this failure the output still holds the earlier pieces, so callers must discard it.
        if (pieces[i] == nullptr) {
            return false;
        }
        out += pieces[i];
    }
    return true;
}

} // namespace qel::xml

using namespace qel::xml;

extern "C" {

int QELXMLUTILSGlobals_initialize(void) try {
    try {
        ensureLibraries();
        // The count rises only after the set-up has succeeded.
        std::lock_guard<std::mutex> lock(g_mutex);
        ++g_referenceCount;
        return 1;
    } catch (...) {
        QELXML_ERROR(QEL_LOG_INIT_FAILURE_s, "XML utilities globals");
        return 0;
    }
}
// The function try block in the signature needs its handler directly after the body, and this
// macro supplies it.
QEL_XML_C_BOUNDARY(0)

int QELXMLUTILSGlobals_finalize(void) try {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The condition names the violation: a finalize call without a matching initialize returns 0.
    QELXML_PRECONDITION(g_referenceCount <= 0, return 0);
    if (--g_referenceCount == 0) {
        g_resources.clear();
    }
    return 1;
}
QEL_XML_C_BOUNDARY(0)

int QELXMLUTILSGlobals_registerStringResource(const char *name, const char *const *pieces,
                                              int count) try {
    QELXML_PRECONDITION_NULL(name, return 0);
    QELXML_PRECONDITION_NULL(pieces, return 0);
    QELXML_PRECONDITION(count <= 0, return 0);
    try {
        auto text = std::make_shared<std::string>();
        if (!joinPieces(pieces, count, *text)) {
            QELXML_ERROR(QELXMLUTILS_LOG_REGISTER_DEFINITION_FAILURE_s, name);
            return 0;
        }
        // Check and store share one lock, so a last finalize cannot slip in between.
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_referenceCount <= 0) {
            QELXML_ERROR(QELXMLUTILS_LOG_REGISTER_DEFINITION_FAILURE_s, name);
            return 0;
        }
        // A name registered twice keeps the later text.
        g_resources[name] = std::move(text);
        return 1;
    } catch (...) {
        QELXML_ERROR(QELXMLUTILS_LOG_REGISTER_DEFINITION_FAILURE_s, name);
        return 0;
    }
}
QEL_XML_C_BOUNDARY(0)

} // extern "C"
