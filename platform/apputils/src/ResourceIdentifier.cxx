/*
 * Keeps resource identifiers as C records that own a linked list of elements and the strings
 * derived from it. Every change takes the same path: the content is gathered in a Value, from the
 * record or from parsed text, and store builds a complete new record before it frees the old one.
 * A failed change therefore leaves the identifier intact, while a successful one ends the life of
 * every pointer the getters handed out before.
 */
#include "apputils/ResourceIdentifier.h"

#include "AppUtilsLog.hpp"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

using Element = APPUTILSRelativeResource;
using Identifier = APPUTILSResourceIdentifier;

constexpr char SEPARATOR = '/';
constexpr char METHOD_SEPARATOR = ':';
constexpr char QUOTE = '"';

// Uses malloc because freeAll releases the strings with free. Exhaustion shows as NULL and not as
// an exception, which store relies on.
char *duplicate(const std::string &text) {
    char *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (copy != nullptr) {
        std::memcpy(copy, text.c_str(), text.size() + 1);
    }
    return copy;
}

void freeElements(Element *element) {
    while (element != nullptr) {
        Element *next = element->next;
        std::free(element->kind);
        std::free(element->name);
        std::free(element);
        element = next;
    }
}

// Also works on a half-built record, since free accepts NULL. The reset at the end makes a second
// call do nothing.
void freeAll(Identifier &self) {
    freeElements(self.first);
    std::free(self.customMethod);
    std::free(self.text);
    std::free(self.fullyQualifiedKind);
    self = APPUTILS_RESOURCE_IDENTIFIER_INITIALIZER;
}

bool needsQuotes(const std::string &text) {
    return text.find_first_of("/:\"") != std::string::npos;
}

// The inverse of the quoted branch of readSegment: a/b becomes "a/b" in quotes, and a quote inside
// the text is written twice. Empty text stays empty, without quotes.
void appendQuoted(std::string &out, const std::string &text) {
    if (!needsQuotes(text)) {
        out += text;
        return;
    }
    out += QUOTE;
    for (char c : text) {
        if (c == QUOTE) {
            out += QUOTE;
        }
        out += c;
    }
    out += QUOTE;
}

// The value of an identifier while it is built: turned into the C record only when complete, so
// that a failure leaves the caller's identifier as it was.
struct Value {
    std::vector<std::pair<std::string, std::string>> elements;
    std::string customMethod;

    std::string text() const {
        std::string out;
        for (size_t i = 0; i < elements.size(); ++i) {
            out += SEPARATOR;
            appendQuoted(out, elements[i].first);
            // An empty last name needs no separator of its own.
            if (i + 1 < elements.size() || !elements[i].second.empty()) {
                // An inner empty name keeps its separator, or the next kind would be read as this
                // name: (a, empty) followed by (b, c) gives /a//b/c.
                out += SEPARATOR;
                appendQuoted(out, elements[i].second);
            }
        }
        if (!customMethod.empty()) {
            out += METHOD_SEPARATOR;
            appendQuoted(out, customMethod);
        }
        return out;
    }

    // Names are left out and kinds are not quoted: /recording_services/rec1/state gives
    // /recording_services/state.
    std::string fullyQualifiedKind() const {
        std::string out;
        for (const auto &element : elements) {
            out += SEPARATOR;
            out += element.first;
        }
        return out;
    }
};

// Copies everything, so the result does not depend on the record any more. Each element must have
// a non-NULL kind and name, which store ensures.
Value valueOf(const Identifier &self) {
    Value value;
    for (const Element *e = self.first; e != nullptr; e = e->next) {
        value.elements.emplace_back(e->kind, e->name);
    }
    if (self.customMethod != nullptr) {
        value.customMethod = self.customMethod;
    }
    return value;
}

// Replaces self by value; false (self unchanged) when the heap is exhausted.
bool store(Identifier &self, const Value &value) {
    // Composed before anything is allocated by hand: composing them may throw.
    const bool named = !value.elements.empty() || !value.customMethod.empty();
    const std::string text = named ? value.text() : std::string();
    const std::string fullyQualifiedKind = named ? value.fullyQualifiedKind() : std::string();
    // Nothing from here on throws, so the explicit freeAll calls on the failure paths are enough
    // to avoid a leak.
    Identifier built = APPUTILS_RESOURCE_IDENTIFIER_INITIALIZER;
    for (const auto &[kind, name] : value.elements) {
        // Zeroed memory matters: the element is linked in before its strings are copied, so
        // freeAll may meet it with kind or name still NULL.
        Element *element = static_cast<Element *>(std::calloc(1, sizeof(Element)));
        if (element == nullptr) {
            freeAll(built);
            return false;
        }
        (built.last != nullptr ? built.last->next : built.first) = element;
        built.last = element;
        element->kind = duplicate(kind);
        element->name = duplicate(name);
        if (element->kind == nullptr || element->name == nullptr) {
            freeAll(built);
            return false;
        }
    }
    if (!value.customMethod.empty() &&
        (built.customMethod = duplicate(value.customMethod)) == nullptr) {
        freeAll(built);
        return false;
    }
    if (named) {
        built.text = duplicate(text);
        built.fullyQualifiedKind = duplicate(fullyQualifiedKind);
        if (built.text == nullptr || built.fullyQualifiedKind == nullptr) {
            freeAll(built);
            return false;
        }
    }
    // Everything has been allocated, so the old content can go. The assignment hands the pointers
    // over to self, and built must not be freed afterwards.
    freeAll(self);
    self = built;
    return true;
}

// Reads one kind, name or method at `pos`: quoted, or up to the next '/' or ':'.
bool readSegment(const std::string &text, size_t &pos, std::string &out) {
    out.clear();
    if (pos < text.size() && text[pos] == QUOTE) {
        for (++pos;; ++pos) {
            if (pos >= text.size()) {
                return false; // unbalanced quote
            }
            if (text[pos] == QUOTE) {
                // A doubled quote stands for one character and the segment goes on; a single one
                // closes it.
                if (pos + 1 < text.size() && text[pos + 1] == QUOTE) {
                    out += QUOTE;
                    ++pos;
                    continue;
                }
                ++pos;
                break;
            }
            out += text[pos];
        }
    } else {
        while (pos < text.size() && text[pos] != SEPARATOR && text[pos] != METHOD_SEPARATOR) {
            if (text[pos] == QUOTE) {
                return false; // a quote only opens a segment
            }
            out += text[pos++];
        }
    }
    // Matters after a closing quote, where other characters could follow: "a"b is rejected.
    return pos == text.size() || text[pos] == SEPARATOR || text[pos] == METHOD_SEPARATOR;
}

// Each pass reads one element. For /storage/sqlite:rollover the kind is storage, the name is
// sqlite, and the ':' leads to the method rollover, which ends the loop. On failure value may be
// partly filled, and the caller drops it.
bool parseText(const std::string &text, Value &value) {
    size_t pos = 0;
    while (pos < text.size()) {
        // Only the first pass can fail here, because later ones start where readSegment stopped at
        // a separator. A method without an element, such as :rollover, is thus rejected.
        if (text[pos] != SEPARATOR) {
            return false;
        }
        ++pos;
        std::string kind;
        std::string name;
        if (!readSegment(text, pos, kind)) {
            return false;
        }
        // Without a separator the name stays empty, so /state and /state/ give the same element.
        if (pos < text.size() && text[pos] == SEPARATOR) {
            ++pos;
            if (!readSegment(text, pos, name)) {
                return false;
            }
        }
        value.elements.emplace_back(std::move(kind), std::move(name));
        if (pos < text.size() && text[pos] == METHOD_SEPARATOR) {
            ++pos;
            // The method ends the text and is never empty.
            if (!readSegment(text, pos, value.customMethod) || pos != text.size() ||
                value.customMethod.empty()) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

extern "C" {

// Overwrites the record without freeing anything, so it must not be called on an identifier that
// still holds content.
int APPUTILSResourceIdentifier_initialize(Identifier *self) try {
    if (self == nullptr) {
        return 0;
    }
    *self = APPUTILS_RESOURCE_IDENTIFIER_INITIALIZER;
    return 1;
}
QEL_APPUTILS_C_BOUNDARY(0)

void APPUTILSResourceIdentifier_finalize(Identifier *self) try {
    if (self != nullptr) {
        freeAll(*self);
    }
}
QEL_APPUTILS_C_BOUNDARY()

int APPUTILSResourceIdentifier_add(Identifier *self, const char *kind, const char *name) try {
    if (self == nullptr || kind == nullptr || name == nullptr) {
        return 0;
    }
    try {
        // The whole identifier is rebuilt for each added element. The custom method is carried
        // along and stays at the end: adding (db, main) to /storage:rollover gives
        // /storage//db/main:rollover.
        Value value = valueOf(*self);
        // kind and name are copied before store frees the old record, so they may be strings of
        // this same identifier.
        value.elements.emplace_back(kind, name);
        return store(*self, value) ? 1 : 0;
    } catch (const std::bad_alloc &) {
        return 0;
    }
}
QEL_APPUTILS_C_BOUNDARY(0)

int APPUTILSResourceIdentifier_parse(Identifier *self, const char *text) try {
    if (self == nullptr || text == nullptr) {
        return 0;
    }
    try {
        Value value;
        // Parsing works on a string copy of the text, so the identifier's own text form is a valid
        // argument. Empty text yields no elements and empties the identifier.
        return parseText(text, value) && store(*self, value) ? 1 : 0;
    } catch (const std::bad_alloc &) {
        return 0;
    }
}
QEL_APPUTILS_C_BOUNDARY(0)

int APPUTILSResourceIdentifier_copy(Identifier *self, const Identifier *other) try {
    if (self == nullptr || other == nullptr) {
        return 0;
    }
    if (self == other) {
        return 1;
    }
    try {
        return store(*self, valueOf(*other)) ? 1 : 0;
    } catch (const std::bad_alloc &) {
        return 0;
    }
}
QEL_APPUTILS_C_BOUNDARY(0)

const Element *APPUTILSResourceIdentifier_getFirst(const Identifier *self) try {
    // As with the getters below, the result still belongs to the identifier and must not be freed
    // by the caller.
    return self != nullptr ? self->first : nullptr;
}
QEL_APPUTILS_C_BOUNDARY(nullptr)

const Element *APPUTILSResourceIdentifier_getLast(const Identifier *self) try {
    return self != nullptr ? self->last : nullptr;
}
QEL_APPUTILS_C_BOUNDARY(nullptr)

const Element *APPUTILSRelativeResource_getNext(const Element *self) try {
    return self != nullptr ? self->next : nullptr;
}
QEL_APPUTILS_C_BOUNDARY(nullptr)

const char *APPUTILSRelativeResource_getKind(const Element *self) try {
    return self != nullptr ? self->kind : nullptr;
}
QEL_APPUTILS_C_BOUNDARY(nullptr)

const char *APPUTILSRelativeResource_getName(const Element *self) try {
    return self != nullptr ? self->name : nullptr;
}
QEL_APPUTILS_C_BOUNDARY(nullptr)

const char *APPUTILSResourceIdentifier_getCustomMethod(const Identifier *self) try {
    return self != nullptr ? self->customMethod : nullptr;
}
QEL_APPUTILS_C_BOUNDARY(nullptr)

const char *APPUTILSResourceIdentifier_getFullyQualifiedKind(const Identifier *self) try {
    return self != nullptr ? self->fullyQualifiedKind : nullptr;
}
QEL_APPUTILS_C_BOUNDARY(nullptr)

const char *APPUTILSResourceIdentifier_to_string(const Identifier *self) try {
    if (self == nullptr) {
        return nullptr;
    }
    // store leaves text NULL for an empty identifier; the literal returned instead needs no
    // freeing either.
    return self->text != nullptr ? self->text : "";
}
QEL_APPUTILS_C_BOUNDARY(nullptr)

} /* extern "C" */
