/* The route as a processor sees it: the route, input and output handles and the functions a
 * processor calls from on_route_event to enumerate ports, read, take and return loans, write,
 * make content queries and stream requests, wake its route up and change its period.
 *
 * Contract of every function below:
 * - Results: a DDS_Boolean is DDS_BOOLEAN_TRUE on success and DDS_BOOLEAN_FALSE on failure; a
 *   pointer is NULL when there is nothing to give or on failure; a count is 0 then. Every failure
 *   is logged (a NULL argument as a bad parameter, or for the user-data and stream-reader/writer
 *   accessors as a failed precondition), and nothing is thrown.
 * - Adapter failures: the data functions clear the route's environment, call the adapter, and
 *   return FALSE when the adapter set an error in it; the environment then holds the message
 *   until the next call on the route. A fatal adapter error also asks the service to shut down
 *   (its remote shutdown hook).
 * - Ownership: handles, names, stream information and adapter tables returned here belong to the
 *   route and stay valid while the route exists (its processor is not deleted); the caller frees
 *   none of them. A loan from read or take goes back through QEL_RoutingServiceInput_return_loan;
 *   a content query is deleted with QEL_RoutingServiceInput_delete_content_query.
 * - Threads: the functions run on the session thread that processes the route's event. All ports
 *   of one route share one environment, so a processor calls them for one route from one thread
 *   at a time; QEL_RoutingServiceRoute_wakeup_route and
 *   QEL_RoutingServiceInput_notify_stream_reader_listener only queue an event and are safe from
 *   any thread. */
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

/* Inputs and outputs are counted and indexed enabled or not; the look-ups give enabled ports
 * only. */

/**
 * @brief The number of the route's inputs, enabled or not.
 * @retval >=0 the count.
 * @retval 0   also for a NULL `self`.
 */
int QEL_RoutingServiceRoute_get_input_count(QEL_RoutingServiceRoute *self);
/**
 * @brief Whether the input at `index` (0 to the input count - 1) is enabled.
 * @retval DDS_BOOLEAN_TRUE  it is enabled.
 * @retval DDS_BOOLEAN_FALSE it is disabled; or `index` is out of range or `self` NULL (logged).
 */
DDS_Boolean QEL_RoutingServiceRoute_is_input_enabled(QEL_RoutingServiceRoute *self, int index);
/**
 * @brief The input at `index`.
 * @retval input the input, when it is enabled.
 * @retval NULL  it is disabled; or `index` is out of range or `self` NULL (logged).
 */
QEL_RoutingServiceInput *QEL_RoutingServiceRoute_get_input_at(QEL_RoutingServiceRoute *self,
                                                              int index);
/**
 * @brief The first enabled input of that name (compared exactly).
 * @retval input the input.
 * @retval NULL  none (not logged); or a NULL argument (logged).
 */
QEL_RoutingServiceInput *QEL_RoutingServiceRoute_lookup_input_by_name(QEL_RoutingServiceRoute *self,
                                                                      const char *input_name);
/**
 * @brief The first enabled input, in configuration order.
 * @retval input the input.
 * @retval NULL  none is enabled; or `self` is NULL (logged).
 */
QEL_RoutingServiceInput *QEL_RoutingServiceRoute_get_first_input(QEL_RoutingServiceRoute *self);
/**
 * @brief The enabled input after `prev_input`.
 * @retval input the input.
 * @retval NULL  `prev_input` is the last enabled one or not an input of this route (not logged);
 *               or a NULL argument (logged).
 */
QEL_RoutingServiceInput *QEL_RoutingServiceRoute_get_next_input(QEL_RoutingServiceRoute *self,
                                                                QEL_RoutingServiceInput *prev_input);
/**
 * @brief The number of the route's outputs, enabled or not.
 * @retval >=0 the count.
 * @retval 0   also for a NULL `self`.
 */
int QEL_RoutingServiceRoute_get_output_count(QEL_RoutingServiceRoute *self);
/**
 * @brief Whether the output at `index` (0 to the output count - 1) is enabled.
 * @retval DDS_BOOLEAN_TRUE  it is enabled.
 * @retval DDS_BOOLEAN_FALSE it is disabled; or `index` is out of range or `self` NULL (logged).
 */
DDS_Boolean QEL_RoutingServiceRoute_is_output_enabled(QEL_RoutingServiceRoute *self, int index);
/**
 * @brief The output at `index`.
 * @retval output the output, when it is enabled.
 * @retval NULL   it is disabled; or `index` is out of range or `self` NULL (logged).
 */
QEL_RoutingServiceOutput *QEL_RoutingServiceRoute_get_output_at(QEL_RoutingServiceRoute *self,
                                                                int index);
/**
 * @brief The first enabled output of that name (compared exactly).
 * @retval output the output.
 * @retval NULL   none (not logged); or a NULL argument (logged).
 */
QEL_RoutingServiceOutput *
QEL_RoutingServiceRoute_lookup_output_by_name(QEL_RoutingServiceRoute *self,
                                              const char *output_name);
/**
 * @brief The first enabled output, in configuration order.
 * @retval output the output.
 * @retval NULL   none is enabled; or `self` is NULL (logged).
 */
QEL_RoutingServiceOutput *QEL_RoutingServiceRoute_get_first_output(QEL_RoutingServiceRoute *self);
/**
 * @brief The enabled output after `prev_output`.
 * @retval output the output.
 * @retval NULL   `prev_output` is the last enabled one or not an output of this route (not
 *                logged); or a NULL argument (logged).
 */
QEL_RoutingServiceOutput *
QEL_RoutingServiceRoute_get_next_output(QEL_RoutingServiceRoute *self,
                                        QEL_RoutingServiceOutput *prev_output);
/**
 * @brief The route's fully qualified resource name, owned by the route.
 * @retval name the name.
 * @retval NULL `self` is NULL (logged).
 */
const char *QEL_RoutingServiceRoute_get_full_name(QEL_RoutingServiceRoute *self);
/**
 * @brief Queues a WAKEUP event for the route; safe from any thread. A full queue or a NULL
 *        `self` is only logged.
 */
void QEL_RoutingServiceRoute_wakeup_route(QEL_RoutingServiceRoute *self);
/**
 * @brief Writes the period of the route's periodic action into `*period`; a NULL argument is
 *        logged and nothing is written.
 */
void QEL_RoutingServiceRoute_get_period(QEL_RoutingServiceRoute *self, DDS_Duration_t *period);
/**
 * @brief Changes the period of the route's periodic action, from its next tick on. Zero and
 *        infinite periods, a route outside a session, a period change still pending and a NULL
 *        argument are refused and logged; the period then stays as it was.
 */
void QEL_RoutingServiceRoute_set_period(QEL_RoutingServiceRoute *self,
                                        const DDS_Duration_t *period);

/* ---- Input ------------------------------------------------------------------------------------ */

/**
 * @brief The input's configured name, owned by the input.
 * @retval name the name.
 * @retval NULL `self` is NULL (logged).
 */
const char *QEL_RoutingServiceInput_get_name(QEL_RoutingServiceInput *self);
/**
 * @brief The stream the input reads (name, type, partitions), owned by the input.
 * @retval info the stream information.
 * @retval NULL `self` is NULL (logged).
 */
const struct QEL_RoutingServiceStreamInfo *
QEL_RoutingServiceInput_get_stream_info(QEL_RoutingServiceInput *self);
/**
 * @brief The adapter's stream reader behind the input.
 * @retval reader the stream reader's table, owned by the adapter.
 * @retval NULL   the input has none (disabled); or `self` is NULL (a failed precondition).
 */
QEL_RoutingServiceStreamReaderExt *
QEL_RoutingServiceInput_get_stream_reader(QEL_RoutingServiceInput *self);
/**
 * @brief The adapter connection the input reads through.
 * @retval connection the connection's table, owned by the adapter.
 * @retval NULL       the input has no connection; or `self` is NULL (logged).
 */
QEL_RoutingServiceConnectionExt *
QEL_RoutingServiceInput_get_connection(QEL_RoutingServiceInput *self);
/**
 * @brief Attaches a pointer of the processor's to the input (not owned; replaces the previous
 *        one). A NULL `self` is a failed precondition.
 */
void QEL_RoutingServiceInput_set_user_data(QEL_RoutingServiceInput *self, void *user_data);
/**
 * @brief The pointer last attached with QEL_RoutingServiceInput_set_user_data.
 * @retval data the pointer, NULL when none was attached.
 * @retval NULL also when `self` is NULL (a failed precondition).
 */
void *QEL_RoutingServiceInput_get_user_data(QEL_RoutingServiceInput *self);
/**
 * @brief The DataReader of an input of the DDS adapter, owned by the adapter.
 * @retval reader the DataReader.
 * @retval NULL   the input is not a DDS input or has no reader (logged); or `self` is NULL.
 */
struct DDS_DataReaderImpl *QEL_RoutingServiceInput_get_dds_reader(QEL_RoutingServiceInput *self);
/**
 * @brief Takes the samples the input's adapter holds (at most the input's take limit, when
 *        configured) into `*loaned_samples`. The samples are removed from the adapter's queue.
 *        A loan, even an empty one, goes back through QEL_RoutingServiceInput_return_loan
 *        unchanged.
 * @retval DDS_BOOLEAN_TRUE  `*loaned_samples` holds the loan (length 0 when nothing was there).
 * @retval DDS_BOOLEAN_FALSE the input is disabled or the adapter failed: logged, the message in
 *                           the route's environment, and `*loaned_samples` empty (nothing to
 *                           return); or a NULL argument (logged, `*loaned_samples` untouched).
 */
DDS_Boolean QEL_RoutingServiceInput_take(QEL_RoutingServiceInput *self,
                                         QEL_RoutingServiceLoanedSamples *loaned_samples);
/**
 * @brief As QEL_RoutingServiceInput_take, with what the selector selects (states, instance,
 *        count, content query); a NULL selector is a bad parameter.
 */
DDS_Boolean QEL_RoutingServiceInput_take_w_selector(QEL_RoutingServiceInput *self,
                                                    QEL_RoutingServiceLoanedSamples *loaned_samples,
                                                    const QEL_RoutingServiceSelectorState *selector);
/**
 * @brief As QEL_RoutingServiceInput_take, but the samples stay in the adapter's queue.
 */
DDS_Boolean QEL_RoutingServiceInput_read(QEL_RoutingServiceInput *self,
                                         QEL_RoutingServiceLoanedSamples *loaned_samples);
/**
 * @brief As QEL_RoutingServiceInput_read, with what the selector selects; a NULL selector reads
 *        like QEL_RoutingServiceInput_read.
 */
DDS_Boolean QEL_RoutingServiceInput_read_w_selector(QEL_RoutingServiceInput *self,
                                                    QEL_RoutingServiceLoanedSamples *loaned_samples,
                                                    const QEL_RoutingServiceSelectorState *selector);
/**
 * @brief Gives a loan of read or take back to the adapter (or to the input's transformation).
 * @retval DDS_BOOLEAN_TRUE  the loan went back.
 * @retval DDS_BOOLEAN_FALSE the adapter failed (logged, the message in the route's
 *                           environment); or a NULL argument (logged).
 */
DDS_Boolean QEL_RoutingServiceInput_return_loan(QEL_RoutingServiceInput *self,
                                                QEL_RoutingServiceLoanedSamples *loaned_samples);
/**
 * @brief Whether the adapter signalled data since the input was last read or taken.
 * @retval DDS_BOOLEAN_TRUE  it did.
 * @retval DDS_BOOLEAN_FALSE it did not; or `self` is NULL (logged).
 */
DDS_Boolean QEL_RoutingServiceInput_is_active(QEL_RoutingServiceInput *self);
/**
 * @brief Has the adapter compile `content` (a filter expression and its parameters) into a
 *        query for read_w_selector and take_w_selector, replacing `old_query_data` (may be
 *        NULL). The input must be enabled.
 * @retval query the adapter's query, deleted with QEL_RoutingServiceInput_delete_content_query.
 * @retval NULL  the adapter has no content queries or failed (in the route's environment), the
 *               input is disabled, or a NULL argument (logged).
 */
QEL_RoutingServiceSelectorStateQueryData
QEL_RoutingServiceInput_create_content_query(QEL_RoutingServiceInput *self,
                                             QEL_RoutingServiceSelectorStateQueryData old_query_data,
                                             const QEL_RoutingServiceSelectorContent *content);
/**
 * @brief Deletes a query made by QEL_RoutingServiceInput_create_content_query.
 * @retval DDS_BOOLEAN_TRUE  deleted.
 * @retval DDS_BOOLEAN_FALSE the adapter has no such operation or failed (in the route's
 *                           environment), the input is disabled, or a NULL argument (logged).
 */
DDS_Boolean
QEL_RoutingServiceInput_delete_content_query(QEL_RoutingServiceInput *self,
                                             QEL_RoutingServiceSelectorStateQueryData query_data);
/**
 * @brief Hands a stream request (for example a topic query) that arrived on an output to the
 *        input's adapter, which fills what it needs of `*stream_request`. The input must be
 *        enabled.
 * @retval stream_request the same record, filled by the adapter; it stays the caller's.
 * @retval NULL           the adapter has no stream requests or failed (in the route's
 *                        environment), the input is disabled, or a NULL argument (logged).
 */
QEL_RoutingServiceStreamRequest *
QEL_RoutingServiceInput_create_stream_request(QEL_RoutingServiceInput *self,
                                              QEL_RoutingServiceStreamRequest *stream_request,
                                              const QEL_RoutingServiceSampleInfo *stream_request_info);
/**
 * @brief Ends the adapter's stream request of that service and GUID.
 * @retval DDS_BOOLEAN_TRUE  ended.
 * @retval DDS_BOOLEAN_FALSE the adapter has no such operation or failed (in the route's
 *                           environment), the input is disabled, or a NULL argument (logged).
 */
DDS_Boolean QEL_RoutingServiceInput_delete_stream_request(QEL_RoutingServiceInput *self,
                                                          int service_id,
                                                          const DDS_GUID_t *request_guid);
/**
 * @brief Queues DATA_ON_INPUTS as if the adapter had signalled data; safe from any thread. A
 *        NULL `self` is only logged.
 */
void QEL_RoutingServiceInput_notify_stream_reader_listener(QEL_RoutingServiceInput *self);

/* ---- Output ----------------------------------------------------------------------------------- */

/**
 * @brief The output's configured name, owned by the output.
 * @retval name the name.
 * @retval NULL `self` is NULL (logged).
 */
const char *QEL_RoutingServiceOutput_get_name(QEL_RoutingServiceOutput *self);
/**
 * @brief The stream the output writes (name, type, partitions), owned by the output.
 * @retval info the stream information.
 * @retval NULL `self` is NULL (logged).
 */
const struct QEL_RoutingServiceStreamInfo *
QEL_RoutingServiceOutput_get_stream_info(QEL_RoutingServiceOutput *self);
/**
 * @brief The adapter's stream writer behind the output.
 * @retval writer the stream writer's table, owned by the adapter.
 * @retval NULL   the output has none (disabled); or `self` is NULL (a failed precondition).
 */
QEL_RoutingServiceStreamWriterExt *
QEL_RoutingServiceOutput_get_stream_writer(QEL_RoutingServiceOutput *self);
/**
 * @brief The adapter connection the output writes through.
 * @retval connection the connection's table, owned by the adapter.
 * @retval NULL       the output has no connection; or `self` is NULL (logged).
 */
QEL_RoutingServiceConnectionExt *
QEL_RoutingServiceOutput_get_connection(QEL_RoutingServiceOutput *self);
/**
 * @brief Attaches a pointer of the processor's to the output (not owned; replaces the previous
 *        one). A NULL `self` is a failed precondition.
 */
void QEL_RoutingServiceOutput_set_user_data(QEL_RoutingServiceOutput *self, void *user_data);
/**
 * @brief The pointer last attached with QEL_RoutingServiceOutput_set_user_data.
 * @retval data the pointer, NULL when none was attached.
 * @retval NULL also when `self` is NULL (a failed precondition).
 */
void *QEL_RoutingServiceOutput_get_user_data(QEL_RoutingServiceOutput *self);
/**
 * @brief The DataWriter of an output of the DDS adapter, owned by the adapter.
 * @retval writer the DataWriter.
 * @retval NULL   the output is not a DDS output or has no writer (logged); or `self` is NULL.
 */
struct DDS_DataWriterImpl *QEL_RoutingServiceOutput_get_dds_writer(QEL_RoutingServiceOutput *self);
/**
 * @brief Writes `*array_length` samples (through the output's transformation, when it has one)
 *        and stores the number the adapter wrote back into `*array_length`. The arrays stay the
 *        caller's; `sample_info_array` may be NULL. Samples a reliable reader held back past the
 *        writer's blocking time are written again while the route runs.
 * @retval DDS_BOOLEAN_TRUE  written (the adapter may write fewer than given without an error).
 * @retval DDS_BOOLEAN_FALSE the output is disabled or the adapter failed (logged, the message in
 *                           the route's environment, `*array_length` the number written before
 *                           the failure); or a NULL argument (logged).
 */
DDS_Boolean QEL_RoutingServiceOutput_write(QEL_RoutingServiceOutput *self,
                                           const QEL_RoutingServiceSample *sample_array,
                                           const QEL_RoutingServiceSampleInfo *sample_info_array,
                                           int *array_length);
/**
 * @brief Writes one sample, as QEL_RoutingServiceOutput_write; `info` may be NULL.
 */
DDS_Boolean QEL_RoutingServiceOutput_write_sample(QEL_RoutingServiceOutput *self,
                                                  const QEL_RoutingServiceSample data,
                                                  const QEL_RoutingServiceSampleInfo info);
/**
 * @brief Writes, disposes or unregisters one sample as `params` says (its write action,
 *        identity, time stamps, and the one reader it is meant for); as
 *        QEL_RoutingServiceOutput_write otherwise. An adapter without write_w_params fails.
 */
DDS_Boolean QEL_RoutingServiceOutput_write_w_params(QEL_RoutingServiceOutput *self,
                                                    const QEL_RoutingServiceSample sample,
                                                    const QEL_RoutingServiceWriteParams *params);

#ifdef __cplusplus
}
#endif

#endif /* qel_routing_Route_h */
