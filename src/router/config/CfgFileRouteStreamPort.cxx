/*
 * Reads one input or output of a route from its XML element and finds the type code behind its
 * registered type name. A record starts with empty names, parse fills them from the element or
 * from defaults, and setUp, which needs those names, then resolves the type through the
 * connections of the configuration or the table of built-in types. On a first setup the resolved
 * type is also handed to the port's transformation, if it has one. The name strings belong to the
 * record, while the type code is only borrowed.
 */
#include "router/config/CfgFileRouteStreamPort.h"

#include "dds/Builtin.h"
#include "router/config/CfgFileAbstractConnection.h"
#include "router/config/CfgFileAbstractRoute.h"
#include "router/config/CfgFileHelpers.h"
#include "router/config/CfgFileKinds.h"
#include "router/config/CfgFileParser.h"
#include "router/config/CfgFileTransformation.h"
#include "router/config/CfgFileXml.h"
#include "router/log/RouterLog.h"
#include "xml/Messages.h"
#include "xml/Utils.h"
#include "xtypes/LazyTypeCode.hpp"
#include "xtypes/TypeCodeBuilder.hpp"
#include "xtypes/TypeCodeFactory.h"

#include <cstring>

#define SUBMODULE ROUTER_SUBMODULE_MASK_CONFIG

using namespace router::config;

namespace {

// Member names, their order and the 16-octet array length are all part of the type, so changing
// one of them describes a different type under the same registered name. The array and the
// sequence share one octet element code.
DDS_TypeCode *buildServiceRequestTypeCode() {
    qel::xtypes::TypeCodeBuilder b;
    const DDS_TypeCode *octet = b.primitive(DDS_TK_OCTET);
    return b.finish(b.structure(ROUTER_BUILTIN_SERVICE_REQUEST_TYPE_NAME,
                                {{"service_id", b.primitive(DDS_TK_LONG), true},
                                 {"instance_id", b.array(octet, 16), true},
                                 {"request_body", b.sequence(octet)}}));
}

/* The built-in names in lookup order, with the type code each stands for. */
struct BuiltinType {
    // Lookups skip an entry whose name is null, since some names come from calls into the type
    // supports.
    const char *name;
    // May be a null pointer, which differs from pointing at DDS_g_tc_null: the first reads as no
    // type code, the second as a type code of the null kind.
    const DDS_TypeCode *code;
};

// Fills the table afresh for each lookup, because several names and codes come from function
// calls. The parameter is a reference to an array of exactly 11 entries, so adding a type means
// changing the size here and in both callers; a mismatch does not compile.
void builtinTypes(BuiltinType (&out)[11]) {
    const DDS_TypeCode *null = &DDS_g_tc_null;
    out[0] = {DDS_ParticipantBuiltinTopicDataTypeSupport_get_type_name(),
              DDS_ParticipantBuiltinTopicData_get_typecode()};
    out[1] = {DDS_PublicationBuiltinTopicDataTypeSupport_get_type_name(),
              DDS_PublicationBuiltinTopicData_get_typecode()};
    out[2] = {DDS_SubscriptionBuiltinTopicDataTypeSupport_get_type_name(),
              DDS_SubscriptionBuiltinTopicData_get_typecode()};
    // These four names are recognized as built in but carry no type code. A port of type
    // "DDS::Octets" thus ends with a null typeCode unless its connection or the type provider
    // supplies one.
    out[3] = {ROUTER_BUILTIN_OCTETS_TYPE_NAME, nullptr};
    out[4] = {ROUTER_BUILTIN_KEYED_OCTETS_TYPE_NAME, nullptr};
    out[5] = {ROUTER_BUILTIN_STRING_TYPE_NAME, nullptr};
    out[6] = {ROUTER_BUILTIN_KEYED_STRING_TYPE_NAME, nullptr};
    // The monitoring names get the null-kind code rather than a null pointer, so
    // ROUTERCfgFileRouteStreamPort_hasTypeCode answers true for a port that resolves to one of
    // them.
    out[7] = {"dds::monitoring::Event", null};
    out[8] = {"dds::monitoring::Periodic", null};
    out[9] = {"dds::monitoring::Logging", null};
    out[10] = {ROUTER_BUILTIN_SERVICE_REQUEST_TYPE_NAME,
               ROUTERCfgFileRouteStreamPort_getServiceRequestTypeCode()};
}

int prepare(struct ROUTERCfgFileRouteStreamPort *self, struct ROUTERCfgFileParser *parser,
            QELXMLUTILSObject *element) {
    if (!ROUTERCfgFileStreamPort_initialize(&self->_parent, parser, element)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "ROUTERCfgFileStreamPort");
        return 0;
    }
    // Both names start as empty strings, not null, because parse looks at their first character to
    // decide whether a default is still needed.
    self->streamName = DDS_String_dup("");
    self->registeredTypeName = DDS_String_dup("");
    return self->streamName != nullptr && self->registeredTypeName != nullptr;
}

// With a live record, self holds the new settings of a port that already exists. The connection is
// then looked up through the live port, while the type name and the parent route still come from
// self.
int setUp(struct ROUTERCfgFileRouteStreamPort *self, struct ROUTERCfgFileRouteStreamPort *live,
          struct ROUTERCfgFileParser *) {
    struct ROUTERCfgFileRouteStreamPort *reference = live != nullptr ? live : self;

    if (!ROUTERCfgFileStreamPort_setUp(&self->_parent,
                                       live != nullptr ? &live->_parent : nullptr)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "setup parent");
        return 0;
    }
    struct ROUTERCfgFileAbstractConnection *xmlConnection =
        ROUTERCfgFileStreamPort_getReferencedConnection(&reference->_parent);
    ROUTERLog_preconditionNull(SUBMODULE, xmlConnection, return 0);
    // The topic route's record starts with its route record, which says where types come from.
    const struct ROUTERCfgFileAbstractRoute *xmlRoute =
        ROUTERCfgFileRouteStreamPort_getParentXmlTopicRoute(self) != nullptr
            ? ROUTERCfgFileAbstractRoute_narrow(
                  QELXMLUTILSObject_getParent(self->_parent.xmlObject))
            : nullptr;
    ROUTERLog_preconditionNull(SUBMODULE, xmlRoute, return 0);

    // The port's own connection is asked first, so a type registered there wins over a built-in
    // type of the same name.
    const DDS_TypeCode *typeCode = ROUTERCfgFileAbstractConnection_lookUpTypeCodeByRegisteredName(
        xmlConnection, self->registeredTypeName);
    if (typeCode == nullptr) {
        // A built-in name ends the search here even when its code is null; the other connections
        // are tried only for names that are not built in.
        if (ROUTERCfgFileRouteStreamPort_isBuiltinType(self->registeredTypeName)) {
            typeCode = ROUTERCfgFileRouteStreamPort_getBuiltinTypeTypeCode(self);
        } else if (xmlRoute->routeTypes) {
            struct ROUTERCfgFileDomainRoute *xmlDomainRoute =
                ROUTERCfgFileStreamPort_getParentXmlDomainRoute(&self->_parent);
            ROUTERLog_preconditionNull(SUBMODULE, xmlDomainRoute, return 0);
            // Walks the connections of the domain route in order and stops at the first that knows
            // the name. If the second of three connections has it, the third is never asked.
            for (struct ROUTERCfgFileAbstractConnection *connection =
                     ROUTERCfgFileDomainRoute_getFirstAbstractConnection(xmlDomainRoute);
                 connection != nullptr && typeCode == nullptr;
                 connection = ROUTERCfgFileDomainRoute_getNextAbstractConnection(xmlDomainRoute,
                                                                                 connection)) {
                typeCode = ROUTERCfgFileAbstractConnection_lookUpTypeCodeByRegisteredName(
                    connection, self->registeredTypeName);
            }
        }
    }
    // A type that was not found is no error: typeCode stays null and setup goes on, so users of
    // the port have to check ROUTERCfgFileRouteStreamPort_hasTypeCode.
    self->typeCode = typeCode;
    // An update ends here, leaving the transformation with the types it received at first setup.
    if (live != nullptr) {
        return 1;
    }

    struct ROUTERCfgFileTransformation *transformation =
        ROUTERCfgFileStreamPort_getXmlTransformation(&self->_parent);
    if (transformation != nullptr) {
        // The port knows its own side of the conversion; setter failures are logged by them.
        if (self->_parent.isInput) {
            ROUTERCfgFileTransformation_setInputRegisteredTypeName(transformation,
                                                                   self->registeredTypeName);
            ROUTERCfgFileTransformation_setInputTypeConnection(transformation,
                                                               self->_parent.xmlConnectionName);
            // The pointer is shared, not copied, and is null when the type was not resolved. The
            // same holds for the output side.
            transformation->inputTypeCode = self->typeCode;
        } else {
            ROUTERCfgFileTransformation_setOutputRegisteredTypeName(transformation,
                                                                    self->registeredTypeName);
            ROUTERCfgFileTransformation_setOutputTypeConnection(transformation,
                                                                self->_parent.xmlConnectionName);
            transformation->outputTypeCode = self->typeCode;
        }
    }
    return 1;
}

// The steps behind the port's life cycle. Copy, parse and finalize are the public functions below,
// so calling them directly or through the table does the same work.
const ConfigurationClass<struct ROUTERCfgFileRouteStreamPort> kRouteStreamPort = {
    .prepare = prepare,
    .copy = ROUTERCfgFileRouteStreamPort_copy,
    .parse = ROUTERCfgFileRouteStreamPort_parse,
    .finalize = ROUTERCfgFileRouteStreamPort_finalize,
    .elementOf =
        [](const struct ROUTERCfgFileRouteStreamPort *self) { return self->_parent.xmlObject; },
    .setUp = setUp,
};

} // namespace

extern "C" {

const DDS_TypeCode *ROUTERCfgFileRouteStreamPort_getServiceRequestTypeCode(void) {
    // The static is constructed on the first call, which the language guards against concurrent
    // first callers. The builder is passed as a function, not called here, so LazyTypeCode decides
    // when it runs.
    static qel::xtypes::LazyTypeCode type;
    return type.get(buildServiceRequestTypeCode);
}

// The functions for creating, initializing, deleting and setting up a port come from these macros
// and the table above, so their port-specific steps are changed in prepare and setUp.
ROUTER_CFG_FILE_DEFINE_LIFE_CYCLE(ROUTERCfgFileRouteStreamPort, kRouteStreamPort)
ROUTER_CFG_FILE_DEFINE_SET_UP(ROUTERCfgFileRouteStreamPort, kRouteStreamPort)

int ROUTERCfgFileRouteStreamPort_parse(struct ROUTERCfgFileRouteStreamPort *self,
                                       const QELXMLUTILSObject *element) {
    // Parsing works on top of what the record already holds: an absent child element keeps an
    // earlier value, and defaults fill only names that are still empty. This lets a record copied
    // from another be parsed again with just the changed elements.
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    if (!ROUTERCfgFileStreamPort_parse(&self->_parent, element)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "parse parent");
        return 0;
    }
    // topic_name wins when both tags are present; stream_name is looked for only in its absence.
    const QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChildWithTag(element, "topic_name");
    if (child == nullptr) {
        child = QELXMLUTILSObject_getFirstChildWithTag(element, "stream_name");
    }
    const char *streamName = nullptr;
    if (child != nullptr) {
        // An element without text may give null here, in which case the replacement below is
        // skipped and the earlier name stays.
        streamName = QELXMLUTILSObject_getText(child);
    } else if (self->streamName[0] == '\0') {
        // Without a name element, the port takes the name of its own element, then that of the
        // parent element. If neither has one, the stream name stays empty.
        streamName = QELXMLUTILSObject_getName(element);
        if (streamName == nullptr) {
            const QELXMLUTILSObject *parent = QELXMLUTILSObject_getParent(element);
            streamName = parent != nullptr ? QELXMLUTILSObject_getName(parent) : nullptr;
        }
    }
    if (streamName != nullptr && DDS_String_replace(&self->streamName, streamName) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy stream name");
        return 0;
    }
    child = QELXMLUTILSObject_getFirstChildWithTag(element, "registered_type_name");
    const char *typeName = nullptr;
    if (child != nullptr) {
        typeName = QELXMLUTILSObject_getText(child);
    } else if (self->registeredTypeName[0] == '\0') {
        // The type name defaults to the stream name, so it must be worked out after it. A first
        // parse with only topic_name "Square" gives both the name "Square"; a later parse with
        // only topic_name "Circle" changes the stream name and leaves the type name "Square".
        typeName = self->streamName;
    }
    if (typeName != nullptr && typeName != self->registeredTypeName &&
        DDS_String_replace(&self->registeredTypeName, typeName) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy registered type name");
        return 0;
    }
    // The QoS lookup is given the stream name, so it has to follow the name handling above.
    if (!ROUTERCfgFileStreamPort_getAndConfigureQos(&self->_parent, self->streamName)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "QoS from profile");
        return 0;
    }
    // Without this element the flag keeps the value it had from the parent record.
    child = QELXMLUTILSObject_getFirstChildWithTag(element, "simple_route_optimization");
    if (child != nullptr &&
        !ROUTERXmlBoolean_getValue(child, &self->_parent.optimizeSimpleRouting)) {
        logParseFailure(child);
        return 0;
    }
    return 1;
}

struct ROUTERCfgFileRouteStreamPort *
ROUTERCfgFileRouteStreamPort_copy(struct ROUTERCfgFileRouteStreamPort *self,
                                  const struct ROUTERCfgFileRouteStreamPort *source) {
    // Copies settings into a record that is already initialized; its element and place in the
    // document stay its own as far as this level is concerned. On failure it returns null, and
    // fields copied before that point keep their new values.
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, source, return nullptr);
    if (ROUTERCfgFileStreamPort_copy(&self->_parent, &source->_parent) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "parent copy");
        return nullptr;
    }
    // A null result is a failure only when there was something to copy; a null source simply
    // leaves the target null.
    if (DDS_String_replace(&self->streamName, source->streamName) == nullptr &&
        source->streamName != nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy stream name");
        return nullptr;
    }
    if (DDS_String_replace(&self->registeredTypeName, source->registeredTypeName) == nullptr &&
        source->registeredTypeName != nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy registered type name");
        return nullptr;
    }
    // Both records now point at the same type code, which neither of them frees.
    self->typeCode = source->typeCode;
    return self;
}

int ROUTERCfgFileRouteStreamPort_update(DDS_Long *updated,
                                        struct ROUTERCfgFileRouteStreamPort *self,
                                        const struct ROUTERCfgFileRouteStreamPort *newCfg) {
    // Applies a new configuration to a live port. At this level only the XML changes: the live
    // stream name, registered type name and type code are left as they are, and updated is passed
    // on for the parent record to set.
    ROUTERLog_preconditionNull(SUBMODULE, updated, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, newCfg, return 0);
    if (!ROUTERCfgFileStreamPort_update(updated, &self->_parent, &newCfg->_parent)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "parent update");
        return 0;
    }
    if (!ROUTERXmlObject_mergeUpdate(self->_parent.xmlObject, newCfg->_parent.xmlObject)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update xml object");
        return 0;
    }
    // Merging can leave children out of the order the tag list gives, so they are sorted after it,
    // not before.
    QELXMLUTILSUtils_sortChildren(self->_parent.xmlObject, ROUTER_XML_STREAM_PORT_TAGS,
                                  ROUTER_XML_STREAM_PORT_TAG_COUNT);
    return 1;
}

void ROUTERCfgFileRouteStreamPort_finalize(struct ROUTERCfgFileRouteStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    // Frees the two owned names before the parent record and clears the pointers so that none is
    // left dangling. The type code is borrowed and must not be freed here.
    DDS_String_free(self->registeredTypeName);
    self->registeredTypeName = nullptr;
    DDS_String_free(self->streamName);
    self->streamName = nullptr;
    ROUTERCfgFileStreamPort_finalize(&self->_parent);
}

struct ROUTERCfgFileTopicRoute *ROUTERCfgFileRouteStreamPort_getParentXmlTopicRoute(
    const struct ROUTERCfgFileRouteStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    // A port whose element has no parent yields null; otherwise the narrowing call decides whether
    // the parent is a topic route.
    const QELXMLUTILSObject *parent = QELXMLUTILSObject_getParent(self->_parent.xmlObject);
    return parent != nullptr ? ROUTERCfgFileTopicRoute_narrow(parent) : nullptr;
}

const char *
ROUTERCfgFileRouteStreamPort_getStreamName(const struct ROUTERCfgFileRouteStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    // The string stays owned by the port, and a later parse, copy or finalize may replace or free
    // it.
    return self->streamName;
}

const char *ROUTERCfgFileRouteStreamPort_getRegisteredTypeName(
    const struct ROUTERCfgFileRouteStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->registeredTypeName;
}

const DDS_TypeCode *
ROUTERCfgFileRouteStreamPort_getTypeCode(const struct ROUTERCfgFileRouteStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->typeCode;
}

DDS_Boolean
ROUTERCfgFileRouteStreamPort_hasTypeCode(const struct ROUTERCfgFileRouteStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return DDS_BOOLEAN_FALSE);
    // Only the pointer is tested, so a port holding DDS_g_tc_null counts as having a type code.
    return self->typeCode != nullptr ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE;
}

struct QEL_RoutingServiceStringSeq *
ROUTERCfgFileRouteStreamPort_getPartition(struct ROUTERCfgFileRouteStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    // Points into the port itself, so changes made through it alter the port's configuration, and
    // it must not outlive the port.
    return &self->_parent.partition;
}

DDS_Boolean ROUTERCfgFileRouteStreamPort_isBuiltinType(const char *typeName) {
    if (typeName == nullptr) {
        return DDS_BOOLEAN_FALSE;
    }
    BuiltinType types[11];
    builtinTypes(types);
    // Names must match exactly, including case and the "::" separators.
    for (const BuiltinType &type : types) {
        if (type.name != nullptr && std::strcmp(type.name, typeName) == 0) {
            return DDS_BOOLEAN_TRUE;
        }
    }
    return DDS_BOOLEAN_FALSE;
}

const DDS_TypeCode *ROUTERCfgFileRouteStreamPort_getBuiltinTypeTypeCode(
    const struct ROUTERCfgFileRouteStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return &DDS_g_tc_null);
    if (self->registeredTypeName == nullptr) {
        return &DDS_g_tc_null;
    }
    // A type provider, when one is set, goes before the table: its non-null answer is returned at
    // once, and null falls through to the built-in entries.
    ROUTERXmlSupport_TypeProviderFnc provider = ROUTERXmlSupport_getTypeProviderFnc();
    if (provider != nullptr) {
        const DDS_TypeCode *provided = provider(self->streamName);
        if (provided != nullptr) {
            return provided;
        }
    }
    BuiltinType types[11];
    builtinTypes(types);
    for (const BuiltinType &type : types) {
        if (type.name != nullptr && std::strcmp(type.name, self->registeredTypeName) == 0) {
            // Can return a null pointer for the octets and string names, unlike the paths for an
            // unknown or missing name, which return DDS_g_tc_null.
            return type.code;
        }
    }
    return &DDS_g_tc_null;
}

} // extern "C"
