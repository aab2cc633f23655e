/*
 * Builds real stream ports for tests without letting an engine route own them. Service S is
 * started with the in-memory adapter and supplies the connection, session and context, while
 * service P only supplies the parsed route and port elements. setUpPorts must run first: it wires
 * the fixture's own route object to both services, and the functions that create ports and update
 * copies rely on that state. Each port is created from its element in P, linked into the route's
 * inline list and remembered in a vector, which TearDown empties before the services go.
 */
#include "StreamPortTestSupport.hpp"

#include "router/config/CfgFileAbstractConnection.h"
#include "router/config/CfgFileParser.h"
#include "router/config/CfgFileService.h"
#include "router/config/CfgFileTopicRoute.h"
#include "router/service/DomainRoute.h"
#include "router/service/PluginManager.h"
#include "xml/Object.h"

#include <algorithm>

namespace qel::router::testing {
namespace {

// The names here must agree with setUpPorts: it attaches the adapter as "test.memory" and looks up
// domain route "D", connection "C1" and session "S1".
const char *kServiceXml = "<dds><routing_service name=\"S\"><domain_route name=\"D\">"
                          "<connection name=\"C1\" plugin_name=\"test.memory\"/>"
                          "<session name=\"S1\"/></domain_route></routing_service></dds>";

// listenerData is the address of notified_, as set in newInput. An input is appended on every
// call, so one notified twice appears twice and tests can count notifications as well as identify
// the input.
void onDataAvailable(void *listenerData, ROUTERStreamReader *input) {
    static_cast<std::vector<void *> *>(listenerData)->push_back(input);
}

} // namespace

// The ASSERT macros return from this function only, so after a fatal failure the calling test
// continues unless it checks for one itself. TearDown still runs and copes with a partial setup,
// because its loops do nothing while the vectors are empty.
void StreamPortTest::setUpPorts(const std::string &ports) {
    service_ = create(kServiceXml, "S");
    ASSERT_NE(service_, nullptr) << log_.text();
    // C1 names its plug-in "test.memory", so the adapter is attached under exactly that name
    // before the service starts. The table belongs to the fixture member adapter_.
    ASSERT_TRUE(ROUTERService_attachAdapterPlugin(
        service_, reinterpret_cast<ROUTERPluginInstance *>(adapter_.table()), "test.memory"));
    ROUTERPlugin *plugin = ROUTERPlugin_newStatic(
        nullptr, reinterpret_cast<ROUTERPluginInstance *>(transformation_.table()), "T::X",
        &service_->context);
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(ROUTERPluginManager_addPlugin(service_->context.pluginLoader, plugin));
    ASSERT_TRUE(ROUTERService_start(service_)) << log_.text();
    session_ = ROUTERService_findSession(service_, "D", "S1");
    ASSERT_NE(session_, nullptr);
    ROUTERConnection *connection =
        ROUTERDomainRoute_findConnection(ROUTERService_findDomainRoute(service_, "D"), "C1");
    ASSERT_NE(connection, nullptr);

    // The transformation plug-in is declared for the configuration's sake; S registered it.
    ports_ = create("<dds><plugin_library name=\"T\"><transformation_plugin name=\"X\">"
                    "<dll>none</dll><create_function>none</create_function>"
                    "</transformation_plugin></plugin_library>"
                    "<routing_service name=\"P\"><domain_route name=\"D\">"
                    "<connection name=\"C1\" plugin_name=\"test.memory\"/>"
                    "<session name=\"S1\"><route name=\"R\">" +
                        ports + "</route></session></domain_route></routing_service></dds>",
                    "P");
    ASSERT_NE(ports_, nullptr) << log_.text();

    // The route borrows the session and context of S, so S must outlive every port made over it.
    // Handle and route point at each other, and the names are fixture arrays, so these pointers
    // stay valid for the whole test.
    route_._session = session_;
    route_._context = &service_->context;
    route_._resourceId = routeResource_;
    route_._route = &handle_;
    route_._processor = &processor_;
    processor_._pluginName = processorName_;
    handle_._topicRoute = &route_;
    ROUTERServiceContext_initializeEnvironment(&service_->context, &handle_._env);
    // newInput and newOutput append to these lists, so both must be initialised before the first
    // port is made.
    REDAInlineList_init(&route_._inputList);
    REDAInlineList_init(&route_._outputList);
    QELXMLUTILSObject *routeElement =
        QELXMLUTILSObject_lookUp(ports_->xmlService->xmlObject, "::P::D::S1::R");
    ASSERT_NE(routeElement, nullptr);
    ROUTERCfgFileTopicRoute *routeCfg = ROUTERCfgFileTopicRoute_narrow(routeElement);
    ASSERT_NE(routeCfg, nullptr);
    // P is never started, so its elements have no engine objects behind them. The route element is
    // given the test's route here, and the connection element gets the live C1 of S below.
    routeCfg->_parent.object = &route_;
    // Children that are not stream ports narrow to null and are skipped. The loop stops at the
    // first port because P declares a single connection, so setting the object through one
    // reference serves the other ports that name C1.
    for (QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChild(routeElement);
         child != nullptr; child = QELXMLUTILSObject_getNextSibling(child)) {
        ROUTERCfgFileStreamPort *port = ROUTERCfgFileStreamPort_narrow(child);
        if (port != nullptr) {
            ROUTERCfgFileStreamPort_getReferencedConnection(port)->object = connection;
            break;
        }
    }
}

// Each delete call also erases the entry from its vector, which is what ends the loops; taking the
// last element first removes ports in reverse order of creation. The base teardown comes last
// because ports use the context of S and copies are deleted through the XML support of P.
void StreamPortTest::TearDown() {
    while (!inputs_.empty()) {
        deleteInput(inputs_.back());
    }
    while (!outputs_.empty()) {
        deleteOutput(outputs_.back());
    }
    deleteCopies();
    ServiceTest::TearDown();
}

// The name is appended to the route's path, so "in" looks up "::P::D::S1::R::in". An unknown name
// gives null.
ROUTERCfgFileRouteStreamPort *StreamPortTest::portCfg(const char *name) {
    QELXMLUTILSObject *element = QELXMLUTILSObject_lookUp(
        ports_->xmlService->xmlObject, (std::string("::P::D::S1::R::") + name).c_str());
    return element != nullptr ? reinterpret_cast<ROUTERCfgFileRouteStreamPort *>(
                                    ROUTERCfgFileStreamPort_narrow(element))
                              : nullptr;
}

void StreamPortTest::deleteCopies() {
    for (QELXMLUTILSObject *copy : copies_) {
        ROUTERCfgFileParser_deleteEntity(ports_->xmlSupport, copy);
    }
    copies_.clear();
}

// The returned pointer is only a narrowed view of the element kept in copies_, so callers must not
// delete it, and a pointer from an earlier call is dead after this one. The result is null when
// the element does not exist or the snippet cannot be parsed; the previous copy is gone even then.
ROUTERCfgFileRouteStreamPort *StreamPortTest::updateCopy(const char *name,
                                                         const std::string &snippet) {
    deleteCopies(); // one copy beside the live element at a time
    QELXMLUTILSObject *live = QELXMLUTILSObject_lookUp(
        ports_->xmlService->xmlObject,
        (std::string("::P::D::S1::R::") + name).c_str());
    QELXMLUTILSObject *copy =
        live != nullptr ? ROUTERCfgFileParser_parseUpdate(ports_->xmlSupport, live, snippet.c_str())
                        : nullptr;
    if (copy == nullptr) {
        return nullptr;
    }
    copies_.push_back(copy);
    return reinterpret_cast<ROUTERCfgFileRouteStreamPort *>(ROUTERCfgFileStreamPort_narrow(copy));
}

// A failed creation returns null and leaves the list and the vector untouched, so tests can check
// for refusal without cleaning up.
ROUTERStreamReader *StreamPortTest::newInput(const char *name) {
    const ROUTERStreamReaderListener listener = {&notified_, onDataAvailable};
    ROUTERStreamReader *input = ROUTERStreamReader_new(portCfg(name), &route_, &service_->context,
                                                       &listener, service_->context.pluginLoader);
    if (input != nullptr) {
        REDAInlineList_addNodeToBackEA(&route_._inputList, &input->parent._node);
        inputs_.push_back(input);
    }
    return input;
}

// Works like newInput but passes no listener, so outputs never add to notified_.
ROUTERStreamWriter *StreamPortTest::newOutput(const char *name) {
    ROUTERStreamWriter *output = ROUTERStreamWriter_new(portCfg(name), &route_, &service_->context,
                                                        nullptr, service_->context.pluginLoader);
    if (output != nullptr) {
        REDAInlineList_addNodeToBackEA(&route_._outputList, &output->parent._node);
        outputs_.push_back(output);
    }
    return output;
}

// The input must come from newInput and not have been deleted yet, since erase needs an element
// that find has located. The list node lies inside the port, so it is unlinked before the port is
// destroyed.
void StreamPortTest::deleteInput(ROUTERStreamReader *input) {
    REDAInlineList_removeNodeEA(&route_._inputList, &input->parent._node);
    inputs_.erase(std::find(inputs_.begin(), inputs_.end(), input));
    ROUTERStreamReader_delete(input);
}

void StreamPortTest::deleteOutput(ROUTERStreamWriter *output) {
    REDAInlineList_removeNodeEA(&route_._outputList, &output->parent._node);
    outputs_.erase(std::find(outputs_.begin(), outputs_.end(), output));
    ROUTERStreamWriter_delete(output);
}

// The casts are needed because the information structure has non-const fields. The structure lives
// on the stack for the duration of this call, and the result of the engine call is passed on
// unchanged.
int StreamPortTest::giveType(ROUTERStreamPort *port, const char *typeName,
                             const DDS_TypeCode *type) {
    QEL_RoutingServiceTypeInfo info = {const_cast<char *>(typeName), DDS_BOOLEAN_TRUE, 0,
                                       const_cast<DDS_TypeCode *>(type)};
    return ROUTERStreamPort_provideTypeInformation(port, &info, "C1", 0, 0);
}

// The caller owns the result and releases it with deleteType. For example, shapeType("A", 64, "z")
// yields a final struct A with key member color, a string of bound 64, as id 0, then long z as id
// 1 and long y as id 2. A non-null xType replaces the long type of the second member.
DDS_TypeCode *shapeType(const char *name, DDS_UnsignedLong colorBound, const char *xName,
                        const DDS_TypeCode *xType) {
    DDS_TypeCodeFactory *factory = DDS_TypeCodeFactory_get_instance();
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_TypeCode *type =
        DDS_TypeCodeFactory_create_struct_tc(factory, name, DDS_FINAL_EXTENSIBILITY, nullptr, &ex);
    DDS_TypeCode *color = DDS_TypeCodeFactory_create_string_tc(factory, colorBound, &ex);
    DDS_TypeCode_add_member(type, "color", 0, color, DDS_TYPECODE_KEY_MEMBER, &ex);
    DDS_TypeCode_add_member(type, xName, 1, xType != nullptr ? xType : &DDS_g_tc_long,
                            DDS_TYPECODE_NONKEY_MEMBER, &ex);
    DDS_TypeCode_add_member(type, "y", 2, &DDS_g_tc_long, DDS_TYPECODE_NONKEY_MEMBER, &ex);
    // The string type code was created only to describe the member and is released here; the
    // built-in long type is shared and must not be deleted.
    DDS_TypeCodeFactory_delete_tc(factory, color, &ex);
    return ex == DDS_NO_EXCEPTION_CODE ? type : nullptr;
}

void deleteType(DDS_TypeCode *type) {
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_TypeCodeFactory_delete_tc(DDS_TypeCodeFactory_get_instance(), type, &ex);
}

} // namespace qel::router::testing
