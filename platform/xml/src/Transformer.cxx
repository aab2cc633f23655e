/*
 * Compiles XSLT stylesheets with libxslt and applies them to elements, which yields the root of a
 * new document. Stylesheets from strings or files meet in compileText and then compileDocument,
 * which gathers the library's messages under a lock. A transformation flattens the parameters,
 * makes sure the element is the root of its document, runs the stylesheet with restricted rights
 * and normalizes the result. The XPath function line-number, which stylesheets can call, must be
 * registered through registerTransformerExtensions.
 */
#include "xml/Transformer.h"

#include "Dom.hpp"
#include "Errors.hpp"
#include "Libraries.hpp"
#include "xml/Messages.h"

#include <libxml/parser.h>
#include <libxml/xpathInternals.h>
#include <libxslt/extensions.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/variables.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <climits>
#include <fstream>
#include <mutex>
#include <vector>

struct QELXMLUTILSTransformer {
    // Owned by the transformer, together with the stylesheet document it was compiled from.
    xsltStylesheetPtr stylesheet = nullptr;
};

namespace qel::xml {

namespace {

// Without an argument it takes the context node, with a node-set the first node stored in it. An
// empty node-set gives 0, other argument types an XPath error.
void lineNumberFunction(xmlXPathParserContextPtr context, int argumentCount) {
    xmlNodePtr node = nullptr;
    if (argumentCount == 0) {
        node = context->context->node;
    } else if (argumentCount == 1) {
        // Popping passes ownership to this function, so the object is freed on each way out. The
        // node itself belongs to its document and remains valid after that.
        xmlXPathObjectPtr argument = valuePop(context);
        if (argument == nullptr || argument->type != XPATH_NODESET) {
            xmlXPathFreeObject(argument);
            xmlXPathSetTypeError(context);
            return;
        }
        if (argument->nodesetval != nullptr && argument->nodesetval->nodeNr > 0) {
            node = argument->nodesetval->nodeTab[0];
        }
        xmlXPathFreeObject(argument);
    } else {
        xmlXPathSetArityError(context);
        return;
    }
    // libxml2 stores no line for attributes, so the line of the element that carries them is used.
    if (node != nullptr && node->type == XML_ATTRIBUTE_NODE) {
        node = node->parent;
    }
    valuePush(context, xmlXPathNewFloat(node != nullptr ? lineNumber(node) : 0));
}

// libxslt reports stylesheet compilation errors through one process-wide handler.
std::mutex g_compileMutex;

// Takes over the document in every case: it ends up in the transformer or is freed here.
QELXMLUTILSTransformer *compileDocument(xmlDocPtr doc, ErrorCollector &errors, const char *source) {
    xsltStylesheetPtr stylesheet = nullptr;
    {
        // Held while the handler is saved, replaced, used and restored. Otherwise another thread
        // could put its messages into this collector, or restore a pointer to one that no longer
        // exists.
        std::lock_guard<std::mutex> lock(g_compileMutex);
        xmlGenericErrorFunc previous = xsltGenericError;
        void *previousContext = xsltGenericErrorContext;
        xsltSetGenericErrorFunc(&errors, &ErrorCollector::onGenericError);
        stylesheet = xsltParseStylesheetDoc(doc);
        xsltSetGenericErrorFunc(previousContext, previous);
    }
    if (stylesheet == nullptr || stylesheet->errors != 0) {
        // A stylesheet that exists owns the document and frees it too. If there is none, the
        // document still has to be freed separately.
        if (stylesheet != nullptr) {
            xsltFreeStylesheet(stylesheet);
        } else {
            xmlFreeDoc(doc);
        }
        QELXML_ERROR(QELXMLUTILS_LOG_TRANSFORMER_STYLESHEET_FAILURE_s, source);
        errors.log(source);
        return nullptr;
    }
    // Reports lack of memory as null; an exception would skip the release of the stylesheet.
    auto *self = new (std::nothrow) QELXMLUTILSTransformer();
    if (self == nullptr) {
        xsltFreeStylesheet(stylesheet);
        return nullptr;
    }
    self->stylesheet = stylesheet;
    return self;
}

// The url becomes the base for relative xsl:import and xsl:include paths and is null for strings,
// while source is just the name shown in the log.
QELXMLUTILSTransformer *compileText(const std::string &text, const char *url, const char *source) {
    if (text.size() > static_cast<std::size_t>(INT_MAX)) {
        QELXML_ERROR(QELXMLUTILS_LOG_TRANSFORMER_STYLESHEET_FAILURE_s, "stylesheet too large");
        return nullptr;
    }
    ErrorCollector errors;
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), url, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_BIG_LINES);
    if (doc == nullptr) {
        QELXML_ERROR(QELXMLUTILS_LOG_TRANSFORMER_STYLESHEET_FAILURE_s, source);
        errors.log(url);
        return nullptr;
    }
    return compileDocument(doc, errors, source);
}

// Keeps a stylesheet from writing files, creating directories or using the network in either
// direction. No rule is set here for reading local files. The caller frees the result.
xsltSecurityPrefsPtr newSecurityPrefs() {
    xsltSecurityPrefsPtr prefs = xsltNewSecurityPrefs();
    if (prefs == nullptr) {
        return nullptr;
    }
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid);
    return prefs;
}

// Returns a new document that the caller must free, or null. Messages of the run, including those
// from xsl:message, go to the collector.
xmlDocPtr applyStylesheet(QELXMLUTILSTransformer *self, xmlDocPtr input,
                          const std::vector<const char *> &params, ErrorCollector &errors) {
    xsltTransformContextPtr context = xsltNewTransformContext(self->stylesheet, input);
    if (context == nullptr) {
        return nullptr;
    }
    xsltSecurityPrefsPtr prefs = newSecurityPrefs();
    xmlDocPtr result = nullptr;
    // The stylesheet is not run unless the restrictions are in force.
    if (prefs != nullptr && xsltSetCtxtSecurityPrefs(prefs, context) == 0) {
        xsltSetTransformErrorFunc(context, &errors, &ErrorCollector::onGenericError);
        // Passes the values as plain strings, not as XPath expressions: "a/b" arrives as those
        // three characters and selects nothing. They are stored in the context, hence the null
        // parameter list in the next call.
        if (xsltQuoteUserParams(context, const_cast<const char **>(params.data())) == 0) {
            result = xsltApplyStylesheetUser(self->stylesheet, input, nullptr, nullptr, nullptr,
                                             context);
            // libxslt can return a partial document after an error or after xsl:message with
            // terminate="yes"; it is thrown away.
            if (context->state == XSLT_STATE_ERROR || context->state == XSLT_STATE_STOPPED) {
                xmlFreeDoc(result);
                result = nullptr;
            }
        }
    }
    // The context points to the preferences, so it goes first.
    xsltFreeTransformContext(context);
    xsltFreeSecurityPrefs(prefs);
    return result;
}

} // namespace

// The registration holds for the whole process, not for a single stylesheet.
void registerTransformerExtensions() {
    xsltRegisterExtModuleFunction(
        xstr("line-number"), xstr(QELXMLUTILS_TRANSFORMER_EXTENSION_NAMESPACE), lineNumberFunction);
}

} // namespace qel::xml

using namespace qel::xml;

extern "C" {

QELXMLUTILSTransformer *QELXMLUTILSTransformer_newFromStringArray(const char *const *pieces,
                                                                  int count) try {
    QELXML_PRECONDITION_NULL(pieces, return nullptr);
    QELXML_PRECONDITION(count <= 0, return nullptr);
    ensureLibraries();
    try {
        std::string text;
        if (!joinPieces(pieces, count, text)) {
            QELXML_ERROR(QEL_LOG_BAD_PARAMETER_s, "pieces");
            return nullptr;
        }
        // A string has no location, so there is no base for relative paths in it.
        return compileText(text, nullptr, "(string)");
    } catch (...) {
        QELXML_ERROR(QEL_LOG_CREATION_FAILURE_s, "transformer");
        return nullptr;
    }
}
QEL_XML_C_BOUNDARY(nullptr)

QELXMLUTILSTransformer *QELXMLUTILSTransformer_newFromFile(const char *path) try {
    QELXML_PRECONDITION_NULL(path, return nullptr);
    ensureLibraries();
    try {
        // Binary mode hands the bytes over unchanged; the parser works out the encoding.
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            QELXML_ERROR(QELXMLUTILS_LOG_PARSER_FILE_NOT_FOUND_s, path);
            return nullptr;
        }
        // The extra parentheses keep this from being read as a function declaration.
        const std::string text((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
        return compileText(text, path, path);
    } catch (...) {
        QELXML_ERROR(QEL_LOG_CREATION_FAILURE_s, "transformer");
        return nullptr;
    }
}
QEL_XML_C_BOUNDARY(nullptr)

QELXMLUTILSObject *QELXMLUTILSTransformer_transformWithParams(
    QELXMLUTILSTransformer *self, const QELXMLUTILSObject *element,
    const struct QELXMLUTILSTransformerParam *params, int paramCount) try {
    QELXML_PRECONDITION_NULL(self, return nullptr);
    QELXML_PRECONDITION_NULL(element, return nullptr);
    // A null params is fine as long as the count is 0, which is how
    // QELXMLUTILSTransformer_transform calls this.
    QELXML_PRECONDITION(paramCount < 0 || (paramCount > 0 && params == nullptr), return nullptr);
    const xmlNode *node = toNode(element);
    const char *path = sourcePath(node);
    const char *source = *path != '\0' ? path : "(string)";
    // Both are declared outside the try so that the handler can free whichever exists.
    xmlDocPtr copy = nullptr;
    xmlDocPtr result = nullptr;
    try {
        // libxslt expects name, value, name, value and so on up to a null, so two parameters give
        // five entries. The pointers are borrowed from the caller for the duration of the call.
        std::vector<const char *> flatParams;
        for (int i = 0; i < paramCount; ++i) {
            if (params[i].name == nullptr || params[i].value == nullptr) {
                QELXML_ERROR(QEL_LOG_BAD_PARAMETER_s, "params");
                return nullptr;
            }
            flatParams.push_back(params[i].name);
            flatParams.push_back(params[i].value);
        }
        flatParams.push_back(nullptr);
        xmlDocPtr input = node->doc;
        // In the stylesheet "/" stands for the whole document. An element further down is
        // therefore copied into a document of its own, so that it is the root there and its
        // surroundings are out of reach.
        if (input == nullptr || xmlDocGetRootElement(input) != node) {
            copy = copyToNewDocument(node);
            if (copy == nullptr) {
                QELXML_ERROR(QEL_LOG_CREATION_FAILURE_s, "element copy for transformation");
                return nullptr;
            }
            input = copy;
        }
        ErrorCollector errors;
        result = applyStylesheet(self, input, flatParams, errors);
        // Output that is empty or consists of text alone counts as a failure, because the caller
        // is to get an element.
        if (result != nullptr && xmlDocGetRootElement(result) == nullptr) {
            errors.appendText("the result has no root element\n");
            xmlFreeDoc(result);
            result = nullptr;
        }
        if (result == nullptr) {
            for (const std::string &message : errors.messages()) {
                QELXML_ERROR(QELXMLUTILS_LOG_TRANSFORMER_ERROR_s, message.c_str());
            }
            QELXML_ERROR(QELXMLUTILS_LOG_TRANSFORMER_TRANSFORM_FAILURE_ss, source,
                         "a new document");
            freeDocument(copy);
            return nullptr;
        }
        // A stylesheet's messages without terminate="yes" are its warnings.
        for (const std::string &message : errors.messages()) {
            QELLog_warn(QEL_LOG_MODULE_XMLUTILS, 0x1, QELXMLUTILS_LOG_TRANSFORMER_ERROR_s,
                        message.c_str());
        }
        freeDocument(copy);
        // Keeps the handler below from freeing the copy a second time if a later step throws.
        copy = nullptr;
        // The result takes over the path of the input, so its elements name the file the data came
        // from, not the stylesheet.
        if (*path != '\0') {
            xmlFree(const_cast<xmlChar *>(result->URL));
            result->URL = xmlStrdup(xstr(path));
        }
        xmlNodePtr root = xmlDocGetRootElement(result);
        if (!normalize(root, 0)) {
            freeDocument(result);
            return nullptr;
        }
        return toObject(root);
    } catch (...) {
        QELXML_ERROR(QELXMLUTILS_LOG_TRANSFORMER_TRANSFORM_FAILURE_ss, source, "a new document");
        freeDocument(copy);
        xmlFreeDoc(result);
        return nullptr;
    }
}
QEL_XML_C_BOUNDARY(nullptr)

QELXMLUTILSObject *QELXMLUTILSTransformer_transform(QELXMLUTILSTransformer *self,
                                                    const QELXMLUTILSObject *element) try {
    return QELXMLUTILSTransformer_transformWithParams(self, element, nullptr, 0);
}
QEL_XML_C_BOUNDARY(nullptr)

void QELXMLUTILSTransformer_delete(QELXMLUTILSTransformer *self) try {
    if (self == nullptr) {
        return;
    }
    // Frees the stylesheet's document as well, so no transformation may still be running with this
    // transformer.
    xsltFreeStylesheet(self->stylesheet);
    delete self;
}
QEL_XML_C_BOUNDARY()

} // extern "C"
