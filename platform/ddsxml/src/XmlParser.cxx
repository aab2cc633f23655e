/*
 * Turns XML documents with the root element dds into a tree of DDS_XMLObject, offers look-ups on
 * it and converts number texts. A parse copies each known top-level element into a document of its
 * own, expands variables in the copy and links new objects under the root; only when all are
 * linked are they checked and type codes built. ParseRun records the links, so that a failed parse
 * can be taken out of an existing tree. Objects share ownership of the document their elements lie
 * in, and each object deletes its children.
 */
#include "Impl.hpp"

#include "reda/String.h"
#include "xml/Parser.h"
#include "xml/VariableExpansor.h"
#include "xml/Visitor.h"
#include "xtypes/TypeCodeFactory.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <type_traits>

using namespace qel::ddsxml;

extern "C" {
QELXML_MESSAGES(QEL_LOG_DEFINE_MESSAGE)
}

namespace qel::ddsxml {

// Each parse has one holder, shared by its objects, so the copied document goes when the last of
// them does. Until then the elements stay valid, even if a single object is left.
Holder::~Holder() {
    QELXMLUTILSParser_freeDom(document);
}

// Does not return null, so the result can go straight into a message. An element without a path,
// or with an empty one, gives "(string)".
const char *sourceOf(const QELXMLUTILSObject *element) {
    if (element == nullptr) {
        return "(none)";
    }
    const char *path = QELXMLUTILSObject_getSourcePath(element);
    return (path == nullptr || *path == '\0') ? "(string)" : path;
}

int lineOf(const QELXMLUTILSObject *element) {
    return element != nullptr ? QELXMLUTILSObject_getLineNumber(element) : 0;
}

// Strips both ends and keeps blanks inside: "  a b " gives "a b". A missing text and one of blanks
// only both give an empty string.
std::string trimmedText(const QELXMLUTILSObject *element) {
    const char *text = QELXMLUTILSObject_getText(element);
    std::string value = text != nullptr ? text : "";
    const auto first = value.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return "";
    }
    const auto last = value.find_last_not_of(" \t\r\n");
    return value.substr(first, last - first + 1);
}

// Objects of classes that read their elements are settings, not definitions: their names need
// not be unique.
static bool mayShareName(const DDS_XMLObject *object) {
    return object->kind == ObjKind::Extension && object->extensionClass != nullptr &&
           object->extensionClass->readsElements();
}

// Appends the child, which keeps document order, and enters its name in the index. Of several
// objects that share a name, the first holds the entry and the later ones are reached through the
// child list. On false nothing has changed and the caller still owns the child.
bool linkChild(DDS_XMLObject *parent, DDS_XMLObject *child) {
    if (child->named) {
        if (parent->index.count(child->name) == 0) {
            parent->index[child->name] = child;
        } else if (!mayShareName(child)) {
            return false;
        }
    }
    parent->children.push_back(child);
    child->parent = parent;
    return true;
}

// Detaches the child without deleting it, so ownership passes to the caller.
void unlinkChild(DDS_XMLObject *parent, DDS_XMLObject *child) {
    parent->children.erase(std::remove(parent->children.begin(), parent->children.end(), child),
                           parent->children.end());
    child->parent = nullptr;
    if (child->named) {
        auto found = parent->index.find(child->name);
        // With shared names the entry may belong to a sibling; then it has to stay.
        if (found != parent->index.end() && found->second == child) {
            parent->index.erase(found);
            // A sibling of the same name now answers look-ups.
            for (DDS_XMLObject *sibling : parent->children) {
                if (sibling->named && sibling->name == child->name) {
                    parent->index[child->name] = sibling;
                    break;
                }
            }
        }
    }
}

namespace {

// Participants, writers and readers each have two spellings. The order here is also the order in
// which error messages list the tags.
const struct {
    const char *tag;
    QosKind kind;
} kQosTags[] = {
    {"domain_participant_qos", QosKind::Participant},
    {"participant_qos", QosKind::Participant},
    {"topic_qos", QosKind::Topic},
    {"publisher_qos", QosKind::Publisher},
    {"subscriber_qos", QosKind::Subscriber},
    {"datawriter_qos", QosKind::DataWriter},
    {"writer_qos", QosKind::DataWriter},
    {"datareader_qos", QosKind::DataReader},
    {"reader_qos", QosKind::DataReader},
};

} // namespace

// Matches exactly, case included. The result None, given for a null tag as well, is how the parse
// functions recognise an element that is not a QoS.
QosKind qosKindFromTag(const char *tag) {
    if (tag == nullptr) {
        return QosKind::None;
    }
    for (const auto &entry : kQosTags) {
        if (std::strcmp(tag, entry.tag) == 0) {
            return entry.kind;
        }
    }
    return QosKind::None;
}

// Puts the separator in front of each item but the first: an empty list becomes "a", then "a, b".
void appendToList(std::string &list, const std::string &item) {
    list += (list.empty() ? "" : ", ") + item;
}

std::string qosTags() {
    std::string tags;
    for (const auto &entry : kQosTags) {
        appendToList(tags, entry.tag);
    }
    return tags;
}

// Always false, so that a parse function can return the call itself.
bool unknownElement(const QELXMLUTILSObject *element, const QELXMLUTILSObject *parent,
                    const std::string &allowed) {
    DDSXML_ERROR(QELXML_LOG_PARSER_UNKNOWN_ELEMENT_sdsss, sourceOf(element), lineOf(element),
                 QELXMLUTILSObject_getTagName(element), QELXMLUTILSObject_getTagName(parent),
                 allowed.c_str());
    return false;
}

} // namespace qel::ddsxml

// Frees the subtree, children first, so their user objects are gone before deleteObject runs for
// this one. It does not remove the object from its own parent: a linked object has to go through
// unlinkChild first, or the parent keeps a dangling pointer. The extension class is read here and
// must outlive the object. The holder is released after this body, so the element is still valid
// during deleteObject.
DDS_XMLObject::~DDS_XMLObject() {
    for (DDS_XMLObject *child : children) {
        child->parent = nullptr;
        delete child;
    }
    if (typeCode != nullptr) {
        DDS_TypeCodeFactory_delete_tc(DDS_TypeCodeFactory_get_instance(), typeCode, nullptr);
    }
    if (extensionClass != nullptr && extensionClass->deleteObject != nullptr &&
        userObject != nullptr) {
        extensionClass->deleteObject(extensionClass->classData, userObject);
    }
}

/* ---- Objects ------------------------------------------------------------------------------- */

extern "C" {

DDS_XMLObject *DDS_XMLObject_get_parent(const DDS_XMLObject *self) try {
    DDSXML_PRECONDITION_NULL(self, return nullptr);
    return self->parent;
}
QEL_DDSXML_C_BOUNDARY(nullptr)

DDS_XMLObject *DDS_XMLObject_get_root(const DDS_XMLObject *self) try {
    DDSXML_PRECONDITION_NULL(self, return nullptr);
    const DDS_XMLObject *object = self;
    while (object->parent != nullptr) {
        object = object->parent;
    }
    return const_cast<DDS_XMLObject *>(object);
}
QEL_DDSXML_C_BOUNDARY(nullptr)

DDS_XMLObject *DDS_XMLObject_get_first_child(const DDS_XMLObject *self) try {
    DDSXML_PRECONDITION_NULL(self, return nullptr);
    return self->children.empty() ? nullptr : self->children.front();
}
QEL_DDSXML_C_BOUNDARY(nullptr)

DDS_XMLObject *DDS_XMLObject_get_next_sibling(const DDS_XMLObject *self) try {
    DDSXML_PRECONDITION_NULL(self, return nullptr);
    if (self->parent == nullptr) {
        return nullptr;
    }
    // Objects do not know their position, so each step searches the parent's list from the front;
    // walking a long list this way takes quadratic time.
    const auto &siblings = self->parent->children;
    auto at = std::find(siblings.begin(), siblings.end(), self);
    // ++at runs only if the object was found, so it cannot step past the end.
    if (at == siblings.end() || ++at == siblings.end()) {
        return nullptr;
    }
    return *at;
}
QEL_DDSXML_C_BOUNDARY(nullptr)

DDS_XMLObject *DDS_XMLObject_get_first_child_with_tag(const DDS_XMLObject *self,
                                                      const char *tag) try {
    DDSXML_PRECONDITION_NULL(self, return nullptr);
    DDSXML_PRECONDITION_NULL(tag, return nullptr);
    for (DDS_XMLObject *child : self->children) {
        if (child->tag == tag) {
            return child;
        }
    }
    return nullptr;
}
QEL_DDSXML_C_BOUNDARY(nullptr)

DDS_XMLObject *DDS_XMLObject_get_child(const DDS_XMLObject *self, const char *name) try {
    DDSXML_PRECONDITION_NULL(self, return nullptr);
    DDSXML_PRECONDITION_NULL(name, return nullptr);
    // Sees direct children only and does not go into unnamed types elements, as
    // DDS_XMLObject_lookup does.
    auto found = self->index.find(name);
    return found != self->index.end() ? found->second : nullptr;
}
QEL_DDSXML_C_BOUNDARY(nullptr)

const char *DDS_XMLObject_get_tag_name(const DDS_XMLObject *self) try {
    DDSXML_PRECONDITION_NULL(self, return nullptr);
    return self->tag.c_str();
}
QEL_DDSXML_C_BOUNDARY(nullptr)

const char *DDS_XMLObject_get_name(const DDS_XMLObject *self) try {
    DDSXML_PRECONDITION_NULL(self, return nullptr);
    // Null tells an unnamed object, such as the root or a types element, from a named one.
    return self->named ? self->name.c_str() : nullptr;
}
QEL_DDSXML_C_BOUNDARY(nullptr)

const char *DDS_XMLObject_get_fully_qualified_name(const DDS_XMLObject *self) try {
    DDSXML_PRECONDITION_NULL(self, return nullptr);
    std::string name;
    // Walks upwards and puts each name in front. Unnamed objects add nothing, so structure S in
    // module M inside a types element gives "M::S".
    for (const DDS_XMLObject *object = self; object != nullptr; object = object->parent) {
        if (object->named) {
            name = name.empty() ? object->name : object->name + "::" + name;
        }
    }
    // Stored in the object so that a pointer can be returned, although self is const. The next
    // call for the same object rewrites it, so a caller that keeps the name has to copy it, as
    // buildTypeCode does.
    self->fullyQualifiedName = name;
    return self->fullyQualifiedName.c_str();
}
QEL_DDSXML_C_BOUNDARY(nullptr)

static DDS_XMLObject *lookUpPart(const DDS_XMLObject *scope, const std::string &part) {
    // A name in the scope itself wins over the same name inside one of its types elements.
    auto found = scope->index.find(part);
    if (found != scope->index.end()) {
        return found->second;
    }
    // Unnamed containers (`types`) are searched through, in order.
    for (DDS_XMLObject *child : scope->children) {
        if (!child->named && (child->kind == ObjKind::Types)) {
            if (DDS_XMLObject *inner = lookUpPart(child, part)) {
                return inner;
            }
        }
    }
    return nullptr;
}

DDS_XMLObject *DDS_XMLObject_lookup(const DDS_XMLObject *self, const char *name) try {
    DDSXML_PRECONDITION_NULL(self, return nullptr);
    DDSXML_PRECONDITION_NULL(name, return nullptr);
    const DDS_XMLObject *scope = self;
    std::string rest = name;
    // The search restarts at the root, whichever object it was called on.
    if (rest.rfind("::", 0) == 0) {
        scope = DDS_XMLObject_get_root(self);
        rest = rest.substr(2);
    }
    if (rest.empty()) {
        return nullptr;
    }
    // Resolves one part in each pass, inside the object found before: M::S finds M, then S in M.
    // There is no going back: once an M is found, another M elsewhere is not tried.
    while (true) {
        const auto separator = rest.find("::");
        // Without a separator, substr gets npos as length and takes the whole rest. An empty part
        // ends the search without a result, as in "A::" or "A::::B".
        const std::string part = rest.substr(0, separator);
        if (part.empty()) {
            return nullptr;
        }
        DDS_XMLObject *found = lookUpPart(scope, part);
        if (found == nullptr) {
            return nullptr;
        }
        if (separator == std::string::npos) {
            return found;
        }
        scope = found;
        rest = rest.substr(separator + 2);
    }
}
QEL_DDSXML_C_BOUNDARY(nullptr)

const QELXMLUTILSObject *DDS_XMLObject_get_element(const DDS_XMLObject *self) try {
    DDSXML_PRECONDITION_NULL(self, return nullptr);
    return self->element;
}
QEL_DDSXML_C_BOUNDARY(nullptr)

int DDS_XMLObject_get_line_number(const DDS_XMLObject *self) try {
    DDSXML_PRECONDITION_NULL(self, return 0);
    return lineOf(self->element);
}
QEL_DDSXML_C_BOUNDARY(0)

void *DDS_XMLObject_get_user_object(const DDS_XMLObject *self) try {
    DDSXML_PRECONDITION_NULL(self, return nullptr);
    return self->userObject;
}
QEL_DDSXML_C_BOUNDARY(nullptr)

int DDS_XMLObject_remove_child(DDS_XMLObject *parent, DDS_XMLObject *child) try {
    DDSXML_PRECONDITION_NULL(parent, return 0);
    DDSXML_PRECONDITION_NULL(child, return 0);
    if (child->parent != parent) {
        return 0;
    }
    // The child is only detached; the caller now owns it and can free it with
    // DDS_XMLParser_free_dom.
    unlinkChild(parent, child);
    return 1;
}
QEL_DDSXML_C_BOUNDARY(0)

/* ---- Extension classes --------------------------------------------------------------------- */

struct DDS_XMLExtensionClass *
DDS_XMLExtensionClass_new(const char *tagName, DDS_XMLExtensionClass_NewObjectFnc newObject,
                          DDS_XMLExtensionClass_DeleteObjectFnc deleteObject, void *classData) try {
    DDSXML_PRECONDITION_NULL(tagName, return nullptr);
    DDSXML_PRECONDITION(*tagName == '\0', return nullptr);
    auto *extension = new (std::nothrow) DDS_XMLExtensionClass;
    if (extension == nullptr) {
        return nullptr;
    }
    // The tag name is copied, while classData is kept as a plain pointer and handed to newObject
    // and deleteObject. It therefore has to stay valid as long as objects of this class exist.
    extension->tagName = tagName;
    extension->newObject = newObject;
    extension->deleteObject = deleteObject;
    extension->classData = classData;
    return extension;
}
QEL_DDSXML_C_BOUNDARY(nullptr)

void DDS_XMLExtensionClass_delete(struct DDS_XMLExtensionClass *self) try { delete self; }
QEL_DDSXML_C_BOUNDARY()

void DDS_XMLExtensionClass_set_element_handlers(struct DDS_XMLExtensionClass *self,
                                                DDS_XMLExtensionClass_OnStartElementFnc onStart,
                                                DDS_XMLExtensionClass_OnEndElementFnc onEnd) try {
    DDSXML_PRECONDITION_NULL(self, return );
    // Either handler may be null and is then skipped. onStart is called for elements inside the
    // extension element; onEnd is called for those and finally for the extension element itself.
    self->onStart = onStart;
    self->onEnd = onEnd;
}
QEL_DDSXML_C_BOUNDARY()

const char *DDS_XMLExtensionClass_get_tag_name(const struct DDS_XMLExtensionClass *self) try {
    DDSXML_PRECONDITION_NULL(self, return nullptr);
    return self->tagName.c_str();
}
QEL_DDSXML_C_BOUNDARY(nullptr)

/* ---- Parser -------------------------------------------------------------------------------- */

DDS_XMLParser *DDS_XMLParser_new(void) try { return new (std::nothrow) DDS_XMLParser; }
QEL_DDSXML_C_BOUNDARY(nullptr)

void DDS_XMLParser_delete(DDS_XMLParser *self) try { delete self; }
QEL_DDSXML_C_BOUNDARY()

DDS_ReturnCode_t
DDS_XMLParser_register_extension_class(DDS_XMLParser *self,
                                       struct DDS_XMLExtensionClass *extension) try {
    DDSXML_PRECONDITION_NULL(self, return DDS_RETCODE_BAD_PARAMETER);
    DDSXML_PRECONDITION_NULL(extension, return DDS_RETCODE_BAD_PARAMETER);
    // The tag alone selects the class during a parse, so a second class with the same tag could
    // not be reached and is refused.
    if (DDS_XMLParser_find_extension_class(self, extension->tagName.c_str()) != nullptr) {
        DDSXML_ERROR(QELXML_LOG_PARSER_EXTENSION_EXISTS_s, extension->tagName.c_str());
        return DDS_RETCODE_PRECONDITION_NOT_MET;
    }
    // Only the pointer is stored, so the class must not be deleted while it is registered.
    self->classes.push_back(extension);
    return DDS_RETCODE_OK;
}
QEL_DDSXML_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t
DDS_XMLParser_unregister_extension_class(DDS_XMLParser *self,
                                         struct DDS_XMLExtensionClass *extension) try {
    DDSXML_PRECONDITION_NULL(self, return DDS_RETCODE_BAD_PARAMETER);
    DDSXML_PRECONDITION_NULL(extension, return DDS_RETCODE_BAD_PARAMETER);
    // Compares addresses, so a different class with the same tag is not removed. Objects made
    // earlier keep pointing to the class, which may be deleted only after they are gone.
    auto found = std::find(self->classes.begin(), self->classes.end(), extension);
    if (found == self->classes.end()) {
        return DDS_RETCODE_PRECONDITION_NOT_MET;
    }
    self->classes.erase(found);
    return DDS_RETCODE_OK;
}
QEL_DDSXML_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

struct DDS_XMLExtensionClass *DDS_XMLParser_find_extension_class(const DDS_XMLParser *self,
                                                                 const char *tag) try {
    DDSXML_PRECONDITION_NULL(self, return nullptr);
    DDSXML_PRECONDITION_NULL(tag, return nullptr);
    for (DDS_XMLExtensionClass *extension : self->classes) {
        if (extension->tagName == tag) {
            return extension;
        }
    }
    return nullptr;
}
QEL_DDSXML_C_BOUNDARY(nullptr)

} // extern "C"

namespace {

// One parse: what it linked into the tree, so that a failure can take it all out again.
struct ParseRun {
    DDS_XMLParser *parser;
    std::shared_ptr<Holder> holder;
    std::vector<std::pair<DDS_XMLObject *, DDS_XMLObject *>> linked; // (parent, child)
    std::vector<DDS_XMLObject *> created;                            // every new object

    // The object has no owner until link either puts it into the tree or deletes it. Its share of
    // the holder keeps the element valid after the parse.
    DDS_XMLObject *newObject(ObjKind kind, QELXMLUTILSObject *element) {
        auto *object = new DDS_XMLObject;
        object->kind = kind;
        object->element = element;
        object->holder = holder;
        object->tag = QELXMLUTILSObject_getTagName(element);
        if (const char *name = QELXMLUTILSObject_getName(element)) {
            object->name = name;
            object->named = true;
        }
        created.push_back(object);
        return object;
    }

    // On a duplicate name the child is deleted here and the caller must not touch it again. Its
    // address stays in created, so a false result has to end the parse without checkNewObjects;
    // rollBackTop only compares the addresses in created.
    bool link(DDS_XMLObject *parent, DDS_XMLObject *child) {
        if (!linkChild(parent, child)) {
            DDSXML_ERROR(QELXML_LOG_PARSER_ALREADY_EXISTS_sdss, sourceOf(child->element),
                         lineOf(child->element), child->tag.c_str(), child->name.c_str());
            delete child;
            return false;
        }
        linked.emplace_back(parent, child);
        return true;
    }
};

bool needsName(const QELXMLUTILSObject *element) {
    if (QELXMLUTILSObject_getName(element) == nullptr) {
        DDSXML_ERROR(QELXML_LOG_PARSER_MISSING_ATTRIBUTE_sdss, sourceOf(element), lineOf(element),
                     QELXMLUTILSObject_getTagName(element), "name");
        return false;
    }
    return true;
}

// Used when a callback refuses an element. The false result travels up to DDS_XMLParser_parse_dom,
// which then rolls back.
bool rejected(const QELXMLUTILSObject *element) {
    DDSXML_ERROR(QELXML_LOG_PARSER_PARSE_FAILURE_sdss, sourceOf(element), lineOf(element),
                 QELXMLUTILSObject_getTagName(element), "extension element rejected");
    return false;
}

bool parseExtension(ParseRun &run, DDS_XMLObject *parent, QELXMLUTILSObject *element,
                    DDS_XMLExtensionClass *extension);

// The content of an element that belongs to `owner`, an object of a class that reads elements.
bool readElements(ParseRun &run, DDS_XMLObject *owner, const QELXMLUTILSObject *element,
                  struct DDS_XMLContext *context) {
    const DDS_XMLExtensionClass *extension = owner->extensionClass;
    // Each child goes one of three ways: an extension tag makes a nested object, a QoS tag makes a
    // QoS object, and other elements go to the owner's handlers. An extension registered under a
    // QoS tag wins here, whereas parseLibrary tries the QoS tags first.
    for (QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChild(element); child != nullptr;
         child = QELXMLUTILSObject_getNextSibling(child)) {
        const char *tag = QELXMLUTILSObject_getTagName(child);
        if (DDS_XMLExtensionClass *nested = DDS_XMLParser_find_extension_class(run.parser, tag)) {
            // From here on the nested class handles the element and its content; the owner's
            // handlers are not called for them.
            if (!parseExtension(run, owner, child, nested)) {
                return false;
            }
            continue;
        }
        const QosKind kind = qosKindFromTag(tag);
        if (kind != QosKind::None) {
            DDS_XMLObject *object = run.newObject(ObjKind::Qos, child);
            object->qosKind = kind;
            if (!run.link(owner, object)) {
                return false;
            }
            continue;
        }
        context->currentLineNumber = lineOf(child);
        if (extension->onStart != nullptr) {
            extension->onStart(owner->userObject, tag, child, context);
        }
        if (context->error) {
            return rejected(child);
        }
        // The owner stays the same because plain elements get no object. QoS and extension
        // elements found deeper down thus become direct children of the owner.
        if (!readElements(run, owner, child, context)) {
            return false;
        }
        // The recursion has left the line of an inner element in the context, so it is set again
        // for onEnd.
        context->currentLineNumber = lineOf(child);
        if (extension->onEnd != nullptr) {
            // The text is a temporary that ends with this statement; a handler that needs it
            // longer has to copy it.
            extension->onEnd(owner->userObject, tag, trimmedText(child).c_str(), context);
        }
        if (context->error) {
            return rejected(child);
        }
    }
    return true;
}

bool parseExtension(ParseRun &run, DDS_XMLObject *parent, QELXMLUTILSObject *element,
                    DDS_XMLExtensionClass *extension) {
    DDS_XMLObject *object = run.newObject(ObjKind::Extension, element);
    object->extensionClass = extension;
    // Linked before the callback runs, so newObject can already see the object's parent, and a
    // roll back frees the object together with the user object it got.
    if (!run.link(parent, object)) {
        return false;
    }
    struct DDS_XMLContext context = {lineOf(element), 0};
    if (extension->newObject != nullptr) {
        object->userObject = extension->newObject(extension->classData, object, &context);
        // A callback can refuse in two ways, by returning null or by setting the flag. If it sets
        // the flag and still returns an object, that object is freed by ~DDS_XMLObject during the
        // roll back.
        if (object->userObject == nullptr || context.error) {
            return rejected(element);
        }
    }
    // For such a class the child elements are neither parsed nor checked.
    if (!extension->readsElements()) {
        return true;
    }
    if (!readElements(run, object, element, &context)) {
        return false;
    }
    context.currentLineNumber = lineOf(element);
    // Closes the extension element itself. It gets no onStart of its own; newObject has marked its
    // beginning.
    if (extension->onEnd != nullptr) {
        extension->onEnd(object->userObject, object->tag.c_str(), trimmedText(element).c_str(),
                         &context);
    }
    return context.error ? rejected(element) : true;
}

bool parseProfile(ParseRun &run, DDS_XMLObject *profile) {
    // A profile holds nothing but QoS elements. They need no name here, unlike those directly in a
    // library, but two with the same name are refused by link.
    for (QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChild(profile->element);
         child != nullptr; child = QELXMLUTILSObject_getNextSibling(child)) {
        const QosKind kind = qosKindFromTag(QELXMLUTILSObject_getTagName(child));
        if (kind == QosKind::None) {
            return unknownElement(child, profile->element, qosTags());
        }
        DDS_XMLObject *object = run.newObject(ObjKind::Qos, child);
        object->qosKind = kind;
        if (!run.link(profile, object)) {
            return false;
        }
    }
    return true;
}

bool parseLibrary(ParseRun &run, DDS_XMLObject *root, QELXMLUTILSObject *element) {
    if (!needsName(element)) {
        return false;
    }
    // A library can be spread over several elements and several parses: if its name is known, the
    // content is added to the existing object, which keeps its first element.
    DDS_XMLObject *library = DDS_XMLObject_get_child(root, QELXMLUTILSObject_getName(element));
    if (library == nullptr) {
        library = run.newObject(ObjKind::Library, element);
        if (!run.link(root, library)) {
            return false;
        }
    }
    for (QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChild(element); child != nullptr;
         child = QELXMLUTILSObject_getNextSibling(child)) {
        const char *tag = QELXMLUTILSObject_getTagName(child);
        if (std::strcmp(tag, "qos_profile") == 0) {
            if (!needsName(child)) {
                return false;
            }
            DDS_XMLObject *profile = run.newObject(ObjKind::Profile, child);
            // The profile is linked before its content is read. If the content fails, the profile
            // is already part of the tree and the roll back reaches it.
            if (!run.link(library, profile) || !parseProfile(run, profile)) {
                return false;
            }
        } else if (qosKindFromTag(tag) != QosKind::None) {
            if (!needsName(child)) {
                return false;
            }
            DDS_XMLObject *object = run.newObject(ObjKind::Qos, child);
            object->qosKind = qosKindFromTag(tag);
            if (!run.link(library, object)) {
                return false;
            }
        } else if (DDS_XMLExtensionClass *extension =
                       DDS_XMLParser_find_extension_class(run.parser, tag)) {
            if (!parseExtension(run, library, child, extension)) {
                return false;
            }
        } else {
            // The extension tags differ from parser to parser, so the list is put together when
            // the error occurs.
            std::string allowed = "qos_profile, " + qosTags();
            for (const DDS_XMLExtensionClass *registered : run.parser->classes) {
                appendToList(allowed, registered->tagName);
            }
            return unknownElement(child, element, allowed);
        }
    }
    return true;
}

bool isTypeTag(const char *tag) {
    // buildTypeCode has a branch for each of these. A tag added here without a branch there would
    // make every document that uses it fail in checkNewObjects.
    static const char *const tags[] = {"struct", "union", "enum", "valuetype", "typedef", "alias"};
    for (const char *candidate : tags) {
        if (std::strcmp(tag, candidate) == 0) {
            return true;
        }
    }
    return false;
}

bool parseTypeScope(ParseRun &run, DDS_XMLObject *scope) {
    for (QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChild(scope->element);
         child != nullptr; child = QELXMLUTILSObject_getNextSibling(child)) {
        const char *tag = QELXMLUTILSObject_getTagName(child);
        const bool isModule = std::strcmp(tag, "module") == 0;
        const bool isConst = std::strcmp(tag, "const") == 0;
        if (!isModule && !isConst && !isTypeTag(tag)) {
            // These are passed over without an object. A forward declaration is not needed, since
            // type names are resolved only after the whole document is linked.
            if (std::strcmp(tag, "include") == 0 || std::strcmp(tag, "forward_dcl") == 0 ||
                std::strcmp(tag, "bitset") == 0 || std::strcmp(tag, "bitmask") == 0) {
                continue;
            }
            DDSXML_ERROR(QELXML_LOG_PARSER_PARSE_FAILURE_sdss, sourceOf(child), lineOf(child), tag,
                         "unexpected element in type definitions");
            return false;
        }
        if (!needsName(child)) {
            return false;
        }
        if (isModule) {
            // Modules may be reopened.
            DDS_XMLObject *module =
                DDS_XMLObject_get_child(scope, QELXMLUTILSObject_getName(child));
            if (module != nullptr && module->kind == ObjKind::Module) {
                // The new part's children go into the existing module.
                DDS_XMLObject *saved = module;
                // parseTypeScope reads from scope->element, so the module borrows the new element
                // for this call and gets its first one back, also when the content was refused. A
                // name that an earlier part of the module defined counts as a duplicate.
                QELXMLUTILSObject *savedElement = saved->element;
                saved->element = child;
                const bool ok = parseTypeScope(run, saved);
                saved->element = savedElement;
                if (!ok) {
                    return false;
                }
                continue;
            }
            // Also reached if the name belongs to something other than a module; link then reports
            // the duplicate.
            module = run.newObject(ObjKind::Module, child);
            if (!run.link(scope, module) || !parseTypeScope(run, module)) {
                return false;
            }
            continue;
        }
        // Type codes are not built yet, so a member may name a type that is defined further down.
        // Constants get objects too, so their names must differ from those of types in the same
        // scope.
        DDS_XMLObject *object = run.newObject(isConst ? ObjKind::Const : ObjKind::Type, child);
        if (!run.link(scope, object)) {
            return false;
        }
    }
    return true;
}

// Objects whose parent is also new are freed with their parent; unlink only the top ones but
// delete them after all checks: keep the child links of new objects intact.
void rollBackTop(ParseRun &run) {
    std::vector<DDS_XMLObject *> tops;
    // For a new library L with profile P under an existing root, the pairs are (root, L) and (L,
    // P). Only L is a top; deleting it frees P, and deleting P as well would free it twice. A root
    // made for this parse is not in created, so its direct children are tops too.
    for (auto &[parent, child] : run.linked) {
        bool parentIsNew =
            std::find(run.created.begin(), run.created.end(), parent) != run.created.end();
        if (!parentIsNew) {
            tops.push_back(child);
        }
    }
    // Works backwards, so what was linked last is removed first.
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        if ((*it)->parent != nullptr) {
            unlinkChild((*it)->parent, *it);
        }
        delete *it;
    }
}

// `$(NAME)` references of a document: the process environment first, then the values of the
// `configuration_variables` read so far (a later definition replaces an earlier one).
struct ExpanderCore {
    struct QELXMLUTILSVariableExpansor expansor; // first: the look-up function finds us
    std::map<std::string, std::string> *values;
};
// lookUp casts the address of expansor back to ExpanderCore, which the language allows only for
// the first member of a standard-layout type. A change such as adding a virtual function stops the
// build here.
static_assert(std::is_standard_layout_v<ExpanderCore>);

// Not copyable, because core_ points to the map of its own object.
class ConfigurationVariables {
public:
    ConfigurationVariables() : core_{{}, &values_} {
        QELXMLUTILSVariableExpansor_initialize(&core_.expansor, nullptr, nullptr, &lookUp);
    }
    ~ConfigurationVariables() { QELXMLUTILSVariableExpansor_finalize(&core_.expansor); }
    ConfigurationVariables(const ConfigurationVariables &) = delete;
    ConfigurationVariables &operator=(const ConfigurationVariables &) = delete;

    // The expansor is used as a visitor through its _parent part and changes the subtree itself. A
    // result of 0 from the visit means failure.
    bool expand(QELXMLUTILSObject *subtree) {
        return QELXMLUTILSVisitor_visit(&core_.expansor._parent, subtree) != 0;
    }

    void collect(const QELXMLUTILSObject *variables) {
        const QELXMLUTILSObject *item = QELXMLUTILSObject_getFirstChild(variables);
        // The variables may stand directly in the element or inside one value element around them
        // all; the tag of the first child decides.
        if (item != nullptr && std::strcmp(QELXMLUTILSObject_getTagName(item), "value") == 0) {
            item = QELXMLUTILSObject_getFirstChild(item);
        }
        for (; item != nullptr; item = QELXMLUTILSObject_getNextSibling(item)) {
            const QELXMLUTILSObject *name = QELXMLUTILSObject_getFirstChildWithTag(item, "name");
            const QELXMLUTILSObject *value = QELXMLUTILSObject_getFirstChildWithTag(item, "value");
            // An item without a name element is skipped. The name is trimmed, so line breaks
            // around it do not become part of the key.
            if (name != nullptr) {
                values_[trimmedText(name)] =
                    value != nullptr ? QELXMLUTILSObject_getText(value) : "";
            }
        }
    }

private:
    static const char *lookUp(struct QELXMLUTILSVariableExpansor *self, const char *name) {
        const auto *core = reinterpret_cast<const ExpanderCore *>(self);
        auto found = core->values->find(name);
        // The pointer leads into the map and holds until that variable is redefined. Only collect
        // does that, and it does not run during expand.
        return found != core->values->end() ? found->second.c_str() : nullptr;
    }

    std::map<std::string, std::string> values_;
    ExpanderCore core_;
};

bool checkNewObjects(ParseRun &run) {
    // Runs when everything is linked, so the order of definitions does not matter. Building one
    // type also builds those it refers to, and they answer from their cache when the loop reaches
    // them. Objects of earlier parses are not visited again.
    for (DDS_XMLObject *object : run.created) {
        if (object->kind == ObjKind::Profile && !checkProfileObject(object)) {
            return false;
        }
        if (object->kind == ObjKind::Qos && !checkQosObject(object)) {
            return false;
        }
        if (object->kind == ObjKind::Type) {
            struct DDS_XMLContext context = {lineOf(object->element), 0};
            if (buildTypeCode(object, &context) == nullptr) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

extern "C" {

DDS_ReturnCode_t DDS_XMLParser_parse_dom(DDS_XMLParser *self, DDS_XMLObject **root,
                                         const QELXMLUTILSObject *element) try {
    DDSXML_PRECONDITION_NULL(self, return DDS_RETCODE_BAD_PARAMETER);
    DDSXML_PRECONDITION_NULL(root, return DDS_RETCODE_BAD_PARAMETER);
    DDSXML_PRECONDITION_NULL(element, return DDS_RETCODE_BAD_PARAMETER);
    if (std::strcmp(QELXMLUTILSObject_getTagName(element), "dds") != 0) {
        DDSXML_ERROR(QELXML_LOG_PARSER_PARSE_FAILURE_sdss, sourceOf(element), lineOf(element),
                     QELXMLUTILSObject_getTagName(element), "the root element must be <dds>");
        return DDS_RETCODE_ERROR;
    }
    ParseRun run;
    run.parser = self;
    run.holder = std::make_shared<Holder>();
    // An empty document that receives copies of the elements to keep. The caller can therefore
    // free its own document right after the call, as DDS_XMLParser_parse_string does.
    run.holder->document = QELXMLUTILSParser_parseString("<dds/>");
    if (run.holder->document == nullptr) {
        return DDS_RETCODE_ERROR;
    }
    // A null *root asks for a new tree; otherwise the document is added to the given one. *root is
    // written only on success.
    const bool newRoot = *root == nullptr;
    DDS_XMLObject *tree = *root;
    if (newRoot) {
        tree = new DDS_XMLObject;
        tree->kind = ObjKind::Root;
        tree->tag = "dds";
        tree->element = run.holder->document;
        tree->holder = run.holder;
    }
    // Variables from earlier parses into this tree are loaded first, so they apply to this
    // document too. Their elements are still there because the ConfigVars objects share the
    // holder.
    ConfigurationVariables expander;
    for (const DDS_XMLObject *existing : tree->children) {
        if (existing->kind == ObjKind::ConfigVars) {
            expander.collect(existing->element);
        }
    }
    bool ok = true;
    for (const QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChild(element);
         ok && child != nullptr; child = QELXMLUTILSObject_getNextSibling(child)) {
        const char *tag = QELXMLUTILSObject_getTagName(child);
        DDS_XMLExtensionClass *extension = DDS_XMLParser_find_extension_class(self, tag);
        const bool kept = std::strcmp(tag, "qos_library") == 0 || std::strcmp(tag, "types") == 0 ||
                          std::strcmp(tag, "configuration_variables") == 0 || extension != nullptr;
        // Other top-level elements are ignored without a message, whereas an unknown element
        // inside a library is an error.
        if (!kept) {
            continue;
        }
        QELXMLUTILSObject *copy = QELXMLUTILSObject_copyAsChild(run.holder->document, child);
        if (copy == nullptr) {
            ok = false;
            break;
        }
        // References are expanded in the copy: the caller's document stays as it was.
        if (!expander.expand(copy)) {
            ok = false;
            break;
        }
        // Collected after the expansion, so a definition can use variables of earlier blocks but
        // not of its own. If A is x, a later B defined as $(A)1 is stored as x1, unless the
        // environment has its own A. Elements before this one were expanded without it.
        if (std::strcmp(tag, "configuration_variables") == 0) {
            expander.collect(copy);
        }
        // The built-in tags are tested first, so an extension class registered for one of them is
        // not used at this level.
        if (std::strcmp(tag, "qos_library") == 0) {
            ok = parseLibrary(run, tree, copy);
        } else if (std::strcmp(tag, "types") == 0) {
            DDS_XMLObject *types = run.newObject(ObjKind::Types, copy);
            types->named = false; // a `types` element is no scope of its own
            types->name.clear();
            ok = run.link(tree, types) && parseTypeScope(run, types);
        } else if (std::strcmp(tag, "configuration_variables") == 0) {
            DDS_XMLObject *variables = run.newObject(ObjKind::ConfigVars, copy);
            // Unnamed, so that several blocks can stand side by side. The object is kept because
            // the next parse reads its element.
            variables->named = false;
            ok = run.link(tree, variables);
        } else {
            ok = parseExtension(run, tree, copy, extension);
        }
    }
    if (ok) {
        ok = checkNewObjects(run);
    }
    // The roll back comes first, since it unlinks from parents that must still exist. A root made
    // here is then deleted without children; an existing root stays with the caller.
    if (!ok) {
        rollBackTop(run);
        if (newRoot) {
            delete tree;
        }
        return DDS_RETCODE_ERROR;
    }
    *root = tree;
    return DDS_RETCODE_OK;
}
QEL_DDSXML_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_XMLParser_parse_string(DDS_XMLParser *self, DDS_XMLObject **root,
                                            const char *text) try {
    DDSXML_PRECONDITION_NULL(self, return DDS_RETCODE_BAD_PARAMETER);
    DDSXML_PRECONDITION_NULL(root, return DDS_RETCODE_BAD_PARAMETER);
    DDSXML_PRECONDITION_NULL(text, return DDS_RETCODE_BAD_PARAMETER);
    QELXMLUTILSObject *document = QELXMLUTILSParser_parseString(text);
    if (document == nullptr) {
        return DDS_RETCODE_ERROR;
    }
    const DDS_ReturnCode_t result = DDS_XMLParser_parse_dom(self, root, document);
    // Freed after success and failure alike, since the tree holds only copies.
    QELXMLUTILSParser_freeDom(document);
    return result;
}
QEL_DDSXML_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

void DDS_XMLParser_free_dom(DDS_XMLParser *self, DDS_XMLObject *object) try {
    (void)self;
    if (object == nullptr) {
        return;
    }
    // The destructor does not inform the parent, so a subtree is cut off before it is deleted. A
    // root, or a child already detached, has no parent and is deleted directly.
    if (object->parent != nullptr) {
        unlinkChild(object->parent, object);
    }
    delete object;
}
QEL_DDSXML_C_BOUNDARY()

/* ---- Number texts -------------------------------------------------------------------------- */

static bool symbolicValue(const std::string &text, long long *value) {
    static const struct {
        const char *name;
        long long value;
    } names[] = {
        {"DURATION_INFINITE_SEC", 0x7fffffffLL},
        {"DURATION_INFINITE_NSEC", 0x7fffffffLL},
        {"DURATION_ZERO_SEC", 0},
        {"DURATION_ZERO_NSEC", 0},
        {"LENGTH_UNLIMITED", -1},
        {"LENGTH_AUTO", -2},
        {"AUTO_MAX_TOTAL_INSTANCES", 0},
    };
    const char *name = text.c_str();
    // The prefix is optional and case is ignored: dds_length_unlimited and LENGTH_UNLIMITED both
    // give -1. The whole text has to match, so wholeNumber trims it first.
    if (strncasecmp(name, "DDS_", 4) == 0) {
        name += 4;
    }
    for (const auto &entry : names) {
        if (strcasecmp(name, entry.name) == 0) {
            *value = entry.value;
            return true;
        }
    }
    return false;
}

// Shared by the signed and unsigned conversions, which narrow the range themselves. Digits give a
// value from -4294967295 to 4294967295. On false *value is left as it was.
static bool wholeNumber(const char *text, long long *value) {
    std::string trimmed = text != nullptr ? text : "";
    const auto first = trimmed.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return false;
    }
    trimmed = trimmed.substr(first, trimmed.find_last_not_of(" \t\r\n") - first + 1);
    if (symbolicValue(trimmed, value)) {
        return true;
    }
    const char *start = trimmed.c_str();
    int base = 10;
    bool negative = false;
    if (*start == '-' || *start == '+') {
        negative = *start == '-';
        ++start;
    }
    // Only 0x changes the base; a leading zero does not mean octal. So 010 is 10, and -0x10 is
    // -16.
    if (start[0] == '0' && (start[1] == 'x' || start[1] == 'X')) {
        base = 16;
        start += 2;
    }
    // strtoull would skip a blank and accept a sign of its own, so "--5" and "- 5" have to be
    // refused here.
    if (*start == '\0' || *start == '-' || *start == '+' || *start == ' ') {
        return false;
    }
    // strtoull reports overflow through errno but does not clear it on success, so an old value
    // would look like an error.
    errno = 0;
    char *end = nullptr;
    const unsigned long long magnitude = std::strtoull(start, &end, base);
    // The test of *end refuses trailing text, as in "5s".
    if (errno != 0 || end == start || *end != '\0' || magnitude > 0xFFFFFFFFULL) {
        return false;
    }
    *value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    return true;
}

DDS_Long DDS_XMLHelper_str_to_int(const char *text, struct DDS_XMLContext *context) try {
    long long value = 0;
    // 0xFFFFFFFF is a whole number but above INT32_MAX, so it is an error here and not -1. A
    // failure returns 0, which only the flag tells from a real 0. The flag is not cleared on
    // success, so a caller that tests it needs a fresh context.
    if (!wholeNumber(text, &value) || value < INT32_MIN || value > INT32_MAX) {
        if (context != nullptr) {
            context->error = 1;
        }
        return 0;
    }
    return static_cast<DDS_Long>(value);
}
QEL_DDSXML_C_BOUNDARY(0)

DDS_UnsignedLong DDS_XMLHelper_str_to_unsigned_int(const char *text,
                                                   struct DDS_XMLContext *context) try {
    long long value = 0;
    // -1 is let through for LENGTH_UNLIMITED and becomes 4294967295. -2, the value of LENGTH_AUTO,
    // is refused.
    if (!wholeNumber(text, &value) || value < -1 || value > static_cast<long long>(UINT32_MAX)) {
        if (context != nullptr) {
            context->error = 1;
        }
        return 0;
    }
    // LENGTH_UNLIMITED as unsigned is the all-ones pattern.
    return static_cast<DDS_UnsignedLong>(value);
}
QEL_DDSXML_C_BOUNDARY(0)

DDS_Boolean DDS_XMLHelper_str_to_boolean(const char *text, struct DDS_XMLContext *context) try {
    int value = 0;
    if (text == nullptr || !REDAString_strToBoolean(text, &value)) {
        if (context != nullptr) {
            context->error = 1;
        }
        return DDS_BOOLEAN_FALSE;
    }
    return value != 0 ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE;
}
QEL_DDSXML_C_BOUNDARY(DDS_BOOLEAN_FALSE)

DDS_Double DDS_XMLHelper_str_to_double(const char *text, struct DDS_XMLContext *context) try {
    const std::string whole = text != nullptr ? text : "";
    const auto first = whole.find_first_not_of(" \t\r\n");
    // Cleared for the ERANGE test below, because strtod leaves an old value in place when it
    // succeeds.
    errno = 0;
    char *end = nullptr;
    const char *start = first != std::string::npos ? whole.c_str() + first : "";
    const double value = std::strtod(start, &end);
    // Blanks after the number are accepted, other text is not: "1.5 " gives 1.5 and "1.5s" is an
    // error. end points into whole, or to the empty literal, so whole has to stay unchanged until
    // this test is done.
    if (*start == '\0' || errno == ERANGE || end == start ||
        std::string(end).find_first_not_of(" \t\r\n") != std::string::npos) {
        if (context != nullptr) {
            context->error = 1;
        }
        return 0.0;
    }
    return value;
}
QEL_DDSXML_C_BOUNDARY(0.0)

} // extern "C"
