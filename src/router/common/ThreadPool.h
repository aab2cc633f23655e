/* How the engine's thread pools (the discovery thread, a session's processing threads) start,
 * stop, suspend and resume the asynchronous wait set they run on: one call, one logged failure
 * ("Failed to start DDS_AsyncWaitSet" ...), 1 or 0. */
#ifndef router_common_ThreadPool_h
#define router_common_ThreadPool_h

#include "dds/AsyncWaitSet.h"
#include "router/log/RouterLog.h"

namespace qel::router {

enum class ThreadPoolStep { start, stop, suspend, resume };

inline int changeThreadPool(unsigned int submodule, DDS_AsyncWaitSet *aws, ThreadPoolStep step) {
    DDS_ReturnCode_t rc = DDS_RETCODE_ERROR;
    const char *what = nullptr;
    switch (step) {
    case ThreadPoolStep::start:
        rc = DDS_AsyncWaitSet_start(aws);
        what = "start DDS_AsyncWaitSet";
        break;
    case ThreadPoolStep::stop:
        rc = DDS_AsyncWaitSet_stop(aws);
        what = "stop DDS_AsyncWaitSet";
        break;
    case ThreadPoolStep::suspend:
        rc =
            DDS_AsyncWaitSet_suspend(aws, DDS_ASYNC_WAITSET_COMPLETION_TOKEN_USE_IMPLICIT_AND_WAIT);
        what = "suspend DDS_AsyncWaitSet";
        break;
    case ThreadPoolStep::resume:
        rc = DDS_AsyncWaitSet_resume(aws, DDS_ASYNC_WAITSET_COMPLETION_TOKEN_USE_IMPLICIT_AND_WAIT);
        what = "resume DDS_AsyncWaitSet";
        break;
    }
    if (rc != DDS_RETCODE_OK) {
        ROUTERLog_exception(submodule, QEL_LOG_ANY_FAILURE_s, what);
        return 0;
    }
    return 1;
}

} // namespace qel::router

#endif /* router_common_ThreadPool_h */
