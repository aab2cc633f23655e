/* The route as a processor sees it: the route, input and output handles and the functions a
 * processor calls from on_route_event to enumerate ports, read, take and return loans, write,
 * make content queries and stream requests, wake its route up and change its period.
 *
 * The functions run on the session thread that processes the route's event. All ports of one
 * route share one environment, so a processor calls them for one route from one thread at a
 * time; QEL_RoutingServiceRoute_wakeup_route and
 * QEL_RoutingServiceInput_notify_stream_reader_listener only queue an event and are safe from
 * any thread. Data functions return 0 (and log) when the port or the adapter failed; the
 * route's environment then holds the message until the next call. */
#ifndef qel_routing_Route_h
#define qel_routing_Route_h

#include "qel/routing/AdapterPlugin.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QEL_RoutingServiceRoute QEL_RoutingServiceRoute;
typedef struct QEL_RoutingServiceInput QEL_RoutingServiceInput;
typedef struct QEL_RoutingServiceOutput QEL_RoutingServiceOutput;

struct DDS_DataReaderImpl;
struct DDS_DataWriterImpl;

/* ---- Route ------------------------------------------------------------------------------------ */

/* Inputs and outputs are counted enabled or not; the look-ups give enabled ports only. */
int QEL_RoutingServiceRoute_get_input_count(QEL_RoutingServiceRoute *self);
DDS_Boolean QEL_RoutingServiceRoute_is_input_enabled(QEL_RoutingServiceRoute *self, int index);
QEL_RoutingServiceInput *QEL_RoutingServiceRoute_get_input_at(QEL_RoutingServiceRoute *self,
                                                              int index);
QEL_RoutingServiceInput *QEL_RoutingServiceRoute_lookup_input_by_name(QEL_RoutingServiceRoute *self,
                                                                      const char *input_name);
QEL_RoutingServiceInput *QEL_RoutingServiceRoute_get_first_input(QEL_RoutingServiceRoute *self);
QEL_RoutingServiceInput *QEL_RoutingServiceRoute_get_next_input(QEL_RoutingServiceRoute *self,
                                                                QEL_RoutingServiceInput *prev_input);
int QEL_RoutingServiceRoute_get_output_count(QEL_RoutingServiceRoute *self);
DDS_Boolean QEL_RoutingServiceRoute_is_output_enabled(QEL_RoutingServiceRoute *self, int index);
QEL_RoutingServiceOutput *QEL_RoutingServiceRoute_get_output_at(QEL_RoutingServiceRoute *self,
                                                                int index);
QEL_RoutingServiceOutput *
QEL_RoutingServiceRoute_lookup_output_by_name(QEL_RoutingServiceRoute *self,
                                              const char *output_name);
QEL_RoutingServiceOutput *QEL_RoutingServiceRoute_get_first_output(QEL_RoutingServiceRoute *self);
QEL_RoutingServiceOutput *
QEL_RoutingServiceRoute_get_next_output(QEL_RoutingServiceRoute *self,
                                        QEL_RoutingServiceOutput *prev_output);
/* The route's fully qualified resource name, owned by the route. */
const char *QEL_RoutingServiceRoute_get_full_name(QEL_RoutingServiceRoute *self);
/* Queues a WAKEUP event for the route. */
void QEL_RoutingServiceRoute_wakeup_route(QEL_RoutingServiceRoute *self);
void QEL_RoutingServiceRoute_get_period(QEL_RoutingServiceRoute *self, DDS_Duration_t *period);
/* Takes effect at the next tick of the periodic action; zero and infinite periods are refused
 * (and logged). */
void QEL_RoutingServiceRoute_set_period(QEL_RoutingServiceRoute *self,
                                        const DDS_Duration_t *period);

/* ---- Input ------------------------------------------------------------------------------------ */

const char *QEL_RoutingServiceInput_get_name(QEL_RoutingServiceInput *self);
const struct QEL_RoutingServiceStreamInfo *
QEL_RoutingServiceInput_get_stream_info(QEL_RoutingServiceInput *self);
QEL_RoutingServiceStreamReaderExt *
QEL_RoutingServiceInput_get_stream_reader(QEL_RoutingServiceInput *self);
QEL_RoutingServiceConnectionExt *
QEL_RoutingServiceInput_get_connection(QEL_RoutingServiceInput *self);
void QEL_RoutingServiceInput_set_user_data(QEL_RoutingServiceInput *self, void *user_data);
void *QEL_RoutingServiceInput_get_user_data(QEL_RoutingServiceInput *self);
/* The DataReader of a DDS input; NULL for other adapters. */
struct DDS_DataReaderImpl *QEL_RoutingServiceInput_get_dds_reader(QEL_RoutingServiceInput *self);
/* Every successful loan goes back through QEL_RoutingServiceInput_return_loan unchanged. */
DDS_Boolean QEL_RoutingServiceInput_take(QEL_RoutingServiceInput *self,
                                         QEL_RoutingServiceLoanedSamples *loaned_samples);
DDS_Boolean QEL_RoutingServiceInput_take_w_selector(QEL_RoutingServiceInput *self,
                                                    QEL_RoutingServiceLoanedSamples *loaned_samples,
                                                    const QEL_RoutingServiceSelectorState *selector);
DDS_Boolean QEL_RoutingServiceInput_read(QEL_RoutingServiceInput *self,
                                         QEL_RoutingServiceLoanedSamples *loaned_samples);
/* A NULL selector reads like QEL_RoutingServiceInput_read. */
DDS_Boolean QEL_RoutingServiceInput_read_w_selector(QEL_RoutingServiceInput *self,
                                                    QEL_RoutingServiceLoanedSamples *loaned_samples,
                                                    const QEL_RoutingServiceSelectorState *selector);
DDS_Boolean QEL_RoutingServiceInput_return_loan(QEL_RoutingServiceInput *self,
                                                QEL_RoutingServiceLoanedSamples *loaned_samples);
/* Whether the adapter signalled data since the input was last read or taken. */
DDS_Boolean QEL_RoutingServiceInput_is_active(QEL_RoutingServiceInput *self);
QEL_RoutingServiceSelectorStateQueryData
QEL_RoutingServiceInput_create_content_query(QEL_RoutingServiceInput *self,
                                             QEL_RoutingServiceSelectorStateQueryData old_query_data,
                                             const QEL_RoutingServiceSelectorContent *content);
DDS_Boolean
QEL_RoutingServiceInput_delete_content_query(QEL_RoutingServiceInput *self,
                                             QEL_RoutingServiceSelectorStateQueryData query_data);
QEL_RoutingServiceStreamRequest *
QEL_RoutingServiceInput_create_stream_request(QEL_RoutingServiceInput *self,
                                              QEL_RoutingServiceStreamRequest *stream_request,
                                              const QEL_RoutingServiceSampleInfo *stream_request_info);
DDS_Boolean QEL_RoutingServiceInput_delete_stream_request(QEL_RoutingServiceInput *self,
                                                          int service_id,
                                                          const DDS_GUID_t *request_guid);
/* Queues DATA_ON_INPUTS as if the adapter had signalled data. */
void QEL_RoutingServiceInput_notify_stream_reader_listener(QEL_RoutingServiceInput *self);

/* ---- Output ----------------------------------------------------------------------------------- */

const char *QEL_RoutingServiceOutput_get_name(QEL_RoutingServiceOutput *self);
const struct QEL_RoutingServiceStreamInfo *
QEL_RoutingServiceOutput_get_stream_info(QEL_RoutingServiceOutput *self);
QEL_RoutingServiceStreamWriterExt *
QEL_RoutingServiceOutput_get_stream_writer(QEL_RoutingServiceOutput *self);
QEL_RoutingServiceConnectionExt *
QEL_RoutingServiceOutput_get_connection(QEL_RoutingServiceOutput *self);
void QEL_RoutingServiceOutput_set_user_data(QEL_RoutingServiceOutput *self, void *user_data);
void *QEL_RoutingServiceOutput_get_user_data(QEL_RoutingServiceOutput *self);
/* The DataWriter of a DDS output; NULL for other adapters. */
struct DDS_DataWriterImpl *QEL_RoutingServiceOutput_get_dds_writer(QEL_RoutingServiceOutput *self);
/* Writes `*array_length` samples and stores the number written back into it. */
DDS_Boolean QEL_RoutingServiceOutput_write(QEL_RoutingServiceOutput *self,
                                           const QEL_RoutingServiceSample *sample_array,
                                           const QEL_RoutingServiceSampleInfo *sample_info_array,
                                           int *array_length);
DDS_Boolean QEL_RoutingServiceOutput_write_sample(QEL_RoutingServiceOutput *self,
                                                  const QEL_RoutingServiceSample data,
                                                  const QEL_RoutingServiceSampleInfo info);
DDS_Boolean QEL_RoutingServiceOutput_write_w_params(QEL_RoutingServiceOutput *self,
                                                    const QEL_RoutingServiceSample sample,
                                                    const QEL_RoutingServiceWriteParams *params);

#ifdef __cplusplus
}
#endif

#endif /* qel_routing_Route_h */
