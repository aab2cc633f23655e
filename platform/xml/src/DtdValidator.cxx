/*
 * Compiles a document type definition from text and checks whole documents against it. Creation
 * joins the pieces, parses them and returns an object that owns the DTD; that object can then
 * serve repeated validations until it is deleted. Each call gathers its errors in a local
 * ErrorCollector and logs them before it returns NULL or 0.
 */
#include "xml/DtdValidator.h"

#include "Dom.hpp"
#include "Errors.hpp"
#include "Libraries.hpp"
#include "xml/Messages.h"

#include <libxml/parser.h>
#include <libxml/valid.h>

#include <climits>
#include <string>

struct QELXMLUTILSDtdValidator {
    xmlDtdPtr dtd = nullptr;
};

using namespace qel::xml;

extern "C" {

QELXMLUTILSDtdValidator *QELXMLUTILSDtdValidator_newFromStringArray(const char *const *pieces,
                                                                    int count) try {
    QELXML_PRECONDITION_NULL(pieces, return nullptr);
    QELXML_PRECONDITION(count <= 0, return nullptr);
    ensureLibraries();
    try {
        std::string text;
        // The parser input takes its size as an int, so a longer text is refused before the cast
        // below could change its size.
        if (!joinPieces(pieces, count, text) || text.size() > static_cast<size_t>(INT_MAX)) {
            QELXML_ERROR(QEL_LOG_BAD_PARAMETER_s, "pieces");
            return nullptr;
        }
        ErrorCollector errors;
        // The buffer is owned, and freed, by the DTD parser.
        xmlParserInputBufferPtr input = xmlParserInputBufferCreateMem(
            text.data(), static_cast<int>(text.size()), XML_CHAR_ENCODING_NONE);
        if (input == nullptr) {
            QELXML_ERROR(QEL_LOG_CREATION_FAILURE_s, "document type input");
            return nullptr;
        }
        xmlDtdPtr dtd = xmlIOParseDTD(nullptr, input, XML_CHAR_ENCODING_NONE);
        // A DTD can come back even though errors were reported, so both are tested. xmlFreeDtd
        // accepts the NULL of a parse that gave nothing.
        if (dtd == nullptr || !errors.errors.empty()) {
            xmlFreeDtd(dtd);
            QELXML_ERROR(QELXMLUTILS_LOG_VALIDATOR_SCHEMA_FAILURE_s,
                         errors.errors.empty() ? "document type" : errors.summary().c_str());
            return nullptr;
        }
        auto *self = new QELXMLUTILSDtdValidator;
        self->dtd = dtd;
        return self;
    } catch (...) {
        QELXML_ERROR(QEL_LOG_CREATION_FAILURE_s, "document type validator");
        return nullptr;
    }
}
QEL_XML_C_BOUNDARY(nullptr)

int QELXMLUTILSDtdValidator_validate(QELXMLUTILSDtdValidator *self,
                                     const QELXMLUTILSObject *root) try {
    QELXML_PRECONDITION_NULL(self, return 0);
    QELXML_PRECONDITION_NULL(root, return 0);
    const xmlNode *node = toNode(root);
    // The macro acts when its condition is true. Only a document's root element gets past it,
    // because the validation below covers the whole `node->doc`.
    QELXML_PRECONDITION(node->doc == nullptr || xmlDocGetRootElement(node->doc) != node, return 0);
    try {
        ErrorCollector errors;
        // Takes file and line from the tree, so that an element copied from another source is
        // reported with its own origin. An attribute is replaced by its element, since records are
        // kept on elements only.
        errors.locate = [](XmlError &error) {
            const xmlNode *at = static_cast<const xmlNode *>(error.node);
            if (at->type == XML_ATTRIBUTE_NODE) {
                at = at->parent;
            }
            error.file = sourcePath(at);
            error.line = lineNumber(at);
        };
        xmlValidCtxtPtr context = xmlNewValidCtxt();
        if (context == nullptr) {
            QELXML_ERROR(QEL_LOG_CREATION_FAILURE_s, "document type validation context");
            return 0;
        }
        // `self->dtd` is used in place of the document's own declarations for this call and stays
        // owned by the validator.
        const int valid = xmlValidateDtd(context, node->doc, self->dtd);
        xmlFreeValidCtxt(context);
        if (!valid) {
            // A failure for which nothing was collected gets a general text, so that the log still
            // has a reason for the 0.
            if (errors.errors.empty()) {
                errors.appendText("document is not valid\n");
            }
            errors.log(sourcePath(node));
            return 0;
        }
        return 1;
    } catch (...) {
        QELXML_ERROR(QELXMLUTILS_LOG_VALIDATOR_VALIDATE_ENTITY_FAILURE_s, str(node->name));
        return 0;
    }
}
QEL_XML_C_BOUNDARY(0)

void QELXMLUTILSDtdValidator_delete(QELXMLUTILSDtdValidator *self) try {
    // NULL is accepted and does nothing. The DTD is freed first, as the struct has no destructor
    // that would do it.
    if (self != nullptr) {
        xmlFreeDtd(self->dtd);
        delete self;
    }
}
QEL_XML_C_BOUNDARY()

} // extern "C"
