// QoS resolution through base names and topic filters, the built-in profiles and the getters.
#include "Impl.hpp"

#include "reda/String.h"

#include <cstring>

namespace qel::ddsxml {
namespace {

// Recursion over base names keeps no list of visited objects, so this bound is what ends a cycle.
// Two profiles that name each other recurse until the depth reaches 33 and are then refused, and
// so is an honest chain that gets that deep.
const int kMaxBaseDepth = 32;

// An object without an XML element reads as having no attributes, so callers treat it as having no
// base and no filter.
const char *attribute(const DDS_XMLObject *object, const char *name) {
    return object->element != nullptr ? QELXMLUTILSObject_getAttribute(object->element, name)
                                      : nullptr;
}

// An element without a filter fits any topic. A null topic is matched as an empty string, so "*"
// still accepts it while "Sensor*" does not.
bool filterMatches(const DDS_XMLObject *qosObject, const char *topic) {
    const char *filter = attribute(qosObject, "topic_filter");
    if (filter == nullptr) {
        return true;
    }
    return REDAString_fnmatch(filter, topic != nullptr ? topic : "", 0) == 0;
}

// A base name is "Library::Profile" (or "::Library::Profile"), or a name in the same library.
DDS_XMLObject *lookUpBase(const DDS_XMLObject *from, const char *name) {
    // The search ends at the root, so a base can be found whichever object of the tree it is named
    // from.
    DDS_XMLObject *root = DDS_XMLObject_get_root(from);
    if (std::strstr(name, "::") != nullptr) {
        // The name is looked up as a path from the root, without a leading separator:
        // "::Lib::Prof" becomes "Lib::Prof".
        return DDS_XMLObject_lookup(root, std::strncmp(name, "::", 2) == 0 ? name + 2 : name);
    }
    // An unqualified name is tried in the enclosing libraries from the inside out. Other scopes
    // are passed over, so a QoS element does not find a sibling within its own profile this way.
    // The object found can be of any kind, and callers must check it.
    for (const DDS_XMLObject *scope = from; scope != nullptr; scope = scope->parent) {
        if (scope->kind == ObjKind::Library) {
            if (DDS_XMLObject *found = DDS_XMLObject_get_child(scope, name)) {
                return found;
            }
        }
    }
    // No enclosing library has the name, so it is tried as a path from the root.
    return DDS_XMLObject_lookup(root, name);
}

// Also used when the base exists but has the wrong kind. Callers have just read base_name from the
// same object, so its element is not null here. The fixed false result lets them report and fail
// in one statement.
bool baseNotFound(const DDS_XMLObject *from, const char *name) {
    DDSXML_ERROR(QELXML_LOG_PARSER_BASE_NOT_FOUND_sds, sourceOf(from->element),
                 lineOf(from->element), name);
    return false;
}

// Depth 32 still passes and 33 is the first one refused. The check comes first in both resolve
// functions, before they touch the record.
bool tooDeep(const DDS_XMLObject *from, int depth) {
    if (depth <= kMaxBaseDepth) {
        return false;
    }
    DDSXML_ERROR(QELXML_LOG_PARSER_BASE_CYCLE_s, DDS_XMLObject_get_fully_qualified_name(from));
    return true;
}

} // namespace

// Fills the record with the values this profile gives for one kind of QoS and one topic. It works
// in mutual recursion with resolveQosElement: this function picks the element, that one applies
// the bases and then the element. The record must be of the type that belongs to kind, since it
// travels as a void pointer.
bool resolveProfile(const DDS_XMLObject *profile, QosKind kind, const char *topic, void *record,
                    int depth) {
    if (tooDeep(profile, depth)) {
        return false;
    }
    // The first match wins, so order matters. With a writer element filtered on "A*" followed by
    // one without a filter, topic "Alpha" takes the first and "Beta" the second; in the reverse
    // order the unfiltered one would take both.
    for (DDS_XMLObject *child : profile->children) {
        if (child->kind == ObjKind::Qos && child->qosKind == kind && filterMatches(child, topic)) {
            // The profile's own base is not followed here, because resolveQosElement does that for
            // the chosen element. Following it in both places would apply the base twice.
            return resolveQosElement(child, topic, record, depth + 1);
        }
    }
    // The profile has no fitting element of this kind, so the answer comes wholly from its base.
    if (const char *baseName = attribute(profile, "base_name")) {
        const DDS_XMLObject *base = lookUpBase(profile, baseName);
        if (base == nullptr || base->kind != ObjKind::Profile) {
            return baseNotFound(profile, baseName);
        }
        return resolveProfile(base, kind, topic, record, depth + 1);
    }
    // Neither an element nor a base is a valid outcome: the record keeps what the caller put in
    // it, which for a fresh AnyQos is its initial state.
    return true;
}

// Applies the base chain first and the element's own settings last, so the nearer setting wins.
// For a writer in Generic.StrictReliable.TransientLocal, the call descends from the profile (depth
// 0) to its element (1), Generic.StrictReliable (2), its element (3), Generic.Common (4) and
// Baseline (5). On the way back it sets reliable and keep-all, then transient-local. A failure can
// leave the record partly filled.
bool resolveQosElement(DDS_XMLObject *qosObject, const char *topic, void *record, int depth,
                       bool useCache) {
    if (tooDeep(qosObject, depth)) {
        return false;
    }
    // The topic decides which filtered elements are picked in the bases, so a kept record is
    // reused only for the topic it was resolved with. A null topic fits only a record kept without
    // a topic; it is tested first so that it is not compared as a string.
    if (useCache && qosObject->qos != nullptr &&
        (topic == nullptr ? !qosObject->qosHasTopic
                          : qosObject->qosHasTopic && qosObject->qosTopic == topic)) {
        AnyQos *cached = qosObject->qos.get();
        AnyQos copy(cached->kind);
        // Copy through a temporary: the record is of the same kind as the cache.
        if (!copy.copyFrom(cached->record())) {
            return false;
        }
        // The record arrives untyped, so the kind selects the cast and the copy function. The
        // caller's record must match the element's kind.
        switch (cached->kind) {
        case QosKind::Participant:
            return DDS_DomainParticipantQos_copy(static_cast<DDS_DomainParticipantQos *>(record),
                                                 &copy.participant) == DDS_RETCODE_OK;
        case QosKind::Topic:
            return DDS_TopicQos_copy(static_cast<DDS_TopicQos *>(record), &copy.topic) ==
                   DDS_RETCODE_OK;
        case QosKind::Publisher:
            return DDS_PublisherQos_copy(static_cast<DDS_PublisherQos *>(record),
                                         &copy.publisher) == DDS_RETCODE_OK;
        case QosKind::Subscriber:
            return DDS_SubscriberQos_copy(static_cast<DDS_SubscriberQos *>(record),
                                          &copy.subscriber) == DDS_RETCODE_OK;
        case QosKind::DataWriter:
            return DDS_DataWriterQos_copy(static_cast<DDS_DataWriterQos *>(record), &copy.writer) ==
                   DDS_RETCODE_OK;
        case QosKind::DataReader:
            return DDS_DataReaderQos_copy(static_cast<DDS_DataReaderQos *>(record), &copy.reader) ==
                   DDS_RETCODE_OK;
        case QosKind::None:
            return false;
        }
    }
    // A base_name on the element itself takes the place of the one on its profile; the two are not
    // combined.
    if (const char *baseName = attribute(qosObject, "base_name")) {
        DDS_XMLObject *base = lookUpBase(qosObject, baseName);
        if (base == nullptr) {
            return baseNotFound(qosObject, baseName);
        }
        // A profile as base contributes its element of the same kind that fits the topic, or what
        // its own bases provide.
        if (base->kind == ObjKind::Profile) {
            if (!resolveProfile(base, qosObject->qosKind, topic, record, depth + 1)) {
                return false;
            }
        } else if (base->kind == ObjKind::Qos && base->qosKind == qosObject->qosKind) {
            // An element named directly is used without testing its topic_filter; the filter
            // matters when a profile chooses among its children.
            if (!resolveQosElement(base, topic, record, depth + 1)) {
                return false;
            }
        } else {
            return baseNotFound(qosObject, baseName);
        }
    } else if (qosObject->parent != nullptr && qosObject->parent->kind == ObjKind::Profile) {
        // Without its own base_name, an element inside a profile builds on the profile's base.
        // This is how a derived profile can state just its differences.
        const DDS_XMLObject *profile = qosObject->parent;
        if (const char *profileBase = attribute(profile, "base_name")) {
            const DDS_XMLObject *base = lookUpBase(profile, profileBase);
            if (base == nullptr || base->kind != ObjKind::Profile) {
                return baseNotFound(profile, profileBase);
            }
            if (!resolveProfile(base, qosObject->qosKind, topic, record, depth + 1)) {
                return false;
            }
        }
    }
    // This must come after the base has been applied, or inherited values would overwrite the
    // element's own.
    return applyQosElement(qosObject->element, qosObject->qosKind, record);
}

// The direct base must exist and be a profile. Further up, the walk just measures the length of
// the chain.
bool checkProfileObject(const DDS_XMLObject *profile) {
    if (const char *baseName = attribute(profile, "base_name")) {
        const DDS_XMLObject *base = lookUpBase(profile, baseName);
        if (base == nullptr || base->kind != ObjKind::Profile) {
            return baseNotFound(profile, baseName);
        }
        // Walk the chain once to refuse cycles now rather than at every read.
        int depth = 0;
        // Depth counts profiles here, starting at 0 for the direct base. A profile that names
        // itself stays in this loop until depth 33 and is then refused. The error names the
        // profile under check, not the one reached.
        for (const DDS_XMLObject *at = base; at != nullptr; ++depth) {
            if (tooDeep(profile, depth)) {
                return false;
            }
            const char *next = attribute(at, "base_name");
            at = next != nullptr ? lookUpBase(at, next) : nullptr;
        }
    }
    return true;
}

// A trial run of the full resolution, covering the bases as well as the element's own values. The
// result goes into a scratch record and is dropped, so the object keeps no record from it.
bool checkQosObject(DDS_XMLObject *qosObject) {
    AnyQos scratch(qosObject->qosKind);
    return resolveQosElement(qosObject, attribute(qosObject, "topic_filter"), scratch.record(), 0,
                             false);
}

namespace {

// The record the getters hand out, resolved once for the element's own topic filter.
void *keptQos(DDS_XMLObject *self, QosKind kind) {
    DDSXML_PRECONDITION_NULL(self, return nullptr);
    if (self->kind != ObjKind::Qos || self->qosKind != kind) {
        return nullptr;
    }
    // Resolved on first request. A failure stores nothing, so the next call tries again. After a
    // success the same record is returned each time, and a change made through the pointer is seen
    // by later calls.
    if (self->qos == nullptr) {
        auto record = std::make_unique<AnyQos>(kind);
        const char *topic = attribute(self, "topic_filter");
        if (!resolveQosElement(self, topic, record->record(), 0, false)) {
            return nullptr;
        }
        // The flag tells a missing filter from an empty one, which the stored string alone could
        // not. resolveQosElement compares both when it considers reusing the record.
        self->qosHasTopic = topic != nullptr;
        self->qosTopic = topic != nullptr ? topic : "";
        // Stored last, so a kept record has its topic fields set beside it even if an earlier step
        // throws.
        self->qos = std::move(record);
    }
    return self->qos->record();
}

// Shared body of the getters that take a profile name. Qos, kind and copy must describe the same
// type, because the resolved record is cast from a void pointer. Null arguments, an unknown
// profile and a failed resolution each have their own return code.
template <typename Qos>
DDS_ReturnCode_t getQos(const DDS_XMLObject *root, Qos *qos, const char *profileName,
                        const char *topic, QosKind kind,
                        DDS_ReturnCode_t (*copy)(Qos *, const Qos *)) {
    DDSXML_PRECONDITION_NULL(root, return DDS_RETCODE_BAD_PARAMETER);
    DDSXML_PRECONDITION_NULL(qos, return DDS_RETCODE_BAD_PARAMETER);
    DDSXML_PRECONDITION_NULL(profileName, return DDS_RETCODE_BAD_PARAMETER);
    const DDS_XMLObject *profile = DDS_QosProvider_lookup_profile(root, profileName);
    if (profile == nullptr) {
        DDSXML_ERROR(QELXML_LOG_PARSER_PROFILE_NOT_FOUND_s, profileName);
        return DDS_RETCODE_PRECONDITION_NOT_MET;
    }
    // Resolution works on a local record, so the caller's qos is not touched unless the whole
    // chain succeeds.
    AnyQos resolved(kind);
    if (!resolveProfile(profile, kind, topic, resolved.record(), 0)) {
        return DDS_RETCODE_ERROR;
    }
    return copy(qos, static_cast<const Qos *>(resolved.record()));
}

// Parsed like any other document. Baseline and Generic.Common set nothing, so profiles built on
// them start from the initial record. The base names contain dots but no "::", so they are found
// through the enclosing library.
const char *const kBuiltinProfiles = R"(<dds>
  <qos_library name="BuiltinQosLib">
    <qos_profile name="Baseline"/>
    <qos_profile name="Generic.Common" base_name="Baseline"/>
    <qos_profile name="Generic.BestEffort" base_name="Generic.Common">
      <datawriter_qos><reliability><kind>BEST_EFFORT_RELIABILITY_QOS</kind></reliability></datawriter_qos>
      <datareader_qos><reliability><kind>BEST_EFFORT_RELIABILITY_QOS</kind></reliability></datareader_qos>
    </qos_profile>
    <qos_profile name="Generic.StrictReliable" base_name="Generic.Common">
      <datawriter_qos>
        <reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability>
        <history><kind>KEEP_ALL_HISTORY_QOS</kind></history>
      </datawriter_qos>
      <datareader_qos>
        <reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability>
        <history><kind>KEEP_ALL_HISTORY_QOS</kind></history>
      </datareader_qos>
    </qos_profile>
    <qos_profile name="Generic.KeepLastReliable" base_name="Generic.Common">
      <datawriter_qos>
        <reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability>
        <history><kind>KEEP_LAST_HISTORY_QOS</kind><depth>1</depth></history>
      </datawriter_qos>
      <datareader_qos>
        <reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability>
        <history><kind>KEEP_LAST_HISTORY_QOS</kind><depth>1</depth></history>
      </datareader_qos>
    </qos_profile>
    <qos_profile name="Generic.KeepLastReliable.TransientLocal" base_name="Generic.KeepLastReliable">
      <datawriter_qos><durability><kind>TRANSIENT_LOCAL_DURABILITY_QOS</kind></durability></datawriter_qos>
      <datareader_qos><durability><kind>TRANSIENT_LOCAL_DURABILITY_QOS</kind></durability></datareader_qos>
    </qos_profile>
    <qos_profile name="Generic.StrictReliable.TransientLocal" base_name="Generic.StrictReliable">
      <datawriter_qos><durability><kind>TRANSIENT_LOCAL_DURABILITY_QOS</kind></durability></datawriter_qos>
      <datareader_qos><durability><kind>TRANSIENT_LOCAL_DURABILITY_QOS</kind></durability></datareader_qos>
    </qos_profile>
  </qos_library>
</dds>
)";

// Checks raw elements before or without any object tree, so base names are not followed. It
// descends until it meets a QoS tag and stops at the first failure.
bool checkSubtree(const QELXMLUTILSObject *element) {
    const QosKind kind = qosKindFromTag(QELXMLUTILSObject_getTagName(element));
    if (kind != QosKind::None) {
        // Applying the element to a throwaway record tests its content with the same code that
        // later reads it.
        AnyQos scratch(kind);
        return applyQosElement(element, kind, scratch.record());
    }
    const bool profile = std::strcmp(QELXMLUTILSObject_getTagName(element), "qos_profile") == 0;
    for (const QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChild(element);
         child != nullptr; child = QELXMLUTILSObject_getNextSibling(child)) {
        // Directly inside a qos_profile nothing but QoS tags is accepted. Below other elements an
        // unfamiliar tag is not refused here, merely searched in turn.
        if (profile && qosKindFromTag(QELXMLUTILSObject_getTagName(child)) == QosKind::None) {
            return unknownElement(child, element, qosTags());
        }
        if (!checkSubtree(child)) {
            return false;
        }
    }
    return true;
}

} // namespace
} // namespace qel::ddsxml

using namespace qel::ddsxml;

extern "C" {

DDS_ReturnCode_t DDS_QosProvider_load_builtin_profilesI(DDS_XMLParser *parser,
                                                        DDS_XMLObject **root) try {
    DDSXML_PRECONDITION_NULL(parser, return DDS_RETCODE_BAD_PARAMETER);
    DDSXML_PRECONDITION_NULL(root, return DDS_RETCODE_BAD_PARAMETER);
    return DDS_XMLParser_parse_string(parser, root, kBuiltinProfiles);
}
// The function try block needs a handler, which this macro supplies; its argument is the value
// returned when an exception is caught. This keeps C++ exceptions from crossing the C interface.
QEL_DDSXML_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_XMLObject *DDS_QosProvider_lookup_profile(const DDS_XMLObject *root, const char *profile) try {
    DDSXML_PRECONDITION_NULL(root, return nullptr);
    DDSXML_PRECONDITION_NULL(profile, return nullptr);
    // Any object of the tree will do as root, since the search restarts from the top. Unlike a
    // base name, the profile name is not tried against enclosing libraries, so it has to be a full
    // path.
    DDS_XMLObject *found = DDS_XMLObject_lookup(
        DDS_XMLObject_get_root(root), std::strncmp(profile, "::", 2) == 0 ? profile + 2 : profile);
    // An object of another kind under that name counts as not found.
    return (found != nullptr && found->kind == ObjKind::Profile) ? found : nullptr;
}
QEL_DDSXML_C_BOUNDARY(nullptr)

DDS_ReturnCode_t DDS_QosProvider_get_participant_qos(const DDS_XMLObject *root,
                                                     struct DDS_DomainParticipantQos *qos,
                                                     const char *profile) try {
    // Participants have no topic. With null passed on, a filtered element is chosen only if its
    // pattern accepts an empty string.
    return getQos(root, qos, profile, nullptr, QosKind::Participant, DDS_DomainParticipantQos_copy);
}
QEL_DDSXML_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_QosProvider_get_publisher_qos(const DDS_XMLObject *root,
                                                   struct DDS_PublisherQos *qos,
                                                   const char *profile) try {
    return getQos(root, qos, profile, nullptr, QosKind::Publisher, DDS_PublisherQos_copy);
}
QEL_DDSXML_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_QosProvider_get_subscriber_qos(const DDS_XMLObject *root,
                                                    struct DDS_SubscriberQos *qos,
                                                    const char *profile) try {
    return getQos(root, qos, profile, nullptr, QosKind::Subscriber, DDS_SubscriberQos_copy);
}
QEL_DDSXML_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_QosProvider_get_topic_qos_w_topic_name(const DDS_XMLObject *root,
                                                            struct DDS_TopicQos *qos,
                                                            const char *profile,
                                                            const char *topicName) try {
    // A null topicName is allowed and is matched as an empty string against the filters.
    return getQos(root, qos, profile, topicName, QosKind::Topic, DDS_TopicQos_copy);
}
QEL_DDSXML_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_QosProvider_get_datawriter_qos_w_topic_name(const DDS_XMLObject *root,
                                                                 struct DDS_DataWriterQos *qos,
                                                                 const char *profile,
                                                                 const char *topicName) try {
    return getQos(root, qos, profile, topicName, QosKind::DataWriter, DDS_DataWriterQos_copy);
}
QEL_DDSXML_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_QosProvider_get_datareader_qos_w_topic_name(const DDS_XMLObject *root,
                                                                 struct DDS_DataReaderQos *qos,
                                                                 const char *profile,
                                                                 const char *topicName) try {
    return getQos(root, qos, profile, topicName, QosKind::DataReader, DDS_DataReaderQos_copy);
}
QEL_DDSXML_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

struct DDS_DomainParticipantQos *DDS_XMLParticipantQos_get_dds_qos(DDS_XMLObject *self) try {
    // The record belongs to the object, so the caller must not free it. The result is null if self
    // is of another kind or cannot be resolved.
    return static_cast<DDS_DomainParticipantQos *>(keptQos(self, QosKind::Participant));
}
QEL_DDSXML_C_BOUNDARY(nullptr)

struct DDS_TopicQos *DDS_XMLTopicQos_get_dds_qos(DDS_XMLObject *self) try {
    return static_cast<DDS_TopicQos *>(keptQos(self, QosKind::Topic));
}
QEL_DDSXML_C_BOUNDARY(nullptr)

struct DDS_PublisherQos *DDS_XMLPublisherQos_get_dds_qos(DDS_XMLObject *self) try {
    return static_cast<DDS_PublisherQos *>(keptQos(self, QosKind::Publisher));
}
QEL_DDSXML_C_BOUNDARY(nullptr)

struct DDS_SubscriberQos *DDS_XMLSubscriberQos_get_dds_qos(DDS_XMLObject *self) try {
    return static_cast<DDS_SubscriberQos *>(keptQos(self, QosKind::Subscriber));
}
QEL_DDSXML_C_BOUNDARY(nullptr)

struct DDS_DataWriterQos *DDS_XMLDataWriterQos_get_dds_qos(DDS_XMLObject *self) try {
    return static_cast<DDS_DataWriterQos *>(keptQos(self, QosKind::DataWriter));
}
QEL_DDSXML_C_BOUNDARY(nullptr)

DDS_ReturnCode_t DDS_XMLDataWriterQos_resolve_over(DDS_XMLObject *self,
                                                   struct DDS_DataWriterQos *qos) try {
    DDSXML_PRECONDITION_NULL(self, return DDS_RETCODE_BAD_PARAMETER);
    DDSXML_PRECONDITION_NULL(qos, return DDS_RETCODE_BAD_PARAMETER);
    // The kind must be checked before resolving, because qos is passed on untyped and would
    // otherwise be filled as a different structure.
    if (self->kind != ObjKind::Qos || self->qosKind != QosKind::DataWriter) {
        return DDS_RETCODE_BAD_PARAMETER;
    }
    // The caller's record is worked on directly, without a scratch copy, so a failure part way can
    // leave it changed. The object does not keep the result.
    return resolveQosElement(self, attribute(self, "topic_filter"), qos, 0, false)
               ? DDS_RETCODE_OK
               : DDS_RETCODE_ERROR;
}
QEL_DDSXML_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

struct DDS_DataReaderQos *DDS_XMLDataReaderQos_get_dds_qos(DDS_XMLObject *self) try {
    return static_cast<DDS_DataReaderQos *>(keptQos(self, QosKind::DataReader));
}
QEL_DDSXML_C_BOUNDARY(nullptr)

int DDS_XMLQos_check_elements(const QELXMLUTILSObject *element) try {
    DDSXML_PRECONDITION_NULL(element, return 0);
    // C callers get 1 for accepted and 0 for refused; a null element or a caught exception also
    // gives 0.
    return checkSubtree(element) ? 1 : 0;
}
QEL_DDSXML_C_BOUNDARY(0)

} // extern "C"
