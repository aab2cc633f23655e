/* What every engine entity does around its life-cycle operations: the activity context it
 * pushes, the entity-listener reports of a state change, the monitoring resource it keeps, and
 * the name it is reported under. Internal to the engine (C++ only). */
#ifndef router_service_EntityReport_h
#define router_service_EntityReport_h

#include <functional>

#include "log/ActivityContext.h"
#include "qel/routing/RoutingService.h"
#include "xml/Object.h"

struct ROUTERCfgFileEntityMonitoring;
struct ROUTERServiceContext;

namespace qel::router {

// Pushes the entity's resource and an activity (when the context enables entity activity
// contexts) and prints an empty local message; pops both when it goes out of scope. With
// `activity` NULL only the resource is pushed, with no resource only the activity. `param` fills an
// activity such as "SUSPEND %s".
class EntityActivity {
public:
    EntityActivity(const ROUTERServiceContext *context, const char *resourceText,
                   const char *fullName, const char *activity, const char *param = nullptr);
    ~EntityActivity() { leave(); }
    EntityActivity(const EntityActivity &) = delete;
    EntityActivity &operator=(const EntityActivity &) = delete;
    void leave();
    bool entered() const { return entered_ > 0; }

private:
    const void *resourceParams_[1] = {nullptr};
    const void *activityParams_[1] = {nullptr};
    QELOsapiActivityContextStackEntry resource_{};
    QELOsapiActivityContextStackEntry activity_{};
    int entered_ = 0;
};

// The element's fully qualified name without the leading "::" ("S::D::X"); borrowed from the DOM.
const char *entityFullName(QELXMLUTILSObject *element);

// A state change as the entity listener sees it: the state and the before-hook, then the outcome
// and the after-hook.
void reportBefore(ROUTERServiceContext *context, QEL_RoutingServiceEntityListenerContext *self,
                  QEL_Service_EntityStateKind state);
void reportAfter(ROUTERServiceContext *context, QEL_RoutingServiceEntityListenerContext *self,
                 int ok);
// Both hooks back to back with success.
void reportState(ROUTERServiceContext *context, QEL_RoutingServiceEntityListenerContext *self,
                 QEL_Service_EntityStateKind state);

// The monitoring resource of one entity (`started`, `observable`: the entity's own members).
// Creates the resource when the service publishes status and the settings enable it. `state` is
// the entity's current state, DISABLED while it is not enabled: a new resource says DISABLED
// already, any other state is reported at once. 0 when the resource cannot be created, unless
// initialization failures are ignored.
int enableMonitoring(ROUTERServiceContext *context, int *started, void **observable,
                     const char *resourceText, const ROUTERCfgFileEntityMonitoring *settings,
                     QEL_Service_EntityStateKind state);
void disableMonitoring(ROUTERServiceContext *context, int *started, void **observable);
// The provider's observable of the entity of that resource text; NULL on failure.
void *createObservable(ROUTERServiceContext *context, const char *resourceText,
                       const ROUTERCfgFileEntityMonitoring *settings);
// Tells the provider the state when the entity has a resource.
void monitorState(ROUTERServiceContext *context, int started, void *observable,
                  QEL_Service_EntityStateKind state);

// A change of an entity's monitoring settings. `started` is the entity's flag, or NULL when the
// entity has no engine object. With `checkCorrect`, statistics windows cannot change while
// monitoring runs unless monitoring is switched at the same time (0). With `applyChanges`, the
// new settings are taken over and monitoring switched through `apply` (1 enable, 0 disable);
// `statusPubStarted` (may be NULL) is set when monitoring keeps running with another period.
int updateMonitoringSettings(int *statusPubStarted, ROUTERCfgFileEntityMonitoring *current,
                             const ROUTERCfgFileEntityMonitoring *next, const int *started,
                             int checkCorrect, int applyChanges,
                             const std::function<int(int enable)> &apply);

} // namespace qel::router

#endif /* router_service_EntityReport_h */
