/*
 * Writes element trees as XML text, either to a FILE or into a heap string that grows as needed.
 * Output ends up in writeBytes, which picks the target and drops everything once the context's
 * error flag is set, so the writers above it go on without checking and the flag is looked at in
 * the end. Saving an element first finds the namespaces it inherits, then walks the tree with
 * indentation and switches to a compact form where an element holds text. A context must be
 * initialized for one of the two targets before use; a string is then taken over by the caller or
 * freed by finalizing.
 */
#include "xml/SaveContext.h"

#include "Dom.hpp"
#include "osapi/Heap.h"
#include "xml/Messages.h"

#include <climits>
#include <cstring>
#include <set>
#include <vector>

namespace {

using namespace qel::xml;

// Must not be 0: writeBytes grows the buffer by doubling this size.
constexpr int kInitialStringSize = 256;

// The error flag is never cleared here, so one failed write makes the rest of the output disappear
// instead of leaving a gap in the middle.
void writeBytes(QELXMLSaveContext *self, const char *text, std::size_t length) {
    if (self->error != 0 || length == 0) {
        return;
    }
    if (self->fout != nullptr) {
        if (std::fwrite(text, 1, length, self->fout) != length) {
            self->error = 1;
        }
        return;
    }
    // Neither target is there, as after takeString or finalize.
    if (self->sout == nullptr) {
        self->error = 1;
        return;
    }
    // One byte more for the closing zero. The limit also keeps soutIndex and ssize within int.
    const std::size_t needed = static_cast<std::size_t>(self->soutIndex) + length + 1;
    if (needed > static_cast<std::size_t>(INT_MAX)) {
        self->error = 1;
        return;
    }
    if (needed > static_cast<std::size_t>(self->ssize)) {
        std::size_t size = static_cast<std::size_t>(self->ssize);
        // With a size of 256, an index of 250 and 300 new bytes, 551 are needed and the size goes
        // to 512 and then 1024. Near the top it is set to INT_MAX instead of doubled; the check
        // above makes sure that this is enough to end the loop.
        while (size < needed) {
            size = size > static_cast<std::size_t>(INT_MAX) / 2 ? static_cast<std::size_t>(INT_MAX)
                                                                : size * 2;
        }
        // Kept in a variable of its own so that sout is not overwritten with null on failure.
        void *grown = QELOsapiHeap_reallocateArray(self->sout, self->ssize, size, 1);
        if (grown == nullptr) {
            self->error = 1;
            return;
        }
        self->sout = static_cast<char *>(grown);
        self->ssize = static_cast<int>(size);
    }
    std::memcpy(self->sout + self->soutIndex, text, length);
    self->soutIndex += static_cast<int>(length);
    // The text is terminated after each write; the next one overwrites this zero.
    self->sout[self->soutIndex] = '\0';
}

// Copies stretches without special characters in one piece and puts a reference between them:
// "a<b" is written as "a", "&lt;" and "b". Null text writes nothing.
void writeEscaped(QELXMLSaveContext *self, const char *text, bool attribute) {
    if (text == nullptr) {
        return;
    }
    const char *run = text;
    for (const char *p = text; *p != '\0'; ++p) {
        const char *reference = nullptr;
        switch (*p) {
        case '&':
            reference = "&amp;";
            break;
        case '<':
            reference = "&lt;";
            break;
        // Escaped in text as well, where the sequence "]]>" is not allowed.
        case '>':
            reference = "&gt;";
            break;
        // Attribute values are written between double quotes, so this is the quote that would end
        // them; in text it can stay.
        case '"':
            reference = attribute ? "&quot;" : nullptr;
            break;
        // A parser turns a raw tab or newline in an attribute value into a space. The reference
        // preserves it, while text keeps both characters without help.
        case '\t':
            reference = attribute ? "&#9;" : nullptr;
            break;
        case '\n':
            reference = attribute ? "&#10;" : nullptr;
            break;
        case '\r':
            // A raw return would be turned into a newline by the parser, also in text.
            reference = "&#13;";
            break;
        default:
            break;
        }
        if (reference != nullptr) {
            // The stretch is empty when two special characters follow each other; writeBytes
            // ignores a length of 0.
            writeBytes(self, run, static_cast<std::size_t>(p - run));
            writeBytes(self, reference, std::strlen(reference));
            run = p + 1;
        }
    }
    writeBytes(self, run, std::strlen(run));
}

// A namespace without a prefix is the default one, so the name is written alone.
void writeQualifiedName(QELXMLSaveContext *self, const xmlNs *ns, const xmlChar *name) {
    if (ns != nullptr && ns->prefix != nullptr) {
        QELXMLSaveContext_write(self, str(ns->prefix));
        QELXMLSaveContext_write(self, ":");
    }
    QELXMLSaveContext_write(self, str(name));
}

// Gives xmlns:p="..." for the prefix p and xmlns="..." for a default namespace.
void writeNamespace(QELXMLSaveContext *self, const xmlNs *ns) {
    QELXMLSaveContext_write(self, ns->prefix != nullptr ? " xmlns:" : " xmlns");
    if (ns->prefix != nullptr) {
        QELXMLSaveContext_write(self, str(ns->prefix));
    }
    QELXMLSaveContext_write(self, "=\"");
    writeEscaped(self, str(ns->href), true);
    QELXMLSaveContext_write(self, "\"");
}

// Goes through the whole subtree and compares namespaces by pointer, not by URI: two declarations
// of the same URI count as two. The recursion is as deep as the elements are nested.
void collectNamespaces(const xmlNode *element, std::set<const xmlNs *> &used,
                       std::set<const xmlNs *> &declared) {
    if (element->ns != nullptr) {
        used.insert(element->ns);
    }
    for (xmlAttrPtr attr = element->properties; attr != nullptr; attr = attr->next) {
        if (attr->ns != nullptr) {
            used.insert(attr->ns);
        }
    }
    for (const xmlNs *ns = element->nsDef; ns != nullptr; ns = ns->next) {
        declared.insert(ns);
    }
    for (const xmlNode *child = firstElementChild(element); child != nullptr;
         child = nextElementSibling(child)) {
        collectNamespaces(child, used, declared);
    }
}

// Namespaces the subtree uses but an ancestor declares: the saved text must declare them.
std::vector<const xmlNs *> inheritedNamespaces(const xmlNode *element) {
    std::set<const xmlNs *> used;
    std::set<const xmlNs *> declared;
    collectNamespaces(element, used, declared);
    std::vector<const xmlNs *> inherited;
    for (const xmlNs *ns : used) {
        // The prefix xml is bound by the XML standard and needs no declaration. The set is ordered
        // by pointer, so the order of the inherited declarations is not fixed.
        if (declared.count(ns) == 0 &&
            !(ns->prefix != nullptr && xmlStrEqual(ns->prefix, xstr("xml")))) {
            inherited.push_back(ns);
        }
    }
    return inherited;
}

// Leaves the tag open: the caller adds ">" or "/>" depending on the content. Inherited namespaces
// are passed for the outermost element alone, since its declarations hold for everything inside.
void writeStartTag(QELXMLSaveContext *self, const xmlNode *element,
                   const std::vector<const xmlNs *> &inherited = {}) {
    QELXMLSaveContext_write(self, "<");
    writeQualifiedName(self, element->ns, element->name);
    for (const xmlNs *ns : inherited) {
        writeNamespace(self, ns);
    }
    for (const xmlNs *ns = element->nsDef; ns != nullptr; ns = ns->next) {
        writeNamespace(self, ns);
    }
    for (xmlAttrPtr attr = element->properties; attr != nullptr; attr = attr->next) {
        QELXMLSaveContext_write(self, " ");
        writeQualifiedName(self, attr->ns, attr->name);
        QELXMLSaveContext_write(self, "=\"");
        writeEscaped(self, attributeValue(attr).c_str(), true);
        QELXMLSaveContext_write(self, "\"");
    }
}

void writeEndTag(QELXMLSaveContext *self, const xmlNode *element) {
    QELXMLSaveContext_write(self, "</");
    writeQualifiedName(self, element->ns, element->name);
    QELXMLSaveContext_write(self, ">");
}

// Writes the content unescaped, because references mean nothing inside processing instructions and
// comments. Other node types write nothing.
void writeOther(QELXMLSaveContext *self, const xmlNode *node) {
    if (node->type == XML_PI_NODE) {
        QELXMLSaveContext_write(self, "<?");
        QELXMLSaveContext_write(self, str(node->name));
        if (node->content != nullptr && *node->content != 0) {
            QELXMLSaveContext_write(self, " ");
            QELXMLSaveContext_write(self, str(node->content));
        }
        QELXMLSaveContext_write(self, "?>");
    } else if (node->type == XML_COMMENT_NODE) {
        QELXMLSaveContext_write(self, "<!--");
        QELXMLSaveContext_write(self, str(node->content));
        QELXMLSaveContext_write(self, "-->");
    }
}

// CDATA sections count as text and are saved as escaped text, not as sections.
bool isText(const xmlNode *node) {
    return node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE;
}

// Mixed content is written without added white space so that its text survives as it is.
void saveCompact(QELXMLSaveContext *self, const xmlNode *element,
                 const std::vector<const xmlNs *> &inherited = {}) {
    writeStartTag(self, element, inherited);
    if (element->children == nullptr) {
        QELXMLSaveContext_write(self, "/>");
        return;
    }
    QELXMLSaveContext_write(self, ">");
    for (const xmlNode *child = element->children; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) {
            saveCompact(self, child);
        } else if (isText(child)) {
            writeEscaped(self, str(child->content), false);
        } else {
            writeOther(self, child);
        }
    }
    writeEndTag(self, element);
}

// Looks at the direct children first, because the layout must be chosen before the start tag is
// written. Each element decides for itself, until one with text passes its whole subtree to
// saveCompact.
void saveIndented(QELXMLSaveContext *self, const xmlNode *element,
                  const std::vector<const xmlNs *> &inherited = {}) {
    bool hasText = false;
    bool hasOther = false;
    for (const xmlNode *child = element->children; child != nullptr; child = child->next) {
        if (isText(child)) {
            // Empty text nodes are ignored, but a text of blanks alone counts and leads to the
            // compact form.
            hasText = hasText || (child->content != nullptr && *child->content != 0);
        } else if (child->type == XML_ELEMENT_NODE || child->type == XML_PI_NODE ||
                   child->type == XML_COMMENT_NODE) {
            hasOther = true;
        }
    }
    // White space before the element lies outside its content, so it is written for the compact
    // form too.
    QELXMLSaveContext_indent(self);
    if (hasText) {
        saveCompact(self, element, inherited);
        QELXMLSaveContext_write(self, "\n");
        return;
    }
    writeStartTag(self, element, inherited);
    // Also reached with children that are nothing but empty text nodes, which would leave nothing
    // between the tags.
    if (!hasOther) {
        QELXMLSaveContext_write(self, "/>\n");
        return;
    }
    QELXMLSaveContext_write(self, ">\n");
    // The depth lives in the context, where QELXMLSaveContext_indent reads it. It must be back at
    // its old value before the end tag, which lines up with the start tag.
    ++self->depth;
    for (const xmlNode *child = element->children; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) {
            saveIndented(self, child);
        } else if (child->type == XML_PI_NODE || child->type == XML_COMMENT_NODE) {
            QELXMLSaveContext_indent(self);
            writeOther(self, child);
            QELXMLSaveContext_write(self, "\n");
        }
    }
    --self->depth;
    QELXMLSaveContext_indent(self);
    writeEndTag(self, element);
    QELXMLSaveContext_write(self, "\n");
}

} // namespace

extern "C" {

// The old contents of the context are overwritten, not freed, so it must not hold a string at this
// point. With a null file the error flag is set at once and later writes are dropped.
void QELXMLSaveContext_initializeFile(struct QELXMLSaveContext *self, FILE *file) try {
    QELXML_PRECONDITION_NULL(self, return );
    *self = QELXMLSaveContext{};
    self->fout = file;
    self->error = file == nullptr ? 1 : 0;
}
QEL_XML_C_BOUNDARY()

int QELXMLSaveContext_initializeString(struct QELXMLSaveContext *self) try {
    QELXML_PRECONDITION_NULL(self, return 0);
    *self = QELXMLSaveContext{};
    self->sout = static_cast<char *>(QELOsapiHeap_allocateArray(kInitialStringSize, 1));
    if (self->sout == nullptr) {
        self->error = 1;
        return 0;
    }
    self->ssize = kInitialStringSize;
    return 1;
}
QEL_XML_C_BOUNDARY(0)

void QELXMLSaveContext_finalize(struct QELXMLSaveContext *self) try {
    // Leaves fout alone: closing the file is up to the caller. QELXMLUTILSObject_toString calls
    // this after takeString too, when sout is already null.
    if (self == nullptr) {
        return;
    }
    QELOsapiHeap_free(self->sout);
    self->sout = nullptr;
    self->ssize = 0;
    self->soutIndex = 0;
}
QEL_XML_C_BOUNDARY()

char *QELXMLSaveContext_takeString(struct QELXMLSaveContext *self) try {
    QELXML_PRECONDITION_NULL(self, return nullptr);
    // After an error the incomplete text is not handed out; it stays in the context for finalize
    // to free.
    if (self->error != 0 || self->sout == nullptr) {
        return nullptr;
    }
    // The caller now owns the string, which came from QELOsapiHeap. Clearing the fields keeps
    // finalize from freeing it.
    char *text = self->sout;
    self->sout = nullptr;
    self->ssize = 0;
    self->soutIndex = 0;
    return text;
}
QEL_XML_C_BOUNDARY(nullptr)

void QELXMLSaveContext_write(struct QELXMLSaveContext *self, const char *text) try {
    QELXML_PRECONDITION_NULL(self, return );
    // The text goes out as it is; escaping is left to the two functions for escaped output.
    if (text != nullptr) {
        writeBytes(self, text, std::strlen(text));
    }
}
QEL_XML_C_BOUNDARY()

void QELXMLSaveContext_indent(struct QELXMLSaveContext *self) try {
    QELXML_PRECONDITION_NULL(self, return );
    // One piece of this string is written per level, so QELXML_SAVE_CONTEXT_INDENT must not exceed
    // its length.
    static const char spaces[] = "                                ";
    for (int i = 0; i < self->depth; ++i) {
        writeBytes(self, spaces, QELXML_SAVE_CONTEXT_INDENT);
    }
}
QEL_XML_C_BOUNDARY()

void QELXMLSaveContext_writeEscapedText(struct QELXMLSaveContext *self, const char *text) try {
    QELXML_PRECONDITION_NULL(self, return );
    writeEscaped(self, text, false);
}
QEL_XML_C_BOUNDARY()

void QELXMLSaveContext_writeEscapedAttributeValue(struct QELXMLSaveContext *self,
                                                  const char *value) try {
    QELXML_PRECONDITION_NULL(self, return );
    writeEscaped(self, value, true);
}
QEL_XML_C_BOUNDARY()

void QELXMLSaveContext_saveElement(struct QELXMLSaveContext *self,
                                   const QELXMLUTILSObject *element) try {
    QELXML_PRECONDITION_NULL(self, return );
    QELXML_PRECONDITION_NULL(element, return );
    try {
        // The namespace sets and attribute strings need memory, so this can throw; the handler
        // turns that into the error flag.
        saveIndented(self, toNode(element), inheritedNamespaces(toNode(element)));
    } catch (...) {
        self->error = 1;
    }
    // The flag may also stem from a write before this call, which is then reported here.
    if (self->error != 0) {
        QELXML_ERROR(QELXMLUTILS_LOG_SAVE_FAILURE_s, str(toNode(element)->name));
    }
}
QEL_XML_C_BOUNDARY()

char *QELXMLUTILSObject_toString(const QELXMLUTILSObject *element) try {
    QELXML_PRECONDITION_NULL(element, return nullptr);
    QELXMLSaveContext context;
    if (!QELXMLSaveContext_initializeString(&context)) {
        return nullptr;
    }
    QELXMLSaveContext_saveElement(&context, element);
    // Null if saving failed; finalize then frees the buffer. On success finalize finds nothing
    // left to free.
    char *text = QELXMLSaveContext_takeString(&context);
    QELXMLSaveContext_finalize(&context);
    return text;
}
QEL_XML_C_BOUNDARY(nullptr)

} // extern "C"
