/*
 * Compiles XML schema text with libxml2 and checks elements against it, logging errors at the
 * positions of the caller's own elements. The validator keeps the schema text, because adding
 * validation roots means compiling it again with one extra global element per root; the new schema
 * replaces the old one only if that succeeds. A document root without such a wrapper is validated
 * in place. Other elements are copied into a document of their own, renamed if they have a
 * wrapper, and a map leads from the copy back to the originals for the messages.
 */
#include "xml/Validator.h"

#include "Dom.hpp"
#include "Errors.hpp"
#include "Libraries.hpp"
#include "xml/Messages.h"

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <climits>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

using namespace qel::xml;

constexpr const char *kXsdNamespace = "http://www.w3.org/2001/XMLSchema";
constexpr const char *kTypePrefix = "qelvroot";
// Used for the wrapper elements when the roots' own tags clash with the schema's elements.
constexpr const char *kWrapperPrefix = "qel.validation-root.";

// Owns the schema, its document and the wrapper name of each root tag. Copying is disabled because
// two copies would free the same pointers.
struct CompiledSchema {
    xmlDocPtr doc = nullptr; // the compiled schema refers to its document
    xmlSchemaPtr schema = nullptr;
    std::map<std::string, std::string> wrapperOfTag;

    CompiledSchema() = default;
    CompiledSchema(const CompiledSchema &) = delete;
    CompiledSchema &operator=(const CompiledSchema &) = delete;
    ~CompiledSchema() {
        // The schema goes first, as it still refers to the document. Both calls accept null, so a
        // partly built object can be destroyed too.
        xmlSchemaFree(schema);
        xmlFreeDoc(doc);
    }
};

// Sees only elements declared directly in this schema document, not those of included schemas;
// compile covers that case with its second attempt.
bool hasGlobalElement(const xmlNode *schemaRoot, const std::string &name) {
    for (xmlNodePtr child = firstElementChild(schemaRoot); child != nullptr;
         child = nextElementSibling(child)) {
        if (xmlStrEqual(child->name, xstr("element"))) {
            // xmlGetProp returns a copy that must be released with xmlFree, so the comparison is
            // finished before that.
            xmlChar *own = xmlGetProp(child, xstr("name"));
            const bool same = own != nullptr && name == str(own);
            xmlFree(own);
            if (same) {
                return true;
            }
        }
    }
    return false;
}

// Adds one global element per validation root, typed by the root's type, to the schema
// document, so that libxml2 (which validates against global elements) can check an element
// against a type.
bool addWrappers(xmlDocPtr doc, const std::map<std::string, std::string> &roots, bool prefixed,
                 std::map<std::string, std::string> &wrapperOfTag) {
    // Only a root element in the XML Schema namespace is accepted; wrappers put anywhere else
    // would declare nothing.
    xmlNodePtr schemaRoot = xmlDocGetRootElement(doc);
    if (schemaRoot == nullptr || schemaRoot->ns == nullptr ||
        !xmlStrEqual(schemaRoot->ns->href, xstr(kXsdNamespace))) {
        return false;
    }
    std::string typePrefix;
    xmlChar *target = xmlGetProp(schemaRoot, xstr("targetNamespace"));
    if (target != nullptr) {
        // Types of a target namespace are referred to through a prefix of our own.
        xmlNsPtr ns = xmlNewNs(schemaRoot, target, xstr(kTypePrefix));
        xmlFree(target);
        if (ns == nullptr) {
            return false;
        }
        typePrefix = std::string(kTypePrefix) + ":";
    }
    // For tag cfg and type CfgType this adds an element named cfg with type qelvroot:CfgType, or
    // plain CfgType if the schema has no target namespace. On a name clash the element is named
    // qel.validation-root.cfg instead.
    for (const auto &[tag, type] : roots) {
        std::string wrapper = tag;
        if (prefixed || hasGlobalElement(schemaRoot, tag)) {
            wrapper = kWrapperPrefix + tag;
        }
        xmlNodePtr element = xmlNewChild(schemaRoot, schemaRoot->ns, xstr("element"), nullptr);
        if (element == nullptr ||
            xmlNewProp(element, xstr("name"), xstr(wrapper.c_str())) == nullptr ||
            xmlNewProp(element, xstr("type"), xstr((typePrefix + type).c_str())) == nullptr) {
            return false;
        }
        wrapperOfTag[tag] = wrapper;
    }
    return true;
}

// Makes one attempt at compiling and returns null on failure, with schema errors collected in
// errors. With prefixed set, every wrapper gets the long name, clash or not.
std::unique_ptr<CompiledSchema> compileOnce(const std::string &text,
                                            const std::map<std::string, std::string> &roots,
                                            bool prefixed, ErrorCollector &errors) {
    auto compiled = std::make_unique<CompiledSchema>();
    // The cast relies on the size check in compile. The options forbid network access and keep
    // line numbers above 65535.
    compiled->doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_BIG_LINES);
    if (compiled->doc == nullptr) {
        return nullptr;
    }
    // The wrappers must be in the document before xmlSchemaParse reads it.
    if (!addWrappers(compiled->doc, roots, prefixed, compiled->wrapperOfTag)) {
        errors.appendText("not an XML schema document\n");
        return nullptr;
    }
    xmlSchemaParserCtxtPtr parser = xmlSchemaNewDocParserCtxt(compiled->doc);
    if (parser == nullptr) {
        return nullptr;
    }
    xmlSchemaSetParserStructuredErrors(parser, &ErrorCollector::onStructuredError, &errors);
    compiled->schema = xmlSchemaParse(parser);
    xmlSchemaFreeParserCtxt(parser);
    if (compiled->schema == nullptr) {
        return nullptr;
    }
    return compiled;
}

// Tries the plain tags as wrapper names first and the prefixed names second. If both attempts
// fail, the errors of the first are logged, so the messages show the caller's tags where possible.
std::unique_ptr<CompiledSchema> compile(const std::string &text,
                                        const std::map<std::string, std::string> &roots) {
    if (text.size() > static_cast<std::size_t>(INT_MAX)) {
        QELXML_ERROR(QELXMLUTILS_LOG_VALIDATOR_SCHEMA_FAILURE_s, "schema too large");
        return nullptr;
    }
    ErrorCollector errors;
    auto compiled = compileOnce(text, roots, false, errors);
    // Without roots there are no wrappers, and a second attempt would compile the same document
    // again.
    if (compiled == nullptr && !roots.empty()) {
        // A root's tag may clash with an element declared by an included schema.
        ErrorCollector retryErrors;
        compiled = compileOnce(text, roots, true, retryErrors);
        if (compiled != nullptr) {
            return compiled;
        }
    }
    if (compiled == nullptr) {
        QELXML_ERROR(QELXMLUTILS_LOG_VALIDATOR_SCHEMA_FAILURE_s, errors.summary().c_str());
        errors.log("(schema)");
    }
    return compiled;
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, or the loop would never end.
void replaceAll(std::string &text, const std::string &from, const std::string &to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Walks both trees in step and records for each copied element the one it came from. This relies
// on the copy having the same element structure. The keys are node addresses, so renaming the
// copy's root later does no harm.
void mapElements(const xmlNode *copy, const xmlNode *original,
                 std::unordered_map<const void *, const xmlNode *> &originals) {
    originals[copy] = original;
    const xmlNode *c = firstElementChild(copy);
    const xmlNode *o = firstElementChild(original);
    while (c != nullptr && o != nullptr) {
        mapElements(c, o, originals);
        c = nextElementSibling(c);
        o = nextElementSibling(o);
    }
}

} // namespace

// The schema text is kept for recompiling. Once creation has succeeded, compiled is never null,
// and validate relies on that.
struct QELXMLUTILSValidator {
    std::string text;
    std::map<std::string, std::string> roots; // tag -> type
    std::unique_ptr<CompiledSchema> compiled;
};

namespace {

// Validates the whole document and returns 1 if it is valid. A null originals means that doc is
// the caller's own document, so error nodes need no mapping.
int validateDocument(QELXMLUTILSValidator *self, xmlDocPtr doc, const xmlNode *original,
                     const std::unordered_map<const void *, const xmlNode *> *originals,
                     const std::string &wrapper, const std::string &tag) {
    ErrorCollector errors;
    errors.locate = [&](XmlError &error) {
        const xmlNode *node = static_cast<const xmlNode *>(error.node);
        // The map holds elements only, so an error on an attribute is placed at its element.
        if (node->type == XML_ATTRIBUTE_NODE) {
            node = node->parent;
        }
        if (originals != nullptr) {
            auto found = originals->find(node);
            // A node that is not in the map is reported at the element being validated.
            node = found != originals->end() ? found->second : original;
        }
        error.file = sourcePath(node);
        error.line = lineNumber(node);
        // Puts the caller's tag back into messages that name the wrapper, for example 'cfg' for
        // 'qel.validation-root.cfg'.
        if (!wrapper.empty() && wrapper != tag) {
            replaceAll(error.message, "'" + wrapper + "'", "'" + tag + "'");
        }
    };
    xmlSchemaValidCtxtPtr context = xmlSchemaNewValidCtxt(self->compiled->schema);
    if (context == nullptr) {
        QELXML_ERROR(QEL_LOG_CREATION_FAILURE_s, "schema validation context");
        return 0;
    }
    xmlSchemaSetValidStructuredErrors(context, &ErrorCollector::onStructuredError, &errors);
    const int result = xmlSchemaValidateDoc(context, doc);
    xmlSchemaFreeValidCtxt(context);
    // libxml2 returns a positive code for an invalid document and -1 for an internal error; both
    // count as failure.
    if (result != 0) {
        if (errors.errors.empty()) {
            errors.appendText("document is not valid\n");
        }
        // Logged before returning, because the caller then frees the copy that the error nodes
        // belong to.
        errors.log(sourcePath(original));
        return 0;
    }
    return 1;
}

} // namespace

extern "C" {

QELXMLUTILSValidator *QELXMLUTILSValidator_newFromStringArray(const char *const *pieces,
                                                              int count) try {
    QELXML_PRECONDITION_NULL(pieces, return nullptr);
    QELXML_PRECONDITION(count <= 0, return nullptr);
    ensureLibraries();
    try {
        auto self = std::make_unique<QELXMLUTILSValidator>();
        if (!joinPieces(pieces, count, self->text)) {
            QELXML_ERROR(QEL_LOG_BAD_PARAMETER_s, "pieces");
            return nullptr;
        }
        self->compiled = compile(self->text, self->roots);
        if (self->compiled == nullptr) {
            return nullptr;
        }
        // Ownership passes to the caller, who ends it with QELXMLUTILSValidator_delete.
        return self.release();
    } catch (...) {
        QELXML_ERROR(QEL_LOG_CREATION_FAILURE_s, "validator");
        return nullptr;
    }
}
QEL_XML_C_BOUNDARY(nullptr)

int QELXMLUTILSValidator_addValidationRootElements(QELXMLUTILSValidator *self,
                                                   const struct QELXMLUTILSValidationRoot *roots,
                                                   int count) try {
    QELXML_PRECONDITION_NULL(self, return 0);
    QELXML_PRECONDITION_NULL(roots, return 0);
    QELXML_PRECONDITION(count < 0, return 0);
    try {
        // Works on a copy of the roots, so a bad name or a failed compilation leaves the validator
        // as it was. A tag that is already present gets the new type.
        std::map<std::string, std::string> updated = self->roots;
        for (int i = 0; i < count; ++i) {
            if (!isValidXmlName(roots[i].tagName) || !isValidXmlName(roots[i].typeName)) {
                QELXML_ERROR(QELXMLUTILS_LOG_INVALID_NAME_s,
                             roots[i].tagName != nullptr ? roots[i].tagName : "(null)");
                return 0;
            }
            updated[roots[i].tagName] = roots[i].typeName;
        }
        auto compiled = compile(self->text, updated);
        if (compiled == nullptr) {
            return 0;
        }
        // Roots and schema are replaced together, so the wrapper names always match the compiled
        // schema.
        self->roots = std::move(updated);
        self->compiled = std::move(compiled);
        return 1;
    } catch (...) {
        QELXML_ERROR(QEL_LOG_ADD_FAILURE_s, "validation roots");
        return 0;
    }
}
QEL_XML_C_BOUNDARY(0)

int QELXMLUTILSValidator_validate(QELXMLUTILSValidator *self,
                                  const QELXMLUTILSObject *element) try {
    QELXML_PRECONDITION_NULL(self, return 0);
    QELXML_PRECONDITION_NULL(element, return 0);
    try {
        const xmlNode *node = toNode(element);
        const std::string tag = str(node->name);
        auto wrapper = self->compiled->wrapperOfTag.find(tag);
        // libxml2 validates a document from its root element, so an element further down can't be
        // checked where it stands.
        const bool isRoot = node->doc != nullptr && xmlDocGetRootElement(node->doc) == node;
        if (wrapper == self->compiled->wrapperOfTag.end() && isRoot) {
            return validateDocument(self, node->doc, node, nullptr, "", tag);
        }
        // A detached copy: the caller's document stays untouched whatever the validation does.
        xmlDocPtr doc = copyToNewDocument(node);
        if (doc == nullptr) {
            QELXML_ERROR(QEL_LOG_CREATION_FAILURE_s, "element copy for validation");
            return 0;
        }
        std::unordered_map<const void *, const xmlNode *> originals;
        mapElements(xmlDocGetRootElement(doc), node, originals);
        std::string wrapperName;
        if (wrapper != self->compiled->wrapperOfTag.end()) {
            wrapperName = wrapper->second;
            // Renaming the copy's root makes libxml2 pick the wrapper element and with it the type
            // registered for the tag.
            xmlNodeSetName(xmlDocGetRootElement(doc), xstr(wrapperName.c_str()));
        }
        const int result = validateDocument(self, doc, node, &originals, wrapperName, tag);
        freeDocument(doc);
        return result;
    } catch (...) {
        QELXML_ERROR(QELXMLUTILS_LOG_VALIDATOR_VALIDATE_ENTITY_FAILURE_s,
                     str(toNode(element)->name));
        return 0;
    }
}
QEL_XML_C_BOUNDARY(0)

void QELXMLUTILSValidator_delete(QELXMLUTILSValidator *self) try { delete self; }
// The argument is empty because the function returns nothing. Deleting a null validator does
// nothing.
QEL_XML_C_BOUNDARY()

} // extern "C"
