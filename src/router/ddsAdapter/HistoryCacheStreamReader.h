/* A stream reader's reads, takes and loan returns over an in-process history cache: the cache
 * adapter's streams and the DDS connection's built-in topic streams. The engine's selector gives
 * states and a count; instance and content selection are refused with an error. */
#ifndef router_ddsAdapter_HistoryCacheStreamReader_h
#define router_ddsAdapter_HistoryCacheStreamReader_h

#include "dds/HistoryCache.h"
#include "qel/routing/AdapterPlugin.h"

/* Failures are logged under `submodule` and set the environment's error. */
void ROUTERHistoryCacheStreamReader_readOrTake(DDS_HistoryCache *cache,
                                               QEL_RoutingServiceSample **samples,
                                               QEL_RoutingServiceSampleInfo **infos, int *count,
                                               const QEL_RoutingServiceSelectorState *selector,
                                               int take, unsigned int submodule,
                                               struct QEL_RoutingServiceEnvironment *env);
void ROUTERHistoryCacheStreamReader_returnLoan(DDS_HistoryCache *cache,
                                               QEL_RoutingServiceSample *samples,
                                               QEL_RoutingServiceSampleInfo *infos, int count,
                                               unsigned int submodule,
                                               struct QEL_RoutingServiceEnvironment *env);
/* The error a stream reports: logged under `submodule` and set in the environment with error
 * code 1 and `nativeCode`, an earlier error kept. */
void ROUTERHistoryCacheStreamReader_setError(struct QEL_RoutingServiceEnvironment *env,
                                             const char *text, int nativeCode,
                                             unsigned int submodule);

#endif /* router_ddsAdapter_HistoryCacheStreamReader_h */
