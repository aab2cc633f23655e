/* Plug-in tables of every class the engine meets, and a record of what the engine did with
 * them, for the engine-core tests. Built as a loadable module. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "TestPlugin.h"
#include "qel/routing/LegacyAdapterPlugin.h"

/* One record serves the whole loaded module. The counters accumulate over all creations and
   deletions, and nothing here resets them, whereas the property fields describe only the latest
   call that built a table. */
static struct TestPluginState g_state;

/* Returns the live record, not a snapshot, so a caller sees later changes through the same pointer
   and may also write to it. */
struct TestPluginState *TestPlugin_state(void) {
    return &g_state;
}

/* Frees tables of both layouts, since newTable allocates each as a single block. Comparing
   deleteCount with createCount shows whether the engine released what it was given. */
static void deleteTable(struct TestPluginTable *self, struct QEL_RoutingServiceEnvironment *env) {
    (void)env;
    ++g_state.deleteCount;
    free(self);
}

/* The handle is a zeroed structure, so none of its fields points at anything. It is null if the
   allocation fails, and deleteConnection releases it. */
static QEL_RoutingServiceConnectionExt *
createConnection(void *data, const char *name, const char *group,
                 const QEL_RoutingServiceStreamReaderListenerExt *output,
                 const QEL_RoutingServiceStreamReaderListenerExt *input,
                 const struct QEL_RoutingServiceTypeInfo **types, int typeCount,
                 const struct QEL_RoutingServiceProperties *properties,
                 struct QEL_RoutingServiceEnvironment *env) {
    (void)data, (void)name, (void)group, (void)output, (void)input, (void)types;
    (void)typeCount, (void)properties, (void)env;
    return (QEL_RoutingServiceConnectionExt *)calloc(1, sizeof(QEL_RoutingServiceConnectionExt));
}

static void deleteConnection(void *data, QEL_RoutingServiceConnectionExt *connection,
                             struct QEL_RoutingServiceEnvironment *env) {
    (void)data, (void)env;
    free(connection);
}

/* The older interface's connections: handles that announce nothing. */
static QEL_RoutingServiceConnection
createLegacyConnection(struct QEL_RoutingServiceAdapterPlugin *plugin, const char *name,
                       const char *group, const QEL_RoutingServiceStreamReaderListener *output,
                       const QEL_RoutingServiceStreamReaderListener *input,
                       const struct QEL_RoutingServiceTypeInfo **types, int typeCount,
                       const struct QEL_RoutingServiceProperties *properties,
                       struct QEL_RoutingServiceEnvironment *env) {
    (void)plugin, (void)name, (void)group, (void)output, (void)input, (void)types;
    (void)typeCount, (void)properties, (void)env;
    /* The content is never used; the small block only gives each connection a distinct non-null
       address that deleteLegacyConnection can free. */
    return calloc(1, sizeof(int));
}

static void deleteLegacyConnection(struct QEL_RoutingServiceAdapterPlugin *plugin,
                                   QEL_RoutingServiceConnection connection,
                                   struct QEL_RoutingServiceEnvironment *env) {
    (void)plugin, (void)env;
    free(connection);
}

/* Tables of the older interface are larger and lay their operations out differently after the
 * common head. */
static struct TestPluginTable *newTable(int classValue, int minor,
                                        const struct QEL_RoutingServiceProperties *properties) {
    /* The class value selects both the allocation size and the set of operations filled in below,
       so an unknown class gets the newer layout. */
    const int legacy = classValue == QEL_ROUTING_SERVICE_ADAPTER_PLUGIN_CLASS_ID;
    struct TestPluginTable *table = (struct TestPluginTable *)calloc(
        1, legacy ? sizeof(QEL_RoutingServiceAdapterPlugin) : sizeof(struct TestPluginTable));
    if (table == NULL) {
        return NULL;
    }
    /* These fields are written through TestPluginTable for either layout, which works only while
       both structures begin with the same members in the same order. */
    table->_init = classValue;
    table->_rs_version.major = QEL_ROUTING_SERVICE_VERSION_MAJOR;
    table->_rs_version.minor = minor;
    table->_rs_version.release = 0;
    table->plugin_version.major = 1;
    table->plugin_version.minor = 2;
    table->plugin_version.release = 3;
    table->deleteFunction = deleteTable;
    if (legacy) {
        /* Past the common head the block must be accessed through its real type; writing
           create_connection here would land on some other field of the older table. */
        QEL_RoutingServiceAdapterPlugin *old = (QEL_RoutingServiceAdapterPlugin *)table;
        old->adapter_plugin_create_connection = createLegacyConnection;
        old->adapter_plugin_delete_connection = deleteLegacyConnection;
    } else {
        table->create_connection = createConnection;
        table->delete_connection = deleteConnection;
    }
    /* Counted only once the table exists, so a failed allocation leaves the record as it was. */
    ++g_state.createCount;
    /* The text is cleared before the properties are read, so a creation with none leaves an empty
       string; hadProperties tells a null set from an empty one. */
    g_state.properties[0] = '\0';
    g_state.hadProperties = properties != NULL;
    if (properties != NULL) {
        /* Each entry is appended at the current end: a=1 followed by b=2 is first written at
           offset 0 as "a=1;", then at offset 4, giving "a=1;b=2;". The size passed shrinks with
           the offset, so long input is cut at 4095 characters and stays terminated. Values are
           read as C strings. */
        for (DDS_Long i = 0; i < properties->count; ++i) {
            size_t used = strlen(g_state.properties);
            snprintf(g_state.properties + used, sizeof(g_state.properties) - used, "%s=%s;",
                     properties->properties[i].name, (const char *)properties->properties[i].value);
        }
    }
    return table;
}

struct TestPluginTable *TestPlugin_createAdapter(const struct QEL_RoutingServiceProperties *p,
                                                 struct QEL_RoutingServiceEnvironment *env) {
    (void)env;
    return newTable(8283884, QEL_ROUTING_SERVICE_VERSION_MINOR, p);
}

struct TestPluginTable *TestPlugin_createLegacyAdapter(const struct QEL_RoutingServiceProperties *p,
                                                       struct QEL_RoutingServiceEnvironment *env) {
    (void)env;
    return newTable(7654321, QEL_ROUTING_SERVICE_VERSION_MINOR, p);
}

/* Without a way to open connections: the engine refuses it and deletes it once. */
struct TestPluginTable *
TestPlugin_createIncompleteLegacyAdapter(const struct QEL_RoutingServiceProperties *p,
                                         struct QEL_RoutingServiceEnvironment *env) {
    /* The table is built in full first, so the creation is counted and the delete function is in
       place; only the operation that opens connections is then cleared. */
    struct TestPluginTable *table = TestPlugin_createLegacyAdapter(p, env);
    if (table != NULL) {
        ((QEL_RoutingServiceAdapterPlugin *)table)->adapter_plugin_create_connection = NULL;
    }
    return table;
}

/* Differs from TestPlugin_createAdapter only in the class value, so a refusal can be put down to
   that field. */
struct TestPluginTable *TestPlugin_createBadClass(const struct QEL_RoutingServiceProperties *p,
                                                  struct QEL_RoutingServiceEnvironment *env) {
    (void)env;
    return newTable(1234, QEL_ROUTING_SERVICE_VERSION_MINOR, p);
}

/* Same class as TestPlugin_createAdapter but one minor version ahead, which isolates the version
   check. */
struct TestPluginTable *TestPlugin_createOtherMinor(const struct QEL_RoutingServiceProperties *p,
                                                    struct QEL_RoutingServiceEnvironment *env) {
    (void)env;
    return newTable(8283884, QEL_ROUTING_SERVICE_VERSION_MINOR + 1, p);
}

/* Only the class value marks this as a different kind of plug-in; the table still carries the
   connection operations of the newer layout. */
struct TestPluginTable *TestPlugin_createProcessor(const struct QEL_RoutingServiceProperties *p,
                                                   struct QEL_RoutingServiceEnvironment *env) {
    (void)env;
    return newTable(8765432, QEL_ROUTING_SERVICE_VERSION_MINOR, p);
}

/* The attempt is counted although no table results, so createCount ends one ahead of deleteCount.
   The property record is not touched and still describes an earlier creation. */
struct TestPluginTable *TestPlugin_createFailing(const struct QEL_RoutingServiceProperties *p,
                                                 struct QEL_RoutingServiceEnvironment *env) {
    (void)p;
    ++g_state.createCount;
    QEL_RoutingServiceEnvironment_set_error(env, "test plug-in refuses");
    return NULL;
}

/* Lets a test obtain a table of a chosen class directly. It counts as a creation and resets the
   property record, because it goes through newTable with a null set. */
struct TestPluginTable *TestPlugin_newTable(int classValue) {
    return newTable(classValue, QEL_ROUTING_SERVICE_VERSION_MINOR, NULL);
}
