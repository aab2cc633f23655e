// The functions processors call on their route, its inputs and its outputs.
#include "router/service/RoutingServiceRoute.h"

#include <cstdio>
#include <cstring>

#include "router/log/RouterLog.h"
#include "router/service/ServiceContext.h"
#include "router/service/StreamReader.h"
#include "router/service/StreamWriter.h"
#include "router/service/TopicRoute.h"

namespace {

constexpr unsigned SUBMODULE = ROUTER_SUBMODULE_MASK_SERVICE;

#define ROUTER_API_CHECK(arg, result)                                                              \
    do {                                                                                           \
        if ((arg) == nullptr) {                                                                    \
            ROUTERLog_exception(SUBMODULE, QEL_LOG_BAD_PARAMETER_s, #arg);                         \
            return result;                                                                         \
        }                                                                                          \
    } while (0)

/* Checks the route environment after a port call: logs `failure` with the port's name and the
 * message, and on a fatal error logs `fatal` and shuts the service down. Inputs and outputs
 * share the rule. */
DDS_Boolean checkPortCall(QEL_RoutingServiceEnvironment *env, ROUTERTopicRoute *route,
                          const char *failure, const char *portName, const char *fatal) {
    if (!QEL_RoutingServiceEnvironment_error_occurred(env)) {
        return DDS_BOOLEAN_TRUE;
    }
    char text[QEL_ROUTING_SERVICE_ERROR_MESSAGE_MAX + 256];
    std::snprintf(text, sizeof(text), failure, portName,
                  QEL_RoutingServiceEnvironment_get_error_message(env));
    ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, text);
    if (env->error.error_code == QEL_ROUTING_SERVICE_ERROR_CODE_FATAL) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, fatal);
        if (route != nullptr && route->_context != nullptr) {
            ROUTERServiceContext_invokeShutdownHook(route->_context);
        }
    }
    return DDS_BOOLEAN_FALSE;
}

ROUTERTopicRoute *routeOfInput(QEL_RoutingServiceInput *self) {
    return reinterpret_cast<QEL_RoutingServiceRoute *>(self->_env)->_topicRoute;
}

ROUTERTopicRoute *routeOfOutput(QEL_RoutingServiceOutput *self) {
    return reinterpret_cast<QEL_RoutingServiceRoute *>(self->_env)->_topicRoute;
}

const char *inputName(QEL_RoutingServiceInput *self) {
    return ROUTERStreamPort_getName(&self->_impl->parent);
}

const char *outputName(QEL_RoutingServiceOutput *self) {
    return ROUTERStreamPort_getName(&self->_impl->parent);
}

DDS_Boolean readOrTake(QEL_RoutingServiceInput *self, QEL_RoutingServiceLoanedSamples *loaned,
                       int take, const QEL_RoutingServiceSelectorState *selector,
                       const char *failure, const char *fatal) {
    QEL_RoutingServiceEnvironment_clear_error(self->_env);
    ROUTERStreamReader_readOrTakeI(self->_impl, &loaned->data_array, &loaned->info_array,
                                   &loaned->length, take, selector, self->_env);
    return checkPortCall(self->_env, routeOfInput(self), failure, inputName(self), fatal);
}

DDS_Boolean write(QEL_RoutingServiceOutput *self, const QEL_RoutingServiceSample *samples,
                  const QEL_RoutingServiceSampleInfo *infos, int *length,
                  const QEL_RoutingServiceWriteParams *params, const char *failure) {
    QEL_RoutingServiceEnvironment_clear_error(self->_env);
    *length = ROUTERStreamWriter_write(self->_impl, samples, infos, *length, params, self->_env);
    // Outputs shut the service down on a fatal adapter error just as inputs do.
    return checkPortCall(self->_env, routeOfOutput(self), failure, outputName(self),
                         "Fatal error writing samples, Vuzovud Edaziva will shut down");
}

} // namespace

extern "C" {

/* ---- Route ------------------------------------------------------------------------------------ */

int QEL_RoutingServiceRoute_get_input_count(QEL_RoutingServiceRoute *self) {
    ROUTER_API_CHECK(self, 0);
    return self->_inputArrayLength;
}

int QEL_RoutingServiceRoute_get_output_count(QEL_RoutingServiceRoute *self) {
    ROUTER_API_CHECK(self, 0);
    return self->_outputArrayLength;
}

DDS_Boolean QEL_RoutingServiceRoute_is_input_enabled(QEL_RoutingServiceRoute *self, int index) {
    ROUTER_API_CHECK(self, DDS_BOOLEAN_FALSE);
    if (index < 0 || index >= self->_inputArrayLength) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INVALID_s, "index");
        return DDS_BOOLEAN_FALSE;
    }
    return ROUTERStreamReader_isEnabled(self->_inputArray[index]) ? 1 : 0;
}

DDS_Boolean QEL_RoutingServiceRoute_is_output_enabled(QEL_RoutingServiceRoute *self, int index) {
    ROUTER_API_CHECK(self, DDS_BOOLEAN_FALSE);
    if (index < 0 || index >= self->_outputArrayLength) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INVALID_s, "index");
        return DDS_BOOLEAN_FALSE;
    }
    return ROUTERStreamWriter_isEnabled(self->_outputArray[index]) ? 1 : 0;
}

QEL_RoutingServiceInput *QEL_RoutingServiceRoute_get_input_at(QEL_RoutingServiceRoute *self,
                                                              int index) {
    if (!QEL_RoutingServiceRoute_is_input_enabled(self, index)) {
        return nullptr;
    }
    return &self->_inputArray[index]->_inputImpl;
}

QEL_RoutingServiceOutput *QEL_RoutingServiceRoute_get_output_at(QEL_RoutingServiceRoute *self,
                                                                int index) {
    if (!QEL_RoutingServiceRoute_is_output_enabled(self, index)) {
        return nullptr;
    }
    return &self->_outputArray[index]->_outputImpl;
}

QEL_RoutingServiceInput *QEL_RoutingServiceRoute_lookup_input_by_name(QEL_RoutingServiceRoute *self,
                                                                      const char *input_name) {
    ROUTER_API_CHECK(self, nullptr);
    ROUTER_API_CHECK(input_name, nullptr);
    for (int i = 0; i < self->_inputArrayLength; ++i) {
        ROUTERStreamReader *input = self->_inputArray[i];
        if (ROUTERStreamReader_isEnabled(input) &&
            std::strcmp(ROUTERStreamPort_getName(&input->parent), input_name) == 0) {
            return &input->_inputImpl;
        }
    }
    return nullptr;
}

QEL_RoutingServiceOutput *
QEL_RoutingServiceRoute_lookup_output_by_name(QEL_RoutingServiceRoute *self,
                                              const char *output_name) {
    ROUTER_API_CHECK(self, nullptr);
    ROUTER_API_CHECK(output_name, nullptr);
    for (int i = 0; i < self->_outputArrayLength; ++i) {
        ROUTERStreamWriter *output = self->_outputArray[i];
        if (ROUTERStreamWriter_isEnabled(output) &&
            std::strcmp(ROUTERStreamPort_getName(&output->parent), output_name) == 0) {
            return &output->_outputImpl;
        }
    }
    return nullptr;
}

void QEL_RoutingServiceRoute_wakeup_route(QEL_RoutingServiceRoute *self) {
    ROUTER_API_CHECK(self, );
    if (!ROUTERProcessorEventScheduler_fireEvent(&self->_topicRoute->_processorEventScheduler,
                                                 QEL_ROUTING_SERVICE_ROUTE_EVENT_WAKEUP, nullptr,
                                                 nullptr)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "fire WAKEUP event");
    }
}

/* ---- Input ------------------------------------------------------------------------------------ */

const char *QEL_RoutingServiceInput_get_name(QEL_RoutingServiceInput *self) {
    ROUTER_API_CHECK(self, nullptr);
    return inputName(self);
}

void QEL_RoutingServiceInput_set_user_data(QEL_RoutingServiceInput *self, void *user_data) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return);
    self->_impl->parent._userData = user_data;
}

void *QEL_RoutingServiceInput_get_user_data(QEL_RoutingServiceInput *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->_impl->parent._userData;
}

QEL_RoutingServiceStreamReaderExt *
QEL_RoutingServiceInput_get_stream_reader(QEL_RoutingServiceInput *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return ROUTERStreamReader_getStreamReader(self->_impl);
}

DDS_Boolean QEL_RoutingServiceInput_take(QEL_RoutingServiceInput *self,
                                         QEL_RoutingServiceLoanedSamples *loaned_samples) {
    ROUTER_API_CHECK(self, DDS_BOOLEAN_FALSE);
    ROUTER_API_CHECK(loaned_samples, DDS_BOOLEAN_FALSE);
    return readOrTake(self, loaned_samples, 1, nullptr, "Error taking samples from input %s: %s",
                      "Fatal error taking samples, Vuzovud Edaziva will shut down");
}

DDS_Boolean QEL_RoutingServiceInput_take_w_selector(QEL_RoutingServiceInput *self,
                                                    QEL_RoutingServiceLoanedSamples *loaned_samples,
                                                    const QEL_RoutingServiceSelectorState *selector) {
    ROUTER_API_CHECK(self, DDS_BOOLEAN_FALSE);
    ROUTER_API_CHECK(loaned_samples, DDS_BOOLEAN_FALSE);
    ROUTER_API_CHECK(selector, DDS_BOOLEAN_FALSE);
    return readOrTake(self, loaned_samples, 1, selector,
                      "Error taking samples (with selector) from input %s: %s",
                      "Fatal error taking samples, Vuzovud Edaziva will shut down");
}

DDS_Boolean QEL_RoutingServiceInput_read(QEL_RoutingServiceInput *self,
                                         QEL_RoutingServiceLoanedSamples *loaned_samples) {
    ROUTER_API_CHECK(self, DDS_BOOLEAN_FALSE);
    ROUTER_API_CHECK(loaned_samples, DDS_BOOLEAN_FALSE);
    return readOrTake(self, loaned_samples, 0, nullptr, "Error reading samples from input %s: %s",
                      "Fatal error reading samples, Vuzovud Edaziva will shut down");
}

DDS_Boolean QEL_RoutingServiceInput_read_w_selector(QEL_RoutingServiceInput *self,
                                                    QEL_RoutingServiceLoanedSamples *loaned_samples,
                                                    const QEL_RoutingServiceSelectorState *selector) {
    ROUTER_API_CHECK(self, DDS_BOOLEAN_FALSE);
    ROUTER_API_CHECK(loaned_samples, DDS_BOOLEAN_FALSE);
    return readOrTake(self, loaned_samples, 0, selector,
                      "Error reading samples (with selector) from input %s: %s",
                      "Fatal error reading samples, Vuzovud Edaziva will shut down");
}

DDS_Boolean QEL_RoutingServiceInput_return_loan(QEL_RoutingServiceInput *self,
                                                QEL_RoutingServiceLoanedSamples *loaned_samples) {
    ROUTER_API_CHECK(self, DDS_BOOLEAN_FALSE);
    ROUTER_API_CHECK(loaned_samples, DDS_BOOLEAN_FALSE);
    QEL_RoutingServiceEnvironment_clear_error(self->_env);
    ROUTERStreamReader_returnLoan(self->_impl, loaned_samples->data_array,
                                  loaned_samples->info_array, loaned_samples->length, self->_env);
    return checkPortCall(self->_env, routeOfInput(self), "Error returning samples for input %s: %s",
                         inputName(self),
                         "Fatal error returning samples, Vuzovud Edaziva will shut down");
}

DDS_Boolean QEL_RoutingServiceInput_is_active(QEL_RoutingServiceInput *self) {
    ROUTER_API_CHECK(self, DDS_BOOLEAN_FALSE);
    return ROUTERStreamReader_hasReceivedNewDataSinceLastRead(self->_impl) ? 1 : 0;
}

void QEL_RoutingServiceInput_notify_stream_reader_listener(QEL_RoutingServiceInput *self) {
    ROUTER_API_CHECK(self, );
    ROUTERStreamReader *input = self->_impl;
    if (input->listener._onDataAvailable != nullptr) {
        input->listener._onDataAvailable(input->listener._listenerData, input);
    }
}

/* ---- Output ----------------------------------------------------------------------------------- */

const char *QEL_RoutingServiceOutput_get_name(QEL_RoutingServiceOutput *self) {
    ROUTER_API_CHECK(self, nullptr);
    return outputName(self);
}

void QEL_RoutingServiceOutput_set_user_data(QEL_RoutingServiceOutput *self, void *user_data) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return);
    self->_impl->parent._userData = user_data;
}

void *QEL_RoutingServiceOutput_get_user_data(QEL_RoutingServiceOutput *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->_impl->parent._userData;
}

QEL_RoutingServiceStreamWriterExt *
QEL_RoutingServiceOutput_get_stream_writer(QEL_RoutingServiceOutput *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return ROUTERStreamWriter_getStreamWriter(self->_impl);
}

DDS_Boolean QEL_RoutingServiceOutput_write(QEL_RoutingServiceOutput *self,
                                           const QEL_RoutingServiceSample *sample_array,
                                           const QEL_RoutingServiceSampleInfo *sample_info_array,
                                           int *array_length) {
    ROUTER_API_CHECK(self, DDS_BOOLEAN_FALSE);
    ROUTER_API_CHECK(sample_array, DDS_BOOLEAN_FALSE);
    ROUTER_API_CHECK(array_length, DDS_BOOLEAN_FALSE);
    return write(self, sample_array, sample_info_array, array_length, nullptr,
                 "Error writing samples from output %s: %s");
}

DDS_Boolean QEL_RoutingServiceOutput_write_sample(QEL_RoutingServiceOutput *self,
                                                  const QEL_RoutingServiceSample data,
                                                  const QEL_RoutingServiceSampleInfo info) {
    ROUTER_API_CHECK(self, DDS_BOOLEAN_FALSE);
    ROUTER_API_CHECK(data, DDS_BOOLEAN_FALSE);
    int length = 1;
    return write(self, &data, info != nullptr ? &info : nullptr, &length, nullptr,
                 "Error writing sample from output %s: %s");
}

DDS_Boolean QEL_RoutingServiceOutput_write_w_params(QEL_RoutingServiceOutput *self,
                                                    const QEL_RoutingServiceSample sample,
                                                    const QEL_RoutingServiceWriteParams *params) {
    ROUTER_API_CHECK(self, DDS_BOOLEAN_FALSE);
    ROUTER_API_CHECK(sample, DDS_BOOLEAN_FALSE);
    ROUTER_API_CHECK(params, DDS_BOOLEAN_FALSE);
    int length = 1;
    return write(self, &sample, nullptr, &length, params,
                 "Error writing sample from output %s: %s");
}

} // extern "C"
