/* A host written in C: drives an engine through the public interface alone and checks what its
 * entity listener is told. Exits 0 when every check holds. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qel/Version.h"
#include "qel/routing/AdapterPlugin.h"
#include "qel/routing/RoutingService.h"

/* Failed checks so far; main turns a nonzero count into exit code 1. */
static int g_failures = 0;

/* Reports a failed condition with its source text and carries on, so one run shows all failures.
   The do/while wrapper makes it a single statement that takes a semicolon, also under an if
   without braces. */
#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);               \
            ++g_failures;                                                                          \
        }                                                                                          \
    } while (0)

#define MAX_EVENTS 64

/* The calls one service's listener received, as text in order of arrival. Calls beyond MAX_EVENTS
   are dropped. */
struct Recorder {
    char events[MAX_EVENTS][48];
    int count;
};

/* Keeps only events about the service itself, so those of its domain route or connection do not
   disturb the expected list. State and result are appended on request: "after_state" with state 3
   and ok 1 becomes "after_state:3:1". */
static void add(struct Recorder *recorder, const char *call,
                const struct QEL_RoutingServiceEntityListenerContext *context, int withState,
                int withOk) {
    if (context->entity_kind != QEL_ROUTING_SERVICE_ENTITY_KIND_SERVICE ||
        recorder->count == MAX_EVENTS) {
        return;
    }
    char *out = recorder->events[recorder->count++];
    /* The remaining size stays positive: the longest call name has 13 characters and each of the
       two numbers adds at most 12 with its colon, 37 in all against 48. */
    int used = snprintf(out, 48, "%s", call);
    if (withState) {
        used += snprintf(out + used, (size_t)(48 - used), ":%d", (int)context->entity_state_kind);
    }
    if (withOk) {
        snprintf(out + used, (size_t)(48 - used), ":%d", (int)context->ok);
    }
}

/* In all six callbacks d is the listener_data set in newService, the service's Recorder. The
   "before" calls leave out the ok flag, as the step has no result yet. */
static void onBeforeCreate(void *d, const struct QEL_RoutingServiceEntityListenerContext *c) {
    add((struct Recorder *)d, "before_create", c, 0, 0);
}
static void onAfterCreate(void *d, const struct QEL_RoutingServiceEntityListenerContext *c) {
    add((struct Recorder *)d, "after_create", c, 0, 1);
}
static void onBeforeState(void *d, const struct QEL_RoutingServiceEntityListenerContext *c) {
    add((struct Recorder *)d, "before_state", c, 1, 0);
}
static void onAfterState(void *d, const struct QEL_RoutingServiceEntityListenerContext *c) {
    add((struct Recorder *)d, "after_state", c, 1, 1);
}
static void onBeforeDelete(void *d, const struct QEL_RoutingServiceEntityListenerContext *c) {
    add((struct Recorder *)d, "before_delete", c, 0, 0);
}
/* Arrives while the service is being deleted, so the Recorder has to outlive the service; main
   keeps both in its own frame. */
static void onAfterDelete(void *d, const struct QEL_RoutingServiceEntityListenerContext *c) {
    add((struct Recorder *)d, "after_delete", c, 0, 1);
}

/* Compares the count first, so the loop never reads past either list. On a mismatch it prints
   everything recorded, since the first difference alone rarely explains a wrong sequence. */
static int expectEvents(const struct Recorder *recorder, const char *const *expected, int count) {
    int ok = recorder->count == count;
    for (int i = 0; ok && i < count; ++i) {
        ok = strcmp(recorder->events[i], expected[i]) == 0;
    }
    if (!ok) {
        fprintf(stderr, "listener saw %d calls:\n", recorder->count);
        for (int i = 0; i < recorder->count; ++i) {
            fprintf(stderr, "  %s\n", recorder->events[i]);
        }
    }
    return ok;
}

/* An adapter table the host owns until the engine accepts it. */
#define HostAdapter QEL_RoutingServiceAdapterPluginExt

/* Counts how often the engine gave an adapter table back through deleteAdapter. */
static int g_adapterDeletes = 0;
/* Connections alive now: raised on creation and lowered on deletion, so 0 after a stop means that
   each one was returned. */
static int g_connections = 0;

/* The engine calls this for a table it accepted. The table came from calloc in newAdapter, so the
   host frees it here. */
static void deleteAdapter(QEL_RoutingServiceAdapterPluginExt *self,
                          struct QEL_RoutingServiceEnvironment *env) {
    (void)env;
    ++g_adapterDeletes;
    free(self);
}

/* A connection that announces nothing and serves as its own session. */
static QEL_RoutingServiceConnectionExt *
createConnection(void *data, const char *name, const char *group,
                 const QEL_RoutingServiceStreamReaderListenerExt *output,
                 const QEL_RoutingServiceStreamReaderListenerExt *input,
                 const struct QEL_RoutingServiceTypeInfo **types, int typeCount,
                 const struct QEL_RoutingServiceProperties *properties,
                 struct QEL_RoutingServiceEnvironment *env) {
    (void)data, (void)name, (void)group, (void)output, (void)input, (void)types;
    (void)typeCount, (void)properties, (void)env;
    ++g_connections;
    /* Zeroed memory is enough, as the engine only hands the pointer back to this adapter's
       functions. */
    return (QEL_RoutingServiceConnectionExt *)calloc(1, sizeof(QEL_RoutingServiceConnectionExt));
}

static void deleteConnection(void *data, QEL_RoutingServiceConnectionExt *connection,
                             struct QEL_RoutingServiceEnvironment *env) {
    (void)data, (void)env;
    --g_connections;
    free(connection);
}

/* Functions not set here keep what calloc and the initializer gave them. The caller owns the table
   until an attach succeeds. */
static struct HostAdapter *newAdapter(void) {
    struct HostAdapter *adapter = (struct HostAdapter *)calloc(1, sizeof(*adapter));
    QEL_RoutingServiceAdapter_initialize(adapter);
    adapter->plugin_delete = deleteAdapter;
    adapter->create_connection = createConnection;
    adapter->delete_connection = deleteConnection;
    return adapter;
}

/* Holds both services, and each is picked by name. "First" cannot start without the plugin
   "host.adapter", while "Second" is empty and needs none. */
static const char *CONFIG =
    "<dds>"
    "<routing_service name=\"First\"><domain_route name=\"D\">"
    "<connection name=\"C\" plugin_name=\"host.adapter\"/></domain_route></routing_service>"
    "<routing_service name=\"Second\"/>"
    "</dds>";

/* Creates a service from CONFIG that reports to recorder. The listener struct belongs to the
   caller, so it is still there for the calls that come after this function returns. */
static QEL_RoutingService *newService(const char *serviceName, struct Recorder *recorder,
                                      struct QEL_RoutingServiceEntityListener *listener) {
    struct QEL_RoutingServiceProperty property;
    QEL_RoutingServiceProperty_initialize(&property);
    const char *strings[] = {CONFIG};
    /* Points at a local array, which is enough because the property is used only until the service
       has been created. */
    property.cfg_strings = strings;
    property.cfg_strings_count = 1;
    property.skip_default_files = 1;
    property.service_name = DDS_String_dup(serviceName);
    /* Clears the callbacks and other fields that are not set below, so none holds a stray value. */
    memset(listener, 0, sizeof(*listener));
    listener->listener_data = recorder;
    listener->on_before_create = onBeforeCreate;
    listener->on_after_create = onAfterCreate;
    listener->on_before_state_change = onBeforeState;
    listener->on_after_state_change = onAfterState;
    listener->on_before_delete = onBeforeDelete;
    listener->on_after_delete = onAfterDelete;
    struct QEL_RoutingServiceDescription description;
    memset(&description, 0, sizeof(description));
    description.property = &property;
    description.entity_listener = listener;
    description.enable_entity_advlog_context = 1;
    description.service_kind = QEL_ROUTING_SERVICE_KIND_ROUTING;
    QEL_RoutingService *service = QEL_RoutingService_new_from_description(&description);
    /* The engine keeps its own copies. */
    QEL_RoutingServiceProperty_finalize(&property);
    return service;
}

int main(void) {
    struct Recorder first = {0};
    struct Recorder second = {0};
    struct QEL_RoutingServiceEntityListener firstListener;
    struct QEL_RoutingServiceEntityListener secondListener;

    CHECK(QEL_RoutingService_get_globals_reference_countI() == 0);
    CHECK(QEL_RoutingService_new(NULL) == NULL);
    CHECK(QEL_RoutingService_get_globals_reference_countI() == 0);
    /* Initializing the globals by hand does not add to the count. Only live services do, as the
       checks for 1 and 2 below show, and the failed creation above left it at 0. */
    CHECK(QEL_RoutingService_initialize_globals());
    CHECK(QEL_RoutingService_get_globals_reference_countI() == 0);
    CHECK(!QEL_RoutingService_is_started(NULL));
    QEL_RoutingService_delete(NULL);

    QEL_RoutingService *one = newService("First", &first, &firstListener);
    CHECK(one != NULL);
    CHECK(QEL_RoutingService_get_globals_reference_countI() == 1);
    QEL_RoutingService *two = newService("Second", &second, &secondListener);
    CHECK(two != NULL);
    CHECK(QEL_RoutingService_get_globals_reference_countI() == 2);
    /* Everything after this point uses both services, so the run ends here instead of carrying on
       as CHECK does. */
    if (one == NULL || two == NULL) {
        return 1;
    }

    /* The host's adapter serves the first service's connection until the next stop. */
    struct HostAdapter *refused = newAdapter();
    /* An empty name is refused, so the table still belongs to the host. It is kept for another
       refused call below and then freed directly, which leaves g_adapterDeletes at 0. */
    CHECK(!QEL_RoutingService_attach_adapter_plugin(one, refused, ""));
    struct HostAdapter *adapter = newAdapter();
    CHECK(QEL_RoutingService_attach_adapter_plugin(one, adapter, "host.adapter"));
    CHECK(QEL_RoutingService_start(one));
    CHECK(QEL_RoutingService_is_started(one));
    CHECK(g_connections == 1);
    /* Plugins are not accepted once the service is started. */
    CHECK(!QEL_RoutingService_attach_processor_plugin(one, refused, "late"));
    free(refused);
    CHECK(QEL_RoutingService_stop(one));
    CHECK(!QEL_RoutingService_is_started(one));
    CHECK(g_connections == 0);
    /* Stopping the service deletes the attached adapter after its connection. The pointer in
       adapter is dangling from here on. */
    CHECK(g_adapterDeletes == 1);
    /* Not attached again: the connection's adapter is missing and the start fails. */
    CHECK(!QEL_RoutingService_start(one));
    CHECK(!QEL_RoutingService_is_started(one));

    /* Follows the calls made on "one". State 3 goes with a start and 4 with a stop: the first pair
       succeeds, the second start gives "after_state:3:0", and the 4 after it comes without a call
       to stop. The list ends with the deletion. */
    static const char *const expected[] = {
        "before_create",  "after_create:1",  "before_state:1", "after_state:1:1",
        "before_state:3", "after_state:3:1", "before_state:4", "after_state:4:1",
        "before_state:3", "after_state:3:0", "before_state:4", "after_state:4:1",
        "before_state:2", "after_state:2:1", "before_delete",  "after_delete:1"};
    /* Deleted before the comparison, because the last expected entries are recorded during the
       deletion. */
    QEL_RoutingService_delete(one);
    CHECK(expectEvents(&first, expected, 16));
    CHECK(QEL_RoutingService_get_globals_reference_countI() == 1);

    CHECK(QEL_RoutingService_start(two));
    CHECK(QEL_RoutingService_stop(two));
    QEL_RoutingService_delete(two);
    CHECK(QEL_RoutingService_get_globals_reference_countI() == 0);
    /* The expected text is joined from string literals around the version macro, so it follows the
       version in the public header. */
    CHECK(strcmp(QEL_RoutingService_get_build_number_string(),
                 "ROUTER_BUILD_" QEL_VERSION_FULL_TEXT "_20260407T000000Z_QEL_REL") == 0);
    /* A mask of 0 contains no level's bit, so the message is filtered out. */
    QEL_RoutingServiceLogger_log_with_mask(0, 1, "not printed %d", 1);

    if (g_failures != 0) {
        fprintf(stderr, "%d checks failed\n", g_failures);
        return 1;
    }
    printf("C host: all checks passed\n");
    return 0;
}
