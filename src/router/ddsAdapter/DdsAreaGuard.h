/* Enters an exclusive area of the DDS adapter for a scope; a failure to enter or leave is logged
 * with the area's text ("Output stream EA.", "Filter tracker EA." ...). */
#ifndef router_ddsAdapter_DdsAreaGuard_h
#define router_ddsAdapter_DdsAreaGuard_h

#include "router/common/Concurrency.h"
#include "router/ddsAdapter/DdsLog.h"

class ROUTERDdsAreaGuard {
  public:
    ROUTERDdsAreaGuard(ROUTERConcurrency *concurrency, REDAExclusiveArea *ea,
                       const char *description)
        : concurrency_(concurrency), description_(description) {
        if (ROUTERExclusiveAreaGuard_enter(&guard_, ea, concurrency)) {
            held_ = true;
        } else {
            ROUTERLog_exception(ROUTER_SUBMODULE_MASK_DDS_ADAPTER, QEL_LOG_FAILED_TO_LOCK_TEMPLATE,
                                description);
        }
    }
    ~ROUTERDdsAreaGuard() { leave(); }
    bool held() const { return held_; }
    bool leave() {
        if (!held_) {
            return true;
        }
        held_ = false;
        if (!ROUTERExclusiveAreaGuard_leave(&guard_, concurrency_)) {
            ROUTERLog_exception(ROUTER_SUBMODULE_MASK_DDS_ADAPTER,
                                QEL_LOG_FAILED_TO_UNLOCK_TEMPLATE, description_);
            return false;
        }
        return true;
    }
    ROUTERDdsAreaGuard(const ROUTERDdsAreaGuard &) = delete;
    ROUTERDdsAreaGuard &operator=(const ROUTERDdsAreaGuard &) = delete;

  private:
    ROUTERConcurrency *concurrency_;
    const char *description_;
    ROUTERExclusiveAreaGuard guard_{};
    bool held_ = false;
};

#endif /* router_ddsAdapter_DdsAreaGuard_h */
