// The functions processors call on their route, its inputs and its outputs.
#include "router/service/RoutingServiceRoute.h"

#include <cstdio>
#include <cstring>

#include "osapi/Heap.h"
#include "osapi/ObjectLifeCycle.hpp"
#include "router/config/CfgFileRouteStreamPort.h"
#include "router/config/ProductInfo.h"
#include "router/ddsAdapter/DdsStreamReader.h"
#include "router/ddsAdapter/DdsStreamWriter.h"
#include "router/log/RouterLog.h"
#include "router/service/Connection.h"
#include "router/service/EntityReport.h"
#include "router/service/ServiceContext.h"
#include "router/service/Session.h"
#include "router/service/StreamReader.h"
#include "router/service/StreamWriter.h"
#include "router/service/TopicRoute.h"

namespace {

constexpr unsigned SUBMODULE = ROUTER_SUBMODULE_MASK_SERVICE;

// The argument is stringized, so the log names the parameter that was null. The macro returns from
// the calling function itself, and void functions leave `result` empty, which makes the statement
// a plain return. The do-while wrapper makes a use behave as one statement, also under an if
// without braces.
#define ROUTER_API_CHECK(arg, result)                                                              \
    do {                                                                                           \
        if ((arg) == nullptr) {                                                                    \
            ROUTERLog_exception(SUBMODULE, QEL_LOG_BAD_PARAMETER_s, #arg);                         \
            return result;                                                                         \
        }                                                                                          \
    } while (0)

/* Checks the route environment after a port call: logs `failure` with the port's name and the
 * message, and on a fatal error logs `fatal`, saying which service shuts down, and shuts it
 * down. Inputs and outputs share the rule. */
DDS_Boolean checkPortCall(QEL_RoutingServiceEnvironment *env, ROUTERTopicRoute *route,
                          const char *failure, const char *portName, const char *fatal) {
    // The environment is the only failure channel here: port calls are judged by what they left in
    // it, not by a return value. That is why each caller clears it first, as an old error would
    // otherwise fail a call that succeeded.
    if (!QEL_RoutingServiceEnvironment_error_occurred(env)) {
        return DDS_BOOLEAN_TRUE;
    }
    // Sized for a message of maximum length plus 256 bytes for the fixed words and the port's
    // name. A longer port name makes snprintf cut the text at the end instead of overrunning the
    // buffer.
    char text[QEL_ROUTING_SERVICE_ERROR_MESSAGE_MAX + 256];
    // `failure` is used as the format, so it must hold exactly two %s, the port's name first and
    // the message second. "Error taking samples from input %s: %s" with port in1 and message
    // timeout gives "Error taking samples from input in1: timeout".
    std::snprintf(text, sizeof(text), failure, portName,
                  QEL_RoutingServiceEnvironment_get_error_message(env));
    ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, text);
    // An error with any other code ends with the log line above: the call fails, but the service
    // goes on and the processor may try again.
    if (env->error.error_code == QEL_ROUTING_SERVICE_ERROR_CODE_FATAL) {
        char shutdown[256];
        std::snprintf(shutdown, sizeof(shutdown), "%s, the %s will shut down", fatal,
                      ROUTERProductInfo_getLogProductName());
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, shutdown);
        // Without a route or a context there is no hook to reach, so the fatal error is then only
        // logged.
        if (route != nullptr && route->_context != nullptr) {
            ROUTERServiceContext_invokeShutdownHook(route->_context);
        }
    }
    // The error stays in the environment after this return, so it can still be inspected until the
    // next port call on the route clears it.
    return DDS_BOOLEAN_FALSE;
}

// Gets from the port back to its route without a pointer of its own. The port's _env points at the
// environment inside the route handle, and since _env is the handle's first member, both have the
// same address. Moving _env within QEL_RoutingServiceRoute, or giving a port an environment that
// is not part of a route handle, would make this cast yield garbage.
ROUTERTopicRoute *routeOfInput(QEL_RoutingServiceInput *self) {
    return reinterpret_cast<QEL_RoutingServiceRoute *>(self->_env)->_topicRoute;
}

// Relies on the same layout as routeOfInput: the environment must be the first member of the route
// handle.
ROUTERTopicRoute *routeOfOutput(QEL_RoutingServiceOutput *self) {
    return reinterpret_cast<QEL_RoutingServiceRoute *>(self->_env)->_topicRoute;
}

// Names belong to the stream port that reader and writer both contain as `parent`, so one accessor
// serves either side.
const char *inputName(QEL_RoutingServiceInput *self) {
    return ROUTERStreamPort_getName(&self->_impl->parent);
}

const char *outputName(QEL_RoutingServiceOutput *self) {
    return ROUTERStreamPort_getName(&self->_impl->parent);
}

// Shared body of the four read and take functions. `take` is 1 to take and 0 to read, and a null
// selector stands for the variants without one. The results go straight into the fields of
// `loaned`, and the caller gives them back later through QEL_RoutingServiceInput_return_loan.
DDS_Boolean readOrTake(QEL_RoutingServiceInput *self, QEL_RoutingServiceLoanedSamples *loaned,
                       int take, const QEL_RoutingServiceSelectorState *selector,
                       const char *failure, const char *fatal) {
    // All ports of the route write to this one environment, so port calls of the same route must
    // not overlap: a second call would clear or replace the error of the first before it is
    // checked.
    QEL_RoutingServiceEnvironment_clear_error(self->_env);
    ROUTERStreamReader_readOrTakeI(self->_impl, &loaned->data_array, &loaned->info_array,
                                   &loaned->length, take, selector, self->_env);
    return checkPortCall(self->_env, routeOfInput(self), failure, inputName(self), fatal);
}

// Shared body of the three write functions. `length` goes in as the number of samples and comes
// out as whatever the stream writer returned; it is overwritten before the error check, so it
// changes on failure as well.
DDS_Boolean write(QEL_RoutingServiceOutput *self, const QEL_RoutingServiceSample *samples,
                  const QEL_RoutingServiceSampleInfo *infos, int *length,
                  const QEL_RoutingServiceWriteParams *params, const char *failure) {
    QEL_RoutingServiceEnvironment_clear_error(self->_env);
    *length = ROUTERStreamWriter_write(self->_impl, samples, infos, *length, params, self->_env);
    // Outputs shut the service down on a fatal adapter error just as inputs do.
    return checkPortCall(self->_env, routeOfOutput(self), failure, outputName(self),
                         "Fatal error writing samples");
}

// The index of a port in its array, or -1.
template <typename Port> int indexOf(Port *const *array, int length, const Port *port) {
    // Compares addresses, not names, so ports with equal names are still told apart. The scan is
    // linear, which makes each step of a get_next loop cost up to the number of ports on that
    // side.
    for (int i = 0; i < length; ++i) {
        if (array[i] == port) {
            return i;
        }
    }
    return -1;
}

// The first enabled input after index `after` (-1: from the start).
QEL_RoutingServiceInput *nextEnabledInput(QEL_RoutingServiceRoute *self, int after) {
    // The scan starts one past `after`. With inputs enabled, disabled, enabled, -1 gives index 0,
    // 0 gives index 2 and 2 gives null. The enabled state is read afresh on each call, so a loop
    // sees ports that were enabled or disabled while it runs.
    for (int i = after + 1; i < self->_inputArrayLength; ++i) {
        if (ROUTERStreamReader_isEnabled(self->_inputArray[i])) {
            // The handle is embedded in the stream reader, so its address depends on the port and
            // not on the array; refilling the array does not move it.
            return &self->_inputArray[i]->_inputImpl;
        }
    }
    return nullptr;
}

// Output side of nextEnabledInput, with the same start rule: -1 begins at index 0, and null marks
// the end.
QEL_RoutingServiceOutput *nextEnabledOutput(QEL_RoutingServiceRoute *self, int after) {
    for (int i = after + 1; i < self->_outputArrayLength; ++i) {
        if (ROUTERStreamWriter_isEnabled(self->_outputArray[i])) {
            return &self->_outputArray[i]->_outputImpl;
        }
    }
    return nullptr;
}

// (Re)fills one port array from the route's list of that side.
template <typename Port> int setUpArray(Port ***array, int *length, const REDAInlineList *list) {
    // The list must not change between this count and the walk below, because the walk writes one
    // slot per port found and trusts that there are no more than `count`.
    const int count = REDAInlineList_getSize(list);
    Port **slots = nullptr;
    // An empty list needs no allocation: slots stays null, the walk below does nothing, and the
    // route ends up with a null array of length 0.
    if (count > 0) {
        slots = static_cast<Port **>(
            QELOsapiHeap_allocateArray(static_cast<size_t>(count), sizeof(Port *)));
        // The old array has not been touched yet, so a failed allocation leaves the route with its
        // previous ports and length.
        if (slots == nullptr) {
            char text[128];
            std::snprintf(text, sizeof(text), "port array (count = %d, slot size = %zu)", count,
                          sizeof(Port *));
            ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ALLOCATE_TEMPLATE, text);
            return 0;
        }
    }
    int i = 0;
    for (ROUTERStreamPort *port = ROUTERTopicRoute_getFirstStreamPort(list); port != nullptr;
         port = ROUTERStreamPort_getNext(port)) {
        // The list links the ports through their common ROUTERStreamPort part. The cast to the
        // full reader or writer holds only while that part sits at the start of the type and the
        // list contains ports of the matching side, so input and output lists must not be swapped.
        slots[i++] = reinterpret_cast<Port *>(port);
    }
    // Released only once the replacement is complete. On the first set-up the array is still null
    // from QEL_RoutingServiceRoute_initialize. Only the slots are freed; the ports they point to
    // stay alive.
    QELOsapiHeap_free(*array);
    *array = slots;
    *length = count;
    return 1;
}

// The adapter call of a content query or stream request on an enabled input, inside the input's
// activity context. A missing operation leaves `missing` (with the function's name) in the
// environment without a log line; 0 then.
template <typename Call>
DDS_Boolean callReader(QEL_RoutingServiceInput *self, const char *function, bool available,
                       const char *missing, const char *failure, const char *fatal, Call call) {
    // The condition names the violation: a disabled input is turned away here, before the adapter
    // is touched and before the environment is cleared.
    ROUTERLog_precondition(SUBMODULE, !ROUTERStreamReader_isEnabled(self->_impl),
                           return DDS_BOOLEAN_FALSE);
    ROUTERTopicRoute *route = routeOfInput(self);
    // The scope object lives until the function returns, so the adapter call and the logging in
    // checkPortCall both happen inside the input's activity context.
    qel::router::EntityActivity scope(route->_context, self->_impl->parent._resourceId,
                                      ROUTERStreamPort_getFullyQualifiedName(&self->_impl->parent),
                                      nullptr);
    // Must come before the test below, since set_error records the missing operation in the same
    // environment and a later clear would wipe it.
    QEL_RoutingServiceEnvironment_clear_error(self->_env);
    // The caller works out `available` from the reader and its function pointer. Testing it here
    // keeps `call` from going through a null reader or a null operation.
    if (!available) {
        QEL_RoutingServiceEnvironment_set_error(self->_env, missing, function);
        return DDS_BOOLEAN_FALSE;
    }
    // `call` has no result of its own: the lambdas store what they need in captured variables and
    // report errors through the environment, which the next line checks.
    call(ROUTERStreamReader_getStreamReader(self->_impl));
    return checkPortCall(self->_env, route, failure, inputName(self), fatal);
}

// A port without a connection yields null instead of being dereferenced, so callers can ask at any
// time and must expect null.
QEL_RoutingServiceConnectionExt *connectionAdapterOf(const ROUTERStreamPort *port) {
    ROUTERConnection *connection = ROUTERStreamPort_getConnection(port);
    return connection != nullptr ? connection->connectionAdapter : nullptr;
}

// A port of the DDS adapter whose adapter entity exists; anything else is logged for `function`.
bool isDdsPortWith(const ROUTERStreamPort *port, const void *adapterEntity, const char *function,
                   const char *otherwise) {
    // The three conditions are tested in this order because the DDS test reads inside cfg. A true
    // result also guarantees that adapterEntity is not null, and the get_dds functions depend on
    // that when they dereference the adapter entity right afterwards.
    const ROUTERCfgFileRouteStreamPort *cfg = ROUTERStreamPort_getConfiguration(port);
    if (cfg == nullptr || !ROUTERCfgFileStreamPort_isDds(&cfg->_parent) ||
        adapterEntity == nullptr) {
        ROUTERLog_exception(SUBMODULE, ROUTER_LOG_ROUTE_API_FAILURE_ss, function, otherwise);
        return false;
    }
    return true;
}

QEL_RoutingServiceStreamReaderExt *readerOf(QEL_RoutingServiceInput *self) {
    return ROUTERStreamReader_getStreamReader(self->_impl);
}

} // namespace

extern "C" {

/* ---- Route handle -----------------------------------------------------------------------------
 */

QEL_RoutingServiceRoute *QEL_RoutingServiceRoute_new(struct ROUTERTopicRoute *topicRoute) try {
    // Allocation and set-up are joined here: the new handle goes through
    // QEL_RoutingServiceRoute_initialize with topicRoute. Its port arrays are still empty until
    // QEL_RoutingServiceRoute_setUpStreamPorts runs.
    return qel::osapi::newObject(ROUTERLog_path(SUBMODULE), "QEL_RoutingServiceRoute",
                                 QEL_RoutingServiceRoute_initialize, topicRoute);
}
// Completes the function's try block with its handler, so that C++ exceptions do not travel into C
// callers. The argument is the failure value for the return type: nullptr for pointers, 0 for int
// and DDS_Boolean, nothing for void.
ROUTER_C_BOUNDARY(nullptr)

int QEL_RoutingServiceRoute_initialize(QEL_RoutingServiceRoute *self,
                                       struct ROUTERTopicRoute *topicRoute) try {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, topicRoute, return 0);
    *self = QEL_RoutingServiceRoute{};
    // The handle only refers to the route and does not own it: finalize leaves it alone. The reset
    // above has set both arrays to null, so initializing a handle that already has arrays would
    // lose them; finalize it first.
    self->_topicRoute = topicRoute;
    // Has to follow the reset above, which would otherwise wipe the prepared environment.
    ROUTERServiceContext_initializeEnvironment(topicRoute->_context, &self->_env);
    return 1;
}
ROUTER_C_BOUNDARY(0)

int QEL_RoutingServiceRoute_setUpStreamPorts(QEL_RoutingServiceRoute *self) try {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, self->_topicRoute, return 0);
    // Inputs go first, and the outputs are attempted only if the inputs succeeded. When the output
    // side fails, the inputs have already been replaced, so a result of 0 can mean that just one
    // side was refreshed. Calling again is allowed, since each side replaces its old array.
    return setUpArray(&self->_inputArray, &self->_inputArrayLength,
                      &self->_topicRoute->_inputList) &&
           setUpArray(&self->_outputArray, &self->_outputArrayLength,
                      &self->_topicRoute->_outputList);
}
ROUTER_C_BOUNDARY(0)

void QEL_RoutingServiceRoute_finalize(QEL_RoutingServiceRoute *self) try {
    if (self == nullptr) {
        return;
    }
    // Frees just the two pointer arrays. The ports and the handles embedded in them are not
    // released here.
    QELOsapiHeap_free(self->_inputArray);
    QELOsapiHeap_free(self->_outputArray);
    // With null arrays and zero lengths, a second finalize frees nothing twice, and lookups on the
    // handle find no ports.
    self->_inputArray = nullptr;
    self->_outputArray = nullptr;
    self->_inputArrayLength = 0;
    self->_outputArrayLength = 0;
}
ROUTER_C_BOUNDARY()

void QEL_RoutingServiceRoute_delete(QEL_RoutingServiceRoute *self) try {
    qel::osapi::deleteObjectIfAny(self, QEL_RoutingServiceRoute_finalize);
}
ROUTER_C_BOUNDARY()

/* ---- Route ------------------------------------------------------------------------------------
 */

int QEL_RoutingServiceRoute_get_input_count(QEL_RoutingServiceRoute *self) try {
    ROUTER_API_CHECK(self, 0);
    // Counts disabled inputs as well, so it is the upper bound for indexes and not the number of
    // inputs that get_first_input and get_next_input visit. With three inputs of which one is
    // disabled it returns 3, while the iteration yields two.
    return self->_inputArrayLength;
}
ROUTER_C_BOUNDARY(0)

int QEL_RoutingServiceRoute_get_output_count(QEL_RoutingServiceRoute *self) try {
    ROUTER_API_CHECK(self, 0);
    return self->_outputArrayLength;
}
ROUTER_C_BOUNDARY(0)

DDS_Boolean QEL_RoutingServiceRoute_is_input_enabled(QEL_RoutingServiceRoute *self, int index) try {
    ROUTER_API_CHECK(self, DDS_BOOLEAN_FALSE);
    // Valid indexes run from 0 to length - 1: with two inputs, 0 and 1 pass, while -1 and 2 are
    // logged and answered with false. The caller cannot tell a bad index from a disabled input by
    // the result alone.
    if (index < 0 || index >= self->_inputArrayLength) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INVALID_s, "index");
        return DDS_BOOLEAN_FALSE;
    }
    return ROUTERStreamReader_isEnabled(self->_inputArray[index]) ? 1 : 0;
}
ROUTER_C_BOUNDARY(0)

DDS_Boolean QEL_RoutingServiceRoute_is_output_enabled(QEL_RoutingServiceRoute *self,
                                                      int index) try {
    ROUTER_API_CHECK(self, DDS_BOOLEAN_FALSE);
    // Same range rule as for inputs, checked before the array is read. On a route without outputs
    // every index is rejected.
    if (index < 0 || index >= self->_outputArrayLength) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INVALID_s, "index");
        return DDS_BOOLEAN_FALSE;
    }
    return ROUTERStreamWriter_isEnabled(self->_outputArray[index]) ? 1 : 0;
}
ROUTER_C_BOUNDARY(0)

QEL_RoutingServiceInput *QEL_RoutingServiceRoute_get_input_at(QEL_RoutingServiceRoute *self,
                                                              int index) try {
    // This one test covers a null route, an index out of range and a disabled input. The first two
    // are logged by the function called; a disabled input gives null without a log line.
    if (!QEL_RoutingServiceRoute_is_input_enabled(self, index)) {
        return nullptr;
    }
    return &self->_inputArray[index]->_inputImpl;
}
ROUTER_C_BOUNDARY(nullptr)

QEL_RoutingServiceOutput *QEL_RoutingServiceRoute_get_output_at(QEL_RoutingServiceRoute *self,
                                                                int index) try {
    // Leaves the null, range and enabled tests to QEL_RoutingServiceRoute_is_output_enabled, so
    // the array access below needs no check of its own.
    if (!QEL_RoutingServiceRoute_is_output_enabled(self, index)) {
        return nullptr;
    }
    return &self->_outputArray[index]->_outputImpl;
}
ROUTER_C_BOUNDARY(nullptr)

QEL_RoutingServiceInput *QEL_RoutingServiceRoute_lookup_input_by_name(QEL_RoutingServiceRoute *self,
                                                                      const char *input_name) try {
    ROUTER_API_CHECK(self, nullptr);
    ROUTER_API_CHECK(input_name, nullptr);
    for (int i = 0; i < self->_inputArrayLength; ++i) {
        ROUTERStreamReader *input = self->_inputArray[i];
        // Disabled inputs are passed over before the names are compared, so a disabled input does
        // not hide a later enabled one with the same name. Among enabled inputs with equal names,
        // the first in configuration order wins. The comparison is case-sensitive.
        if (ROUTERStreamReader_isEnabled(input) &&
            std::strcmp(ROUTERStreamPort_getName(&input->parent), input_name) == 0) {
            return &input->_inputImpl;
        }
    }
    // An unknown name is an ordinary answer and is not logged, unlike a null argument.
    return nullptr;
}
ROUTER_C_BOUNDARY(nullptr)

QEL_RoutingServiceOutput *
QEL_RoutingServiceRoute_lookup_output_by_name(QEL_RoutingServiceRoute *self,
                                              const char *output_name) try {
    ROUTER_API_CHECK(self, nullptr);
    ROUTER_API_CHECK(output_name, nullptr);
    for (int i = 0; i < self->_outputArrayLength; ++i) {
        ROUTERStreamWriter *output = self->_outputArray[i];
        // Follows the same rule as the input lookup: only enabled outputs can match, and the first
        // match ends the search.
        if (ROUTERStreamWriter_isEnabled(output) &&
            std::strcmp(ROUTERStreamPort_getName(&output->parent), output_name) == 0) {
            return &output->_outputImpl;
        }
    }
    return nullptr;
}
ROUTER_C_BOUNDARY(nullptr)

void QEL_RoutingServiceRoute_wakeup_route(QEL_RoutingServiceRoute *self) try {
    ROUTER_API_CHECK(self, );
    // The event is only queued here; the processor runs later, when the queue is drained. Several
    // wakeups before that lead to a single pending event, so a processor must not count them. No
    // entity or data goes with the event, as it concerns the route as a whole.
    if (!ROUTERProcessorEventScheduler_fireEvent(&self->_topicRoute->_processorEventScheduler,
                                                 QEL_ROUTING_SERVICE_ROUTE_EVENT_WAKEUP, nullptr,
                                                 nullptr)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "fire WAKEUP event");
    }
}
ROUTER_C_BOUNDARY()

QEL_RoutingServiceInput *
QEL_RoutingServiceRoute_get_first_input(QEL_RoutingServiceRoute *self) try {
    ROUTER_API_CHECK(self, nullptr);
    // -1 makes the scan begin at index 0. Null means that the route has no enabled input.
    return nextEnabledInput(self, -1);
}
ROUTER_C_BOUNDARY(nullptr)

QEL_RoutingServiceInput *
QEL_RoutingServiceRoute_get_next_input(QEL_RoutingServiceRoute *self,
                                       QEL_RoutingServiceInput *prev_input) try {
    ROUTER_API_CHECK(self, nullptr);
    ROUTER_API_CHECK(prev_input, nullptr);
    // The position is found through the stream reader behind the handle, so the iteration can go
    // on even if prev_input has been disabled since it was returned.
    const int index = indexOf(self->_inputArray, self->_inputArrayLength, prev_input->_impl);
    // An input that is not in this route's array ends the iteration just as the last input does.
    // Without the test, the -1 from indexOf would restart the scan at index 0, and the caller's
    // loop might never end.
    return index < 0 ? nullptr : nextEnabledInput(self, index);
}
ROUTER_C_BOUNDARY(nullptr)

QEL_RoutingServiceOutput *
QEL_RoutingServiceRoute_get_first_output(QEL_RoutingServiceRoute *self) try {
    ROUTER_API_CHECK(self, nullptr);
    return nextEnabledOutput(self, -1);
}
ROUTER_C_BOUNDARY(nullptr)

QEL_RoutingServiceOutput *
QEL_RoutingServiceRoute_get_next_output(QEL_RoutingServiceRoute *self,
                                        QEL_RoutingServiceOutput *prev_output) try {
    ROUTER_API_CHECK(self, nullptr);
    ROUTER_API_CHECK(prev_output, nullptr);
    // Same steps as for inputs: locate the previous output by its stream writer, then scan for an
    // enabled one behind it.
    const int index = indexOf(self->_outputArray, self->_outputArrayLength, prev_output->_impl);
    return index < 0 ? nullptr : nextEnabledOutput(self, index);
}
ROUTER_C_BOUNDARY(nullptr)

const char *QEL_RoutingServiceRoute_get_full_name(QEL_RoutingServiceRoute *self) try {
    ROUTER_API_CHECK(self, nullptr);
    return ROUTERTopicRoute_getFullName(self->_topicRoute);
}
ROUTER_C_BOUNDARY(nullptr)

void QEL_RoutingServiceRoute_get_period(QEL_RoutingServiceRoute *self, DDS_Duration_t *period) try {
    ROUTER_API_CHECK(self, );
    ROUTER_API_CHECK(period, );
    int64_t sec = 0;
    uint32_t nanosec = 0;
    // The route keeps its period in NTP form, so it is unpacked into seconds and nanoseconds
    // first. A period of one and a half seconds comes out as sec 1 and nanosec 500000000. The
    // locals are needed because the unpack function writes a 64-bit second count, while the DDS
    // field has its own type.
    QELNtpTime_unpackToNanosec(&sec, &nanosec, &self->_topicRoute->_eventPeriod);
    period->sec = static_cast<DDS_Long>(sec);
    period->nanosec = nanosec;
}
ROUTER_C_BOUNDARY()

void QEL_RoutingServiceRoute_set_period(QEL_RoutingServiceRoute *self,
                                        const DDS_Duration_t *period) try {
    ROUTER_API_CHECK(self, );
    ROUTER_API_CHECK(period, );
    ROUTERTopicRoute *route = self->_topicRoute;
    ROUTERSession *session = ROUTERTopicRoute_getSession(route);
    // The period is not written to the route here but handed to the session's processing thread,
    // which is in charge of the periodic event. A route without a session gets the same log line
    // as a refused period. Since the function returns nothing, the log is the only sign of
    // failure.
    if (session == nullptr || !ROUTERSessionProcessingThread_setPeriodicEvent(
                                  &session->_sessionProcessingThread, route, period)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_SET_TEMPLATE, "period");
    }
}
ROUTER_C_BOUNDARY()

/* ---- Input ------------------------------------------------------------------------------------
 */

const char *QEL_RoutingServiceInput_get_name(QEL_RoutingServiceInput *self) try {
    ROUTER_API_CHECK(self, nullptr);
    return inputName(self);
}
ROUTER_C_BOUNDARY(nullptr)

void QEL_RoutingServiceInput_set_user_data(QEL_RoutingServiceInput *self, void *user_data) try {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    // Kept on the stream port and not in the handle. The pointer is stored as it is, and replacing
    // it releases nothing, so whoever sets it remains responsible for the old value.
    self->_impl->parent._userData = user_data;
}
ROUTER_C_BOUNDARY()

void *QEL_RoutingServiceInput_get_user_data(QEL_RoutingServiceInput *self) try {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->_impl->parent._userData;
}
ROUTER_C_BOUNDARY(nullptr)

QEL_RoutingServiceStreamReaderExt *
QEL_RoutingServiceInput_get_stream_reader(QEL_RoutingServiceInput *self) try {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return ROUTERStreamReader_getStreamReader(self->_impl);
}
ROUTER_C_BOUNDARY(nullptr)

const struct QEL_RoutingServiceStreamInfo *
QEL_RoutingServiceInput_get_stream_info(QEL_RoutingServiceInput *self) try {
    ROUTER_API_CHECK(self, nullptr);
    return ROUTERStreamReader_getStreamInfo(self->_impl);
}
ROUTER_C_BOUNDARY(nullptr)

QEL_RoutingServiceConnectionExt *
QEL_RoutingServiceInput_get_connection(QEL_RoutingServiceInput *self) try {
    ROUTER_API_CHECK(self, nullptr);
    return connectionAdapterOf(&self->_impl->parent);
}
ROUTER_C_BOUNDARY(nullptr)

struct DDS_DataReaderImpl *
QEL_RoutingServiceInput_get_dds_reader(QEL_RoutingServiceInput *self) try {
    ROUTER_API_CHECK(self, nullptr);
    QEL_RoutingServiceStreamReaderExt *reader = readerOf(self);
    // Must pass before the reader is dereferenced below: it rejects a missing reader as well as an
    // input of another adapter, whose stream_reader_data would not be what the DDS adapter
    // expects. __func__ puts the name of the public function in the log.
    if (!isDdsPortWith(&self->_impl->parent, reader, __func__,
                       "stream_reader is not a DDS StreamReader")) {
        return nullptr;
    }
    return ROUTERDdsStreamReader_getDDSReader(reader->stream_reader_data);
}
ROUTER_C_BOUNDARY(nullptr)

DDS_Boolean QEL_RoutingServiceInput_take(QEL_RoutingServiceInput *self,
                                         QEL_RoutingServiceLoanedSamples *loaned_samples) try {
    ROUTER_API_CHECK(self, DDS_BOOLEAN_FALSE);
    ROUTER_API_CHECK(loaned_samples, DDS_BOOLEAN_FALSE);
    // The 1 selects taking, and the null selector leaves the choice of samples to the stream
    // reader. After success the caller holds a loan and has to return it through the same input.
    return readOrTake(self, loaned_samples, 1, nullptr, "Error taking samples from input %s: %s",
                      "Fatal error taking samples");
}
ROUTER_C_BOUNDARY(0)

DDS_Boolean
QEL_RoutingServiceInput_take_w_selector(QEL_RoutingServiceInput *self,
                                        QEL_RoutingServiceLoanedSamples *loaned_samples,
                                        const QEL_RoutingServiceSelectorState *selector) try {
    ROUTER_API_CHECK(self, DDS_BOOLEAN_FALSE);
    ROUTER_API_CHECK(loaned_samples, DDS_BOOLEAN_FALSE);
    // This variant insists on a selector; callers without one use QEL_RoutingServiceInput_take.
    ROUTER_API_CHECK(selector, DDS_BOOLEAN_FALSE);
    return readOrTake(self, loaned_samples, 1, selector,
                      "Error taking samples (with selector) from input %s: %s",
                      "Fatal error taking samples");
}
ROUTER_C_BOUNDARY(0)

DDS_Boolean QEL_RoutingServiceInput_read(QEL_RoutingServiceInput *self,
                                         QEL_RoutingServiceLoanedSamples *loaned_samples) try {
    ROUTER_API_CHECK(self, DDS_BOOLEAN_FALSE);
    ROUTER_API_CHECK(loaned_samples, DDS_BOOLEAN_FALSE);
    // Differs from take only in the 0 flag and the messages; the samples are loaned in the same
    // way and also need return_loan.
    return readOrTake(self, loaned_samples, 0, nullptr, "Error reading samples from input %s: %s",
                      "Fatal error reading samples");
}
ROUTER_C_BOUNDARY(0)

DDS_Boolean
QEL_RoutingServiceInput_read_w_selector(QEL_RoutingServiceInput *self,
                                        QEL_RoutingServiceLoanedSamples *loaned_samples,
                                        const QEL_RoutingServiceSelectorState *selector) try {
    ROUTER_API_CHECK(self, DDS_BOOLEAN_FALSE);
    ROUTER_API_CHECK(loaned_samples, DDS_BOOLEAN_FALSE);
    return readOrTake(self, loaned_samples, 0, selector,
                      "Error reading samples (with selector) from input %s: %s",
                      "Fatal error reading samples");
}
ROUTER_C_BOUNDARY(0)

DDS_Boolean
QEL_RoutingServiceInput_return_loan(QEL_RoutingServiceInput *self,
                                    QEL_RoutingServiceLoanedSamples *loaned_samples) try {
    ROUTER_API_CHECK(self, DDS_BOOLEAN_FALSE);
    ROUTER_API_CHECK(loaned_samples, DDS_BOOLEAN_FALSE);
    QEL_RoutingServiceEnvironment_clear_error(self->_env);
    // Passes back exactly the arrays and the length that the read or take stored, so the caller
    // must not change these fields in between. They are not reset here, so the structure must not
    // be used for the samples or returned a second time.
    ROUTERStreamReader_returnLoan(self->_impl, loaned_samples->data_array,
                                  loaned_samples->info_array, loaned_samples->length, self->_env);
    return checkPortCall(self->_env, routeOfInput(self), "Error returning samples for input %s: %s",
                         inputName(self), "Fatal error returning samples");
}
ROUTER_C_BOUNDARY(0)

DDS_Boolean QEL_RoutingServiceInput_is_active(QEL_RoutingServiceInput *self) try {
    ROUTER_API_CHECK(self, DDS_BOOLEAN_FALSE);
    // Tells whether data has arrived since the last read, not whether the input is enabled; for
    // that, ask QEL_RoutingServiceRoute_is_input_enabled. The conditional reduces the result to
    // exactly 1 or 0.
    return ROUTERStreamReader_hasReceivedNewDataSinceLastRead(self->_impl) ? 1 : 0;
}
ROUTER_C_BOUNDARY(0)

QEL_RoutingServiceSelectorStateQueryData QEL_RoutingServiceInput_create_content_query(
    QEL_RoutingServiceInput *self, QEL_RoutingServiceSelectorStateQueryData old_query_data,
    const QEL_RoutingServiceSelectorContent *content) try {
    ROUTER_API_CHECK(self, nullptr);
    ROUTER_API_CHECK(content, nullptr);
    // Filled in by the lambda through its reference capture. It stays null if the input is
    // disabled or the adapter lacks the operation, because the lambda is then not run.
    QEL_RoutingServiceSelectorStateQueryData query = nullptr;
    QEL_RoutingServiceStreamReaderExt *reader = readerOf(self);
    const DDS_Boolean ok =
        callReader(self, __func__, reader != nullptr && reader->create_content_query != nullptr,
                   "%s: create content query operation not available",
                   "Error creating content query for input %s: %s",
                   "Fatal error creating content query", [&](QEL_RoutingServiceStreamReaderExt *r) {
                       query = r->create_content_query(r->stream_reader_data, old_query_data,
                                                       content, self->_env);
                   });
    // The adapter's result counts only when the environment is free of errors; a value returned
    // together with an error is dropped.
    return ok ? query : nullptr;
}
ROUTER_C_BOUNDARY(nullptr)

DDS_Boolean QEL_RoutingServiceInput_delete_content_query(
    QEL_RoutingServiceInput *self, QEL_RoutingServiceSelectorStateQueryData query_data) try {
    ROUTER_API_CHECK(self, DDS_BOOLEAN_FALSE);
    ROUTER_API_CHECK(query_data, DDS_BOOLEAN_FALSE);
    QEL_RoutingServiceStreamReaderExt *reader = readerOf(self);
    // The reader is tested before its function pointer, so an input without a reader is treated
    // like an adapter that does not offer the operation: false, with the reason in the
    // environment.
    return callReader(self, __func__, reader != nullptr && reader->delete_content_query != nullptr,
                      "%s: delete content query operation not available",
                      "Error deleting content query for input %s: %s",
                      "Fatal error deleting content query",
                      [&](QEL_RoutingServiceStreamReaderExt *r) {
                          r->delete_content_query(r->stream_reader_data, query_data, self->_env);
                      });
}
ROUTER_C_BOUNDARY(0)

QEL_RoutingServiceStreamRequest *QEL_RoutingServiceInput_create_stream_request(
    QEL_RoutingServiceInput *self, QEL_RoutingServiceStreamRequest *stream_request,
    const QEL_RoutingServiceSampleInfo *stream_request_info) try {
    ROUTER_API_CHECK(self, nullptr);
    ROUTER_API_CHECK(stream_request, nullptr);
    ROUTER_API_CHECK(stream_request_info, nullptr);
    QEL_RoutingServiceStreamReaderExt *reader = readerOf(self);
    const DDS_Boolean ok = callReader(
        self, __func__, reader != nullptr && reader->create_stream_request != nullptr,
        "%s: create stream request operation not available",
        "Error creating stream request for input %s: %s", "Fatal error creating stream request",
        [&](QEL_RoutingServiceStreamReaderExt *r) {
            r->create_stream_request(r->stream_reader_data, stream_request, stream_request_info,
                                     self->_env);
        });
    // The adapter call yields no object, so success is shown by handing back the caller's own
    // stream_request. No new object is created here, and null means failure.
    return ok ? stream_request : nullptr;
}
ROUTER_C_BOUNDARY(nullptr)

DDS_Boolean QEL_RoutingServiceInput_delete_stream_request(QEL_RoutingServiceInput *self,
                                                          int service_id,
                                                          const DDS_GUID_t *request_guid) try {
    ROUTER_API_CHECK(self, DDS_BOOLEAN_FALSE);
    ROUTER_API_CHECK(request_guid, DDS_BOOLEAN_FALSE);
    QEL_RoutingServiceStreamReaderExt *reader = readerOf(self);
    // The request is identified by service id and GUID together, not by the object that
    // create_stream_request returned, so that object need not be at hand any more.
    return callReader(
        self, __func__, reader != nullptr && reader->delete_stream_request != nullptr,
        "%s: delete stream request operation not available",
        "Error deleting stream request for input %s: %s", "Fatal error deleting stream request",
        [&](QEL_RoutingServiceStreamReaderExt *r) {
            r->delete_stream_request(r->stream_reader_data, service_id, request_guid, self->_env);
        });
}
ROUTER_C_BOUNDARY(0)

void QEL_RoutingServiceInput_notify_stream_reader_listener(QEL_RoutingServiceInput *self) try {
    ROUTER_API_CHECK(self, );
    ROUTERStreamReader *input = self->_impl;
    // Calls the input's data listener directly, on the calling thread, as if data had arrived. An
    // input without a listener callback ignores the request. The environment is neither cleared
    // nor checked, so this function reports no outcome.
    if (input->listener._onDataAvailable != nullptr) {
        input->listener._onDataAvailable(input->listener._listenerData, input);
    }
}
ROUTER_C_BOUNDARY()

/* ---- Output -----------------------------------------------------------------------------------
 */

const char *QEL_RoutingServiceOutput_get_name(QEL_RoutingServiceOutput *self) try {
    ROUTER_API_CHECK(self, nullptr);
    return outputName(self);
}
ROUTER_C_BOUNDARY(nullptr)

void QEL_RoutingServiceOutput_set_user_data(QEL_RoutingServiceOutput *self, void *user_data) try {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    // Same rule as for inputs: the pointer is stored on the port and not released when it is
    // replaced.
    self->_impl->parent._userData = user_data;
}
ROUTER_C_BOUNDARY()

void *QEL_RoutingServiceOutput_get_user_data(QEL_RoutingServiceOutput *self) try {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->_impl->parent._userData;
}
ROUTER_C_BOUNDARY(nullptr)

QEL_RoutingServiceStreamWriterExt *
QEL_RoutingServiceOutput_get_stream_writer(QEL_RoutingServiceOutput *self) try {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return ROUTERStreamWriter_getStreamWriter(self->_impl);
}
ROUTER_C_BOUNDARY(nullptr)

const struct QEL_RoutingServiceStreamInfo *
QEL_RoutingServiceOutput_get_stream_info(QEL_RoutingServiceOutput *self) try {
    ROUTER_API_CHECK(self, nullptr);
    return ROUTERStreamWriter_getStreamInfo(self->_impl);
}
ROUTER_C_BOUNDARY(nullptr)

QEL_RoutingServiceConnectionExt *
QEL_RoutingServiceOutput_get_connection(QEL_RoutingServiceOutput *self) try {
    ROUTER_API_CHECK(self, nullptr);
    return connectionAdapterOf(&self->_impl->parent);
}
ROUTER_C_BOUNDARY(nullptr)

struct DDS_DataWriterImpl *
QEL_RoutingServiceOutput_get_dds_writer(QEL_RoutingServiceOutput *self) try {
    ROUTER_API_CHECK(self, nullptr);
    QEL_RoutingServiceStreamWriterExt *writer = ROUTERStreamWriter_getStreamWriter(self->_impl);
    // Guards the dereference of writer below, for the same reasons as in
    // QEL_RoutingServiceInput_get_dds_reader.
    if (!isDdsPortWith(&self->_impl->parent, writer, __func__,
                       "stream_writer is not a DDS StreamWriter")) {
        return nullptr;
    }
    return ROUTERDdsStreamWriter_getDDSWriter(writer->stream_writer_data);
}
ROUTER_C_BOUNDARY(nullptr)

DDS_Boolean QEL_RoutingServiceOutput_write(QEL_RoutingServiceOutput *self,
                                           const QEL_RoutingServiceSample *sample_array,
                                           const QEL_RoutingServiceSampleInfo *sample_info_array,
                                           int *array_length) try {
    ROUTER_API_CHECK(self, DDS_BOOLEAN_FALSE);
    ROUTER_API_CHECK(sample_array, DDS_BOOLEAN_FALSE);
    ROUTER_API_CHECK(array_length, DDS_BOOLEAN_FALSE);
    // sample_info_array may be null and is passed on unchecked, while the samples and the length
    // are required. After the call, *array_length holds the count the stream writer returned, so a
    // caller that reuses the variable must set it again before the next write.
    return write(self, sample_array, sample_info_array, array_length, nullptr,
                 "Error writing samples from output %s: %s");
}
ROUTER_C_BOUNDARY(0)

DDS_Boolean QEL_RoutingServiceOutput_write_sample(QEL_RoutingServiceOutput *self,
                                                  const QEL_RoutingServiceSample data,
                                                  const QEL_RoutingServiceSampleInfo info) try {
    ROUTER_API_CHECK(self, DDS_BOOLEAN_FALSE);
    ROUTER_API_CHECK(data, DDS_BOOLEAN_FALSE);
    // write needs a variable it can update. The returned count stays in this local, so the caller
    // learns only whether the environment was free of errors.
    int length = 1;
    // The addresses of the two parameters serve as arrays of one element. When there is no info,
    // the array pointer itself must be null: passing &info would give the writer an array whose
    // single entry is null.
    return write(self, &data, info != nullptr ? &info : nullptr, &length, nullptr,
                 "Error writing sample from output %s: %s");
}
ROUTER_C_BOUNDARY(0)

DDS_Boolean
QEL_RoutingServiceOutput_write_w_params(QEL_RoutingServiceOutput *self,
                                        const QEL_RoutingServiceSample sample,
                                        const QEL_RoutingServiceWriteParams *params) try {
    ROUTER_API_CHECK(self, DDS_BOOLEAN_FALSE);
    ROUTER_API_CHECK(sample, DDS_BOOLEAN_FALSE);
    ROUTER_API_CHECK(params, DDS_BOOLEAN_FALSE);
    int length = 1;
    // Only this variant hands parameters to the stream writer. It has no argument for a sample
    // info, so the info array is always null, and the count is dropped as in write_sample.
    return write(self, &sample, nullptr, &length, params,
                 "Error writing sample from output %s: %s");
}
ROUTER_C_BOUNDARY(0)

} // extern "C"
