/*
 * Reads or takes samples from a DDS history cache on behalf of a routing stream reader and gives
 * the loan back afterwards. The samples are lent, not copied: the arrays that a read hands out
 * belong to the cache until they are passed to the loan return with the same cache. Failures are
 * logged under the caller's submodule and reported through the environment, as neither function
 * returns a status.
 */
#include "router/ddsAdapter/HistoryCacheStreamReader.h"

#include "router/ddsAdapter/DdsLog.h"

// The text goes through "%s", so a percent sign in it is not taken as a format directive.
void ROUTERHistoryCacheStreamReader_setError(struct QEL_RoutingServiceEnvironment *env,
                                             const char *text, int nativeCode,
                                             unsigned int submodule) {
    ROUTERLog_exception(submodule, QEL_LOG_ANY_FAILURE_s, text);
    QEL_RoutingServiceEnvironment_set_error_w_params(env, DDS_BOOLEAN_FALSE, 1, nativeCode, "%s",
                                                     text);
}

void ROUTERHistoryCacheStreamReader_readOrTake(DDS_HistoryCache *cache,
                                               QEL_RoutingServiceSample **samples,
                                               QEL_RoutingServiceSampleInfo **infos, int *count,
                                               const QEL_RoutingServiceSelectorState *selector,
                                               int take, unsigned int submodule,
                                               struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(submodule, cache, return );
    ROUTERLog_preconditionNull(submodule, samples, return );
    ROUTERLog_preconditionNull(submodule, infos, return );
    ROUTERLog_preconditionNull(submodule, count, return );
    *samples = nullptr;
    *infos = nullptr;
    *count = 0;
    // The outputs are already empty at this point, so a refused selector or a failed read leaves
    // null arrays and a count of 0, which the loan return accepts as nothing to do.
    if (selector != nullptr &&
        (selector->instance_selection != QEL_ROUTING_SERVICE_INSTANCE_SELECTION_NONE ||
         selector->query_data != nullptr || selector->content.expression != nullptr)) {
        ROUTERHistoryCacheStreamReader_setError(
            env, "instance and content selection are not offered by cache streams", 0, submodule);
        return;
    }
    DDS_DynamicData **lent = nullptr;
    DDS_SampleInfo **lentInfos = nullptr;
    DDS_Long n = 0;
    // A missing selector means any state and no limit. With one, a sample_count_max of 10 is
    // passed on as 10 and 0 as 0, while a negative value such as -1 becomes DDS_LENGTH_UNLIMITED.
    DDS_ReturnCode_t rc = DDS_HistoryCache_read_or_take(
        cache, &lent, &lentInfos, &n,
        selector != nullptr && selector->sample_count_max >= 0 ? selector->sample_count_max
                                                               : DDS_LENGTH_UNLIMITED,
        selector != nullptr ? selector->sample_state : DDS_ANY_SAMPLE_STATE,
        selector != nullptr ? selector->view_state : DDS_ANY_VIEW_STATE,
        selector != nullptr ? selector->instance_state : DDS_ANY_INSTANCE_STATE,
        take ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE);
    // Finding no data is a normal outcome, not an error.
    if (rc != DDS_RETCODE_OK && rc != DDS_RETCODE_NO_DATA) {
        ROUTERHistoryCacheStreamReader_setError(env, "read error", rc, submodule);
        return;
    }
    *samples = reinterpret_cast<QEL_RoutingServiceSample *>(lent);
    *infos = reinterpret_cast<QEL_RoutingServiceSampleInfo *>(lentInfos);
    *count = n;
}

void ROUTERHistoryCacheStreamReader_returnLoan(DDS_HistoryCache *cache,
                                               QEL_RoutingServiceSample *samples,
                                               QEL_RoutingServiceSampleInfo *infos, int count,
                                               unsigned int submodule,
                                               struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(submodule, cache, return );
    // Covers the result of an empty or failed read, so callers may return every result without
    // checking it first.
    if (samples == nullptr || count <= 0) {
        return;
    }
    // The casts undo those made when reading, so the cache gets back the very arrays it lent. The
    // count is used only for the check above; the cache is not told it.
    if (DDS_HistoryCache_return_loan(cache, reinterpret_cast<DDS_DynamicData **>(samples),
                                     reinterpret_cast<DDS_SampleInfo **>(infos)) !=
        DDS_RETCODE_OK) {
        ROUTERHistoryCacheStreamReader_setError(env, "Return loan error", 0, submodule);
    }
}
