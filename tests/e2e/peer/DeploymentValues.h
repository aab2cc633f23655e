/* What the deployed application writes and what its readers tell, in C that C++ compiles too:
 * instance k (0 <= k < instances) is keyed by id k and site "site-<k % 7>"; its sample of value v
 * (v % instances == k) has every other member from v, so that a reader knows any sample from its
 * value and checks every member. */
#ifndef DeploymentValues_h
#define DeploymentValues_h

#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef struct DeploymentValues {
    int32_t id;
    char site[13];
    int32_t value;
    double level;
    char note[25];
    int16_t marks[4];
    uint32_t markCount;
} DeploymentValues;

static inline DeploymentValues deploymentValues(int k, int v) {
    DeploymentValues e;
    memset(&e, 0, sizeof e);
    e.id = k;
    snprintf(e.site, sizeof e.site, "site-%d", k % 7);
    e.value = v;
    e.level = v * 0.25 - 3.0;
    snprintf(e.note, sizeof e.note, "note-%d", v);
    e.markCount = (uint32_t)(v % 5);
    for (uint32_t i = 0; i < e.markCount; ++i)
        e.marks[i] = (int16_t)(v - (int)i);
    return e;
}

/* The value of round r of instance k. */
static inline int deploymentValue(int instances, int k, int r) {
    return r * instances + k;
}

/* The application writes in three parts of its rounds; instance k in the first k % 3 + 1 of them,
 * so that some instances change last before what happens to the services between the parts. */
static inline int deploymentWritten(int k, int part) {
    return part <= k % 3;
}

/* The last round of instance k of the application's `rounds`. */
static inline int deploymentLastRound(int k, int rounds) {
    return (k % 3 + 1) * rounds / 3 - 1;
}

/* The end of instance k's life in the application's last round: 'D' disposed, 'U' unregistered,
 * 'A' left to the writer's end. */
static inline char deploymentEnd(int k) {
    return k % 4 == 1 ? 'D' : k % 4 == 2 ? 'U' : 'A';
}

/* What a reader of the application saw: each instance's last state, and what was wrong. */
#define DEPLOYMENT_MAX_INSTANCES 1000

typedef struct DeploymentView {
    int instances;
    int samples, repeats, bad;
    int value[DEPLOYMENT_MAX_INSTANCES];  /* the last valid one, -1 before any */
    char state[DEPLOYMENT_MAX_INSTANCES]; /* 'A', 'D', 'U' as last seen; 0 before any sample */
} DeploymentView;

static inline void deploymentView_init(DeploymentView *view, int instances) {
    memset(view, 0, sizeof *view);
    view->instances = instances;
    for (int k = 0; k < DEPLOYMENT_MAX_INSTANCES; ++k)
        view->value[k] = -1;
}

/* A sample of instance k (-1: a key the application never wrote) in `state`; with data, its value
 * v and whether every member is what v gives. A value not above the instance's last is a repeat
 * (a sample delivered again, or older than one that came before). */
static inline void deploymentView_note(DeploymentView *view, int k, char state, int validData,
                                       int v, int exact) {
    ++view->samples;
    if (k < 0 || k >= view->instances ||
        (validData && (!exact || v < 0 || v % view->instances != k))) {
        ++view->bad;
        return;
    }
    view->state[k] = state;
    if (!validData)
        return;
    if (v <= view->value[k])
        ++view->repeats;
    else
        view->value[k] = v;
}

/* One token per instance, comma-separated: "x" for an instance last seen disposed, its last value
 * for one alive or without writers, "-" for one seen without data only, "?" for one never seen. */
static inline void deploymentView_printStates(const DeploymentView *view) {
    for (int k = 0; k < view->instances; ++k) {
        if (k > 0)
            printf(",");
        if (view->state[k] == 0)
            printf("?");
        else if (view->state[k] == 'D')
            printf("x");
        else if (view->value[k] < 0)
            printf("-");
        else
            printf("%d", view->value[k]);
    }
}

/* "final=<the instances' tokens> samples=<n> repeats=<n> bad=<n>". */
static inline void deploymentView_print(const DeploymentView *view) {
    printf("final=");
    deploymentView_printStates(view);
    printf(" samples=%d repeats=%d bad=%d\n", view->samples, view->repeats, view->bad);
    fflush(stdout);
}

#endif /* DeploymentValues_h */
