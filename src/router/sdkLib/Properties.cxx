/* Property lists handed to every plug-in create and update operation. */
#include "qel/routing/Infrastructure.h"

#include "dds/Qos.h"
#include "osapi/Heap.h"
#include "router/log/RouterLog.h"
#include "xml/PropertyList.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <vector>

// Implements a growable array of name and value pairs. One flag per list says whether values are
// strings the list owns or plain pointers it merely stores; names are copied in both cases.
// Entries arrive through the add function, either directly, from XML or DDS properties, or from
// the assert functions when no entry has the name yet. The copy and finalize functions follow the
// same flag when releasing values, so it must not change while the list holds entries. Lookups
// return pointers into the list rather than copies.
#define SUBMODULE ROUTER_SUBMODULE_MASK_CONFIG

namespace {

// The name is freed in both kinds of list, the value just in a string list, since a pointer list
// does not own what its values point to. Clearing both pointers keeps a released slot from being
// freed twice.
void releaseEntry(QEL_RoutingServiceNameValue *entry, bool stringValues) {
    DDS_String_free(entry->name);
    entry->name = nullptr;
    if (stringValues) {
        DDS_String_free(static_cast<char *>(entry->value));
    }
    entry->value = nullptr;
}

/* The value an entry stores for `value`: a copy in a string-valued list. */
bool makeValue(void **out, const QEL_RoutingServiceProperties *self, const void *value) {
    // A pointer list stores the caller's pointer itself, so the object behind it must outlive the
    // entry.
    if (!self->string_values) {
        *out = const_cast<void *>(value);
        return true;
    }
    *out = DDS_String_dup(static_cast<const char *>(value));
    // A null result means failure only if there was a string to copy.
    return *out != nullptr || value == nullptr;
}

bool valuesEqual(bool stringValues, const void *left, const void *right) {
    // Pointer values are equal by identity. The same test handles strings when one is null: two
    // nulls are equal, a null and a string are not, and strcmp is not reached with a null.
    if (!stringValues || left == nullptr || right == nullptr) {
        return left == right;
    }
    return std::strcmp(static_cast<const char *>(left), static_cast<const char *>(right)) == 0;
}

/* The name after the first occurrence of `prefix`, or the whole name. */
const char *stripPrefix(const char *name, const char *prefix) {
    // With prefix "rs.", the name "rs.depth" yields "depth" and plain "depth" comes back
    // unchanged. The result points into name, so nothing has to be freed.
    const char *found = std::strstr(name, prefix);
    return found != nullptr ? found + std::strlen(prefix) : name;
}

} // namespace

extern "C" {

DDS_Boolean QEL_RoutingServiceProperties_initialize(QEL_RoutingServiceProperties *self) try {
    ROUTERLog_preconditionNull(SUBMODULE, self, return DDS_BOOLEAN_FALSE);
    // Releases nothing, so calling this on a filled list would leak its entries; finalize it
    // first.
    std::memset(self, 0, sizeof(*self));
    // String values are the default. For a list of plain pointers, clear the flag before adding
    // the first entry, otherwise the list would copy and free values as strings.
    self->string_values = DDS_BOOLEAN_TRUE;
    return DDS_BOOLEAN_TRUE;
}
ROUTER_C_BOUNDARY(0)

void QEL_RoutingServiceProperties_finalize(QEL_RoutingServiceProperties *self) try {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    // The flag is kept and the list ends up empty with no array, so it can be filled again.
    for (DDS_Long i = 0; i < self->count; ++i) {
        releaseEntry(&self->properties[i], self->string_values);
    }
    QELOsapiHeap_free(self->properties);
    self->properties = nullptr;
    self->count = 0;
}
ROUTER_C_BOUNDARY()

DDS_Boolean QEL_RoutingServiceProperties_add(QEL_RoutingServiceProperties *self, const char *name,
                                             const void *value) try {
    ROUTERLog_preconditionNull(SUBMODULE, self, return DDS_BOOLEAN_FALSE);
    ROUTERLog_preconditionNull(SUBMODULE, name, return DDS_BOOLEAN_FALSE);
    ROUTERLog_preconditionNull(SUBMODULE, value, return DDS_BOOLEAN_FALSE);

    // The entry is completed before the array is touched, so a failed copy leaves the list as it
    // was.
    QEL_RoutingServiceNameValue entry = {DDS_String_dup(name), nullptr};
    if (entry.name == nullptr || !makeValue(&entry.value, self, value)) {
        releaseEntry(&entry, self->string_values);
        return DDS_BOOLEAN_FALSE;
    }
    // Existing names are not checked, so adding a name twice gives two entries, and the lookups
    // return the first.
    const size_t newCount = static_cast<size_t>(self->count) + 1;
    // The result goes to a separate variable so that a failure does not overwrite the list's
    // pointer to its present array. With count 2, the array grows to 3 slots and the new entry
    // lands in slot 2.
    auto *grown = static_cast<QEL_RoutingServiceNameValue *>(QELOsapiHeap_reallocateArray(
        self->properties, static_cast<size_t>(self->count), newCount, sizeof(entry)));
    if (grown == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_ARRAY_dd,
                            static_cast<int>(newCount), static_cast<int>(sizeof(entry)));
        // The entry is not in the list yet, so finalize would not reach its copies.
        releaseEntry(&entry, self->string_values);
        return DDS_BOOLEAN_FALSE;
    }
    self->properties = grown;
    self->properties[self->count++] = entry;
    return DDS_BOOLEAN_TRUE;
}
ROUTER_C_BOUNDARY(0)

DDS_Boolean QEL_RoutingServiceProperties_from_xml_property_list(
    QEL_RoutingServiceProperties *self, const struct QELXMLUTILSPropertyList *list) try {
    ROUTERLog_preconditionNull(SUBMODULE, self, return DDS_BOOLEAN_FALSE);
    ROUTERLog_preconditionNull(SUBMODULE, list, return DDS_BOOLEAN_FALSE);
    // Stops at the first pair that cannot be added, which includes a pair with a null name or
    // value. Pairs added before it stay in the list for the caller to finalize.
    for (int i = 0; i < list->count; ++i) {
        const QELXMLUTILSProperty &pair = list->properties[i];
        if (!QEL_RoutingServiceProperties_add(self, pair.name, pair.value)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ASSERT_FAILURE_s, "user variable");
            return DDS_BOOLEAN_FALSE;
        }
    }
    return DDS_BOOLEAN_TRUE;
}
ROUTER_C_BOUNDARY(0)

DDS_Boolean QEL_RoutingServiceProperties_assert_w_override(QEL_RoutingServiceProperties *self,
                                                           const char *name, const void *value,
                                                           DDS_Long override_value) try {
    ROUTERLog_preconditionNull(SUBMODULE, self, return DDS_BOOLEAN_FALSE);
    ROUTERLog_preconditionNull(SUBMODULE, name, return DDS_BOOLEAN_FALSE);

    for (DDS_Long i = 0; i < self->count; ++i) {
        QEL_RoutingServiceNameValue *entry = &self->properties[i];
        // Names match here without regard to case. The first match is the one handled, and it
        // keeps the spelling it was added with.
        if (strcasecmp(entry->name, name) != 0) {
            continue;
        }
        // Finding the name already present counts as success even though the given value is not
        // used.
        if (override_value == 0) {
            return DDS_BOOLEAN_TRUE;
        }
        // The new value is made before the old one is freed. A failed copy therefore leaves the
        // entry intact, and value may even point at the string being replaced.
        void *newValue = nullptr;
        if (!makeValue(&newValue, self, value)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_ss, "replace property=", name);
            return DDS_BOOLEAN_FALSE;
        }
        if (self->string_values) {
            DDS_String_free(static_cast<char *>(entry->value));
        }
        entry->value = newValue;
        return DDS_BOOLEAN_TRUE;
    }
    // Reached when no entry has the name, whatever override_value says. Adding refuses a null
    // value, which the replacement above does not.
    if (!QEL_RoutingServiceProperties_add(self, name, value)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_ss, "add property=", name);
        return DDS_BOOLEAN_FALSE;
    }
    return DDS_BOOLEAN_TRUE;
}
ROUTER_C_BOUNDARY(0)

DDS_Boolean QEL_RoutingServiceProperties_assert(QEL_RoutingServiceProperties *self,
                                                const char *name, const void *value) try {
    // Overrides, so an existing entry takes the new value.
    return QEL_RoutingServiceProperties_assert_w_override(self, name, value, 1);
}
ROUTER_C_BOUNDARY(0)

DDS_Boolean QEL_RoutingServiceProperties_addProperty(QEL_RoutingServiceProperties *self,
                                                     const DDS_Property_t *property) try {
    ROUTERLog_preconditionNull(SUBMODULE, property, return DDS_BOOLEAN_FALSE);
    return QEL_RoutingServiceProperties_add(self, property->name, property->value);
}
ROUTER_C_BOUNDARY(0)

QEL_RoutingServiceProperties *
QEL_RoutingServiceProperties_copy(QEL_RoutingServiceProperties *dest,
                                  const QEL_RoutingServiceProperties *source) try {
    ROUTERLog_preconditionNull(SUBMODULE, dest, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, source, return nullptr);
    // Copying a list onto itself has nothing to do, and the steps below would read entries while
    // replacing them.
    if (dest == source) {
        return dest;
    }
    // Comparing against 0 makes any two nonzero flags agree. Mixing the kinds would let dest free
    // pointers it does not own, or store strings it does not copy.
    if ((dest->string_values != 0) != (source->string_values != 0)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                            "cannot copy properties of different value type");
        return nullptr;
    }
    const bool stringValues = source->string_values != 0;

    // Releases the entries that shrinking would cut off, while they can still be reached. With 5
    // entries in dest and 3 in source, slots 3 and 4 are released; if dest is not longer, the loop
    // does nothing.
    for (DDS_Long i = source->count; i < dest->count; ++i) {
        releaseEntry(&dest->properties[i], stringValues);
    }
    // Lowered before the reallocation, so that if it fails dest still counts just its remaining
    // old entries.
    if (source->count < dest->count) {
        dest->count = source->count;
    }
    // Handles the empty source without asking for an array of zero elements. By now dest's count
    // is 0 as well.
    if (source->count == 0) {
        QELOsapiHeap_free(dest->properties);
        dest->properties = nullptr;
        return dest;
    }
    auto *array = static_cast<QEL_RoutingServiceNameValue *>(QELOsapiHeap_reallocateArray(
        dest->properties, static_cast<size_t>(dest->count), static_cast<size_t>(source->count),
        sizeof(QEL_RoutingServiceNameValue)));
    if (array == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_ARRAY_dd,
                            static_cast<int>(source->count),
                            static_cast<int>(sizeof(QEL_RoutingServiceNameValue)));
        return nullptr;
    }
    dest->properties = array;
    /* The new slots are zeroed: count them in now so that finalize releases what a failed copy
     * leaves behind. */
    dest->count = source->count;

    for (DDS_Long i = 0; i < source->count; ++i) {
        QEL_RoutingServiceNameValue *to = &dest->properties[i];
        const QEL_RoutingServiceNameValue *from = &source->properties[i];
        // A null result is ambiguous: it is also what replacing with a null source gives. It is a
        // failure only when there was a string to copy. On that early return dest holds a mix of
        // new and old entries.
        if (DDS_String_replace(&to->name, from->name) == nullptr && from->name != nullptr) {
            return nullptr;
        }
        if (!stringValues) {
            // Both lists now refer to the same object, which neither of them frees.
            to->value = from->value;
        } else if (DDS_String_replace(reinterpret_cast<char **>(&to->value),
                                      static_cast<const char *>(from->value)) == nullptr &&
                   from->value != nullptr) {
            return nullptr;
        }
    }
    return dest;
}
ROUTER_C_BOUNDARY(nullptr)

DDS_Boolean QEL_RoutingServiceProperties_equals(const QEL_RoutingServiceProperties *left,
                                                const QEL_RoutingServiceProperties *right) try {
    ROUTERLog_preconditionNull(SUBMODULE, left, return DDS_BOOLEAN_FALSE);
    ROUTERLog_preconditionNull(SUBMODULE, right, return DDS_BOOLEAN_FALSE);
    // Equal counts let the single pass below suffice: if each left entry takes a different right
    // entry, none is left over on the right.
    if (left->count != right->count || (left->string_values != 0) != (right->string_values != 0)) {
        return DDS_BOOLEAN_FALSE;
    }
    /* Compared as multisets of pairs: every left entry consumes one equal, unused right entry. */
    const bool stringValues = left->string_values != 0;
    // Marks right entries already taken, so duplicates are counted properly. For left {a=1, a=1}
    // and right {a=1, b=2}, the second left entry finds slot 0 used and the lists differ. Order
    // does not matter, and the cost grows with the square of the count.
    std::vector<bool> used(static_cast<size_t>(right->count), false);
    for (DDS_Long i = 0; i < left->count; ++i) {
        const QEL_RoutingServiceNameValue &l = left->properties[i];
        bool matched = false;
        for (DDS_Long j = 0; j < right->count && !matched; ++j) {
            const QEL_RoutingServiceNameValue &r = right->properties[j];
            if (!used[static_cast<size_t>(j)] && std::strcmp(l.name, r.name) == 0 &&
                valuesEqual(stringValues, l.value, r.value)) {
                used[static_cast<size_t>(j)] = true;
                matched = true;
            }
        }
        if (!matched) {
            return DDS_BOOLEAN_FALSE;
        }
    }
    return DDS_BOOLEAN_TRUE;
}
ROUTER_C_BOUNDARY(DDS_BOOLEAN_FALSE)

const char *QEL_RoutingServiceProperties_lookup_property(const QEL_RoutingServiceProperties *self,
                                                         const char *name) try {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    if (name == nullptr) {
        return nullptr;
    }
    for (DDS_Long i = 0; i < self->count; ++i) {
        // Exact, case-sensitive match, and the first one wins. The returned string belongs to the
        // list and is gone once the entry is replaced or the list finalized. The cast to text
        // suits string lists only.
        if (std::strcmp(self->properties[i].name, name) == 0) {
            return static_cast<const char *>(self->properties[i].value);
        }
    }
    return nullptr;
}
ROUTER_C_BOUNDARY(nullptr)

const char *
QEL_RoutingServiceProperties_lookup_property_with_prefix(const QEL_RoutingServiceProperties *self,
                                                         const char *prefix, const char *name) try {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, prefix, return nullptr);
    if (name == nullptr) {
        return nullptr;
    }
    // The prefix is stripped from the wanted name and from each stored name, so either side may
    // carry it or not. With prefix "rs.", asking for "depth" finds "rs.depth" and asking for
    // "rs.depth" finds "depth"; the earliest such entry is returned.
    const char *wanted = stripPrefix(name, prefix);
    for (DDS_Long i = 0; i < self->count; ++i) {
        if (std::strcmp(stripPrefix(self->properties[i].name, prefix), wanted) == 0) {
            return static_cast<const char *>(self->properties[i].value);
        }
    }
    return nullptr;
}
ROUTER_C_BOUNDARY(nullptr)

} // extern "C"
